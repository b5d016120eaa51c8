#pragma once

// How a long command ended, for a caller that must tell success from failure (the command
// line turns it into its exit status); the windows have shown the command's own messages
// already and need nothing more.
namespace kortel {

enum class CommandOutcome {
    Succeeded, // ran to its end and did all it was asked
    Failed,    // refused, stopped with a message, or ended short of its goal (a file not
               // sent, entries left unrestored)
};

} // namespace kortel

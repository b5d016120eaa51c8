#pragma once

#include <string>

namespace kortel {

// Copies a file (logical paths) in blocks of 32000 bytes, creating the destination's
// folder and replacing a read-only destination, and gives the copy the source's date of
// last change in two-second steps (an odd second arrives one second earlier). False when
// the source is missing, the two paths are the same text or name the same file, a file
// cannot be opened, or a read or write fails (the partial copy is then deleted); true
// when the copy is complete and closed.
bool CopyFileWithDate(const std::string& source, const std::string& destination);

} // namespace kortel

#pragma once

#include <optional>
#include <string>
#include <string_view>

// Secrets bound to this computer (the stored FTP password): libsodium secretbox under a key
// derived from the machine id (/etc/machine-id), or, on a system without one, from a random
// key file in the machine root of the settings store, readable by its owner alone (0600,
// narrowed when found wider). Any account of this computer that can read the protected
// bytes can recover the secret, so the files that hold them are their owner's alone; a
// copy of the protected bytes on another computer cannot.
namespace kortel::platform {

// Nonce and sealed bytes. Throws Error (never naming the secret) when no machine key can
// be had, for example when the key file can be neither read nor created.
std::string ProtectForMachine(std::string_view secret);

// The secret again; nothing when the bytes were not sealed on this computer, were changed,
// or no machine key can be had.
std::optional<std::string> UnprotectForMachine(std::string_view sealed);

// Overwrites a text that held a secret (a password, a URL holding one) with zero bytes
// that the compiler may not leave out, then empties it. The whole buffer is wiped, so a
// text that was moved from or shortened leaves nothing of the secret behind either.
void WipeSecret(std::string& text);

// Tests stand in for the machine id: a text is the id of the computer ("" means that this
// computer has none, so the key file is used); nothing reads /etc/machine-id again.
void SetMachineIdForTesting(std::optional<std::string> machineId);

} // namespace kortel::platform

#pragma once

#include <optional>
#include <string>
#include <string_view>

// The settings store stands in for the registry: a machine root and a user root, each a
// folder of small text files keyed by the key path (key names compare without regard to
// case). User root: $XDG_CONFIG_HOME/kortel (~/.config/kortel). Machine root: /etc/kortel,
// read by every account; what an account cannot write there goes to its own machine folder
// <user root>/machine, which is read first. Values are UTF-8 text.
namespace kortel::platform {

enum class StoreRoot { Machine, User };

// Points the store at other folders (tests use a sandbox): the machine-wide folder (in
// place of /etc/kortel) and the user root. Empty texts restore the defaults.
void SetStoreRoots(std::string machineRootHost, std::string userRootHost);

// The host folder a root is written to: for the machine root /etc/kortel when it can be
// written (or made), else the account's machine folder.
std::string StoreRootFolder(StoreRoot root);

// A value under a key path such as "Software\Microsoft\...\Shell Folders"; nothing when the
// key or the value is missing. The machine root looks in the account's machine folder first,
// then in /etc/kortel.
std::optional<std::string> ReadStoreValue(StoreRoot root, std::string_view keyPath,
                                          std::string_view valueName);

// A value that names one thing (a folder, a path): a final line break, which a value file
// written by hand usually ends in, is dropped.
std::optional<std::string> ReadStoreLine(StoreRoot root, std::string_view keyPath,
                                         std::string_view valueName);

// Writes a value (creating the key); false when the store cannot be written.
bool WriteStoreValue(StoreRoot root, std::string_view keyPath, std::string_view valueName,
                     std::string_view value);

// Deletes a value from the folder the root is written to; true when it is gone there (or
// was never there).
bool DeleteStoreValue(StoreRoot root, std::string_view keyPath, std::string_view valueName);

} // namespace kortel::platform

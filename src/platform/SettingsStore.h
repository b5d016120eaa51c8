#pragma once

#include <optional>
#include <string>
#include <string_view>

// The settings store stands in for the registry: a machine root and a user root, each a
// folder of small text files keyed by the key path (key names compare without regard to
// case). User root: $XDG_CONFIG_HOME/kortel (~/.config/kortel); machine root: /etc/kortel
// when writable, else <user root>/machine. Values are UTF-8 text.
namespace kortel::platform {

enum class StoreRoot { Machine, User };

// Points the store at other folders (tests use a sandbox); empty texts restore the defaults.
void SetStoreRoots(std::string machineRootHost, std::string userRootHost);

// The host folder of a root.
std::string StoreRootFolder(StoreRoot root);

// A value under a key path such as "Software\Microsoft\...\Shell Folders"; nothing when the
// key or the value is missing.
std::optional<std::string> ReadStoreValue(StoreRoot root, std::string_view keyPath,
                                          std::string_view valueName);

// A value that names one thing (a folder, a path): a final line break, which a value file
// written by hand usually ends in, is dropped.
std::optional<std::string> ReadStoreLine(StoreRoot root, std::string_view keyPath,
                                         std::string_view valueName);

// Writes a value (creating the key); false when the store cannot be written.
bool WriteStoreValue(StoreRoot root, std::string_view keyPath, std::string_view valueName,
                     std::string_view value);

// Deletes a value; true when it is gone (or was never there).
bool DeleteStoreValue(StoreRoot root, std::string_view keyPath, std::string_view valueName);

} // namespace kortel::platform

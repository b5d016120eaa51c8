#pragma once

#include <cstddef>
#include <string>

// The program's own records in the account's cache folder (~/.cache/kortel/<kind>/), in
// folders that are this account's alone: what it remembers of the files of a set so that
// the next run need not read them again. Losing a record only costs that reading; a record
// in a folder another account may write is not read.
namespace kortel {

// The folder of the records of a kind; empty when there is none (no home folder, or one
// another account may write) and, with `make`, when it cannot be made.
std::string CacheRecordFolder(const std::string& kind, bool make);

// The host path of a workspace folder (logical) as records name it, without a trailing
// slash; empty when this computer has no such folder.
std::string CacheWorkspaceHost(const std::string& workspaceFolder);

// A record's file name for `key` (any characters) of a workspace folder (host path).
std::string CacheRecordName(const std::string& workspaceHost, const std::string& key);

// A record's text; empty when there is none or it is larger than `limit`.
std::string ReadCacheRecord(const std::string& hostPath, std::size_t limit);

} // namespace kortel

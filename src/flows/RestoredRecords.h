#pragma once

#include <string>

#include "archive/RestoredFiles.h"

// Where Synchronize keeps what it last restored from a set (archive/RestoredFiles.h): in the
// account's cache, beside the other records, one record for each set of each workspace
// folder. Losing it only costs reading the restored files once more.
namespace kortel {

// The record of the set `setPrefix` of `workspaceFolder` (logical); empty when there is none
// or it cannot be read.
zip::RestoredFiles ReadRestoredRecord(const std::string& workspaceFolder,
                                      const std::string& setPrefix);

// Stamps the files the run placed (RestoredFiles::StampPlaced) and keeps the record for the
// next run. Failures go unsaid.
void StoreRestoredRecord(const std::string& workspaceFolder, const std::string& setPrefix,
                         zip::RestoredFiles& files);

} // namespace kortel

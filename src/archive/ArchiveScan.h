#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A look at an archive before anything of it is written: its entries as the directory
// names them, and the check that their data are laid out as a zip writer lays them out.
namespace kortel {

struct ScannedEntry {
    std::string name; // UTF-8, as the archive names it
    std::uint64_t size = 0;
    bool encrypted = false;
    bool directory = false;
};

// Reads the directory of an archive (a logical path) and checks every entry's place: its
// local header and data lie inside the archive, before the central directory, and overlap
// no other entry's. So an archive whose entries share one stream of data (a few kilobytes
// that would unpack into gigabytes, once for each entry) is refused before it is unpacked.
// Throws Error when the archive is missing, zip::ZipDataError when it is damaged or laid
// out so. `afterEntry`, when given, is called after each entry, so that the windows keep
// answering through an archive of tens of thousands of entries.
std::vector<ScannedEntry> ScanArchive(const std::string& archivePath,
                                      const std::function<void()>& afterEntry = {});

} // namespace kortel

/*
 * Walks the central directory once and records two things for each entry: what the caller gets
 * back, and the extent its header and data take up in the file. The end of each extent is checked
 * against the directory during the walk. Overlaps wait until all extents are known and sorted by
 * start, because the directory need not list entries in file order.
 */
#include "archive/ArchiveScan.h"

#include <algorithm>

#include "archive/ReadWindow.h"
#include "archive/ZipReader.h"
#include "platform/Error.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"

namespace kortel {

namespace {

// Where an entry's bytes begin (its local header) and end (its data).
struct Extent {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    // Index into the scanned entries, so that an error can still name the entry once sorting has
    // moved its extent.
    std::size_t entry = 0;
};

} // namespace

std::vector<ScannedEntry> ScanArchive(const std::string& archivePath,
                                      const std::function<void()>& afterEntry) {
    const auto host = platform::HostPath(archivePath);
    const auto info = host ? platform::InspectPath(*host) : std::nullopt;
    if (!info || info->kind == platform::EntryKind::Folder)
        throw Error("Архив " + Quoted(archivePath) + " не найден");
    zip::ZipReader reader(zip::OpenFileSource(*host, archivePath), archivePath);

    std::vector<ScannedEntry> entries;
    std::vector<Extent> extents;
    zip::ZipEntry entry;
    zip::ReadWindow headers;
    while (reader.Next(entry)) {
        const std::uint64_t data = reader.DataOffset(entry, headers);
        if (data + entry.compressedSize > reader.DirectoryOffset())
            throw zip::ZipDataError("Архив " + Quoted(archivePath) + " повреждён: данные " +
                                    Quoted(entry.name) + " заходят в центральный каталог");
        // Must come before the push to entries: the size is then the index this entry is about to
        // get.
        extents.push_back({entry.localHeaderOffset, data + entry.compressedSize, entries.size()});
        entries.push_back({entry.name, entry.size, entry.IsEncrypted(), entry.IsDirectory()});
        if (afterEntry)
            afterEntry();
    }
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    // Comparing neighbours is enough: if each extent starts at or after the end of the one before,
    // so does every later one. Extents 0-100 and 100-200 pass, 0-100 and 80-200 do not.
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].begin < extents[i - 1].end)
            throw zip::ZipDataError("Архив " + Quoted(archivePath) + " повреждён: данные " +
                                    Quoted(entries[extents[i].entry].name) + " и " +
                                    Quoted(entries[extents[i - 1].entry].name) +
                                    " лежат в одном месте");
    }
    return entries;
}

} // namespace kortel

/*
 * Locates, names and reads cache records. The functions for folders and reading answer a failure
 * with an empty string, so a caller can treat it as having no record.
 */
#include "flows/CacheRecords.h"

#include <sys/stat.h>

#include "platform/BlockDigest.h"
#include "platform/HostFile.h"
#include "platform/OwnFolder.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "platform/XdgDirs.h"

namespace kortel {

std::string CacheRecordFolder(const std::string& kind, bool make) {
    const auto cache = platform::XdgBaseFolder(platform::XdgBase::Cache);
    if (!cache)
        return {};
    const std::string program = *cache + "/kortel";
    const std::string records = program + "/" + kind;
    if (make) {
        // The result is ignored because mkdir also fails when the folder already exists.
        mkdir(cache->c_str(), 0700); // the base folder itself, where the home has none yet
        if (platform::MakeOwnFolder(program) != 0 || platform::MakeOwnFolder(records) != 0)
            return {};
        return records;
    }
    int error = 0;
    // Nothing is created here; both levels must pass, since whoever can write the outer folder
    // could replace the inner one.
    for (const std::string& folder : {program, records})
        if (!platform::OpenOwnFolder(folder, error))
            return {};
    return records;
}

std::string CacheWorkspaceHost(const std::string& workspaceFolder) {
    std::string folder = platform::HostPath(workspaceFolder).value_or("");
    // The size test keeps the root: "/srv/x//" becomes "/srv/x", but "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string CacheRecordName(const std::string& workspaceHost, const std::string& key) {
    platform::BlockDigest digest;
    // The line break keeps the parts apart, so "ab" with "c" and "a" with "bc" digest different
    // texts.
    const std::string text = workspaceHost + "\n" + platform::FoldCase(key);
    digest.Append(text.data(), text.size());
    return platform::DigestHex(digest.Finish()).substr(0, 32);
}

std::string ReadCacheRecord(const std::string& hostPath, std::size_t limit) {
    std::string text = platform::ReadFileHead(hostPath, limit).value_or(std::string());
    if (text.size() > limit)
        return {};
    return text; // moved, not copied: records run to megabytes
}

} // namespace kortel

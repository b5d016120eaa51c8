/*
 * Resolves the longest existing front of a path and compares paths as text, by whole components.
 */
#include "platform/ResolvedPaths.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace kortel::platform {

namespace {

std::optional<std::string> RealPath(const std::string& hostPath) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(hostPath.c_str(), nullptr),
                                                           &std::free);
    if (!real)
        return std::nullopt;
    return std::string(real.get());
}

} // namespace

std::string ResolvedHostPath(const std::string& hostPath) {
    std::string existing = hostPath;
    while (existing.size() > 1 && existing.back() == '/')
        existing.pop_back();
    std::string rest;
    // Each round moves the last component from existing to rest. If /link leads to /data,
    // /link/new/a.txt sheds /a.txt, then /new, and comes back as /data/new/a.txt.
    for (;;) {
        if (auto real = RealPath(existing.empty() ? "/" : existing))
            return rest.empty() ? *real : (*real == "/" ? "" : *real) + rest;
        const std::size_t slash = existing.rfind('/');
        // A relative path with no existing front runs out of slashes here and is returned as
        // given.
        if (slash == std::string::npos || existing.size() <= 1)
            return hostPath;
        rest = existing.substr(slash) + rest;
        existing.resize(slash);
    }
}

bool HostFolderHolds(const std::string& folder, const std::string& inside) {
    if (inside == folder)
        return true;
    // The added slash keeps /data from holding /database; the root already ends in one.
    const std::string withSlash = folder == "/" ? folder : folder + "/";
    return inside.compare(0, withSlash.size(), withSlash) == 0;
}

} // namespace kortel::platform

/*
 * Chooses at run time between keeping everything beside the executable and splitting it into a
 * per-account folder for writing and an installed folder for reading. Both functions start from
 * ExecutableFolder and decide afresh on each call. The disk is tested through host paths, while
 * the results are logical paths with a trailing backslash.
 */
#include "platform/ProgramFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/HostFolders.h"
#include "platform/Paths.h"
#include "platform/XdgDirs.h"

#ifndef KORTEL_DATA_FROM_BINDIR
#define KORTEL_DATA_FROM_BINDIR "../share/kortel"
#endif

namespace kortel::platform {

namespace {

std::string WithBackslash(std::string folder) {
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

bool WritableFolder(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(host.c_str(), W_OK) == 0;
}

} // namespace

std::string WritableProgramFolder() {
    const std::string executableFolder = ExecutableFolder();
    const std::optional<std::string> host = HostPath(executableFolder);
    if (host && WritableFolder(*host))
        return executableFolder;
    const std::optional<std::string> config = XdgBaseFolder(XdgBase::Config);
    if (!config)
        return executableFolder; // no home folder: writing fails with its own message
    const std::string own = *config + "/kortel";
    CreateHostFolders(own); // a folder that cannot be made fails at the first write
    // The callers work with logical paths, so a folder that no mapped drive covers is of no use to
    // them and the executable's folder is returned instead.
    const std::optional<std::string> logical = LogicalPath(own);
    return logical ? WithBackslash(*logical) : executableFolder;
}

std::string ProgramDataFolder() {
    const std::string executableFolder = ExecutableFolder();
    if (FileExists(executableFolder + "kortel.html"))
        return executableFolder;
    std::string installed = executableFolder;
    for (const char c : std::string_view(KORTEL_DATA_FROM_BINDIR))
        installed += c == '/' ? '\\' : c;
    return WithBackslash(AbsoluteLogical(installed));
}

} // namespace kortel::platform

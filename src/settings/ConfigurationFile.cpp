#include <dirent.h>
#include <sys/stat.h>

#include "platform/Paths.h"
#include "settings/KeyValueLine.h"
#include "settings/LineFile.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"

// The configuration files (name + ".conf") in the workspace folder.
namespace kortel {

namespace {

// ".conf" at the end of a file name, Latin letters without regard to case.
bool HasConfExtension(std::string_view name) {
    constexpr std::string_view kExtension = ".conf";
    if (name.size() < kExtension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kExtension.size());
    for (size_t i = 0; i < kExtension.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != kExtension[i])
            return false;
    }
    return true;
}

} // namespace

std::string WorkspaceFolder(const ProgramSettings& settings) {
    return WithTrailingBackslash(settings.dirsave);
}

std::string ConfigurationFilePath(const std::string& workspaceFolder, const std::string& name) {
    return workspaceFolder + name + ".conf";
}

ConfigurationFile ReadConfigurationFile(const std::string& workspaceFolder, const std::string& name,
                                        const Configuration& current) {
    ConfigurationFile file{current, {}};
    Configuration& c = file.configuration;
    ConfigurationFieldsRead& seen = file.present;
    for (const std::string& line : ReadLineFile(ConfigurationFilePath(workspaceFolder, name))) {
        const std::string key = LineKey(line);
        if (key == "avtor")
            c.avtor = LineText(line), seen.avtor = true;
        else if (key == "dirmydoc")
            c.dirmydoc = LineText(line), seen.dirmydoc = true;
        else if (key == "dirdr")
            c.dirdr = LineText(line), seen.dirdr = true;
        else if (key == "filemydoc")
            c.filemydoc = LineText(line), seen.filemydoc = true;
        else if (key == "filedr")
            c.filedr = LineText(line), seen.filedr = true;
        else if (key == "mask")
            c.mask = LineText(line), seen.mask = true;
        else if (key == "exec")
            c.exec = LineText(line), seen.exec = true;
        else if (key == "files")
            c.files = LineText(line), seen.files = true;
        else if (key == "dirdel")
            c.dirdel = LineFlag(line), seen.dirdel = true;
        else if (key == "exectray")
            c.exectray = LineFlag(line), seen.exectray = true;
    }
    return file;
}

void WriteConfigurationFile(const std::string& workspaceFolder, const std::string& name,
                            const Configuration& c) {
    // "avtor" stands first and again after "files"; readers take the last one.
    WriteLineFile(ConfigurationFilePath(workspaceFolder, name),
                  {
                      TextLine("avtor", c.avtor),
                      TextLine("dirmydoc", c.dirmydoc),
                      TextLine("dirdr", c.dirdr),
                      TextLine("filemydoc", c.filemydoc),
                      TextLine("filedr", c.filedr),
                      TextLine("mask", c.mask),
                      TextLine("exec", c.exec),
                      TextLine("files", c.files),
                      TextLine("avtor", c.avtor),
                      FlagLine("dirdel", c.dirdel),
                      FlagLine("exectray", c.exectray),
                  });
}

std::vector<std::string> ListConfigurationNames(const std::string& workspaceFolder) {
    if (workspaceFolder.empty() || !platform::SetCurrentFolder(workspaceFolder))
        return {};
    const std::optional<std::string> host = platform::HostPath(platform::CurrentFolder());
    if (!host)
        return {};
    DIR* dir = ::opendir(host->c_str());
    if (!dir)
        return {};
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!HasConfExtension(name))
            continue;
        // Hidden entries count; folders (x.conf among them) do not.
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode))
            continue;
        names.push_back(FileTitle(name));
    }
    ::closedir(dir);
    return names;
}

} // namespace kortel

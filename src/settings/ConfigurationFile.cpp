#include "platform/DirectoryListing.h"
#include "platform/Paths.h"
#include "settings/KeyTable.h"
#include "settings/LineFile.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"

// The configuration files (name + ".conf") in the workspace folder.
namespace kortel {

namespace {

// A field of the configuration, and the note that the file had its key.
template <auto Field, auto Seen> KeyTarget FieldKey(ConfigurationFile& file) {
    return Key(file.configuration.*Field, &(file.present.*Seen));
}

// The configuration file, in the order of its lines. "avtor" stands first and again after
// "files"; a reader takes the last one.
const KeyField<ConfigurationFile> kConfigurationKeys[] = {
    {"avtor", FieldKey<&Configuration::avtor, &ConfigurationFieldsRead::avtor>},
    {"dirmydoc", FieldKey<&Configuration::dirmydoc, &ConfigurationFieldsRead::dirmydoc>},
    {"dirdr", FieldKey<&Configuration::dirdr, &ConfigurationFieldsRead::dirdr>},
    {"filemydoc", FieldKey<&Configuration::filemydoc, &ConfigurationFieldsRead::filemydoc>},
    {"filedr", FieldKey<&Configuration::filedr, &ConfigurationFieldsRead::filedr>},
    {"mask", FieldKey<&Configuration::mask, &ConfigurationFieldsRead::mask>},
    {"exec", FieldKey<&Configuration::exec, &ConfigurationFieldsRead::exec>},
    {"files", FieldKey<&Configuration::files, &ConfigurationFieldsRead::files>},
    {"avtor", FieldKey<&Configuration::avtor, &ConfigurationFieldsRead::avtor>},
    {"dirdel", FieldKey<&Configuration::dirdel, &ConfigurationFieldsRead::dirdel>},
    {"exectray", FieldKey<&Configuration::exectray, &ConfigurationFieldsRead::exectray>},
};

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
    ReadKeyLines<ConfigurationFile>(
        kConfigurationKeys, ReadLineFile(ConfigurationFilePath(workspaceFolder, name)), file);
    return file;
}

void WriteConfigurationFile(const std::string& workspaceFolder, const std::string& name,
                            const Configuration& configuration) {
    WriteLineFile(ConfigurationFilePath(workspaceFolder, name),
                  WriteKeyLines<ConfigurationFile>(kConfigurationKeys, {configuration, {}}));
}

std::vector<std::string> ListConfigurationNames(const std::string& workspaceFolder) {
    if (workspaceFolder.empty() || !platform::SetCurrentFolder(workspaceFolder))
        return {};
    const std::optional<std::string> host = platform::HostPath(platform::CurrentFolder());
    platform::DirectoryListing listing;
    if (!host || !listing.Open(*host))
        return {};
    std::vector<std::string> names;
    std::string_view name;
    platform::EntryKind kind;
    while (listing.Next(name, kind)) {
        // Hidden entries count; folders (x.conf among them) do not.
        if (!HasConfExtension(name) || kind == platform::EntryKind::Folder ||
            (kind == platform::EntryKind::Link &&
             listing.LinkTarget(std::string(name).c_str()) == platform::EntryKind::Folder))
            continue;
        names.push_back(FileTitle(name));
    }
    return names;
}

} // namespace kortel

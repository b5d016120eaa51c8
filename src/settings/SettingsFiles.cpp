/*
 * Turns config.ini and start.ini into structs and back. One key table per file pairs each key with
 * an accessor for its field, so reading and writing share the same mapping, and the FTP password
 * is converted inside its table entry. The folder is a parameter of each reader and writer; the
 * program folder itself lives in one process-wide string, empty until InitProgramFolder has run.
 */
#include "settings/SettingsFiles.h"

#include <algorithm>

#include "platform/Paths.h"
#include "platform/ProgramFolders.h"
#include "platform/SecretBox.h"
#include "platform/Sodium.h"
#include "settings/KeyTable.h"
#include "settings/KeyValueLine.h"
#include "settings/LineFile.h"
#include "settings/mystr.h"

// config.ini and start.ini in the program folder, the program folder itself, and the
// protected form of the FTP password.
namespace kortel {

namespace {

constexpr const char* kConfigFile = "config.ini";
constexpr const char* kStartFile = "start.ini";
// config.ini holds the FTP password, which any account of this computer could unseal: only
// its owner may read the file.
constexpr LineFileReaders kConfigReaders = LineFileReaders::OwnerOnly;

// config.ini, in the order of its lines; the last three keys are read only.
const KeyField<ProgramSettingsFile> kConfigKeys[] = {
    {"server", [](ProgramSettingsFile& f) { return Key(f.settings.server); }},
    {"serverdir", [](ProgramSettingsFile& f) { return Key(f.settings.serverdir); }},
    {"login", [](ProgramSettingsFile& f) { return Key(f.settings.login); }},
    {"dirsave", [](ProgramSettingsFile& f) { return Key(f.settings.dirsave); }},
    {"paswd",
     [](ProgramSettingsFile& f) {
         // The two converters sit between the field and the line, so the struct holds the plain
         // password and the file its sealed hex form.
         return StoredTextKey(f.settings.paswd, EncodeFtpPassword, DecodeFtpPassword);
     }},
    {"dirdel", [](ProgramSettingsFile& f) { return Key(f.dirdel); }},
    {"exectray", [](ProgramSettingsFile& f) { return Key(f.exectray); }},
    {"all", [](ProgramSettingsFile& f) { return Key(f.all); }},
};

// start.ini.
const KeyField<StartFlags> kStartKeys[] = {
    {"save", [](StartFlags& f) { return Key(f.save); }},
    {"kortel", [](StartFlags& f) { return Key(f.kortel); }},
};

// A function-local static is built on first use, so it does not depend on the initialization order
// of other globals.
std::string& ProgramFolderValue() {
    static std::string folder;
    return folder;
}

} // namespace

ProgramSettingsFile ReadProgramSettings(const std::string& programFolder,
                                        const ProgramSettings& current) {
    // The caller's values are the starting point, so a field that reading does not set keeps its
    // current value; the three optional flags start empty.
    ProgramSettingsFile file{current, {}, {}, {}};
    ReadKeyLines<ProgramSettingsFile>(kConfigKeys, ReadLineFile(programFolder + kConfigFile), file);
    return file;
}

void WriteProgramSettings(const std::string& programFolder, const ProgramSettings& settings) {
    WriteLineFile(programFolder + kConfigFile,
                  WriteKeyLines<ProgramSettingsFile>(kConfigKeys, {settings, {}, {}, {}}),
                  kConfigReaders);
}

void WriteWorkspaceFolder(const std::string& programFolder, const std::string& dirsave) {
    const std::string path = programFolder + kConfigFile;
    // Works on the raw lines rather than the struct, so the other lines, unknown keys included,
    // are carried over. A missing file gives no lines, and the result is then a file with the
    // dirsave line alone.
    std::vector<std::string> lines = ReadLineFile(path);
    const auto old = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return LineKey(line) == "dirsave";
    });
    // Without a match old is end(), which must not be passed to erase.
    if (old != lines.end())
        lines.erase(old);
    lines.push_back(TextLine("dirsave", dirsave));
    WriteLineFile(path, lines, kConfigReaders);
}

StartFlags ReadStartFlags(const std::string& programFolder, const StartFlags& current) {
    StartFlags flags = current;
    ReadKeyLines<StartFlags>(kStartKeys, ReadLineFile(programFolder + kStartFile), flags);
    return flags;
}

void WriteStartFlags(const std::string& programFolder, const StartFlags& flags) {
    WriteLineFile(programFolder + kStartFile, WriteKeyLines<StartFlags>(kStartKeys, flags));
}

std::string EncodeFtpPassword(const std::string& password) {
    // An empty password is stored as an empty value instead of sealed bytes; DecodeFtpPassword
    // mirrors this.
    if (password.empty())
        return {};
    return platform::ToHex(platform::ProtectForMachine(password));
}

std::string DecodeFtpPassword(const std::string& value) {
    if (value.empty())
        return {};
    const std::optional<std::string> sealed = platform::FromHex(value);
    if (!sealed)
        return {};
    // A value that is not hex or cannot be unsealed yields an empty password, not an error.
    return platform::UnprotectForMachine(*sealed).value_or(std::string());
}

void InitProgramFolder() {
    // The file names are appended directly, so "C:\App" must become "C:\App\" or the path would
    // read "C:\Appconfig.ini".
    ProgramFolderValue() = WithTrailingBackslash(platform::WritableProgramFolder());
}

const std::string& ProgramFolder() {
    return ProgramFolderValue();
}

} // namespace kortel

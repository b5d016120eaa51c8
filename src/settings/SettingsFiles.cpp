#include "settings/SettingsFiles.h"

#include <algorithm>

#include "platform/Paths.h"
#include "platform/SecretBox.h"
#include "platform/Sodium.h"
#include "settings/KeyValueLine.h"
#include "settings/LineFile.h"
#include "settings/mystr.h"

// config.ini and start.ini in the program folder, the program folder itself, and the
// protected form of the FTP password.
namespace kortel {

namespace {

constexpr const char* kConfigFile = "config.ini";
constexpr const char* kStartFile = "start.ini";

std::string& ProgramFolderValue() {
    static std::string folder;
    return folder;
}

} // namespace

ProgramSettingsFile ReadProgramSettings(const std::string& programFolder,
                                        const ProgramSettings& current) {
    ProgramSettingsFile file{current, {}, {}, {}};
    ProgramSettings& s = file.settings;
    for (const std::string& line : ReadLineFile(programFolder + kConfigFile)) {
        const std::string key = LineKey(line);
        if (key == "server")
            s.server = LineText(line);
        else if (key == "serverdir")
            s.serverdir = LineText(line);
        else if (key == "login")
            s.login = LineText(line);
        else if (key == "dirsave")
            s.dirsave = LineText(line);
        else if (key == "paswd")
            s.paswd = DecodeFtpPassword(LineText(line));
        else if (key == "dirdel")
            file.dirdel = LineFlag(line);
        else if (key == "exectray")
            file.exectray = LineFlag(line);
        else if (key == "all")
            file.all = LineFlag(line);
    }
    return file;
}

void WriteProgramSettings(const std::string& programFolder, const ProgramSettings& settings) {
    WriteLineFile(programFolder + kConfigFile,
                  {
                      TextLine("server", settings.server),
                      TextLine("serverdir", settings.serverdir),
                      TextLine("login", settings.login),
                      TextLine("dirsave", settings.dirsave),
                      TextLine("paswd", EncodeFtpPassword(settings.paswd)),
                  });
}

void WriteWorkspaceFolder(const std::string& programFolder, const std::string& dirsave) {
    const std::string path = programFolder + kConfigFile;
    std::vector<std::string> lines = ReadLineFile(path);
    const auto old = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return LineKey(line) == "dirsave";
    });
    if (old != lines.end())
        lines.erase(old);
    lines.push_back(TextLine("dirsave", dirsave));
    WriteLineFile(path, lines);
}

StartFlags ReadStartFlags(const std::string& programFolder, const StartFlags& current) {
    StartFlags flags = current;
    for (const std::string& line : ReadLineFile(programFolder + kStartFile)) {
        const std::string key = LineKey(line);
        if (key == "save")
            flags.save = LineFlag(line);
        else if (key == "kortel")
            flags.kortel = LineFlag(line);
    }
    return flags;
}

void WriteStartFlags(const std::string& programFolder, const StartFlags& flags) {
    WriteLineFile(programFolder + kStartFile,
                  {FlagLine("save", flags.save), FlagLine("kortel", flags.kortel)});
}

std::string EncodeFtpPassword(const std::string& password) {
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
    return platform::UnprotectForMachine(*sealed).value_or(std::string());
}

void InitProgramFolder() {
    ProgramFolderValue() = WithTrailingBackslash(platform::ExecutableFolder());
}

const std::string& ProgramFolder() {
    return ProgramFolderValue();
}

} // namespace kortel

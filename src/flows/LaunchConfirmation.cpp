#include "flows/LaunchConfirmation.h"

#include <optional>
#include <vector>

#include "flows/SetFiles.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "sys/Shell.h"
#include "sys/SpecialFolders.h"

namespace kortel {

namespace {

using platform::StoreRoot;

// The lines of a configuration's value, one per file asked about.
std::vector<std::string> AnswerLines(const std::string& configurationName) {
    const std::string value =
        platform::ReadStoreValue(StoreRoot::User, kLaunchFilesKey, configurationName).value_or("");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < value.size()) {
        size_t end = value.find('\n', start);
        if (end == std::string::npos)
            end = value.size();
        std::string line = value.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The file a line is about, when the line is one of ours.
std::optional<std::string> FileOfLine(const std::string& line) {
    if (line.size() < 3 || (line[0] != '0' && line[0] != '1') || line[1] != ' ')
        return std::nullopt;
    return line.substr(2);
}

std::optional<bool> KeptAnswer(const std::string& configurationName, const std::string& file) {
    for (const std::string& line : AnswerLines(configurationName))
        if (FileOfLine(line) == file)
            return line[0] == '1';
    return std::nullopt;
}

// Keeps the answer; a store that cannot be written only means the question comes again.
void KeepAnswer(const std::string& configurationName, const std::string& file, bool open) {
    std::string value;
    for (const std::string& line : AnswerLines(configurationName))
        if (FileOfLine(line) != file)
            value += line + "\n";
    value += std::string(open ? "1 " : "0 ") + file + "\n";
    platform::WriteStoreValue(StoreRoot::User, kLaunchFilesKey, configurationName, value);
}

// A name that a line of the kept answers could not hold as it is.
bool HasControlCharacter(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

bool OpenLaunchFileIfAllowed(const std::string& configurationName, const std::string& exec,
                             UserInterface& ui) {
    const std::string launchFile = LaunchFilePath(exec, GetMyDocumentsFolder());
    if (IsBlank(launchFile) || HasControlCharacter(launchFile))
        return false;
    if (IsAddress(launchFile)) {
        ui.Message("Файл запуска «" + launchFile +
                   "» не открыт: открываются только файлы этого компьютера, а не адреса");
        return false;
    }
    if (!platform::HostPath(launchFile))
        return false;
    std::optional<bool> open = KeptAnswer(configurationName, launchFile);
    if (!open) {
        open = ui.ChoiceQuestion("Конфигурация «" + configurationName +
                                     "» просит открыть файл запуска\n" + launchFile +
                                     "\n\nОткрывать этот файл? Ответ будет запомнен для этой "
                                     "конфигурации на этом компьютере.",
                                 kOpenLaunchFile, kDoNotOpenLaunchFile, true);
        KeepAnswer(configurationName, launchFile, *open);
    }
    return *open && LaunchFile(launchFile, "", ""); // a failure to open is not reported
}

} // namespace kortel

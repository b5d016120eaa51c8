#include "sys/Shell.h"

#include "platform/FileOps.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "settings/mystr.h"
#include "sys/SpecialFolders.h"

namespace kortel {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool EndsWithoutCase(const std::string& text, std::string_view ending) {
    if (text.size() < ending.size())
        return false;
    for (size_t i = 0; i < ending.size(); ++i) {
        char c = text[text.size() - ending.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != ending[i])
            return false;
    }
    return true;
}

// A value of a desktop entry: backslash, newline, tab and carriage return escaped.
std::string EntryValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of the Exec key, always quoted: inside the quotes '"', '`', '$' and '\'
// take a backslash, and "%" is doubled so that it is no field code.
std::string ExecArgument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + '"';
}

} // namespace

bool IsAddress(const std::string& text) {
    if (text.empty() || !IsAsciiLetter(text[0]))
        return false;
    size_t i = 1;
    while (i < text.size() && (IsAsciiLetter(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return i >= 2 && i < text.size() && text[i] == ':';
}

bool LaunchFile(const std::string& file, const std::string& /*parameters*/,
                const std::string& folder) {
    if (file.empty())
        return false;
    std::string workingFolder = folder;
    if (workingFolder.empty()) {
        const size_t cut = file.find_last_of("\\:");
        if (cut != std::string::npos)
            workingFolder = file.substr(0, cut + 1);
    }
    std::string target;
    if (IsAddress(file)) {
        target = file;
    } else {
        const auto host = platform::HostPath(file);
        if (!host)
            return false;
        target = *host; // absolute, so it never reads as an option of the opener
    }
    // A working folder that is not there does not stop the request (an address has none).
    std::string workingHost;
    if (!workingFolder.empty() && platform::FolderExists(workingFolder))
        workingHost = platform::HostPath(workingFolder).value_or(std::string());
    return platform::OpenWithDesktop(target, workingHost);
}

std::string ShortcutFileName(const std::string& name) {
    if (EndsWithoutCase(name, ".desktop"))
        return name;
    if (EndsWithoutCase(name, ".lnk"))
        return name.substr(0, name.size() - 4) + ".desktop";
    return name + ".desktop";
}

void CreateShellLink(const std::string& shortcut, const std::string& arguments,
                     const std::string& target, const std::string& icon) {
    const std::string file = ShortcutFileName(shortcut);
    const auto host = platform::HostPath(file);
    const auto targetHost = platform::HostPath(target);
    if (!host || !targetHost)
        return;
    const size_t cut = target.find_last_of("\\:");
    const std::string targetFolder = cut == std::string::npos ? "" : target.substr(0, cut + 1);
    const auto folderHost = targetFolder.empty() ? std::nullopt : platform::HostPath(targetFolder);

    std::string exec = ExecArgument(*targetHost);
    for (int i = 1; i <= ItemCount(arguments, ' '); ++i) {
        const std::string word = ItemAt(i, arguments, ' ');
        if (!word.empty())
            exec += ' ' + ExecArgument(word);
    }
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    entry += "Name=" + EntryValue(FileTitle(file)) + "\n";
    entry += "Exec=" + EntryValue(exec) + "\n";
    if (folderHost)
        entry += "Path=" + EntryValue(*folderHost) + "\n";
    if (const auto iconHost = icon.empty() ? std::nullopt : platform::HostPath(icon);
        iconHost && platform::FileExists(icon))
        entry += "Icon=" + EntryValue(*iconHost) + "\n";
    entry += "Terminal=false\n";

    // Written beside its place and renamed, so a desktop never shows half a launcher;
    // desktops start only launchers that may be executed.
    platform::ReplaceFileContents(*host, entry, 0755, false);
}

void CreateDesktopShortcut(const std::string& name, const std::string& arguments,
                           const std::string& target, const std::string& icon) {
    const std::string file = ShortcutFileName(name);
    // A desktop that is not known is skipped: its empty text would put the shortcut into
    // whatever the current folder happens to be.
    const std::string user = GetDesktopFolder();
    const std::string common = GetCommonDesktopFolder();
    const auto has = [&](const std::string& desktop) {
        return !desktop.empty() && platform::FileExists(desktop + file);
    };
    if (!has(user) && !common.empty())
        CreateShellLink(common + file, arguments, target, icon);
    if (!has(common) && !has(user) && !user.empty())
        CreateShellLink(user + file, arguments, target, icon);
}

} // namespace kortel

/*
 * Works out per-user folders from environment variables and, for the desktop's own folders, from
 * the user-dirs.dirs file. Nothing is cached, so a changed variable or file shows at the next
 * call. HomeFolder supplies the base for defaults and for values written with $HOME, and
 * ParseValue turns the right side of a file line into an absolute path. The folders returned are
 * not checked for existence.
 */
#include "platform/XdgDirs.h"

#include <cstdlib>
#include <fstream>

namespace kortel::platform {

namespace {

std::optional<std::string> HomeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return std::nullopt;
    std::string folder = home;
    // The size test keeps a home of "/" from becoming empty; "/home/ann//" becomes "/home/ann",
    // ready for a suffix that starts with a slash.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The value of one line `XDG_NAME_DIR="$HOME/Path"` (or "/Path"); the quoted text may
// escape '"', '$', '`' and '\' with a backslash.
std::optional<std::string> ParseValue(std::string_view text, const std::string& home) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    std::string value;
    size_t i = 1;
    // An escaped character is copied without being tested as the closing quote, so `a\"b` gives
    // `a"b`.
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        value += text[i];
    }
    if (i >= text.size())
        return std::nullopt;
    // The variable must end right after its name: "$HOME/Docs" gives the home folder plus "/Docs",
    // while "$HOMER/Docs" is refused.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        return home + value.substr(5);
    if (!value.empty() && value[0] == '/')
        return value;
    return std::nullopt;
}

} // namespace

std::optional<std::string> XdgUserDir(std::string_view name) {
    const auto home = HomeFolder();
    if (!home)
        return std::nullopt;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = *home + "/.config";
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    std::optional<std::string> found;
    // A file that cannot be opened yields no lines, which leads to the defaults below.
    std::ifstream in(config + "/user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        std::string_view text = line;
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        if (text.rfind(key, 0) != 0)
            continue;
        text.remove_prefix(key.size());
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        // The key matched only as a prefix, so a longer name that starts with it is dropped here.
        if (text.empty() || text.front() != '=')
            continue;
        text.remove_prefix(1);
        // A line whose value cannot be parsed leaves an earlier good one in force.
        if (auto value = ParseValue(text, *home))
            found = std::move(value); // the last line of a name counts, as in the shell
    }
    if (found)
        return found;
    if (name == "DESKTOP")
        return *home + "/Desktop";
    if (name == "DOCUMENTS")
        return *home + "/Documents";
    return std::nullopt;
}

std::optional<std::string> XdgBaseFolder(XdgBase base) {
    const char* variable = base == XdgBase::Config  ? "XDG_CONFIG_HOME"
                           : base == XdgBase::Data  ? "XDG_DATA_HOME"
                           : base == XdgBase::State ? "XDG_STATE_HOME"
                                                    : "XDG_CACHE_HOME";
    // An absolute value is returned before HOME is looked at, so this works even without a home
    // folder, unlike XdgUserDir.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return std::string(value);
    const auto home = HomeFolder();
    if (!home)
        return std::nullopt;
    const char* below = base == XdgBase::Config  ? "/.config"
                        : base == XdgBase::Data  ? "/.local/share"
                        : base == XdgBase::State ? "/.local/state"
                                                 : "/.cache";
    return *home + below;
}

} // namespace kortel::platform

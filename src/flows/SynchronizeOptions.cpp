/*
 * Keeps two on/off settings as the text "1" or "0" in the user's settings store; reading and
 * writing share the key and value names, so changing one of these strings orphans the choices
 * already stored.
 */
#include "flows/SynchronizeOptions.h"

#include <optional>
#include <string>

#include "platform/SettingsStore.h"

namespace kortel {

namespace {

using platform::StoreRoot;

constexpr const char* kProgramKey = "Software\\Kelvo\\kortel";
constexpr const char* kBackupsValue = "UndoBackups";
constexpr const char* kAskValue = "AskBeforeNewer";

// Any other text, such as "yes", counts as unset, so value_or keeps the struct's default.
std::optional<bool> ReadFlag(const char* valueName) {
    const auto value = platform::ReadStoreLine(StoreRoot::User, kProgramKey, valueName);
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return std::nullopt;
}

} // namespace

SynchronizeOptions ReadSynchronizeOptions() {
    SynchronizeOptions options;
    options.backups = ReadFlag(kBackupsValue).value_or(options.backups);
    options.askBeforeNewer = ReadFlag(kAskValue).value_or(options.askBeforeNewer);
    return options;
}

bool WriteSynchronizeOptions(const SynchronizeOptions& options) {
    // The && skips the second write when the first fails; if only the second fails, the new
    // backups value stays stored although the result is false.
    return platform::WriteStoreValue(StoreRoot::User, kProgramKey, kBackupsValue,
                                     options.backups ? "1" : "0") &&
           platform::WriteStoreValue(StoreRoot::User, kProgramKey, kAskValue,
                                     options.askBeforeNewer ? "1" : "0");
}

} // namespace kortel

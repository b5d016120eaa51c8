/*
 * Lists the configurations kept on the FTP server and copies a chosen one into the workspace
 * folder. The two commands meet in state.serverConfigurations: listing fills it with pairs of
 * shown name and server name, and fetching takes one such pair. Listing works through the shared
 * session in state.ftp, while fetching hands the settings to a one-shot download and leaves that
 * session alone.
 */
#include "flows/ServerConfigurations.h"

#include <vector>

#include "flows/ServerConnection.h"
#include "flows/TransferNames.h"
#include "platform/CodePage.h"
#include "remote/FtpSession.h"
#include "remote/NameForms.h"
#include "remote/Transfers.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"

namespace kortel {

std::string ShownNameOfServerFile(std::string_view serverName) {
    return FileTitle(LocalFormOfName(serverName));
}

bool IsSafeConfigurationName(std::string_view name) {
    return IsSafeFileName(name) &&
           platform::FromUtf8(name, platform::CodePage::Windows1251).has_value();
}

void ListServerConfigurations(AppState& state, UserInterface& ui,
                              const std::function<void()>& hideSettings,
                              const std::function<void()>& showChoice) {
    // Named, so that it lasts until the function returns, by the early returns as well.
    const LongCommand command(state, ui);
    if (!command.Started())
        return;
    hideSettings();
    ui.ShowStatus("Соединяюсь с сервером");
    ui.ProcessMessages();

    FtpSession& session = *state.ftp;
    ServerConnection connection(session, ui);
    connection.Connect(state.settings);
    state.serverConfigurations.clear();
    // Announced here too, because the failure return below never reaches the second announcement.
    state.Changed(kServerConfigurationsPart);
    if (!FtpChangeDir(session, RemoteFolder(state.settings))) {
        connection.ReportFailure("Не могу соединится с сервером");
        return;
    }
    std::vector<std::string> names;
    FtpListFiles(session, names,
                 [](std::string_view name) { return name.find(".conf") != std::string::npos; });
    for (const std::string& name : names) {
        if (name.find(".conf") == std::string::npos)
            continue;
        std::string shown = ShownNameOfServerFile(name);
        // The server's own spelling is stored beside the shown name, since the shown one has lost
        // its extension and cannot be turned back: "x.conf" and "x.bak" would both be shown as
        // "x".
        if (IsSafeConfigurationName(shown))
            state.serverConfigurations.push_back({std::move(shown), name});
    }
    state.Changed(kServerConfigurationsPart);
    // The session can go before a choice is made, as the fetch does not use it.
    FtpDisconnect(session);

    ui.ShowStatus("Жду нажатия кнопки");
    showChoice();
}

void FetchServerConfiguration(AppState& state, UserInterface& ui, const ServerConfiguration& chosen,
                              const std::function<void()>& hideChoice) {
    const LongCommand command(state, ui);
    if (!command.Started())
        return;
    hideChoice();
    // Without a workspace folder the file would land in whatever the current folder is,
    // where no configuration is ever looked for.
    const std::string workspace = WorkspaceFolder(state.settings);
    if (workspace.empty()) {
        ui.Message("Не указан путь сохранения на локальном компьютере");
        return;
    }
    ui.ShowStatus("Копирую конфигурацию с сервера");
    ui.ProcessMessages();

    // The entry is copied: adding the name to the lists may redraw the choice window.
    const ServerConfiguration entry = chosen;
    std::string failure;
    // The two names part here: "x.conf.bak" is requested by that name but stored as "x.conf.conf",
    // from the shown name "x.conf".
    if (DownloadFile(state.settings, entry.serverName,
                     ConfigurationFilePath(workspace, entry.shownName), {}, &failure)) {
        ui.Message("Конфигурация скопирована");
        ui.NameAdded(NameList::Configurations, entry.shownName);
    } else {
        ui.Message("Error 11" + (failure.empty() ? std::string() : "\n" + failure));
    }
    ui.ShowStatus("жду нажатия кнопки");
}

} // namespace kortel

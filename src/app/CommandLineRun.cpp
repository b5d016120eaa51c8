#include "app/CommandLineRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/CommandLine.h"
#include "app/TerminalUserInterface.h"
#include "flows/AppState.h"
#include "flows/Startup.h"
#include "flows/UpdateCheck.h"
#include "platform/SecretBox.h"
#include "settings/Login.h"
#include "settings/SettingsFiles.h"
#include "settings/VisibleText.h"
#include "windows/DesktopNotice.h"
#include "windows/QtGuard.h"

namespace kortel {

namespace {

// Selects the configuration the command names, or leaves the first one that the startup
// step selected, as the main window does. When there is none to take, says why and gives
// the exit status.
std::optional<int> ChooseConfiguration(AppState& state, const std::optional<std::string>& name,
                                       UserInterface& ui) {
    const std::string workspace = WorkspaceFolder(state.settings);
    if (workspace.empty()) {
        ui.Message("Не указан путь сохранения на локальном компьютере");
        return kExitFailed;
    }
    if (!name) {
        if (!state.configurationChoices.empty())
            return std::nullopt;
        ui.Message("В папке " + workspace + " нет ни одной конфигурации");
        return kExitFailed;
    }
    const auto& known = state.configurationChoices;
    if (std::find(known.begin(), known.end(), *name) == known.end()) {
        ui.Message("Конфигурация " + *name + " не найдена в папке " + workspace);
        return kExitBadUsage;
    }
    state.session.ConfigurationName = *name;
    SelectConfiguration(state);
    return std::nullopt;
}

int Run(const CommandLineRequest& request, std::optional<std::string>& password,
        TerminalUserInterface& ui) {
    AppState state;
    if (!request.command->session)
        return request.command->run(state, ui, request) == CommandOutcome::Succeeded
                   ? kExitSucceeded
                   : kExitFailed;
    MainWindowCreated(state); // the program folder and the FTP session, as the windows
    ReadStartupFiles(state);

    if (const auto refused = ChooseConfiguration(state, request.configuration, ui))
        return *refused;
    state.configuration.exectray = false; // no launch file and no tray without windows
    if (request.online)
        state.startFlags.*request.command->onlineFlag = *request.online;

    const auto askPassword = [&]() -> std::optional<std::string> {
        return password ? password : ui.AskUserPassword(request.user);
    };
    switch (Login(state.session, WorkspaceFolder(state.settings), request.user, ui, askPassword)) {
    case LoginResult::LoggedIn:
        break;
    case LoginResult::NoSuchUser:
        ui.Message("Пользователь " + request.user + " не найден в файле user.ini");
        return kExitBadUsage;
    case LoginResult::WrongPassword:
        return kExitFailed; // "Неверный пароль" is shown
    case LoginResult::Cancelled:
        ui.Message("Не введён пароль пользователя " + request.user +
                   ": задайте переменную окружения KORTEL_PASSWORD или запустите команду "
                   "в терминале");
        return kExitFailed;
    }
    if (password)
        platform::WipeSecret(*password); // the session keeps the copy the archives need

    const CommandOutcome outcome = request.command->run(state, ui, request);
    return outcome == CommandOutcome::Succeeded && !ui.Ended() ? kExitSucceeded : kExitFailed;
}

} // namespace

int RunCommandLine(const std::vector<std::string>& arguments,
                   std::optional<std::string>& password) {
    const struct WipeAtTheEnd {
        std::optional<std::string>& password;
        ~WipeAtTheEnd() {
            if (password)
                platform::WipeSecret(*password);
        }
    } wipe{password};
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.request) {
        std::fprintf(stderr, "kortel: %s\nСправка: kortel --help\n",
                     VisibleText(parsed.error, true).c_str());
        return kExitBadUsage;
    }
    const CommandLineRequest& request = *parsed.request;
    if (request.action == CommandLineRequest::Action::Help) {
        std::fputs(CommandLineHelp().c_str(), stdout);
        return kExitSucceeded;
    }
    if (request.action == CommandLineRequest::Action::Version) {
        std::printf("kortel %.1f (%s)\n", kProgramVersion, kProgramTitle);
        return kExitSucceeded;
    }

    TerminalUserInterface ui(Terminal::Open());
    int status = kExitFailed;
    try {
        status = Run(request, password, ui);
    } catch (const std::exception& error) {
        // What the windows' general error handler would show in its box.
        ui.Message(error.what());
    }
    // A run from a timer says it failed where the user looks: on the desktop, when there
    // is one.
    if (status != kExitSucceeded)
        PostDesktopNotice(std::string("Команда kortel ") + request.command->name + " не выполнена",
                          ui.LastMessage().empty() ? "Подробности — в её выводе"
                                                   : FirstLine(ui.LastMessage()));
    return status;
}

} // namespace kortel

/*
 * Fills the shared AppState at program start and loads a chosen configuration into it.
 * RunStartupStep calls ReadStartupFiles, which calls SelectConfiguration, which calls
 * LoadConfiguration; they report what they altered through Changed, so that the windows redraw.
 * ReadStartupFiles relies on the program folder that MainWindowCreated fixes, and takes the
 * workspace folder from the settings it has just read. On close the start flags go back to the
 * program folder.
 */
#include "flows/Startup.h"

#include "flows/SetFiles.h"
#include "platform/Paths.h"
#include "settings/LineFile.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"
#include "sys/SpecialFolders.h"

namespace kortel {

void MainWindowCreated(AppState& state) {
    InitProgramFolder();
    // Synchronize dereferences this pointer when it fetches from the server, so the session must
    // exist before a command runs.
    state.ftp = std::make_unique<FtpSession>();
}

namespace {

// Tells the windows about everything the startup step may have changed, also when the
// step ends with an error part of the way through.
class RedrawAtEnd {
public:
    // Keeps a reference, so the state must outlive the guard. Copying is disabled so that one step
    // sends one final notice.
    explicit RedrawAtEnd(const AppState& state) : state_(state) {}
    ~RedrawAtEnd() { state_.Changed(kAllParts); }
    RedrawAtEnd(const RedrawAtEnd&) = delete;
    RedrawAtEnd& operator=(const RedrawAtEnd&) = delete;

private:
    const AppState& state_;
};

} // namespace

void RunStartupStep(AppState& state, UserInterface& ui,
                    const std::function<void()>& showLoginWindow) {
    {
        // The inner block ends the guard's life before showLoginWindow runs, so the windows learn
        // of the emptied fields first.
        RedrawAtEnd redraw(state);
        state.session.UserName.clear();
        state.shownAuthor.clear();
        state.configuration.files.clear();
    }
    showLoginWindow();

    ReadStartupFiles(state);
    ui.ProcessMessages();
    // ReadStartupFiles clears the login name and puts "Default" first in loginNames, so the name
    // set here is one the list holds. An Error while reading skips this line.
    state.loginName = "Default";
    state.Changed(kLoginPart);
}

void ReadStartupFiles(AppState& state) {
    RedrawAtEnd redraw(state);
    // File names are appended directly, so the folder has to end with its separator.
    const std::string& programFolder = ProgramFolder();

    const std::string whatsNew = programFolder + "watsnew.txt";
    if (platform::FileExists(whatsNew))
        state.whatsNew = ReadLineFile(whatsNew);

    if (platform::FileExists(programFolder + "start.ini"))
        state.startFlags = ReadStartFlags(programFolder, state.startFlags);

    // config.ini after start.ini: its "all" line wins over the remembered box.
    if (platform::FileExists(programFolder + "config.ini")) {
        // The optional fields replace what the state holds only when the file gave them; an absent
        // line leaves the current value.
        const ProgramSettingsFile file = ReadProgramSettings(programFolder, state.settings);
        state.settings = file.settings;
        if (file.dirdel)
            state.configuration.dirdel = *file.dirdel;
        if (file.exectray)
            state.configuration.exectray = *file.exectray;
        if (file.all)
            state.startFlags.kortel = *file.all;
    }

    // Must follow config.ini, whose settings determine the folder that user.ini and the
    // configurations are read from.
    const std::string workspace = WorkspaceFolder(state.settings);
    state.loginNames = {"Default"};
    state.loginName.clear();
    for (const UserEntry& entry : ReadUserFile(workspace)) {
        // loginNames is started afresh above, but `users` and both configuration lists are only
        // appended to, so this function counts on running once for a state.
        state.users.push_back(entry.name);
        state.loginNames.push_back(entry.name);
    }

    for (const std::string& name : ListConfigurationNames(workspace)) {
        state.configurationChoices.push_back(name);
        state.configurationNames.push_back(name);
    }
    state.Changed(kConfigurationNamesPart);

    if (!state.configurationChoices.empty()) {
        state.session.ConfigurationName = state.configurationChoices.front();
        state.Changed(kSessionPart);
    }
    SelectConfiguration(state);
    // With equal names SelectConfiguration ends on the last match: for "A", "B", "A" it leaves 2,
    // and this puts the selection back to 0.
    if (!state.configurationNames.empty())
        state.selectedConfiguration = 0;
}

void SelectConfiguration(AppState& state) {
    // A copy, so every entry is compared with the same text even if the session changes while a
    // configuration loads.
    const std::string text = state.session.ConfigurationName;
    for (std::size_t i = 0; i < state.configurationNames.size(); ++i) {
        if (state.configurationNames[i] != text)
            continue;
        state.selectedConfiguration = static_cast<int>(i);
        state.Changed(kConfigurationSelectionPart);
        LoadConfiguration(state);
    }
}

void LoadConfiguration(AppState& state) {
    // A negative index means no selection. The size is cast to int because an unsigned comparison
    // would turn -1 into a huge number.
    if (state.selectedConfiguration < 0 ||
        state.selectedConfiguration >= static_cast<int>(state.configurationNames.size()))
        return;
    const std::string name = state.SelectedConfigurationName();
    // What was typed into a configuration that has no file yet stays with it.
    if (const auto unsaved = state.unsavedConfigurations.find(state.loadedConfiguration);
        unsaved != state.unsavedConfigurations.end())
        unsaved->second = state.configuration;

    // Must come after the copy above, or the typed fields would be lost. Until the next
    // assignments loadedConfiguration still names the old configuration, which is how the copy
    // found its entry.
    state.configuration = Configuration{};
    // The creator shown is always the loaded configuration's: none when it names none.
    state.shownAuthor.clear();
    state.loadedConfiguration = name;
    const std::string workspace = WorkspaceFolder(state.settings);
    if (platform::FileExists(ConfigurationFilePath(workspace, name))) {
        const ConfigurationFile file = ReadConfigurationFile(workspace, name, state.configuration);
        state.configuration = file.configuration;
        if (file.present.avtor)
            state.shownAuthor = state.configuration.avtor;
    } else if (const auto unsaved = state.unsavedConfigurations.find(name);
               unsaved != state.unsavedConfigurations.end()) {
        // A file wins over this entry when both exist. Selecting the same unsaved configuration
        // again loses nothing, since its entry was refreshed at the top of this call.
        state.configuration = unsaved->second;
        state.shownAuthor = state.configuration.avtor;
    }

    state.shownLaunchFile.clear();
    const std::string exec = LaunchFilePath(state.configuration.exec, GetMyDocumentsFolder());
    // Otherwise shownLaunchFile stays empty, so the previous configuration's file is not left
    // showing.
    if (!exec.empty() && platform::FileExists(exec))
        state.shownLaunchFile = platform::AbsoluteLogical(exec);
    state.Changed(kConfigurationPart);
}

void WriteStartFlagsOnClose(const AppState& state) {
    // Includes a value that config.ini's "all" line put into the flags at start, unless it was
    // changed since.
    WriteStartFlags(ProgramFolder(), state.startFlags);
}

} // namespace kortel

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserLock.h"
#include "remote/FtpSession.h"
#include "settings/Records.h"
#include "settings/UserInterface.h"

// The program's current state: every value that a window shows and edits lives here, so
// that the rules can read and change it without any window. The windows write an edit
// into this object at once and redraw their controls when it tells them that a part of it
// changed.
namespace kortel {

// The parts of the state that a window redraws after a change.
enum StatePart : unsigned {
    kSessionPart = 1u << 0,                // user name, configuration box text
    kSettingsPart = 1u << 1,               // ProgramSettings
    kConfigurationPart = 1u << 2,          // Configuration, shown creator, launch file
    kStartFlagsPart = 1u << 3,             // the two check boxes of the main window
    kUsersPart = 1u << 4,                  // the users list of the settings window
    kLoginPart = 1u << 5,                  // the login window's name list and text
    kConfigurationNamesPart = 1u << 6,     // the two configuration lists
    kConfigurationSelectionPart = 1u << 7, // the selected entry of the editor's list
    kWhatsNewPart = 1u << 8,               // the what's-new lines
    kServerConfigurationsPart = 1u << 9,   // the list of configurations on the server
    kMailChoicesPart = 1u << 10,           // the list of configurations to mail
    kAllParts = (1u << 11) - 1,
};

// A configuration file found on the server: the name the choice window shows, and the
// file's name as the server listed it, by which it is fetched.
struct ServerConfiguration {
    std::string shownName;
    std::string serverName;
};

class AppStateListener {
public:
    virtual ~AppStateListener() = default;
    // parts: a combination of StatePart values.
    virtual void StateChanged(unsigned parts) = 0;
};

struct AppState {
    // Session.ConfigurationName is the main window's configuration box text, which
    // reads "Default" until a configuration is chosen.
    Session session{"", "", "Default"};
    ProgramSettings settings;    // the boxes of the settings window
    Configuration configuration; // the boxes of the configuration editor
    StartFlags startFlags;       // "В интернете", "Из интернета"

    std::vector<std::string> users;      // users list of the settings window
    int selectedUser = -1;               // its selected line (-1: none)
    std::vector<std::string> loginNames; // the login window's name list
    std::string loginName;               // the login window's name text

    // The main window's configuration box items (its text is session.ConfigurationName)
    // and the configuration editor's list with its selected entry (-1: none).
    std::vector<std::string> configurationChoices;
    std::vector<std::string> configurationNames;
    int selectedConfiguration = -1;

    std::vector<std::string> whatsNew; // lines of watsnew.txt

    // The two choice windows' lists: the configurations found on the server by the last
    // listing, and the copy of the configuration box items to choose one to mail from.
    std::vector<ServerConfiguration> serverConfigurations;
    std::vector<std::string> mailChoices;

    // Shown in the main window by LoadConfiguration: the creator, and the launch file
    // whose icon the picture shows (empty: the picture is hidden).
    std::string shownAuthor;
    std::string shownLaunchFile;
    // The configuration LoadConfiguration last loaded, and the configurations added in this
    // run that have no file yet, with what was typed into them: choosing another
    // configuration and coming back keeps it until it is saved.
    std::string loadedConfiguration;
    std::map<std::string, Configuration> unsavedConfigurations;

    // The one FTP session of the run, made when the main window is created; Save,
    // Synchronize and the configuration exchange use it one at a time.
    std::unique_ptr<FtpSession> ftp;

    // Set while a long command runs (see LongCommand).
    bool busy = false;

    AppStateListener* listener = nullptr;

    // Tells the windows that these parts changed.
    void Changed(unsigned parts) const {
        if (listener)
            listener->StateChanged(parts);
    }

    // The name of the editor's selected entry, or "" when none is selected.
    std::string SelectedConfigurationName() const;
    bool HasSelectedConfiguration() const {
        return selectedConfiguration >= 0 &&
               selectedConfiguration < static_cast<int>(configurationNames.size());
    }

    // A configuration name appears in both lists (at the end).
    void AddConfigurationName(const std::string& name);
    // Removes the editor's selected entry when it has this name (else its first entry of
    // this name) and every entry of this name from the main window's list; the editor's
    // list is left without a selection.
    void RemoveConfigurationName(const std::string& name);
    void AddUserName(const std::string& name);
    // Removes the first line of this name from the users list.
    void RemoveUserName(const std::string& name);
    // The selected line of the users list, or nothing when none is selected.
    std::optional<std::string> SelectedUserName() const;
};

// The status text of a command refused because another one runs.
inline constexpr char kBusyStatus[] = "Подождите: уже идёт другая операция";

// Only one long command (Save, Synchronize, a configuration exchange) runs at a time for
// each user: one in this program (its window stays usable while a command runs, so its
// buttons can be pressed) and one among all of the user's processes (the windows and the
// command line take the same platform::UserLock). A command makes one of these first; when
// Started() is false it shows kBusyStatus as the status text and stops at once.
class LongCommand {
public:
    explicit LongCommand(AppState& state);
    // As above; a refused command says so in the status line.
    LongCommand(AppState& state, UserInterface& ui) : LongCommand(state) {
        if (!started_)
            ui.ShowStatus(kBusyStatus);
    }
    ~LongCommand() {
        if (started_)
            state_.busy = false;
    }
    LongCommand(const LongCommand&) = delete;
    LongCommand& operator=(const LongCommand&) = delete;

    bool Started() const { return started_; }

    // The work is done and only the closing message is left: the user's other processes
    // (a timer's command line) may start theirs while that box waits for a click, however
    // long it stays open. This program's own commands stay refused until the end.
    void WorkDone() { lock_.reset(); }

private:
    AppState& state_;
    std::optional<platform::UserLock> lock_; // held while the command runs
    bool started_ = false;
};

} // namespace kortel

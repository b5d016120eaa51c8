#pragma once

#include <string>

#include "platform/SecretBox.h"

// The records that hold the program's state. Text is UTF-8 in memory; paths are logical
// Windows-form paths (see platform/Paths.h).
namespace kortel {

// config.ini: the FTP server and the workspace folder.
struct ProgramSettings {
    std::string server;    // host, host:port or [v6]:port
    std::string serverdir; // folder on the server
    std::string login;
    std::string paswd;   // plain text in memory only; stored protected
    std::string dirsave; // the workspace folder as the user entered it
};

// start.ini: the two check boxes of the main window.
struct StartFlags {
    bool save = false;   // "В интернете": Save also replaces the set on the server
    bool kortel = false; // "Из интернета": Synchronize first fetches the set
};

// One configuration file (name + ".conf" in the workspace folder).
struct Configuration {
    std::string avtor;
    std::string dirmydoc;  // ";" list of folders below My Documents, saved whole
    std::string dirdr;     // ";" list of other folders, saved whole
    std::string filemydoc; // ";" list of folders below My Documents, saved by mask
    std::string filedr;    // ";" list of other folders, saved by mask
    std::string mask;      // ";" list of file masks
    std::string exec;      // the launch file
    std::string files;     // ";" list of single files
    bool dirdel = false;   // delete the My Documents folders before unpacking
    bool exectray = false; // after Synchronize: hide to tray and open the launch file

    bool operator==(const Configuration&) const = default;
};

// One line of user.ini.
struct UserEntry {
    std::string name;
    std::string passwordField; // empty, or "SALT:DIGEST" in upper-case hex

    bool operator==(const UserEntry&) const = default;
};

// The logged-in user and the chosen configuration. Every copy wipes its password when it
// goes (the operations take copies of the session when they start).
struct Session {
    std::string UserName;
    std::string Password; // as typed at login; the password of every archive
    std::string ConfigurationName;

    ~Session() { platform::WipeSecret(Password); }
};

} // namespace kortel

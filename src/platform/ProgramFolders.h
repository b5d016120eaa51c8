#pragma once

#include <string>

// Where the program keeps its own files. A copy that runs from a folder it can write (a
// build folder, a copy in the user's home) keeps everything beside the executable. An
// installed one (/usr/bin/kortel) writes its files into the account's own folder
// $XDG_CONFIG_HOME/kortel and reads its help and icons from the installed data folder.
namespace kortel::platform {

// The folder of the program's writable files (config.ini, start.ini, version.ini,
// watsnew.txt), logical, one trailing backslash: the executable's folder when this account
// can write it, else $XDG_CONFIG_HOME/kortel (~/.config/kortel), made when missing.
std::string WritableProgramFolder();

// The folder of the program's read-only data (the help document, the icon), logical, one
// trailing backslash: the executable's folder when the help document is there, else the
// installed data folder (<prefix>/share/kortel beside <prefix>/bin).
std::string ProgramDataFolder();

} // namespace kortel::platform

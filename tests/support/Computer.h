#pragma once

#include <map>
#include <string>

#include "support/Sandbox.h"

// Several computers in one test: each its own drive map, home folder, My Documents,
// program folder and settings store, in folders of the sandbox. Use() makes one of them the
// computer the program runs on (the platform's drive map, store roots and program folder,
// HOME, the XDG variables and TMPDIR); the sandbox's destructor puts the environment back.
//
//   kortel::test::Sandbox sandbox;
//   kortel::test::Computer first(sandbox, "first", {}, "");
//   kortel::test::Computer second(sandbox, "second", {{'C', "c"}, {'F', "data"}},
//                                 "F:\\Документы\\");
//   first.Use();   ... Save ...
//   second.Use();  ... Synchronize ...
namespace kortel::test {

class Computer {
public:
    // drives: letter -> folder name below the computer's own folder (C: is needed; the
    // default is C:, D: and E:). myDocuments: the logical "Personal" folder, or "" for the
    // XDG documents folder of the computer's home ("C:\home\user\Documents\").
    Computer(const Sandbox& sandbox, const std::string& name, std::map<char, std::string> drives,
             const std::string& myDocuments);

    void Use() const;

    // The host folder of one of this computer's drives.
    std::string DriveHost(char letter) const;
    // The logical My Documents folder, with one trailing backslash.
    const std::string& MyDocuments() const { return myDocuments_; }

private:
    std::string root_;
    std::map<char, std::string> drives_; // letter -> host folder
    std::string myDocuments_;
};

} // namespace kortel::test

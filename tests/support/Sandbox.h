#pragma once

#include <string>

// A world of its own for one test: a temporary folder holding drives C:, D: and E:, the
// program folder, a home folder with XDG folders, and the settings store. The constructor
// points the platform layer at it (drive map, executable path, store roots, logical
// current folder, HOME and XDG variables); the destructor restores the environment and
// removes the folder. No test touches the real home, /etc or the real store.
namespace kortel::test {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The host folder of the whole sandbox, and of one drive ('C', 'D' or 'E').
    const std::string& Root() const { return root_; }
    std::string DriveHost(char letter) const;

    // Host path of a logical path inside the sandbox (through the drive map).
    std::string Host(const std::string& logical) const;

    // Logical folders, each with one trailing backslash.
    static std::string ProgramFolder() { return "C:\\Program\\"; }
    static std::string HomeFolder() { return "C:\\home\\user\\"; }

    // Writes a file (creating its folders) with the given bytes; returns its host path.
    std::string WriteFile(const std::string& logical, const std::string& bytes) const;
    // The bytes of a file ("" when missing).
    std::string ReadFile(const std::string& logical) const;
    // Creates a folder and its parents.
    void MakeFolder(const std::string& logical) const;

private:
    std::string root_;
    std::string savedHome_, savedXdgConfig_, savedXdgData_, savedXdgCache_, savedXdgRuntime_,
        savedTmp_;
    bool hadHome_ = false, hadXdgConfig_ = false, hadXdgData_ = false, hadXdgCache_ = false,
         hadXdgRuntime_ = false, hadTmp_ = false;
};

} // namespace kortel::test

#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "settings/UserInterface.h"

namespace kortel {

class QtProgram;

// Thrown out of ProcessMessages once the user asked the running command to stop: the
// command ends as it does after an error, and cleans up the same way.
class RunStopped final : public StopRequested {
public:
    RunStopped() : StopRequested("Остановлено пользователем") {}
};

// The program's screen for the operations: Qt message boxes and input boxes, the main
// window's status line, progress bar and notification-area icon, and the lists of the
// windows (through the program's state).
class QtUserInterface final : public UserInterface {
public:
    explicit QtUserInterface(QtProgram& program) : program_(program) {}

    void Message(const std::string& text) override;
    bool Question(const std::string& text) override;
    bool ContinueQuestion(const std::string& text) override;
    bool ChoiceQuestion(const std::string& text, const std::string& yes, const std::string& no,
                        bool defaultNo) override;
    std::optional<std::string> InputText(const std::string& caption, const std::string& label,
                                         bool masked) override;
    std::optional<std::string> ArchivePassword(const std::string& entryName) override;
    FileErrorChoice FileError(const std::string& fileName) override;

    void ShowStatus(const std::string& text) override;
    void ShowStatusDetail(const std::string& text, const std::string& detail) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPosition(int position) override;
    void ProcessMessages() override;

    void HideToTray() override;
    void ShowFromTray() override;
    void EndProgram() override;

    void NameAdded(NameList list, const std::string& name) override;
    void NameRemoved(NameList list, const std::string& name) override;

    // Asks the running command to stop (see RunStopped); cleared when the next one starts.
    void RequestStop() { stopRequested_ = true; }
    void ClearStop() { stopRequested_ = false; }
    void HoldStop(bool hold) override { stopHolds_ += hold ? 1 : -1; }

private:
    QtProgram& program_;
    bool stopRequested_ = false;
    int stopHolds_ = 0;
};

} // namespace kortel

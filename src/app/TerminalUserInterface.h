#pragma once

#include <memory>
#include <string>

#include "app/Terminal.h"
#include "settings/UserInterface.h"

// The screen of the command line: what the windows show in message boxes goes to standard
// error in the same words, the status line and progress bar become one redrawn line on
// standard error when that is a terminal, taken away when the command ends (otherwise, as in
// a journal, a plain line for each new status text and nothing of the bar or of the bytes of
// a transfer), and what the windows would ask is asked on the terminal. The status of a
// command that is over ("Жду нажатия клавиши") is the windows' alone. Without a terminal every
// question is answered as the safe button would be ("Отмена", "Прервать") and the run says so.
// Names from archives, servers and files reach the terminal only with their control characters
// shown escaped (settings/VisibleText.h), so that none of them can act on it.
namespace kortel {

class TerminalUserInterface : public UserInterface {
public:
    // terminal: the controlling terminal, or null when there is none.
    explicit TerminalUserInterface(std::unique_ptr<Terminal> terminal);
    ~TerminalUserInterface() override;

    bool HasTerminal() const { return terminal_ != nullptr; }
    // The user's password, asked on the terminal without echo; nothing without a terminal
    // or when input ends.
    std::optional<std::string> AskUserPassword(const std::string& userName);
    // True once the update check's cut-off has ended the program.
    bool Ended() const { return ended_; }
    // The last message told, which for a run that failed says why; "" when there was none.
    const std::string& LastMessage() const { return lastMessage_; }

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
    void ShowIdleStatus(const std::string& text) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPosition(int position) override;
    void ProcessMessages() override {}
    void HideToTray() override {}
    void ShowFromTray() override {}
    void EndProgram() override { ended_ = true; }
    void NameAdded(NameList, const std::string&) override {}
    void NameRemoved(NameList, const std::string&) override {}

private:
    // Writes whole lines to standard error, with the progress line taken away first.
    void WriteLines(const std::string& text);
    // Asks on the terminal; without one, writes the question and the answer given for it.
    std::optional<std::string> Ask(const std::string& question, const std::string& prompt,
                                   bool echo, const std::string& answerWithoutTerminal);
    void DrawProgressLine();
    void ClearProgressLine();

    std::unique_ptr<Terminal> terminal_;
    bool stderrIsTerminal_;
    std::string status_;
    std::string detail_;  // of a transfer: its bytes, speed and time left
    std::string written_; // the status last written as a line (without a terminal)
    int maximum_ = 100;
    int position_ = 0;
    std::string shownLine_;  // the progress line as last drawn
    bool lineShown_ = false; // it is on the screen
    bool ended_ = false;
    std::string lastMessage_;
};

} // namespace kortel

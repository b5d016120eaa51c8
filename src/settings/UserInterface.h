#pragma once

#include <optional>
#include <stdexcept>
#include <string>

// All that an operation of the program may ask of the screen. The windows implement it
// with Qt; tests with a scripted double that answers and records.
namespace kortel {

enum class FileErrorChoice { Abort, Retry, Ignore };

// The lists that an operation may change while it runs (configuration names appear when a
// configuration is fetched or created, users when they are added).
enum class NameList { Configurations, Users };

// Thrown out of ProcessMessages once the user asked the running command to stop. Code that
// turns failures into messages lets it pass, so that the command ends as the user asked.
class StopRequested : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal box with one OK button.
    virtual void Message(const std::string& text) = 0;

    // A box with the caption "Вопрос", a warning icon, OK and Cancel; true for OK.
    virtual bool Question(const std::string& text) = 0;

    // A question whether to go on with what is under way: as Question, with the buttons
    // "Продолжить" and "Отмена"; true for "Продолжить". Where nothing shows these buttons,
    // the plain Question answers.
    virtual bool ContinueQuestion(const std::string& text) { return Question(text); }

    // A question with two answers the caller names, as Question otherwise: true for `yes`.
    // With `defaultNo` the `no` button is the default (Enter takes it), for questions whose
    // yes the user must choose on purpose. Where nothing shows such buttons, the plain
    // Question answers.
    virtual bool ChoiceQuestion(const std::string& text, const std::string& yes,
                                const std::string& no, bool defaultNo) {
        (void)yes;
        (void)no;
        (void)defaultNo;
        return Question(text);
    }

    // A one-line input box; the typed text, or nothing when cancelled.
    virtual std::optional<std::string> InputText(const std::string& caption,
                                                 const std::string& label, bool masked) = 0;

    // The archive password prompt: caption "Password for \"<entry>\"", label
    // "Enter password: ", masked, at most 255 characters; nothing for Cancel.
    virtual std::optional<std::string> ArchivePassword(const std::string& entryName) = 0;

    // "<file>. File processing error, possibly disk is full" with Abort, Retry, Ignore.
    virtual FileErrorChoice FileError(const std::string& fileName) = 0;

    // The main window's status line and progress bar (minimum always 0).
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void SetProgressRange(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;

    // The status line of a step that moves data: `text` says what is done ("Отправляю
    // a.zip"), `detail` how far it has got ("12,3 из 200,0 МБ, 4,1 МБ/с, осталось 0:45"); it
    // comes again and again with the same text while the data move. The windows show
    // "<text>: <detail>"; the command line writes no line of its own for a new detail.
    virtual void ShowStatusDetail(const std::string& text, const std::string& detail) {
        ShowStatus(detail.empty() ? text : text + ": " + detail);
    }

    // A command is over and the windows wait for the user: they show `text` ("Жду нажатия
    // клавиши") in the status line. The command line, where nobody waits, takes its progress
    // line away instead and writes nothing.
    virtual void ShowIdleStatus(const std::string& text) { ShowStatus(text); }

    // Lets pending window messages run, so that the windows repaint and stay usable.
    virtual void ProcessMessages() = 0;

    // Marks work that must not be cut off part way (folders deleted and not yet restored, a
    // run being undone): a stop the user asks for meanwhile waits until it ends. Holds
    // nest; StopHold pairs them.
    virtual void HoldStop(bool /*hold*/) {}

    virtual void HideToTray() = 0;
    virtual void ShowFromTray() = 0;

    // Ends the program at once.
    virtual void EndProgram() = 0;

    // An operation added a name to one of the lists the windows show.
    virtual void NameAdded(NameList list, const std::string& name) = 0;
    virtual void NameRemoved(NameList list, const std::string& name) = 0;
};

// Holds a stop of the running command while it lives (UserInterface::HoldStop).
class StopHold {
public:
    explicit StopHold(UserInterface& ui) : ui_(ui) { ui_.HoldStop(true); }
    ~StopHold() { ui_.HoldStop(false); }
    StopHold(const StopHold&) = delete;
    StopHold& operator=(const StopHold&) = delete;

private:
    UserInterface& ui_;
};

} // namespace kortel

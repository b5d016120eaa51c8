#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/UserInterface.h"

// A UserInterface for tests: it answers from queues filled in advance, one queue per kind
// of question, and records everything an operation showed or asked, in order. A question
// asked with an empty queue gets the default answer and is noted in `unscripted`, so that
// a test can check that nothing unexpected was asked.
//
//   kortel::test::ScriptedUserInterface ui;
//   ui.passwordAnswers = {"wrong", "secret"};      // two prompts, then OK with "secret"
//   ui.fileErrorAnswers = {kortel::FileErrorChoice::Retry};
//   UnpackArchive(path, "", folder, ui);
//   EXPECT_EQ(ui.passwordPrompts.size(), 2u);
//   EXPECT_TRUE(ui.unscripted.empty());
namespace kortel::test {

class ScriptedUserInterface : public UserInterface {
public:
    // ---- answers (front first); nothing in an optional stands for Cancel ----
    std::deque<bool> questionAnswers;
    std::deque<std::optional<std::string>> inputAnswers;
    std::deque<std::optional<std::string>> passwordAnswers;
    std::deque<FileErrorChoice> fileErrorAnswers;

    // Answers when a queue is empty.
    bool defaultQuestionAnswer = false;
    std::optional<std::string> defaultInputAnswer;    // Cancel
    std::optional<std::string> defaultPasswordAnswer; // Cancel
    FileErrorChoice defaultFileErrorAnswer = FileErrorChoice::Abort;

    // ---- records ----
    struct InputCall {
        std::string caption;
        std::string label;
        bool masked = false;
    };
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<InputCall> inputs;
    std::vector<std::string> passwordPrompts; // entry names
    std::vector<std::string> fileErrors;      // file names
    std::vector<std::string> statuses;
    // What ShowStatusDetail told, as "<text>: <detail>"; only here, as it comes as often as
    // the clock lets it, neither in `statuses` nor in the log.
    std::vector<std::string> statusDetails;
    std::vector<int> progressRanges;
    std::vector<int> progressPositions;
    int processMessagesCalls = 0;
    int hideToTrayCalls = 0;
    int showFromTrayCalls = 0;
    int endProgramCalls = 0;
    std::vector<std::pair<NameList, std::string>> namesAdded;
    std::vector<std::pair<NameList, std::string>> namesRemoved;
    // Every call in order, as "Kind: text" ("Message: all ok", "Status: ...",
    // "Progress: 3", "Range: 10", "Password: a.txt", "FileError: C:\a.txt", ...).
    std::vector<std::string> log;
    // Calls that found their answer queue empty, as in the log.
    std::vector<std::string> unscripted;

    // Hooks a test may set: run on every ProcessMessages (to act while an operation
    // runs), on every Message (while its box would wait), and on EndProgram (for instance
    // to throw and so stop the operation).
    std::function<void()> onProcessMessages;
    std::function<void(const std::string& text)> onMessage;
    std::function<void()> onEndProgram;

    // The last status text and progress values ("" and -1 when none was shown).
    std::string LastStatus() const { return statuses.empty() ? "" : statuses.back(); }
    int LastProgressPosition() const {
        return progressPositions.empty() ? -1 : progressPositions.back();
    }
    int LastProgressRange() const { return progressRanges.empty() ? -1 : progressRanges.back(); }
    // The progress bar of a run: one range, set once, and positions that never go back.
    bool OneBarMovingForward() const {
        if (progressRanges.size() != 1)
            return false;
        return std::is_sorted(progressPositions.begin(), progressPositions.end());
    }

    void Message(const std::string& text) override;
    bool Question(const std::string& text) override;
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
};

} // namespace kortel::test

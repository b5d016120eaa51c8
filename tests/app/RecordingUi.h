/*
 * Stands in for the user interface in tests: it logs messages, questions and statuses, counts
 * ProcessMessages calls and takes its replies from queues filled beforehand. Nothing waits for a
 * user, and an empty queue gives a refusal instead of an error.
 */
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "settings/UserInterface.h"

namespace kortel::test {

// A screen for core tests: records what an operation shows and answers from queues.
class RecordingUi : public UserInterface {
public:
    // Holds Message and Question texts together, in the order they were shown.
    std::vector<std::string> messages;
    std::vector<std::string> statuses;
    int processMessagesCalls = 0;
    std::deque<bool> questionAnswers;
    // A queued nullopt plays a cancelled prompt in the middle of a sequence.
    std::deque<std::optional<std::string>> inputAnswers;

    void Message(const std::string& text) override { messages.push_back(text); }
    bool Question(const std::string& text) override {
        messages.push_back(text);
        if (questionAnswers.empty())
            return false;
        const bool answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }
    // Shares one queue with ArchivePassword, so a test must queue answers in the order the prompts
    // come, whichever kind they are.
    std::optional<std::string> InputText(const std::string&, const std::string&, bool) override {
        return NextInput();
    }
    std::optional<std::string> ArchivePassword(const std::string&) override { return NextInput(); }
    FileErrorChoice FileError(const std::string&) override { return FileErrorChoice::Abort; }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void SetProgressRange(int) override {}
    void SetProgressPosition(int) override {}
    void ProcessMessages() override { ++processMessagesCalls; }
    void HideToTray() override {}
    void ShowFromTray() override {}
    void EndProgram() override {}
    void NameAdded(NameList, const std::string&) override {}
    void NameRemoved(NameList, const std::string&) override {}

private:
    // With "a" queued alone, the first call returns "a" and later ones nullopt.
    std::optional<std::string> NextInput() {
        if (inputAnswers.empty())
            return std::nullopt;
        auto answer = inputAnswers.front();
        inputAnswers.pop_front();
        return answer;
    }
};

} // namespace kortel::test

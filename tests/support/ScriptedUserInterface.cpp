/*
 * Stands in for the user: a call is first recorded in its own list or counter, then in most cases
 * in the shared log, and only then answered or passed to a hook. Questions draw their answers
 * through Take, which uses the log line just written to name a call nobody scripted. Because hooks
 * run last, one that throws leaves the record of its call complete.
 */
#include "support/ScriptedUserInterface.h"

namespace kortel::test {

namespace {

// Takes the front answer of a queue, or the default (noting the call as unscripted).
template <typename T>
T Take(std::deque<T>& queue, const T& fallback, const std::string& call,
       std::vector<std::string>& unscripted) {
    // With passwordAnswers = {"wrong", "secret"}, a third prompt for a.txt finds the queue empty:
    // it gets the default and "Password: a.txt" goes into `unscripted`. The default is not used
    // up, so later prompts get it as well.
    if (queue.empty()) {
        unscripted.push_back(call);
        return fallback;
    }
    T answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

std::string ListName(NameList list) {
    return list == NameList::Configurations ? "Configurations" : "Users";
}

} // namespace

void ScriptedUserInterface::Message(const std::string& text) {
    messages.push_back(text);
    log.push_back("Message: " + text);
    if (onMessage)
        onMessage(text);
}

bool ScriptedUserInterface::Question(const std::string& text) {
    questions.push_back(text);
    log.push_back("Question: " + text);
    // log.back() is the line pushed just above, so the push has to come first.
    return Take(questionAnswers, defaultQuestionAnswer, log.back(), unscripted);
}

std::optional<std::string> ScriptedUserInterface::InputText(const std::string& caption,
                                                            const std::string& label, bool masked) {
    // `masked` is kept only here; the log line does not show it.
    inputs.push_back({caption, label, masked});
    log.push_back("Input: " + caption + " | " + label);
    return Take(inputAnswers, defaultInputAnswer, log.back(), unscripted);
}

std::optional<std::string> ScriptedUserInterface::ArchivePassword(const std::string& entryName) {
    passwordPrompts.push_back(entryName);
    log.push_back("Password: " + entryName);
    return Take(passwordAnswers, defaultPasswordAnswer, log.back(), unscripted);
}

FileErrorChoice ScriptedUserInterface::FileError(const std::string& fileName) {
    fileErrors.push_back(fileName);
    log.push_back("FileError: " + fileName);
    // One queued Retry covers one call; the next gets the default, Abort unless the test changed
    // it.
    return Take(fileErrorAnswers, defaultFileErrorAnswer, log.back(), unscripted);
}

void ScriptedUserInterface::ShowStatus(const std::string& text) {
    statuses.push_back(text);
    log.push_back("Status: " + text);
}

void ScriptedUserInterface::ShowStatusDetail(const std::string& text, const std::string& detail) {
    statusDetails.push_back(text + ": " + detail);
}

void ScriptedUserInterface::SetProgressRange(int maximum) {
    // Repeats are kept, so setting even the same range twice makes OneBarMovingForward false.
    progressRanges.push_back(maximum);
    log.push_back("Range: " + std::to_string(maximum));
}

void ScriptedUserInterface::SetProgressPosition(int position) {
    // Stored unchecked against the range. For OneBarMovingForward, 3, 3, 5 passes and 3, 2 does
    // not.
    progressPositions.push_back(position);
    log.push_back("Progress: " + std::to_string(position));
}

void ScriptedUserInterface::ProcessMessages() {
    // Counted but not logged, so the log does not depend on how often an operation pumps messages.
    ++processMessagesCalls;
    if (onProcessMessages)
        onProcessMessages();
}

void ScriptedUserInterface::HideToTray() {
    ++hideToTrayCalls;
    log.push_back("HideToTray");
}

void ScriptedUserInterface::ShowFromTray() {
    ++showFromTrayCalls;
    log.push_back("ShowFromTray");
}

void ScriptedUserInterface::EndProgram() {
    ++endProgramCalls;
    log.push_back("EndProgram");
    // Without a hook that throws, this returns and the operation carries on after it.
    if (onEndProgram)
        onEndProgram();
}

void ScriptedUserInterface::NameAdded(NameList list, const std::string& name) {
    namesAdded.emplace_back(list, name);
    log.push_back("NameAdded: " + ListName(list) + " " + name);
}

void ScriptedUserInterface::NameRemoved(NameList list, const std::string& name) {
    namesRemoved.emplace_back(list, name);
    log.push_back("NameRemoved: " + ListName(list) + " " + name);
}

} // namespace kortel::test

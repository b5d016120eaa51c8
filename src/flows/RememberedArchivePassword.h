#pragma once

#include <optional>
#include <string>

#include "settings/UserInterface.h"

namespace kortel {

// The screen of one Synchronize run that remembers the password typed at the archive
// prompt: the run's later archives start with it, so the prompt does not come back for
// each archive of a set that has one password. Everything else goes to the screen as it
// is. The typed password is wiped when the run ends.
class RememberedArchivePassword final : public UserInterface {
public:
    explicit RememberedArchivePassword(UserInterface& screen) : screen_(screen) {}
    ~RememberedArchivePassword() override;
    RememberedArchivePassword(const RememberedArchivePassword&) = delete;
    RememberedArchivePassword& operator=(const RememberedArchivePassword&) = delete;

    // The password typed last in this run, else `otherwise`.
    const std::string& Or(const std::string& otherwise) const {
        return typed_ ? *typed_ : otherwise;
    }

    std::optional<std::string> ArchivePassword(const std::string& entryName) override;

    void Message(const std::string& text) override { screen_.Message(text); }
    bool Question(const std::string& text) override { return screen_.Question(text); }
    bool ContinueQuestion(const std::string& text) override {
        return screen_.ContinueQuestion(text);
    }
    bool ChoiceQuestion(const std::string& text, const std::string& yes, const std::string& no,
                        bool defaultNo) override {
        return screen_.ChoiceQuestion(text, yes, no, defaultNo);
    }
    std::optional<std::string> InputText(const std::string& caption, const std::string& label,
                                         bool masked) override {
        return screen_.InputText(caption, label, masked);
    }
    FileErrorChoice FileError(const std::string& fileName) override {
        return screen_.FileError(fileName);
    }
    void ShowStatus(const std::string& text) override { screen_.ShowStatus(text); }
    void ShowStatusDetail(const std::string& text, const std::string& detail) override {
        screen_.ShowStatusDetail(text, detail);
    }
    void ShowIdleStatus(const std::string& text) override { screen_.ShowIdleStatus(text); }
    void SetProgressRange(int maximum) override { screen_.SetProgressRange(maximum); }
    void SetProgressPosition(int position) override { screen_.SetProgressPosition(position); }
    void ProcessMessages() override { screen_.ProcessMessages(); }
    void HoldStop(bool hold) override { screen_.HoldStop(hold); }
    void HideToTray() override { screen_.HideToTray(); }
    void ShowFromTray() override { screen_.ShowFromTray(); }
    void EndProgram() override { screen_.EndProgram(); }
    void NameAdded(NameList list, const std::string& name) override {
        screen_.NameAdded(list, name);
    }
    void NameRemoved(NameList list, const std::string& name) override {
        screen_.NameRemoved(list, name);
    }

private:
    UserInterface& screen_;
    std::optional<std::string> typed_;
};

} // namespace kortel

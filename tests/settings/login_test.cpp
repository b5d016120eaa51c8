#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "settings/Login.h"
#include "settings/SettingsFiles.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"

namespace kortel {
namespace {

using test::Sandbox;
using test::ScriptedUserInterface;

const std::string kWorkspace = "D:\\work\\";

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.MakeFolder(kWorkspace);
        WriteUserFile(kWorkspace, {SetUserPassword({"Мария", ""}, "Секрет 1"),
                                   {"Иван", ""},
                                   SetUserPassword({"default", ""}, "x"),
                                   SetUserPassword({"Мария", ""}, "второй")});
    }

    // Logs in with the prompt answering from the queue; counts the prompts.
    LoginResult LoginAs(const std::string& name) {
        return Login(session, kWorkspace, name, ui, [this]() -> std::optional<std::string> {
            ++prompts;
            if (answers.empty())
                return std::nullopt;
            auto answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }

    Sandbox sandbox;
    Session session;
    ScriptedUserInterface ui;
    std::vector<std::optional<std::string>> answers;
    int prompts = 0;
};

TEST_F(LoginTest, DefaultNeedsNoPasswordAndDoesNotReadTheUserFile) {
    // A user file that cannot be read proves it is left alone.
    const std::string host = sandbox.Host(kWorkspace + "user.ini");
    ASSERT_EQ(::unlink(host.c_str()), 0);
    ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0);

    EXPECT_EQ(LoginAs("Default"), LoginResult::LoggedIn);
    EXPECT_EQ(session.UserName, "Default");
    EXPECT_EQ(session.Password, "");
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LoginTest, AUserWithoutPasswordLogsInWithoutAPrompt) {
    session.Password = "earlier";
    EXPECT_EQ(LoginAs("Иван"), LoginResult::LoggedIn);
    EXPECT_EQ(session.UserName, "Иван");
    EXPECT_EQ(session.Password, "");
    EXPECT_EQ(prompts, 0);
}

TEST_F(LoginTest, NamesCompareExactly) {
    // Other letter case, blanks, a name without an entry: nothing happens, no message.
    for (const std::string name : {"иван", " Иван", "Иван ", "Пётр", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoginAs(name), LoginResult::NoSuchUser);
        EXPECT_EQ(session.UserName, "");
    }
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(prompts, 0);

    // "default" is not the built-in user: it is looked up and asked for its password.
    answers = {"x"};
    EXPECT_EQ(LoginAs("default"), LoginResult::LoggedIn);
    EXPECT_EQ(session.UserName, "default");
    EXPECT_EQ(session.Password, "x");
}

TEST_F(LoginTest, AWrongPasswordLeavesNoTraceAndTheRightOneLogsIn) {
    // The first of two entries of the same name counts; case and blanks of the password
    // count; an empty answer is refused like any other.
    answers = {"второй", "секрет 1", "Секрет 1 ", ""};
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_EQ(LoginAs("Мария"), LoginResult::WrongPassword);
    EXPECT_EQ(ui.messages, std::vector<std::string>(4, "Неверный пароль"));
    EXPECT_EQ(session.UserName, "");
    EXPECT_EQ(session.Password, "");

    answers = {"Секрет 1"};
    EXPECT_EQ(LoginAs("Мария"), LoginResult::LoggedIn);
    EXPECT_EQ(session.UserName, "Мария");
    EXPECT_EQ(session.Password, "Секрет 1");
    EXPECT_EQ(prompts, 5);
}

TEST_F(LoginTest, AClosedPromptCancelsTheAttempt) {
    EXPECT_EQ(LoginAs("Мария"), LoginResult::Cancelled);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(session.UserName, "");
}

TEST_F(LoginTest, WithoutAUserFileOnlyDefaultLogsIn) {
    const std::string host = sandbox.Host(kWorkspace + "user.ini");
    ASSERT_EQ(::unlink(host.c_str()), 0);
    EXPECT_EQ(LoginAs("Иван"), LoginResult::NoSuchUser);
    EXPECT_EQ(LoginAs("Default"), LoginResult::LoggedIn);
}

} // namespace
} // namespace kortel

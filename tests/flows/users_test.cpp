#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flows/AppState.h"
#include "flows/Startup.h"
#include "flows/Users.h"
#include "platform/Paths.h"
#include "settings/SettingsFiles.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"

namespace kortel {
namespace {

using test::Sandbox;
using test::ScriptedUserInterface;
using Names = std::vector<std::string>;

const std::string kWork = "D:\\Синхро\\";

class UsersTest : public ::testing::Test {
protected:
    UsersTest() {
        MainWindowCreated(state);
        sandbox.MakeFolder(kWork);
        state.settings.dirsave = kWork;
    }

    std::string UserFile() const { return sandbox.ReadFile(kWork + "user.ini"); }

    // The users of user.ini, each with a password field made from its password.
    void SetUsers(const std::vector<std::pair<std::string, std::string>>& users) {
        std::vector<UserEntry> entries;
        for (const auto& [name, password] : users)
            entries.push_back(SetUserPassword({name, ""}, password));
        WriteUserFile(kWork, entries);
        state.users.clear();
        for (const auto& entry : entries)
            state.users.push_back(entry.name);
    }

    // The password of the first entry of the name fits.
    bool Fits(const std::string& name, const std::string& password) const {
        for (const UserEntry& entry : ReadUserFile(kWork))
            if (entry.name == name)
                return CheckUserPassword(entry, password);
        ADD_FAILURE() << "no entry " << name;
        return false;
    }

    Sandbox sandbox;
    AppState state;
    ScriptedUserInterface ui;
};

TEST_F(UsersTest, AddAppendsANewUserAndRefusesAnExistingName) {
    ASSERT_TRUE(AddUser(state, ui, "Иван", "секрет")); // no file yet: created
    ASSERT_TRUE(AddUser(state, ui, "Пётр", ""));
    ASSERT_TRUE(AddUser(state, ui, "Default", "x"));
    ASSERT_TRUE(AddUser(state, ui, "", ""));
    std::vector<UserEntry> entries = ReadUserFile(kWork);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1], (UserEntry{"Пётр", ""})); // no password: logs in without a prompt
    EXPECT_EQ(entries[2].name, "Default");
    EXPECT_EQ(entries[3], (UserEntry{"", ""}));
    EXPECT_TRUE(Fits("Иван", "секрет"));
    EXPECT_EQ(UserFile().find("\xF1\xE5\xEA\xF0\xE5\xF2"), std::string::npos); // not in plain
    EXPECT_TRUE(ui.messages.empty() && ui.inputs.empty());

    // The same name again would give the user a password without the old one: refused.
    const std::string before = UserFile();
    EXPECT_FALSE(AddUser(state, ui, "Иван", "новый"));
    EXPECT_EQ(ui.messages, Names{"Пользователь Иван уже есть. Пароль меняет \"Сменить пароль\""});
    EXPECT_EQ(UserFile(), before);
    EXPECT_TRUE(AddUser(state, ui, "иван", "x")); // names compare exactly
    EXPECT_TRUE(state.users.empty());             // the list shows new users from the next start
}

TEST_F(UsersTest, ANameThatWouldCorruptAFileOrASetIsRefusedBeforeAnythingIsWritten) {
    SetUsers({{"Иван", ""}});
    const std::string before = UserFile();
    const Names refused = {
        "a|b",   "a\\b",      "a/b",  "a:b",  "a\tb", "a\nb", std::string("a\0b", 3),
        "a\x7F", "a\xC2\x85", "漢字", "a\xFF"};
    for (const std::string& bad : refused) {
        EXPECT_FALSE(AddUser(state, ui, bad, "x")) << bad;
        EXPECT_EQ(ui.messages.back(), "Недопустимые символы в имени");
    }
    EXPECT_EQ(UserFile(), before);
    EXPECT_TRUE(AddUser(state, ui, "Анна_Ё-1 (дом)", "x"));
}

TEST_F(UsersTest, DeleteAsksFirstAndRemovesTheSelectedLineAndTheFirstEntryOfItsName) {
    state.selectedUser = -1;
    DeleteUser(state, ui);
    EXPECT_EQ(ui.messages, Names{"Не знаю кого удалять"});

    // No user file yet: the list line goes and an empty file is written.
    state.users = {"Призрак"};
    state.selectedUser = 0;
    ui.questionAnswers = {true};
    DeleteUser(state, ui);
    EXPECT_EQ(ui.questions, Names{"Удалить пользователя Призрак?"});
    EXPECT_TRUE(state.users.empty());
    EXPECT_TRUE(sandbox.ReadFile(kWork + "user.ini").empty());

    SetUsers({{"Анна", "1"}, {"Иван", "2"}, {"Анна", "3"}});
    const std::string before = UserFile();
    state.selectedUser = 2;
    ui.questionAnswers = {false}; // Cancel: nothing changes
    DeleteUser(state, ui);
    EXPECT_EQ(UserFile(), before);
    EXPECT_EQ(state.users.size(), 3u);

    ui.questionAnswers = {true}; // the second line of the name: the first entry goes
    DeleteUser(state, ui);
    EXPECT_EQ(state.users, (Names{"Анна", "Иван"}));
    EXPECT_EQ(state.selectedUser, -1);
    const std::vector<UserEntry> left = ReadUserFile(kWork);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name, "Иван");
    EXPECT_TRUE(Fits("Анна", "3"));

    // The logged-in user stays, without a question.
    state.session.UserName = "Иван";
    state.session.Password = "2";
    state.selectedUser = 1;
    const size_t asked = ui.questions.size();
    DeleteUser(state, ui);
    EXPECT_EQ(ui.messages.back(), "Пользователь Иван сейчас вошёл в программу: его удалить нельзя");
    EXPECT_EQ(ui.questions.size(), asked);
    EXPECT_EQ(ReadUserFile(kWork).size(), 2u);
    EXPECT_EQ(state.users.size(), 2u);

    state.selectedUser = 0;
    ui.questionAnswers = {true};
    DeleteUser(state, ui);
    EXPECT_EQ(ReadUserFile(kWork).size(), 1u);
    EXPECT_EQ(state.session.UserName, "Иван"); // the session is not touched
    EXPECT_EQ(state.session.Password, "2");
}

TEST_F(UsersTest, DeletingTheLastUserLeavesAnEmptyFile) {
    SetUsers({{"Анна", "1"}});
    state.selectedUser = 0;
    ui.questionAnswers = {true};
    DeleteUser(state, ui);
    EXPECT_EQ(UserFile(), "");
}

TEST_F(UsersTest, ChangePasswordChecksTheOldOneFirst) {
    SetUsers({{"Иван", "старый"}, {"Пустой", ""}, {"Иван", "второй"}});
    const std::string before = UserFile();

    state.selectedUser = -1;
    ChangePassword(state, ui);
    EXPECT_EQ(ui.messages, Names{"Не знаю у кого менять пароль"});

    // A wrong old password, and Cancel (the empty text) for a user who has one.
    state.selectedUser = 0;
    for (const std::optional<std::string>& answer :
         {std::optional<std::string>("второй"), std::optional<std::string>()}) {
        ui.inputAnswers = {answer};
        ChangePassword(state, ui);
        EXPECT_EQ(ui.messages.back(), "Неверный пароль");
    }
    EXPECT_EQ(ui.inputs.size(), 2u); // the new password was never asked for
    EXPECT_EQ(UserFile(), before);

    // The right one: the first entry of the name gets the new password.
    ui.inputAnswers = {"старый", "новый"};
    ChangePassword(state, ui);
    ASSERT_EQ(ui.inputs.size(), 4u);
    EXPECT_EQ(ui.inputs[2].caption, "Введите старый пароль");
    EXPECT_EQ(ui.inputs[2].label, "Введите старый пароль");
    EXPECT_TRUE(ui.inputs[2].masked);
    EXPECT_EQ(ui.inputs[3].caption, "Введите новый пароль");
    EXPECT_EQ(ui.inputs[3].label, "Введите новый пароль");
    EXPECT_TRUE(ui.inputs[3].masked);
    EXPECT_TRUE(Fits("Иван", "новый"));
    EXPECT_TRUE(CheckUserPassword(ReadUserFile(kWork)[2], "второй"));

    // A user without a password passes with Cancel; a cancelled new one leaves none.
    state.selectedUser = 1;
    ui.inputAnswers = {std::nullopt, "есть"};
    ChangePassword(state, ui);
    EXPECT_TRUE(Fits("Пустой", "есть"));
    ui.inputAnswers = {"есть", std::nullopt};
    ChangePassword(state, ui);
    EXPECT_EQ(ReadUserFile(kWork)[1], (UserEntry{"Пустой", ""}));
    EXPECT_TRUE(ui.unscripted.empty());
}

TEST_F(UsersTest, ChangePasswordOfANameWithoutAnEntryWritesNothing) {
    SetUsers({{"Иван", "1"}});
    state.users = {"Иван", "Ушедший"};
    state.selectedUser = 1;
    const std::string before = UserFile();
    ui.inputAnswers = {""};
    ChangePassword(state, ui);
    EXPECT_EQ(ui.messages, Names{"Пользователя Ушедший нет в файле пользователей"});
    EXPECT_EQ(ui.inputs.size(), 1u);
    EXPECT_EQ(UserFile(), before);

    // The workspace folder moved: no user file there, and none is made.
    state.settings.dirsave = "D:\\Другая";
    sandbox.MakeFolder("D:\\Другая");
    state.selectedUser = 0;
    ui.inputAnswers = {"1"};
    ChangePassword(state, ui);
    EXPECT_EQ(ui.messages.back(), "Пользователя Иван нет в файле пользователей");
    EXPECT_EQ(sandbox.ReadFile("D:\\Другая\\user.ini"), "");
    EXPECT_FALSE(platform::FileExists("D:\\Другая\\user.ini"));
}

TEST_F(UsersTest, TheSessionPasswordFollowsOnlyTheSessionsOwnUser) {
    SetUsers({{"Иван", "1"}, {"Анна", "2"}, {"Default", ""}});
    state.session.UserName = "Иван";
    state.session.Password = "1";

    state.selectedUser = 1; // another user
    ui.inputAnswers = {"2", "22"};
    ChangePassword(state, ui);
    EXPECT_EQ(state.session.Password, "1");

    state.selectedUser = 0; // the logged-in one
    ui.inputAnswers = {"1", "11"};
    ChangePassword(state, ui);
    EXPECT_EQ(state.session.Password, "11");

    // An entry named "Default" is not the built-in user the session may hold.
    state.session.UserName = "Default";
    state.session.Password = "";
    state.selectedUser = 2;
    ui.inputAnswers = {"", "d"};
    ChangePassword(state, ui);
    EXPECT_EQ(state.session.Password, "");
    EXPECT_TRUE(ui.messages.empty());
}

} // namespace
} // namespace kortel

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "flows/LaunchConfirmation.h"
#include "flows/MainCommands.h"
#include "flows/Synchronize.h"
#include "platform/Launcher.h"
#include "platform/SettingsStore.h"

namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using Names = std::vector<std::string>;

// The scripted screen, which also notes the two answers each question offered.
class AskingScreen : public test::ScriptedUserInterface {
public:
    bool ChoiceQuestion(const std::string& text, const std::string& yes, const std::string& no,
                        bool defaultNo) override {
        choices.push_back(yes + "|" + no + (defaultNo ? "|default no" : ""));
        return Question(text);
    }
    Names choices;
};

class LaunchConfirmationTest : public FlowTest {
protected:
    LaunchConfirmationTest() {
        platform::SetLaunchRecorderForTesting([this](const platform::LaunchRequest& request) {
            opened.push_back(request.arguments.back());
            return true;
        });
        sandbox.WriteFile("C:\\Work\\start.txt", "go");
        sandbox.WriteFile("C:\\Work\\START.TXT", "другой");
    }
    ~LaunchConfirmationTest() override { platform::SetLaunchRecorderForTesting({}); }

    // Runs Synchronize of configuration `name` with `exec` as its launch file and
    // `exectray` on, answering a question about it with `answer` (when one comes).
    void SynchronizeWith(const std::string& name, const std::string& exec, bool answer) {
        state.session.ConfigurationName = name;
        state.configuration = Fields({{&Configuration::exec, exec}});
        state.configuration.exectray = true;
        screen = {};
        screen.questionAnswers = {answer};
        Synchronize(state, screen);
        EXPECT_EQ(screen.hideToTrayCalls, 1);
    }

    std::string Host(const std::string& logical) const { return sandbox.Host(logical); }

    AskingScreen screen;
    Names opened;
};

TEST_F(LaunchConfirmationTest, OpensOnlyWhatTheUserAllowedForThatConfigurationOnThisComputer) {
    const std::string start = "C:\\Work\\start.txt";
    // Not yet confirmed: asked, "Не открывать" the default; no is kept too.
    SynchronizeWith("Работа", start, false);
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(screen.questions.size(), 1u);
    EXPECT_NE(screen.questions[0].find(start), std::string::npos) << screen.questions[0];
    EXPECT_NE(screen.questions[0].find("«Работа»"), std::string::npos) << screen.questions[0];
    EXPECT_EQ(screen.choices, Names{"Открывать|Не открывать|default no"});
    SynchronizeWith("Работа", start, true);
    EXPECT_TRUE(screen.questions.empty());
    EXPECT_TRUE(opened.empty());

    // Each configuration and each file is asked about on its own; yes is kept.
    SynchronizeWith("Дом", start, true);
    EXPECT_EQ(screen.questions.size(), 1u);
    EXPECT_EQ(opened, Names{Host(start)});
    SynchronizeWith("Дом", start, false);
    EXPECT_TRUE(screen.questions.empty());
    EXPECT_EQ(opened, (Names{Host(start), Host(start)}));
    SynchronizeWith("Дом", "C:\\Work\\START.TXT", false);
    EXPECT_EQ(screen.questions.size(), 1u) << "another file, though it differs in case only";
    EXPECT_EQ(opened.size(), 2u);

    // The tray command keeps to the same answers.
    opened.clear();
    state.configuration.exec = "  " + start + " ";
    for (const auto& [name, opens] : {std::pair{"Работа", false}, std::pair{"Дом", true}}) {
        SCOPED_TRACE(name);
        state.session.ConfigurationName = name;
        screen = {};
        HideToTrayAndOpenLaunchFile(state, screen);
        EXPECT_TRUE(screen.questions.empty());
        EXPECT_EQ(opened.size(), opens ? 1u : 0u);
    }

    // Where the answers live: the user's own store, a line per file.
    EXPECT_EQ(platform::ReadStoreValue(platform::StoreRoot::User, kLaunchFilesKey, "Дом"),
              "1 " + start + "\n0 C:\\Work\\START.TXT\n");
}

TEST_F(LaunchConfirmationTest, AnAddressIsRefusedAndNothingOutsideThisComputerIsAsked) {
    const struct {
        std::string exec;
        bool refused; // told so; else silently nothing
    } cases[] = {
        {"http://example.org/setup.exe", true},
        {"file:///etc/passwd", true},
        {"smb://server/share/run.exe", true},
        {"mailto:someone@example.org", true},
        {"\\\\server\\share\\run.exe", false},
        {"Q:\\run.exe", false}, // a drive this computer does not have
        {"C:\\Work\\start.txt\n1 C:\\Work\\other.txt", false},
        {"   ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        SynchronizeWith("Работа", c.exec, true);
        EXPECT_TRUE(screen.questions.empty());
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(screen.messages.size(), c.refused ? 2u : 1u); // the end of Synchronize first
        if (c.refused) {
            EXPECT_EQ(screen.messages.back(), "Файл запуска «" + c.exec +
                                                  "» не открыт: открываются только файлы этого "
                                                  "компьютера, а не адреса");
        }
    }
    EXPECT_FALSE(platform::ReadStoreValue(platform::StoreRoot::User, kLaunchFilesKey, "Работа"));
}

} // namespace
} // namespace kortel

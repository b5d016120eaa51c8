#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "flows/Save.h"
#include "flows/Synchronize.h"
#include "platform/Paths.h"
#include "platform/UserLock.h"

// What Save and Synchronize tell their caller (the command line's exit status), and the
// lock they share with the user's other processes.
namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using test::kWorkspace;
using Names = std::vector<std::string>;

using CommandOutcomeTest = FlowTest;

TEST_F(CommandOutcomeTest, SaveSucceedsOnlyWhenItRunsToItsEnd) {
    sandbox.WriteFile("C:\\a.txt", "1");
    const struct {
        const char* what;
        std::string dirsave;
        Configuration configuration;
        CommandOutcome outcome;
    } cases[] = {
        {"saved", kWorkspace, Fields({{&Configuration::files, "C:\\a.txt"}}),
         CommandOutcome::Succeeded},
        {"no workspace folder", "", Fields({{&Configuration::files, "C:\\a.txt"}}),
         CommandOutcome::Failed},
        {"no masks", kWorkspace, Fields({{&Configuration::filedr, "C:\\"}}),
         CommandOutcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state.settings.dirsave = c.dirsave;
        state.configuration = c.configuration;
        EXPECT_EQ(Save(state, ui), c.outcome);
    }
}

TEST_F(CommandOutcomeTest, SynchronizeFailsWhenEntriesAreLeftUnrestored) {
    sandbox.WriteFile("C:\\a.txt", "1");
    state.session.Password = "секрет";
    state.configuration = Fields({{&Configuration::files, "C:\\a.txt"}});
    ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded);
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);

    // Another password: the set's index refuses it before anything is unpacked.
    state.session.Password = "другой";
    ui = {};
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
    EXPECT_TRUE(ui.passwordPrompts.empty());

    // A set without an index: the archive's prompt comes, and cancelled it leaves a.txt.
    AsOlderInstallationsSet();
    ui = {};
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
    EXPECT_EQ(ui.passwordPrompts, Names{"a.txt"});
}

TEST_F(CommandOutcomeTest, ALongCommandOfAnotherProcessOfTheUserRefusesBoth) {
    sandbox.WriteFile("C:\\a.txt", "1");
    state.configuration = Fields({{&Configuration::files, "C:\\a.txt"}});
    {
        const platform::UserLock otherProcess;
        ASSERT_FALSE(otherProcess.HeldElsewhere());
        EXPECT_EQ(Save(state, ui), CommandOutcome::Failed);
        EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
        EXPECT_EQ(ui.statuses, (Names{kBusyStatus, kBusyStatus}));
        EXPECT_FALSE(platform::FolderExists(kWorkspace));
        EXPECT_FALSE(state.busy);
    }
    EXPECT_EQ(Save(state, ui), CommandOutcome::Succeeded);
}

TEST_F(CommandOutcomeTest, TheClosingBoxLetsTheUsersOtherProcessesIn) {
    // A box left open overnight must not hold back a timer's run; this program's own
    // commands stay refused until the box is closed.
    sandbox.WriteFile("C:\\a.txt", "1");
    state.configuration = Fields({{&Configuration::files, "C:\\a.txt"}});
    Names heldAt;
    ui.onMessage = [&](const std::string& text) {
        if (platform::UserLock().HeldElsewhere())
            heldAt.push_back(text);
        EXPECT_TRUE(state.busy) << text;
    };
    EXPECT_EQ(Save(state, ui), CommandOutcome::Succeeded);
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded);
    EXPECT_EQ(ui.messages, (Names{"all ok", "Все синхронизировано"}));
    EXPECT_EQ(heldAt, Names{});
}

} // namespace
} // namespace kortel

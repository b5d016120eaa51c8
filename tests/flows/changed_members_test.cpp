// Save and Synchronize against the server: one login for the whole run, and only the members
// that differ travel, without ever trusting a member the index does not vouch for.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "archive/SetIndex.h"
#include "flows/Save.h"
#include "flows/SetCheck.h"
#include "flows/Synchronize.h"
#include "flows/TransferNames.h"
#include "remote/FtpOptions.h"
#include "remote/NameForms.h"
#include "settings/SettingsFiles.h"
#include "support/FtpServer.h"

namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using test::FtpServer;
using test::kSetPrefix;
using test::kWorkspace;
using Names = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

const std::string kMyDocuments = "C:\\home\\user\\Documents\\";

class ChangedMembersTest : public FlowTest {
protected:
    ChangedMembersTest() { UseServer(std::make_unique<FtpServer>()); }

    void UseServer(std::unique_ptr<FtpServer> server) {
        server_ = std::move(server);
        state.settings = server_->Settings("kortel");
        state.settings.dirsave = kWorkspace;
        state.startFlags = {true, true};
        sandbox.WriteFile("D:\\Данные\\a.txt", "данные");
        sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план");
        state.configuration =
            Fields({{&Configuration::dirmydoc, "\\Проект"}, {&Configuration::dirdr, "D:\\Данные"}});
        sandbox.MakeFolder(kWorkspace);
        WriteConfigurationFile(kWorkspace, "Работа", state.configuration);
    }

    FtpServer& server() { return *server_; }

    CommandOutcome RunSave() {
        ui = {};
        return Save(state, ui);
    }
    CommandOutcome Sync() {
        ui = {};
        return Synchronize(state, ui);
    }

    static std::string OnServer(const std::string& member) {
        return "/kortel/" + ServerFormOfName(kSetPrefix + member);
    }

    Files LocalSet() const {
        Files files;
        for (const std::string& name : FilesIn(kWorkspace))
            if (name.rfind(kSetPrefix, 0) == 0)
                files[name] = sandbox.ReadFile(kWorkspace + name);
        return files;
    }
    void PutBack(const Files& set) {
        for (const auto& [name, bytes] : LocalSet())
            std::filesystem::remove(sandbox.Host(kWorkspace + name));
        for (const auto& [name, bytes] : set)
            sandbox.WriteFile(kWorkspace + name, bytes);
    }

    // The arguments of the server's commands with this word since the log was cleared.
    Names Sent(const std::string& verb) const {
        Names found;
        for (const std::string& line : server_->Commands()) {
            const size_t blank = line.find(' ');
            if (line.compare(blank + 1, verb.size() + 1, verb + " ") == 0)
                found.push_back(line.substr(blank + verb.size() + 2));
        }
        return found;
    }
    static std::string ServerName(const std::string& member) {
        return ServerFormOfName(kSetPrefix + member);
    }
    int Count(const std::string& verb) const { return static_cast<int>(Sent(verb).size()); }

    std::unique_ptr<FtpServer> server_;
};

TEST_F(ChangedMembersTest, EachRunLogsInOnceAndAServerOfOneConnectionServesIt) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        std::unique_ptr<test::TrustedAuthority> authority;
        if (tls) {
            UseServer(
                std::make_unique<FtpServer>(FtpServer::Family::IPv4, FtpServer::Tls::Loopback));
            authority = std::make_unique<test::TrustedAuthority>(server().AuthorityFile());
            FtpOptions options;
            options.passive = true;
            options.tls = true;
            ASSERT_TRUE(WriteFtpOptions(options));
        }
        server().LimitConnections(1);
        ASSERT_EQ(RunSave(), CommandOutcome::Succeeded) << ui.log.back();
        EXPECT_EQ(Count("PASS"), 1);
        EXPECT_EQ(Count("STOR"), 5); // three members, the index and the configuration file

        server().ClearCommands();
        // No index here, so nothing here is kept: every member comes.
        std::filesystem::remove(sandbox.Host(Member("SetIndex.idx")));
        sandbox.WriteFile("D:\\Данные\\a.txt", "изменён здесь");
        ASSERT_EQ(Sync(), CommandOutcome::Succeeded) << ui.log.back();
        EXPECT_EQ(Count("PASS"), 1);
        EXPECT_EQ(Count("RETR"), 4);
        EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "данные");
        server().ClearCommands();
    }
}

TEST_F(ChangedMembersTest, UnchangedRunsMoveTheIndexAlone) {
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded);
    const Files saved = LocalSet();

    server().ClearCommands();
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded) << ui.log.back();
    EXPECT_EQ(Sent("STOR"), (Names{PartialName(ServerName("SetIndex.idx")),
                                   PartialName(ServerFormOfName("Работа") + ".conf")}));
    EXPECT_EQ(server().ReadFile(OnServer("SetIndex.idx")),
              sandbox.ReadFile(Member("SetIndex.idx")));
    for (const auto& [name, bytes] : LocalSet())
        EXPECT_EQ(server().ReadFile("/kortel/" + ServerFormOfName(name)), bytes) << name;

    server().ClearCommands();
    sandbox.WriteFile("D:\\Данные\\a.txt", "изменён здесь");
    ASSERT_EQ(Sync(), CommandOutcome::Succeeded) << ui.log.back();
    EXPECT_EQ(Sent("RETR"), Names{ServerName("SetIndex.idx")});
    EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "данные");
    EXPECT_EQ(LocalSet().size(), saved.size());
}

TEST_F(ChangedMembersTest, AMemberChangedOnTheServerIsFetchedAloneAndChecked) {
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded);
    const Files before = LocalSet();
    // Another computer saves a change of one folder; this one still has the set before it.
    sandbox.WriteFile("D:\\Данные\\a.txt", "с другого компьютера");
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded);
    const Files after = LocalSet();
    PutBack(before);
    sandbox.WriteFile("D:\\Данные\\a.txt", "изменён здесь");

    // Damaged on the way: found out, nothing here replaced.
    server().DamageOnTheWay(ServerFormOfName(kSetPrefix + "DirAll_D.zip"));
    server().ClearCommands();
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_EQ(ui.messages, Names{"Набор на сервере неполон или изменён: Работа_Иван_DirAll_D.zip"
                                 "\nФайлы на этом компьютере не изменены"});
    EXPECT_EQ(LocalSet(), before);
    EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "изменён здесь");

    server().ClearRules();
    server().ClearCommands();
    ASSERT_EQ(Sync(), CommandOutcome::Succeeded) << ui.log.back();
    EXPECT_EQ(Sent("RETR"), (Names{ServerName("SetIndex.idx"), ServerName("DirAll_D.zip")}));
    EXPECT_EQ(LocalSet(), after);
    EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "с другого компьютера");
}

TEST_F(ChangedMembersTest, AMemberAnotherProgramWroteOverOnTheServerGoesUpAgain) {
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded);
    // As an older installation saves over the set: a member of the same size written after
    // the index, which it leaves behind.
    const std::string member = OnServer("DirMyDoc.zip");
    std::string bytes = server().ReadFile(member);
    bytes[bytes.size() / 2] ^= 0x01;
    server().WriteFile(member, bytes);
    const auto later =
        std::filesystem::last_write_time(server().HostPathOf(OnServer("SetIndex.idx"))) +
        std::chrono::seconds(10);
    std::filesystem::last_write_time(server().HostPathOf(member), later);

    server().ClearCommands();
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded) << ui.log.back();
    EXPECT_EQ(Count("STOR"), 3); // the member, the index, the configuration file
    EXPECT_EQ(server().ReadFile(member), sandbox.ReadFile(Member("DirMyDoc.zip")));
}

TEST_F(ChangedMembersTest, AServerIndexThatLiesKeepsNoMemberThatDiffersHere) {
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded);
    // The member here was changed behind the program's back, and the server's index (no
    // password: anyone can write one) names that member with the changed file's digest.
    sandbox.WriteFile(Member("DirMyDoc.zip"), "не архив");
    test::ScriptedUserInterface quiet;
    const IndexedMember changed =
        MemberFacts({{kSetPrefix + "DirMyDoc.zip", Member("DirMyDoc.zip")}}, quiet).front();
    ParsedSetIndex parsed =
        ParseSetIndex(server().ReadFile(OnServer("SetIndex.idx")), kSetPrefix, "");
    ASSERT_EQ(parsed.verdict, ParsedSetIndex::Verdict::Valid);
    for (IndexedMember& member : parsed.index.members)
        if (member.name == changed.name)
            member = changed;
    server().WriteFile(OnServer("SetIndex.idx"), FormatSetIndex(parsed.index, ""));
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "изменён здесь");

    // The set here is not whole by its own index: nothing of it is kept, the server's
    // member is fetched, and it is not what the index says.
    server().ClearCommands();
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_EQ(Count("RETR"), 4);
    EXPECT_EQ(ui.messages, Names{"Набор на сервере неполон или изменён: Работа_Иван_DirMyDoc.zip"
                                 "\nФайлы на этом компьютере не изменены"});
    EXPECT_EQ(sandbox.ReadFile(Member("DirMyDoc.zip")), "не архив");
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "изменён здесь");
}

TEST_F(ChangedMembersTest, ASaveCutAmongItsRenamesNeverGivesAMix) {
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded);
    const Files before = LocalSet();
    sandbox.WriteFile("D:\\Данные\\a.txt", "новое");
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "новое");
    // Two members go up; the second rename is refused: one new member beside the old index.
    server().ReplyTo("RNTO", "550 Rename refused.", 2);
    EXPECT_EQ(RunSave(), CommandOutcome::Failed);
    const Files saved = LocalSet();
    server().ClearRules();

    // Neither this computer (the new set) nor one with the set before it takes the mix.
    for (const Files& here : {saved, before}) {
        PutBack(here);
        sandbox.WriteFile("D:\\Данные\\a.txt", "изменён здесь");
        EXPECT_EQ(Sync(), CommandOutcome::Failed);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].rfind("Набор на сервере неполон или изменён: ", 0), 0u)
            << ui.messages[0];
        EXPECT_EQ(LocalSet(), here);
        EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "изменён здесь");
    }

    // The next Save mends it.
    PutBack(saved);
    ASSERT_EQ(RunSave(), CommandOutcome::Succeeded);
    PutBack(before);
    ASSERT_EQ(Sync(), CommandOutcome::Succeeded) << ui.log.back();
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "новое");
}

} // namespace
} // namespace kortel

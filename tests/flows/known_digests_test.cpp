// What this computer remembers of its set's digests lets a Synchronize skip reading the set
// again, and never vouches for a file that changed since, or that another account may write.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "flows/KnownDigests.h"
#include "flows/Save.h"
#include "flows/Synchronize.h"
#include "platform/FileStamp.h"

namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using test::kSetPrefix;
using test::kWorkspace;

class KnownDigestsTest : public FlowTest {
protected:
    KnownDigestsTest() {
        sandbox.WriteFile("D:\\Данные\\a.txt", "данные");
        state.configuration = Fields({{&Configuration::dirdr, "D:\\Данные"}});
        sandbox.MakeFolder(kWorkspace);
    }

    // The digest the record gives for a member as it lies now; nothing when it gives none.
    std::optional<platform::Digest> Known(const std::string& member) const {
        const auto stamp = platform::StampOfFile(sandbox.Host(Member(member)));
        return stamp ? KnownDigests(kWorkspace, kSetPrefix).Lookup(kSetPrefix + member, *stamp)
                     : std::nullopt;
    }

    std::string RecordsFolder() const {
        return sandbox.Host("C:\\home\\user\\.cache\\kortel\\digests");
    }

    // Rewrites one byte of a member in place and sets its times of access and last write
    // back: the size and the time of last write are as they were.
    void FlipByteKeepingTimes(const std::string& member) const {
        const std::string host = sandbox.Host(Member(member));
        struct stat before {};
        ASSERT_EQ(stat(host.c_str(), &before), 0);
        std::fstream file(host, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(40);
        const char byte = static_cast<char>(file.get() ^ 0x55);
        file.seekp(40);
        file.put(byte);
        file.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
    }
};

TEST_F(KnownDigestsTest, SaveRemembersEveryMemberAsItsIndexNamesIt) {
    ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded) << ui.log.back();
    const auto index = ParseSetIndex(sandbox.ReadFile(Member("SetIndex.idx")), kSetPrefix, "");
    ASSERT_EQ(index.verdict, ParsedSetIndex::Verdict::Valid);
    ASSERT_FALSE(index.index.members.empty());
    for (const IndexedMember& member : index.index.members) {
        const auto known = Known(member.name.substr(kSetPrefix.size()));
        ASSERT_TRUE(known.has_value()) << member.name;
        EXPECT_EQ(*known, member.digest) << member.name;
    }
}

TEST_F(KnownDigestsTest, AMemberChangedSinceIsReadAgainAndRefused) {
    state.startFlags = {false, false};
    ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded) << ui.log.back();
    ui = {};
    ASSERT_EQ(Synchronize(state, ui), CommandOutcome::Succeeded) << ui.log.back();

    // Same size, same time of last write: only the time of last change tells.
    FlipByteKeepingTimes("DirAll_D.zip");
    EXPECT_FALSE(Known("DirAll_D.zip").has_value());
    ui = {};
    EXPECT_EQ(Synchronize(state, ui), CommandOutcome::Failed);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Набор на этом компьютере неполон или изменён: "
                                       "Работа_Иван_DirAll_D.zip\nФайлы на этом компьютере не "
                                       "изменены"});
}

TEST_F(KnownDigestsTest, NothingIsTakenOnTrustThatAnotherAccountCouldHaveWritten) {
    ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded) << ui.log.back();
    ASSERT_TRUE(Known("DirAll_D.zip").has_value());

    // A member that the group may write.
    const std::string member = sandbox.Host(Member("DirAll_D.zip"));
    std::filesystem::permissions(member, std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(Known("DirAll_D.zip").has_value());
    std::filesystem::permissions(member, std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_FALSE(Known("DirAll_D.zip").has_value()) << "a change of mode is a change";

    // A record in a folder that others may write is not read at all.
    KnownDigests fresh(kWorkspace, kSetPrefix);
    const auto stamp = platform::StampOfFile(member);
    ASSERT_TRUE(stamp.has_value());
    fresh.Remember(kSetPrefix + "DirAll_D.zip", *stamp, platform::Digest{});
    fresh.Store();
    ASSERT_TRUE(Known("DirAll_D.zip").has_value());
    std::filesystem::permissions(RecordsFolder(), std::filesystem::perms::all);
    EXPECT_FALSE(Known("DirAll_D.zip").has_value());
}

TEST_F(KnownDigestsTest, ARecordThatIsNotOneOfOursGivesNothing) {
    ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded) << ui.log.back();
    ASSERT_TRUE(Known("DirAll_D.zip").has_value());
    std::string record;
    for (const auto& entry : std::filesystem::directory_iterator(RecordsFolder()))
        record = entry.path().string();
    ASSERT_FALSE(record.empty());
    std::ifstream in(record, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string lines = good.substr(good.find('\n') + 1);
    for (const std::string& text :
         {std::string(), std::string("kortel known digests 1\n1 2 3\n"), lines,
          "kortel known digests 2\n" + lines, good + std::string(70 * 1024, '#')}) {
        std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
        EXPECT_FALSE(Known("DirAll_D.zip").has_value()) << text.substr(0, 60);
    }
}

} // namespace
} // namespace kortel

// The record of what was last restored vouches for a file only by the stamp it was left
// with, seen settled, and only for a file of this account that no other account may write;
// a record that is not whole, or that names a file twice, vouches for nothing it cannot tell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/RestoredFiles.h"
#include "platform/FileStamp.h"
#include "support/OtherAccount.h"
#include "support/Sandbox.h"

namespace kortel {
namespace {

using zip::RestoredFiles;

class RestoredFilesTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    std::string path = sandbox.WriteFile("D:\\a.txt", "content");
    int folderFd = open(sandbox.DriveHost('D').c_str(), O_RDONLY | O_DIRECTORY);

    ~RestoredFilesTest() override { close(folderFd); }

    platform::FileStamp StampNow() const {
        const auto stamp = platform::StampIn(folderFd, "a.txt");
        EXPECT_TRUE(stamp);
        return stamp.value_or(platform::FileStamp{});
    }

    // The stamp of the file once the file system's clock has moved on past its last change.
    platform::FileStamp SettledStamp() const {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return StampNow();
    }

    std::optional<std::uint32_t> CrcFound(RestoredFiles& record) const {
        const auto found = record.Find(path, StampNow());
        return found ? std::optional(found->crc) : std::nullopt;
    }
};

TEST_F(RestoredFilesTest, AFileFoundHoldingAnEntryIsVouchedForTillItChanges) {
    RestoredFiles run;
    run.Held(path, SettledStamp(), 1234);
    RestoredFiles next = RestoredFiles::Parse(run.Format());
    EXPECT_EQ(CrcFound(next), 1234u);

    // Nothing new: the record need not be written again, and says the same.
    next.Confirm(next.Find(path, StampNow())->line);
    EXPECT_FALSE(next.Changed());
    EXPECT_EQ(next.Format(), run.Format());

    // Its mode set to what it was moves its time of change: no longer vouched for.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(CrcFound(next), std::nullopt);
}

TEST_F(RestoredFilesTest, AFilePlacedIsStampedOnceTheClockHasMovedOnAndAReplacedOneIsForgotten) {
    RestoredFiles run;
    auto folder = std::make_shared<platform::OpenFolder>(dup(folderFd), sandbox.DriveHost('D'));
    run.Held(path, SettledStamp(), 1);
    run.Placed(folder, "a.txt", 2); // the same file written again by a later entry
    EXPECT_TRUE(run.Changed());
    run.StampPlaced();
    RestoredFiles placed = RestoredFiles::Parse(run.Format());
    EXPECT_EQ(CrcFound(placed), 2u);

    // A stamp taken in the same step of the clock as the file's last change says nothing of a
    // write later in that step: it is not kept, nor is what was known of the file before.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    run.Held(path, StampNow(), 3);
    RestoredFiles next = RestoredFiles::Parse(run.Format());
    EXPECT_EQ(CrcFound(next), std::nullopt);
}

TEST_F(RestoredFilesTest, FilesPlacedInManyFoldersAreAllStampedSettled) {
    // One file in each of more folders than stay open while their files wait for the clock.
    std::vector<std::string> paths;
    std::vector<platform::FolderHandle> folders;
    for (int i = 0; i < 300; ++i) {
        paths.push_back(sandbox.WriteFile("D:\\много\\" + std::to_string(i) + "\\f.txt", "f"));
        const std::string folder = paths[i].substr(0, paths[i].rfind('/'));
        folders.push_back(std::make_shared<platform::OpenFolder>(
            open(folder.c_str(), O_RDONLY | O_DIRECTORY), folder));
    }
    // Put in place (a change of mode moves the time of change as a rename does) faster than
    // the clock steps on.
    RestoredFiles run;
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(chmod(paths[i].c_str(), 0644), 0);
        run.Placed(std::move(folders[i]), "f.txt", static_cast<std::uint32_t>(i));
    }
    run.StampPlaced();
    RestoredFiles next = RestoredFiles::Parse(run.Format());
    for (int i = 0; i < 300; ++i) {
        const auto stamp = platform::StampOfFile(paths[i]);
        ASSERT_TRUE(stamp);
        const auto found = next.Find(paths[i], *stamp);
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(found->crc, static_cast<std::uint32_t>(i));
    }
}

TEST_F(RestoredFilesTest, NothingIsVouchedForThatTheRecordCannotTellOrAnotherAccountMayWrite) {
    // The record of the file as it is now, taken once the clock has moved on.
    const auto recordNow = [&] {
        RestoredFiles run;
        run.Held(path, SettledStamp(), 77);
        return run.Format();
    };
    const std::string whole = recordNow();
    const std::string line = whole.substr(whole.find('\n') + 1);
    struct Case {
        const char* name;
        std::function<std::string()> record;
        bool anotherAccounts = false;
    };
    const Case cases[] = {
        {"not a record of ours", [&] { return "kortel restored files 2\n" + line; }},
        {"its last line cut short", [&] { return whole.substr(0, whole.size() - 1); }},
        {"the file named twice", [&] { return whole + line; }},
        {"a path that is not absolute",
         [&] { return whole.substr(0, whole.rfind(' ') + 1) + "a.txt\n"; }},
        {"a file other accounts may write",
         [&] {
             EXPECT_EQ(chmod(path.c_str(), 0666), 0);
             return recordNow();
         }},
        {"another account's file",
         [&] {
             EXPECT_EQ(chmod(path.c_str(), 0644), 0);
             test::OtherAccount::Owns(path);
             return recordNow();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoredFiles record = RestoredFiles::Parse(c.record());
        std::optional<test::OtherAccount> other;
        if (c.anotherAccounts)
            other.emplace();
        EXPECT_EQ(CrcFound(record), std::nullopt);
    }
    // The whole record, of the file as it was, does.
    ASSERT_EQ(chown(path.c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    RestoredFiles record = RestoredFiles::Parse(recordNow());
    EXPECT_EQ(CrcFound(record), 77u);
}

} // namespace
} // namespace kortel

/*
 * Copies files between the drives of a sandbox and checks the result through the host file system.
 * CopyFileWithDate takes drive-letter paths, while stat, chmod and utimensat need host paths, so
 * the tests translate with sandbox.Host or DriveHost. Successful copies are judged by content and,
 * in the first test, by modification time; refusals and injected faults are judged by what is left
 * on disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "support/Sandbox.h"
#include "sys/CopyFile.h"

namespace kortel {
namespace {

using platform::FileOperation;
using test::Sandbox;

// A failed stat leaves the struct zeroed, so a missing copy shows up as time 0 in the date checks.
struct stat Info(const std::string& host) {
    struct stat info {};
    stat(host.c_str(), &info);
    return info;
}

bool Exists(const std::string& host) {
    struct stat info {};
    return stat(host.c_str(), &info) == 0;
}

// Some bytes of every value, more than three blocks of the copy.
std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    // 7 * 256 is 0 modulo 256, so the first term alone would repeat every 256 bytes. Adding i /
    // 251 shifts the pattern: byte 0 is 0 but byte 256 is 1, and a block copied to the wrong place
    // shows up.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class CopyFileTest : public ::testing::Test {
protected:
    // Runs before the sandbox member is destroyed, and keeps an injected fault from reaching the
    // next test.
    void TearDown() override { platform::SetFileFaultForTesting({}); }
    Sandbox sandbox;
};

TEST_F(CopyFileTest, CopiesBytesAndDateInTwoSecondSteps) {
    const std::string bytes = Bytes(100001);
    const std::string source = sandbox.WriteFile("C:\\Src\\big.bin", bytes);
    // A time whose local second is odd, with a part of a second.
    time_t when = 1700000000;
    tm local{};
    localtime_r(&when, &local);
    if (local.tm_sec % 2 == 0)
        ++when;
    // In a zone with a whole-minute offset 1700000000 falls on second 20, so the source gets
    // 1700000001.5. The copy must show 1700000000; rounding to the nearest even second would give
    // 1700000002.
    const timespec times[2] = {{when, 0}, {when, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    ASSERT_TRUE(CopyFileWithDate("C:\\Src\\big.bin", "D:\\New\\Deep\\copy.bin"));
    EXPECT_EQ(sandbox.ReadFile("D:\\New\\Deep\\copy.bin"), bytes);
    const struct stat copy = Info(sandbox.Host("D:\\New\\Deep\\copy.bin"));
    EXPECT_EQ(copy.st_mtim.tv_sec, when - 1);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 0);

    // An even second stays as it is; an empty file copies too.
    sandbox.WriteFile("C:\\Src\\empty", "");
    const timespec even[2] = {{when - 1, 0}, {when - 1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sandbox.Host("C:\\Src\\empty").c_str(), even, 0), 0);
    ASSERT_TRUE(CopyFileWithDate("C:\\Src\\empty", "D:\\empty"));
    EXPECT_EQ(Info(sandbox.Host("D:\\empty")).st_mtim.tv_sec, when - 1);
}

TEST_F(CopyFileTest, ReplacesAReadOnlyDestination) {
    sandbox.WriteFile("C:\\a.txt", "new");
    // Longer than the new text, so a destination overwritten without being truncated would keep a
    // tail.
    const std::string destination = sandbox.WriteFile("C:\\Dst\\a.txt", "old and longer");
    ASSERT_EQ(chmod(destination.c_str(), 0444), 0);
    ASSERT_TRUE(CopyFileWithDate("C:\\a.txt", "C:\\Dst\\a.txt"));
    EXPECT_EQ(sandbox.ReadFile("C:\\Dst\\a.txt"), "new");
}

TEST_F(CopyFileTest, RefusesWithoutTouchingAnything) {
    const std::string source = sandbox.WriteFile("C:\\Data\\a.txt", "keep");
    sandbox.MakeFolder("C:\\Data\\Folder");
    EXPECT_FALSE(CopyFileWithDate("C:\\Data\\a.txt", "C:\\Data\\a.txt"));
    // The same file under another spelling would be emptied by the copy.
    EXPECT_FALSE(CopyFileWithDate("C:\\Data\\a.txt", "c:\\DATA\\A.TXT"));
    EXPECT_FALSE(CopyFileWithDate("C:\\Data\\missing", "C:\\Data\\b.txt"));
    EXPECT_FALSE(CopyFileWithDate("C:\\Data\\Folder", "C:\\Data\\b.txt"));
    EXPECT_FALSE(CopyFileWithDate("C:\\Data\\a.txt", "C:\\Data\\Folder"));
    EXPECT_FALSE(CopyFileWithDate("C:\\Data\\a.txt", "\\\\server\\share\\a.txt"));
    EXPECT_EQ(sandbox.ReadFile("C:\\Data\\a.txt"), "keep");
    EXPECT_FALSE(Exists(sandbox.DriveHost('C') + "/Data/b.txt"));
}

TEST_F(CopyFileTest, FailedReadOrWriteDeletesThePartialCopy) {
    sandbox.WriteFile("C:\\big.bin", Bytes(100000));
    for (const FileOperation failing : {FileOperation::Read, FileOperation::Write}) {
        int calls = 0;
        // The hook returns the errno to inject, or 0 to let the operation through. The && skips
        // the count for other operations, so the second call of the failing kind gets EIO.
        platform::SetFileFaultForTesting([&](FileOperation operation, const std::string&) {
            return operation == failing && ++calls == 2 ? EIO : 0;
        });
        EXPECT_FALSE(CopyFileWithDate("C:\\big.bin", "C:\\Out\\copy.bin"));
        EXPECT_EQ(calls, 2); // one block went through before the failure
        EXPECT_FALSE(Exists(sandbox.DriveHost('C') + "/Out/copy.bin"));
        EXPECT_TRUE(Exists(sandbox.DriveHost('C') + "/Out")); // the folder made stays
    }
}

} // namespace
} // namespace kortel

/*
 * Settings files are read as lists of UTF-8 lines and written back as Windows-1251 bytes, and
 * these tests pin both directions down to the byte. Decoding is checked on plain strings first;
 * the other tests go through a Sandbox, which maps logical paths such as C:\Work to host folders,
 * so a result can be compared with the raw file. A read takes a missing file for an empty list,
 * while a write that cannot be done throws an Error. The write tests also look at what stays on
 * disk after success or failure: the old content, the folder's entries and the permissions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "settings/LineFile.h"
#include "support/Sandbox.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::Sandbox;

// Every entry of a folder, so that a test can see that no temporary file was left.
std::vector<std::string> Entries(const std::string& hostFolder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(hostFolder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so without the sort a comparison with a fixed list
    // could fail by chance.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LineFile, SplitsLikeTheProgramAlwaysDid) {
    // CR, LF and CRLF each end one line, and an end at the close of the text opens no further
    // line. LF followed by CR is no pair, so "a\n\rb" has an empty line in the middle; in
    // "a\r\r\n" the first CR ends "a" and the CRLF ends an empty line. A NUL ends the whole text,
    // keeping what stood before it on its line. Those cases pass an explicit length, since a plain
    // literal would be cut at the NUL.
    struct Case {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\n", {"a", "b", "c"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\n", {"a", ""}},
        {std::string("a\0b\r\nc", 6), {"a"}},
        {std::string("\0abc", 4), {}},
        {std::string("x\r\n\0\r\ny", 7), {"x"}},
        {"  server  x \t", {"  server  x \t"}},
        {"\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xB8\x88", {"Привет", "ё€"}},
        {"\x98", {"\xC2\x98"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeLineFile(c.bytes), c.lines) << c.bytes;
}

TEST(LineFile, ReadsTheFileThroughItsLogicalPath) {
    Sandbox sandbox;
    sandbox.WriteFile("D:\\Настройки\\Config.INI",
                      "server ftp.example\r\nlogin \xE8\xE2\xE0\xED\r\n");
    const Lines expected = {"server ftp.example", "login иван"};
    EXPECT_EQ(ReadLineFile("D:\\Настройки\\Config.INI"), expected);
    EXPECT_EQ(ReadLineFile("d:\\НАСТРОЙКИ\\config.ini"), expected); // case does not count
    // A relative name is resolved against the current logical folder, so this step has to come
    // before the read below.
    ASSERT_TRUE(platform::SetCurrentFolder("D:\\настройки"));
    EXPECT_EQ(ReadLineFile("config.ini"), expected);
}

TEST(LineFile, AMissingFileOrAFolderReadsAsNoLines) {
    Sandbox sandbox;
    // This also creates C:\Work, so missing.ini lacks just the file, while the path under
    // C:\Nowhere lacks its folder too.
    sandbox.MakeFolder("C:\\Work\\folder.ini");
    EXPECT_EQ(ReadLineFile("C:\\Work\\missing.ini"), Lines{});
    EXPECT_EQ(ReadLineFile("C:\\Nowhere\\missing.ini"), Lines{});
    EXPECT_EQ(ReadLineFile("C:\\Work\\folder.ini"), Lines{});
    EXPECT_EQ(ReadLineFile("Q:\\unmapped.ini"), Lines{});
    EXPECT_EQ(ReadLineFile("\\\\server\\share\\config.ini"), Lines{});
}

TEST(LineFile, AFileThatCannotBeReadIsAnErrorWithTheSystemText) {
    Sandbox sandbox;
    sandbox.WriteFile("C:\\Work\\a.ini", "x\r\n");
    // A file below a file: open() fails with ENOTDIR, which reads as missing; a loop of
    // symbolic links fails with ELOOP, which is a real error.
    fs::create_symlink("loop", sandbox.Host("C:\\Work") + "/loop");
    try {
        ReadLineFile("C:\\Work\\loop");
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message has to carry the logical path the caller passed as well as the system's
        // cause.
        const std::string text = e.what();
        EXPECT_NE(text.find("C:\\Work\\loop"), std::string::npos) << text;
        EXPECT_NE(text.find(kortel::SystemCauseText(ELOOP)), std::string::npos) << text;
    }
}

TEST(LineFile, WritesWindows1251WithCrLfAfterEveryLine) {
    Sandbox sandbox;
    sandbox.MakeFolder("C:\\Work");
    WriteLineFile("C:\\Work\\a.ini", {"server Сервер", "", "avtor Ёлка €", "  x  "});
    EXPECT_EQ(sandbox.ReadFile("C:\\Work\\a.ini"),
              "server \xD1\xE5\xF0\xE2\xE5\xF0\r\n\r\navtor \xA8\xEB\xEA\xE0 \x88\r\n  x  \r\n");
    WriteLineFile("C:\\Work\\a.ini", {"one"}); // anew, never appended
    EXPECT_EQ(sandbox.ReadFile("C:\\Work\\a.ini"), "one\r\n");
    // An empty list gives a file of zero bytes, not a lone CRLF, and the file is not removed.
    WriteLineFile("C:\\Work\\a.ini", {});
    EXPECT_EQ(sandbox.ReadFile("C:\\Work\\a.ini"), "");
    EXPECT_EQ(Entries(sandbox.Host("C:\\Work")), std::vector<std::string>{"a.ini"});
}

TEST(LineFile, EveryByteOfAFileWritesBackUnchanged) {
    Sandbox sandbox;
    std::string bytes;
    // NUL would end the text and CR or LF would split it, so these three are left out and the
    // other 253 bytes form one line. The counter is an int because an unsigned char would wrap
    // from 255 to 0 and never end the loop.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            bytes += static_cast<char>(b);
    // The writer puts CRLF after each line, so the input needs it too for the bytes to match.
    bytes += "\r\n";
    sandbox.WriteFile("C:\\all.ini", bytes);
    WriteLineFile("C:\\all.ini", ReadLineFile("C:\\all.ini"));
    EXPECT_EQ(sandbox.ReadFile("C:\\all.ini"), bytes);
}

TEST(LineFile, ALineThatCannotBeStoredIsRefusedAndTheOldFileStays) {
    Sandbox sandbox;
    const std::string old = "server old\r\n";
    sandbox.WriteFile("C:\\Work\\config.ini", old);
    // Each line holds something a line of the file cannot: a character outside Windows-1251, a
    // line break that would turn the rest into a setting of its own, or a NUL that would end the
    // file for the reader. The second value is the part of the line the message must quote.
    struct Case {
        std::string line, named;
    } cases[] = {
        {"avtor 漢字", "漢"},        {"server a\r\ndirsave C:\\evil", "server a"},
        {"server a\nb", "server a"}, {std::string("server a\0b", 10), "server a"},
        {"avtor \xC0\x8A", "avtor"}, // an overlong line feed is no way round
    };
    for (const auto& c : cases) {
        try {
            // The good line comes first, so a writer that stored lines as it checked them would
            // already have damaged the old file.
            WriteLineFile("C:\\Work\\config.ini", {"login x", c.line});
            ADD_FAILURE() << "no error for " << c.line;
        } catch (const Error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.named), std::string::npos) << text;
            EXPECT_NE(text.find("C:\\Work\\config.ini"), std::string::npos) << text;
        }
        EXPECT_EQ(sandbox.ReadFile("C:\\Work\\config.ini"), old);
    }
    EXPECT_EQ(Entries(sandbox.Host("C:\\Work")), std::vector<std::string>{"config.ini"});
}

TEST(LineFile, AFileThatCannotBeCreatedIsAnErrorAndNothingIsLeft) {
    Sandbox sandbox;
    try {
        WriteLineFile("C:\\Missing\\user.ini", {"a|"});
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("C:\\Missing\\user.ini"), std::string::npos) << text;
        EXPECT_NE(text.find(kortel::SystemCauseText(ENOENT)), std::string::npos) << text;
    }
    // The writer must not create the missing parent folder on its own.
    EXPECT_FALSE(fs::exists(sandbox.Host("C:\\Missing")));
    sandbox.MakeFolder("C:\\Work\\user.ini");
    EXPECT_THROW(WriteLineFile("C:\\Work\\user.ini", {"a|"}), Error);
    EXPECT_TRUE(fs::is_directory(sandbox.Host("C:\\Work\\user.ini")));
    // The same kind of network path that reads as no lines is an error when written, as the data
    // would otherwise be lost silently.
    EXPECT_THROW(WriteLineFile("\\\\server\\share\\user.ini", {"a|"}), Error);
}

TEST(LineFile, AFileWithTheLongestNameTheSystemAllowsIsWritten) {
    Sandbox sandbox;
    sandbox.MakeFolder("C:\\Work");
    // 125 Cyrillic letters and ".conf": 255 bytes, the longest name of a file here.
    std::string name;
    for (int i = 0; i < 125; ++i)
        name += "Я";
    const std::string path = "C:\\Work\\" + name + ".conf";
    // With the name already at 255 bytes, a temporary name made by adding a suffix to it would be
    // too long to create. The second write below covers replacing an existing file.
    WriteLineFile(path, {"avtor x"});
    EXPECT_EQ(ReadLineFile(path), Lines{"avtor x"});
    WriteLineFile(path, {"avtor y"});
    EXPECT_EQ(ReadLineFile(path), Lines{"avtor y"});
    EXPECT_EQ(Entries(sandbox.Host("C:\\Work")), std::vector<std::string>{name + ".conf"});
}

// A disk that fails part way (as a full one does): reading and writing a settings file end
// with the system's text naming the file, and a failed write leaves the old file whole.
TEST(LineFile, AFailingDiskIsAnErrorAndTheOldFileStays) {
    Sandbox sandbox;
    const std::string host = sandbox.WriteFile("C:\\Work\\config.ini", "server old\r\n");
    struct Case {
        platform::FileOperation failing;
        int error;
        std::function<void()> run;
    } cases[] = {
        {platform::FileOperation::Read, EIO, [] { ReadLineFile("C:\\Work\\config.ini"); }},
        {platform::FileOperation::Write, ENOSPC,
         [] { WriteLineFile("C:\\Work\\config.ini", {"server new"}); }},
    };
    for (const Case& c : cases) {
        // The hook returns the error number to fail with, or 0 to let the operation go on. It
        // matches the host path of config.ini, so the write case fires just when the writer
        // reports its target's path. It holds c and host by reference and must not outlive them.
        platform::SetFileFaultForTesting(
            [&](platform::FileOperation operation, const std::string& path) {
                return operation == c.failing && path == host ? c.error : 0;
            });
        try {
            c.run();
            // ADD_FAILURE carries on where FAIL would return from the test and leave the hook
            // installed with dangling references.
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const Error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("C:\\Work\\config.ini"), std::string::npos) << text;
            EXPECT_NE(text.find(kortel::SystemCauseText(c.error)), std::string::npos) << text;
        }
        // The hook goes before the checks, so that they read the real disk and the next case
        // starts without a fault.
        platform::SetFileFaultForTesting({});
        EXPECT_EQ(sandbox.ReadFile("C:\\Work\\config.ini"), "server old\r\n");
        EXPECT_EQ(Entries(sandbox.Host("C:\\Work")), std::vector<std::string>{"config.ini"});
    }
}

TEST(LineFile, AReplacedFileKeepsItsPermissions) {
    Sandbox sandbox;
    const std::string host = sandbox.WriteFile("C:\\Work\\user.ini", "old|\r\n");
    // Mode 0640 gives others nothing; a replacement created with default permissions could open
    // the file to them.
    fs::permissions(host, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteLineFile("C:\\Work\\user.ini", {"new|"});
    EXPECT_EQ(fs::status(host).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(sandbox.ReadFile("C:\\Work\\user.ini"), "new|\r\n");
}

} // namespace
} // namespace kortel

// Packing and unpacking when the disk fails part way: a write or read that fails in the
// middle of an archive or of one large file, made to fail through the platform's file
// fault seam.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/ZipReader.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using platform::FileOperation;

class FileFaultsTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetFileFaultForTesting({}); }

    // Makes the `nth` operation (from 1) of that kind on that host path fail with `error`,
    // once; every other one goes through. Workers call it too, so it counts atomically.
    void FailOnce(FileOperation operation, const std::string& hostPath, int nth, int error) {
        calls_ = 0;
        platform::SetFileFaultForTesting([=, this](FileOperation op, const std::string& host) {
            return op == operation && host == hostPath && ++calls_ == nth ? error : 0;
        });
    }

    void ExpectNoTemporaryFiles() {
        for (const auto& entry : fs::recursive_directory_iterator(sandbox.Root()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path();
    }

    test::Sandbox sandbox;
    test::ScriptedUserInterface ui;
    std::atomic<int> calls_{0};
};

TEST_F(FileFaultsTest, AWriteFailingPartWayEndsPackingWithTheErrorAndLeavesNoArchive) {
    // Incompressible files of more than the writer's buffer, so that the archive is written
    // in several pieces.
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back("C:\\src\\big" + std::to_string(i) + ".bin");
        sandbox.WriteFile(files.back(), test::NoiseBytes(1536 * 1024, i + 1));
    }
    const std::string archive = "C:\\Save\\x.zip";
    sandbox.WriteFile(archive, "an older archive");
    FailOnce(FileOperation::Write, sandbox.Host(archive), 2, ENOSPC);
    try {
        PackArchive(archive, "pw", files, "C:\\src\\", ui);
        FAIL() << "the failed write went unnoticed";
    } catch (const Error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("C:\\Save\\x.zip"), std::string::npos) << text;
        EXPECT_NE(text.find(kortel::SystemCauseText(ENOSPC)), std::string::npos) << text;
    }
    EXPECT_EQ(calls_, 2);
    EXPECT_FALSE(test::HostExists(sandbox.Host(archive)));
    EXPECT_TRUE(ui.fileErrors.empty()) << "a write of the archive itself is no file to retry";
}

TEST_F(FileFaultsTest, ASourceReadFailingInTheMiddleOfALargeFileIsReadAgainWhole) {
    const std::string content = test::NoiseBytes(3 * 1024 * 1024 + 5, 7);
    sandbox.WriteFile("C:\\src\\big.bin", content);
    sandbox.WriteFile("C:\\src\\after.txt", "after");
    // The third piece of the large file fails; Retry reads the file again from its start.
    FailOnce(FileOperation::Read, sandbox.Host("C:\\src\\big.bin"), 3, EIO);
    ui.fileErrorAnswers = {FileErrorChoice::Retry};
    PackArchive("C:\\x.zip", "", {"C:\\src\\big.bin", "C:\\src\\after.txt"}, "C:\\src\\", ui);
    EXPECT_EQ(ui.fileErrors, std::vector<std::string>{"C:\\src\\big.bin"});

    const auto check = test::RunCommand("unzip -tq " + test::ShellQuote(sandbox.Host("C:\\x.zip")));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    UnpackArchive("C:\\x.zip", "", "D:\\out\\", ui);
    EXPECT_TRUE(sandbox.ReadFile("D:\\out\\big.bin") == content);
    EXPECT_EQ(sandbox.ReadFile("D:\\out\\after.txt"), "after");
}

TEST_F(FileFaultsTest, AWriteFailingInTheMiddleOfALargeEntryAsksAndNeverSpoilsTheOldFile) {
    const std::string content = test::NoiseBytes(3 * 1024 * 1024, 3);
    sandbox.WriteFile("C:\\src\\big.bin", content);
    sandbox.WriteFile("C:\\src\\small.txt", "small");
    PackArchive("C:\\x.zip", "", {"C:\\src\\big.bin", "C:\\src\\small.txt"}, "C:\\src\\", ui);
    const std::string target = sandbox.Host("D:\\out\\big.bin");

    struct Case {
        FileErrorChoice answer;
        bool restored;
    } cases[] = {
        {FileErrorChoice::Retry, true},
        {FileErrorChoice::Ignore, false},
        {FileErrorChoice::Abort, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        sandbox.WriteFile("D:\\out\\big.bin", "precious");
        sandbox.WriteFile("D:\\out\\small.txt", "old");
        FailOnce(FileOperation::Write, target, 3, ENOSPC);
        ui.fileErrors.clear();
        ui.fileErrorAnswers = {c.answer};
        if (c.answer == FileErrorChoice::Abort)
            EXPECT_THROW(UnpackArchive("C:\\x.zip", "", "D:\\out\\", ui), Error);
        else
            UnpackArchive("C:\\x.zip", "", "D:\\out\\", ui);
        EXPECT_EQ(ui.fileErrors, std::vector<std::string>{"D:\\out\\big.bin"});
        EXPECT_TRUE(sandbox.ReadFile("D:\\out\\big.bin") == (c.restored ? content : "precious"));
        EXPECT_EQ(sandbox.ReadFile("D:\\out\\small.txt"),
                  c.answer == FileErrorChoice::Abort ? "old" : "small");
        ExpectNoTemporaryFiles();
    }
    EXPECT_TRUE(ui.unscripted.empty());
}

} // namespace
} // namespace kortel

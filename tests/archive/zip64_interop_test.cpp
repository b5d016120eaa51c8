// Archives past the classic limits themselves, made once, in the real readers (unzip, 7z,
// bsdtar, Python's zipfile): a file of 0xFFFFFFFF bytes (a sparse file of zeros, which
// compresses to little but whose size needs a ZIP64 record), and 65,534 and 65,535 entries
// (the count that needs the ZIP64 end record). Just below the size limit the archive is the
// same as before byte for byte (zip64_test.cpp), so the readers are not asked again there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Each reader tests the archive, and lists it as "<entries> <bytes in all>".
constexpr char kPythonList[] = R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(len(z.infolist()), sum(i.file_size for i in z.infolist()))
)";

std::string ReadersSay(const std::string& archive, const std::string& scriptHost) {
    const std::string q = ShellQuote(archive);
    std::string said;
    for (const std::string& command : {
             "unzip -tq " + q + " >/dev/null && unzip -Z -t " + q + " | awk '{print $1, $3}'",
             "7z t -bd " + q + " >/dev/null && 7z l -ba -slt " + q +
                 " | awk '/^Size = /{n++; s+=$3} END{printf \"%d %.0f\\n\", n, s}'",
             "bsdtar -tvf " + q + " | awk '{n++; s+=$5} END{printf \"%d %.0f\\n\", n, s}'",
             "/usr/bin/python3 " + ShellQuote(scriptHost) + " " + q,
         }) {
        const auto result = RunCommand(command);
        said += (result.exitCode == 0 ? "" : "failed: ") + result.output;
    }
    return said;
}

class Zip64InteropTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ScriptedUserInterface ui;
    std::string script;

    void SetUp() override {
        script = sandbox.Root() + "/list.py";
        test::WriteHost(script, kPythonList);
    }

    std::string PackTo(const std::string& name, const std::vector<std::string>& files,
                       const std::string& root) {
        PackArchive("C:\\" + name, "", files, root, ui);
        return sandbox.Host("C:\\" + name);
    }

    static bool HasZip64End(const std::string& host) {
        const std::string bytes = test::ReadHost(host);
        return bytes.rfind(std::string("PK\6\6", 4)) != std::string::npos;
    }
};

TEST_F(Zip64InteropTest, AFileOfFourGibibytesIsReadByEveryReader) {
    const std::string root = "C:\\big\\";
    std::vector<std::string> files;
    for (const auto& [name, size] :
         {std::pair{"below.bin", 0xFFFFFFFEull}, std::pair{"above.bin", 0xFFFFFFFFull}}) {
        const std::string host = sandbox.WriteFile(root + name, "");
        ASSERT_EQ(::truncate(host.c_str(), static_cast<off_t>(size)), 0);
        files.push_back(root + name);
    }
    const std::string archive = PackTo("big.zip", files, root);
    const std::string all = "1 " + std::to_string(0xFFFFFFFFull) + "\n";
    EXPECT_EQ(ReadersSay(archive, script), all + all + all + all);
    EXPECT_FALSE(HasZip64End(archive)); // the sizes needed ZIP64, the offsets did not
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Zip64InteropTest, SixtyFiveThousandFiveHundredAndThirtyFiveEntriesAreReadByEveryReader) {
    const std::string root = "C:\\many\\";
    std::vector<std::string> files;
    char name[32];
    for (int i = 0; i < 65535; ++i) {
        std::snprintf(name, sizeof name, "%02d\\%05d.txt", i / 1000, i);
        sandbox.WriteFile(root + name, i % 2 ? "" : "x");
        files.push_back(root + name);
    }
    const std::string full = PackTo("many.zip", files, root);
    files.pop_back();
    const std::string belowLimit = PackTo("fewer.zip", files, root);

    EXPECT_TRUE(HasZip64End(full));
    EXPECT_FALSE(HasZip64End(belowLimit));
    const std::string fullSaid = "65535 32768\n";
    EXPECT_EQ(ReadersSay(full, script), fullSaid + fullSaid + fullSaid + fullSaid);
    const std::string belowSaid = "65534 32767\n";
    EXPECT_EQ(ReadersSay(belowLimit, script), belowSaid + belowSaid + belowSaid + belowSaid);
}

} // namespace
} // namespace kortel

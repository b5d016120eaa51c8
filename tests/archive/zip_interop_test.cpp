// Archives we write open in the real tools (Info-ZIP unzip, 7-Zip, Python's zipfile,
// bsdtar), plain and encrypted, and we read what they write; Cyrillic names survive both
// ways.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "platform/Paths.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

using test::Tree;

// Holds a source tree on drive C that SetUp writes, with the program paths in files and the host
// path in sourceHost for the outside tools. Pack turns the listed files into an archive, and
// FreshFolder supplies the places on drive E where each reader unpacks.
class ZipInteropTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ScriptedUserInterface ui;
    std::string source = "C:\\src\\";
    std::string sourceHost;
    std::vector<std::string> files;

    void SetUp() override {
        const std::vector<std::pair<std::string, std::string>> contents = {
            {"hello.txt", "Hello, world\n"},
            {"Отчёты\\годовой отчёт.txt", test::TextBytes(20000, 1)},
            {"Отчёты\\Ёлка ёж.doc", test::NoiseBytes(3000, 2)},
            {"empty.dat", ""},
            {"big\\noise.bin", test::NoiseBytes(1100000, 3)},
            {"big\\text.txt", test::TextBytes(1100000, 4)},
            // Pieces that Deflate would not shrink go in as stored blocks, among compressed
            // ones, the last of them ending the stream.
            {"big\\mixed.bin", test::NoiseBytes(1100000, 5) + test::TextBytes(1100000, 6) +
                                   test::NoiseBytes(300000, 7)},
        };
        for (const auto& [name, bytes] : contents) {
            sandbox.WriteFile(source + name, bytes);
            files.push_back(source + name);
        }
        // Two paths lead to one tree: the program packs by the drive-letter path, while the tools
        // and Tree work on the host path.
        sourceHost = sandbox.Host(source);
    }

    // Packs whatever files holds at the moment, so a test can replace the list first. The archive
    // has the same path each time and the previous one is overwritten.
    std::string Pack(const std::string& password) {
        const std::string archive = "C:\\out.zip";
        PackArchive(archive, password, files, source, ui);
        return sandbox.Host(archive);
    }

    // The folder is emptied before use, so files left by an earlier pass cannot make a comparison
    // succeed.
    std::string FreshFolder(const std::string& name) {
        const std::string host = sandbox.DriveHost('E') + "/" + name;
        fs::remove_all(host);
        fs::create_directories(host);
        return host;
    }
};

TEST_F(ZipInteropTest, OurArchivesOpenInUnzip7ZipPythonAndBsdtar) {
    // Taken once from the source; every tool's output has to equal it, so a lost, renamed or
    // additional file fails as much as a wrong byte does.
    const auto expected = Tree(sourceHost);
    for (const std::string password : {"", "Secret-1"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        const std::string archive = Pack(password);
        const std::string q = ShellQuote(archive);

        // The option is left out altogether for the plain archive. The test run comes first and
        // checks the CRCs without writing, then the same password is used to extract.
        const std::string unzipPassword = password.empty() ? "" : " -P " + ShellQuote(password);
        auto result = RunCommand("unzip -t" + unzipPassword + " " + q);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::string out = FreshFolder("unzip");
        result = RunCommand("unzip -q -o" + unzipPassword + " " + q + " -d " + ShellQuote(out));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(Tree(out), expected) << "unzip";

        // Here the option is given in both passes, with an empty password for the plain archive.
        const std::string sevenPassword = " -p" + ShellQuote(password);
        result = RunCommand("7z t -bd" + sevenPassword + " " + q);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        out = FreshFolder("7z");
        result = RunCommand("7z x -bd -y" + sevenPassword + " -o" + ShellQuote(out) + " " + q);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(Tree(out), expected) << "7z";

        out = FreshFolder("bsdtar");
        const std::string bsdPassword =
            password.empty() ? "" : " --passphrase " + ShellQuote(password);
        result = RunCommand("bsdtar" + bsdPassword + " -xf " + q + " -C " + ShellQuote(out));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(Tree(out), expected) << "bsdtar";

        // Python shows names without the UTF-8 flag as code page 437; taken back to bytes
        // they are code page 866. Every entry must test good with the password.
        out = FreshFolder("python");
        // An empty password becomes None. testzip takes no password, so it runs for the plain
        // archive alone; in the encrypted one z.read checks the CRC of each entry as it reads. The
        // assertions also fix version 2.0, host 3 for Unix and a clear UTF-8 flag, and a failed
        // one shows as a nonzero exit code.
        const std::string script =
            "import sys, zipfile, os\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "pwd = sys.argv[3].encode() or None\n"
            "assert z.testzip() is None if not pwd else True\n"
            "for i in z.infolist():\n"
            "    assert i.create_version == 20 and i.extract_version == 20, i\n"
            "    assert i.create_system == 3 and not i.flag_bits & 0x800\n"
            "    name = i.filename.encode('cp437').decode('cp866')\n"
            "    data = z.read(i, pwd=pwd)\n"
            "    path = os.path.join(sys.argv[2], name)\n"
            "    os.makedirs(os.path.dirname(path), exist_ok=True)\n"
            "    open(path, 'wb').write(data)\n";
        test::WriteHost(sandbox.Root() + "/check.py", script);
        result = RunCommand("/usr/bin/python3 " + ShellQuote(sandbox.Root() + "/check.py") + " " +
                            q + " " + ShellQuote(out) + " " + ShellQuote(password));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(Tree(out), expected) << "python";
    }
}

// The mode is followed through three readers: zipinfo shows the text form, Python the raw
// attribute bits, and unzip what lands on disk.
TEST_F(ZipInteropTest, EachFilesModeReadsBackInZipinfoPythonAndUnzip) {
    const struct {
        const char* name;
        mode_t mode;
        const char* listed; // as zipinfo shows it
    } modes[] = {
        {"private.txt", 0600, "-rw-------"},
        {"shared.txt", 0644, "-rw-r--r--"},
        {"run.sh", 0755, "-rwxr-xr-x"},
        {"readonly.txt", 0444, "-r--r--r--"},
    };
    // The tree from SetUp stays on disk but leaves the list, so the archive holds just these four
    // files, in this order.
    files.clear();
    for (const auto& m : modes) {
        const std::string host = sandbox.WriteFile(source + m.name, m.name);
        // Set explicitly, since the mode of a newly written file would depend on the umask.
        ASSERT_EQ(chmod(host.c_str(), m.mode), 0);
        files.push_back(source + m.name);
    }
    const std::string q = ShellQuote(Pack(""));

    const auto listing = RunCommand("zipinfo " + q);
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    for (const auto& m : modes) {
        // The version field 20 is listed as 2.0 and the Unix host as unx. The four modes all
        // differ, so a match anywhere in the listing can belong to one file only.
        const std::string line = std::string(m.listed) + "  2.0 unx";
        EXPECT_NE(listing.output.find(line), std::string::npos) << m.name << "\n" << listing.output;
    }
    // The mode in the upper half, the DOS read-only bit kept in the low byte.
    const std::string script = "import sys, zipfile\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                               "    print(i.filename, oct(i.external_attr >> 16), "
                               "i.external_attr & 1)\n";
    test::WriteHost(sandbox.Root() + "/modes.py", script);
    const auto python =
        RunCommand("/usr/bin/python3 " + ShellQuote(sandbox.Root() + "/modes.py") + " " + q);
    // The whole output is compared, which also pins the order of the entries to that of the list.
    // The last bit is 1 for the file without write permission and 0 for the rest.
    EXPECT_EQ(python.output, "private.txt 0o100600 0\nshared.txt 0o100644 0\n"
                             "run.sh 0o100755 0\nreadonly.txt 0o100444 1\n");

    const std::string out = FreshFolder("unzip");
    const auto unzip = RunCommand("unzip -q -o " + q + " -d " + ShellQuote(out));
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
    for (const auto& m : modes) {
        struct stat info {};
        ASSERT_EQ(stat((out + "/" + m.name).c_str(), &info), 0) << m.name;
        // st_mode includes the file type, and the mask leaves the permission bits that the table
        // holds.
        EXPECT_EQ(info.st_mode & 07777, m.mode) << m.name;
    }
}

TEST_F(ZipInteropTest, CyrillicPasswordIsWindows1251AsOnTheOriginalPlatform) {
    const std::string archive = Pack("Пароль");
    // The password is turned into Windows-1251 bytes here; Python raises an error if they do not
    // fit, and the exit code shows it. The 13 printed at the end is the length of "Hello, world"
    // with its line feed.
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "print(len(z.read('hello.txt', pwd='Пароль'.encode('cp1251'))))\n";
    test::WriteHost(sandbox.Root() + "/pw.py", script);
    const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(sandbox.Root() + "/pw.py") +
                                   " " + ShellQuote(archive));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "13\n");
}

TEST_F(ZipInteropTest, WeReadArchivesOfZip7ZipAndPython) {
    const auto expected = Tree(sourceHost);
    // Beside the source folder and not inside it, so the commands that pack "." do not pick up the
    // script or the archives being made.
    const std::string tools = sandbox.DriveHost('C') + "/tools";
    fs::create_directories(tools);
    struct Made {
        const char* what;
        std::string command; // run in the source folder, writes the archive given as $A
        std::string password;
    };
    // Paths from os.walk begin with "./", and [2:] cuts that off. Storing the .bin files and
    // deflating the others puts both methods into one archive.
    const std::string pyScript =
        "import sys, zipfile, os\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for root, dirs, files in os.walk('.'):\n"
        "        for f in files:\n"
        "            p = os.path.join(root, f)[2:]\n"
        "            m = zipfile.ZIP_STORED if f.endswith('.bin') else zipfile.ZIP_DEFLATED\n"
        "            z.write(p, p, compress_type=m)\n";
    test::WriteHost(tools + "/make.py", pyScript);
    const std::vector<Made> made = {
        // Linux zip: raw UTF-8 names, no flag, made-by Unix; encrypted entries carry a data
        // descriptor and check the password against the time.
        {"zip -P", "zip -q -r -P 'pw 1' \"$A\" .", "pw 1"},
        {"zip", "zip -q -r \"$A\" .", ""},
        // 7-Zip: UTF-8 flag, the check byte from the CRC.
        {"7z ZipCrypto", "7z a -bd -tzip -mem=ZipCrypto -p'pw 2' \"$A\" . >/dev/null", "pw 2"},
        {"python", "/usr/bin/python3 " + ShellQuote(tools + "/make.py") + " \"$A\"", ""},
    };
    int n = 0;
    for (const auto& m : made) {
        SCOPED_TRACE(m.what);
        const std::string archive = tools + "/a" + std::to_string(++n) + ".zip";
        // The command runs inside the source folder so that the entry names come out relative. The
        // archive's path goes through the shell variable A, which lets each command in the table
        // place it where its tool wants it.
        const auto result = RunCommand("cd " + ShellQuote(sourceHost) +
                                       " && A=" + ShellQuote(archive) + " && " + m.command);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // The tool was given a host path, but UnpackArchive takes the program's own form, so the
        // path is mapped back before use.
        const auto logical = platform::LogicalPath(archive);
        ASSERT_TRUE(logical);
        const std::string out = FreshFolder("ours" + std::to_string(n));
        // A new interface with no answers prepared: a question or message during unpacking is
        // recorded and fails the checks below.
        test::ScriptedUserInterface reader;
        UnpackArchive(*logical, m.password, *platform::LogicalPath(out), reader);
        EXPECT_EQ(Tree(out), expected);
        EXPECT_TRUE(reader.unscripted.empty());
        EXPECT_TRUE(reader.messages.empty());
    }
}

TEST_F(ZipInteropTest, WeReadZip64ArchivesOfZipFromAPipeAndOfPython) {
    const std::string tools = sandbox.DriveHost('C') + "/tools";
    fs::create_directories(tools);
    // Python writes ZIP64 records past its limit; with the limit lowered it writes them
    // for every size and offset of this tree. The classic end record is then set to all
    // ones, as an archive past 4 GiB has it, so that only the ZIP64 end record tells.
    const std::string pyScript =
        "import sys, zipfile, os\n"
        "zipfile.ZIP64_LIMIT = 1000\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for root, dirs, files in os.walk('.'):\n"
        "        for f in files:\n"
        "            p = os.path.join(root, f)[2:]\n"
        "            z.write(p, p)\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "e = b.rfind(b'PK\\x05\\x06')\n"
        "b[e + 8:e + 20] = b'\\xff' * 12\n"
        "open(sys.argv[1], 'wb').write(b)\n";
    test::WriteHost(tools + "/zip64.py", pyScript);
    struct Made {
        const char* what;
        std::string command; // run in the source folder, writes the archive given as $A
        std::string password;
        bool wholeTree; // else one entry "-" holding big/text.txt
    };
    // The descriptor has 24 bytes because both sizes take eight: 4 for the signature, 4 for the
    // CRC and 2 * 8. With four-byte sizes it would have 16.
    const std::vector<Made> made = {
        // Info-ZIP packing from a pipe into a pipe: ZIP64 sizes in the local header, a
        // 24-byte data descriptor, ZIP64 end records.
        {"zip from a pipe", "zip -q - - < big/text.txt | cat > \"$A\"", "", false},
        {"zip -P from a pipe", "zip -q -P 'pw 3' - - < big/text.txt | cat > \"$A\"", "pw 3", false},
        {"python", "/usr/bin/python3 " + ShellQuote(tools + "/zip64.py") + " \"$A\"", "", true},
    };
    int n = 0;
    for (const auto& m : made) {
        SCOPED_TRACE(m.what);
        const std::string archive = tools + "/z" + std::to_string(++n) + ".zip";
        const auto result = RunCommand("cd " + ShellQuote(sourceHost) +
                                       " && A=" + ShellQuote(archive) + " && " + m.command);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // The archive is first tested by unzip, so a tool that made a bad one is not mistaken for
        // a failure of our reader. The password option is passed for all three, empty for the
        // plain ones.
        const auto check =
            RunCommand("unzip -tq -P " + ShellQuote(m.password) + " " + ShellQuote(archive));
        ASSERT_EQ(check.exitCode, 0) << "the peer itself: " << check.output;
        const std::string out = FreshFolder("zip64-" + std::to_string(n));
        test::ScriptedUserInterface reader;
        UnpackArchive(*platform::LogicalPath(archive), m.password, *platform::LogicalPath(out),
                      reader);
        // An archive made from a pipe has no file name to store and its one entry is called "-".
        // That comparison uses == inside EXPECT_TRUE, so a mismatch does not print more than a
        // megabyte of text.
        if (m.wholeTree)
            EXPECT_EQ(Tree(out), Tree(sourceHost));
        else
            EXPECT_TRUE(test::ReadHost(out + "/-") == test::ReadHost(sourceHost + "/big/text.txt"));
        EXPECT_TRUE(reader.unscripted.empty());
        // The checking path has to accept the same archive that was just unpacked, data
        // descriptors and ZIP64 records included.
        EXPECT_TRUE(CheckArchive(*platform::LogicalPath(archive), m.password, reader).intact);
    }
}

TEST_F(ZipInteropTest, ArchivesOfTheOriginalPlatformHaveCodePage866Names) {
    // Made by MS-DOS, no UTF-8 flag and no Unicode record: the names are code page 866.
    const std::string script =
        "import struct, zlib, sys\n"
        "name = 'Отчёты/файл.txt'.encode('cp866')\n"
        "data = b'hello'\n"
        "c = zlib.compressobj(1, zlib.DEFLATED, -15)\n"
        "comp = c.compress(data) + c.flush()\n"
        "crc = zlib.crc32(data)\n"
        "lh = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x5821, crc, len(comp),\n"
        "                 len(data), len(name), 0) + name\n"
        "cd = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x5821, crc,\n"
        "                 len(comp), len(data), len(name), 0, 0, 0, 0, 0x20, 0) + name\n"
        "body = lh + comp\n"
        "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cd), len(body), 0)\n"
        "open(sys.argv[1], 'wb').write(body + cd + end)\n";
    test::WriteHost(sandbox.Root() + "/dos.py", script);
    const std::string archive = sandbox.DriveHost('C') + "/dos.zip";
    const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(sandbox.Root() + "/dos.py") +
                                   " " + ShellQuote(archive));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The script wrote to the host folder of drive C, so the program sees the same archive under
    // this path.
    UnpackArchive("C:\\dos.zip", "", "D:\\", ui);
    // The Cyrillic folder and file names must both have been decoded, and the slash turned into a
    // folder, for the file to be found here.
    EXPECT_EQ(sandbox.ReadFile("D:\\Отчёты\\файл.txt"), "hello");
}

} // namespace
} // namespace kortel

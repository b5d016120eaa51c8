// Packs the files an input describes with PackArchive, then reads the archive back twice:
// entry by entry with the zip reader (names in the order packed, attributes, encryption)
// and whole with UnpackArchive into an empty folder (contents, read-only attribute, time of
// last change); with a password, once more with a wrong one, which must restore nothing.
// With and without a password, small files and files of several compression pieces, names
// with Cyrillic and other characters, read-only and hidden files, files listed twice or in
// another letter case, missing files and folders in the list.
//
// The input, read as libFuzzer's FuzzedDataProvider reads strings (a text ends at a
// backslash followed by another character; two backslashes stand for one): the password
// (empty: none), a byte of options, then per file a byte of flags, four bytes of time, a
// byte of repetition, the name (relative, "/" or "\" between folders) and the content.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/PkwareCrypto.h"
#include "archive/ZipReader.h"
#include "archive/ZipSeams.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "settings/UserInterface.h"

namespace {

// Deflated, or stored as it is (a file that Deflate makes no smaller).
bool WrittenWithItsMethod(const kortel::zip::ZipEntry& entry) {
    namespace zip = kortel::zip;
    const std::uint64_t header = entry.IsEncrypted() ? zip::kEncryptionHeaderSize : 0;
    return entry.method == zip::kMethodDeflated ||
           (entry.method == zip::kMethodStored && entry.compressedSize == entry.size + header);
}

namespace fs = std::filesystem;
using kortel::platform::FoldCase;

constexpr size_t kMaxFiles = 12;
constexpr size_t kMaxPath = 2048;                   // so that the restored path fits the host too
constexpr std::int64_t kDosFirstMoment = 315532800; // 1980-01-01 00:00 UTC

// Flags of a file.
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kListedTwice = 0x02;
constexpr std::uint8_t kMissing = 0x04;    // listed, never created
constexpr std::uint8_t kFolder = 0x08;     // a folder of that name is listed
constexpr std::uint8_t kBefore1970 = 0x10; // the time counts back from 1970
// Options of the input.
constexpr std::uint8_t kDriveRoot = 0x01; // entry names from the drive root ("src/...")

// Consumes an input the way FuzzedDataProvider does, so that the usual mutations apply.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return size_ == 0; }
    std::uint8_t Byte() {
        if (size_ == 0)
            return 0;
        --size_;
        return *data_++;
    }
    std::uint32_t Word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return value;
    }
    std::string Text() {
        std::string out;
        while (size_ > 0) {
            const char c = static_cast<char>(Byte());
            if (c == '\\' && size_ > 0) {
                const char next = static_cast<char>(Byte());
                if (next != '\\')
                    break;
            }
            out += c;
        }
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Answers as a user who is away: files that cannot be read are left out (Ignore), password
// prompts are cancelled; counts what it was asked.
class AwayUser : public kortel::UserInterface {
public:
    int fileErrors = 0, messages = 0, prompts = 0;
    std::string asked; // the texts, for the report of a failure

    void Message(const std::string& text) override {
        ++messages;
        asked += "\n" + text;
    }
    bool Question(const std::string&) override { return false; }
    std::optional<std::string> InputText(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
    std::optional<std::string> ArchivePassword(const std::string& entry) override {
        ++prompts;
        asked += "\npassword for " + entry;
        return std::nullopt;
    }
    kortel::FileErrorChoice FileError(const std::string& file) override {
        ++fileErrors;
        asked += "\nfile error: " + file;
        return kortel::FileErrorChoice::Ignore;
    }
    void ShowStatus(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressPosition(int) override {}
    void ProcessMessages() override {}
    void HideToTray() override {}
    void ShowFromTray() override {}
    void EndProgram() override {}
    void NameAdded(kortel::NameList, const std::string&) override {}
    void NameRemoved(kortel::NameList, const std::string&) override {}
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "zip_roundtrip: %s\n", what.c_str());
    std::abort();
}

// Name levels as the host can hold them: valid UTF-8 (a malformed byte becomes "_"), no
// empty level, no "." or "..", at most 255 bytes each.
std::vector<std::string> NameLevels(const std::string& name) {
    std::vector<std::string> levels;
    std::string level;
    const auto endLevel = [&] {
        if (!level.empty() && level != "." && level != ".." && level.size() <= 255)
            levels.push_back(level);
        level.clear();
    };
    for (size_t pos = 0; pos < name.size();) {
        const size_t start = pos;
        const char32_t c = kortel::platform::NextCodePoint(name, pos);
        if (c == '/' || c == '\\' || c == 0)
            endLevel();
        else if (c == 0xFFFD && name.compare(start, pos - start, "\xEF\xBF\xBD") != 0)
            level += '_';
        else
            level.append(name, start, pos - start);
    }
    endLevel();
    return levels;
}

// How often a file holds its content: up to 16 times, or for the few repetition bytes from
// 0xF0 on as often as makes 256 KiB to 3 MiB, past the writer's 1 MiB compression pieces.
size_t Repetitions(std::uint8_t repeat, size_t contentSize) {
    if (repeat < 0xF0)
        return 1 + (repeat & 0x0F);
    const size_t size = std::min<size_t>(repeat - 0xEF, 12) * (256u << 10);
    return std::max<size_t>(1, size / contentSize);
}

// "a:..." at the start of an entry name reads as a drive, and unpacking refuses such a name
// (it would leave the restore folder where drives exist), so it is not packed here.
bool StartsWithDrive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string Join(const std::vector<std::string>& levels, std::string_view separator) {
    std::string out;
    for (const auto& level : levels)
        out += (out.empty() ? "" : std::string(separator)) + level;
    return out;
}

std::string ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Expected {
    std::string entryName;
    std::string content;
    bool readOnly = false;
    std::int64_t modified = 0;
};

// The time a restored file gets: the exact one, carried by the extended timestamp, where
// that holds it; else the DOS time (two-second steps, nothing before 1980; UTC here).
std::int64_t RestoredTime(std::int64_t modified) {
    if (modified < 0)
        return kDosFirstMoment;
    if (modified <= INT32_MAX)
        return modified;
    return modified - modified % 2;
}

class Workspace {
public:
    Workspace() {
        const fs::path base = fs::temp_directory_path() / "kortel-zip-roundtrip-XXXXXX";
        std::string pattern = base.string();
        if (!mkdtemp(pattern.data()))
            Fail("no temporary folder");
        root_ = pattern;
        kortel::platform::SetDriveMap({{'C', root_.string()}});
    }
    ~Workspace() { fs::remove_all(root_); }
    const fs::path& Root() const { return root_; }
    void Clear() {
        for (const auto& entry : fs::directory_iterator(root_))
            fs::remove_all(entry.path());
    }

private:
    fs::path root_;
};

Workspace& TheWorkspace() {
    static Workspace workspace;
    return workspace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kortel;
    Workspace& workspace = TheWorkspace();
    workspace.Clear();
    const zip::ScopedZipSeams seams(zip::FixedZipSeams(static_cast<unsigned>(size)));

    InputReader input(data, size);
    const std::string password = input.Text();
    const std::uint8_t options = input.Byte();
    const bool fromDriveRoot = options & kDriveRoot;
    const fs::path source = workspace.Root() / "src";
    fs::create_directory(source);

    // Make the files and the list to pack. Names whose folders would meet a file of the
    // same name, in any letter case, are passed over: one folder cannot hold both "a" and
    // "A/b" where letter case does not count, as where the archives are restored.
    std::vector<std::string> listed; // relative, "/" between levels
    std::set<std::string> foldedFiles, foldedFolders;
    while (!input.Empty() && listed.size() < 2 * kMaxFiles) {
        const std::uint8_t flags = input.Byte();
        const std::uint32_t time = input.Word();
        const std::uint8_t repeat = input.Byte();
        const std::vector<std::string> levels = NameLevels(input.Text());
        const std::string content = input.Text();
        const std::string relative = Join(levels, "/");
        if (levels.empty() || relative.size() > kMaxPath ||
            (!fromDriveRoot && StartsWithDrive(relative)))
            continue;
        const std::string folded = FoldCase(relative);
        std::vector<std::string> foldedParents;
        for (size_t i = 1; i < levels.size(); ++i)
            foldedParents.push_back(FoldCase(Join({levels.begin(), levels.begin() + i}, "/")));
        bool clash = (flags & kFolder ? foldedFiles : foldedFolders).count(folded) > 0;
        for (const std::string& parent : foldedParents)
            clash = clash || foldedFiles.count(parent) > 0;
        if (clash)
            continue;
        foldedFolders.insert(foldedParents.begin(), foldedParents.end());
        (flags & kFolder ? foldedFolders : foldedFiles).insert(folded);

        const fs::path host = source / relative;
        std::error_code error;
        fs::create_directories(host.parent_path(), error);
        if (flags & kFolder) {
            fs::create_directory(host, error);
        } else if (!(flags & kMissing)) {
            fs::permissions(host, fs::perms::owner_write, fs::perm_options::add, error);
            std::ofstream out(host, std::ios::binary | std::ios::trunc);
            const size_t times = content.empty() ? 1 : Repetitions(repeat, content.size());
            for (size_t i = 0; i < times; ++i)
                out.write(content.data(), static_cast<std::streamsize>(content.size()));
            out.close();
            if (!out)
                Fail("cannot write " + host.string());
            const std::int64_t seconds =
                flags & kBefore1970 ? -static_cast<std::int64_t>(time) : std::int64_t{time};
            const struct timespec stamps[2] = {{0, UTIME_OMIT}, {seconds, 0}};
            if (utimensat(AT_FDCWD, host.c_str(), stamps, 0) != 0)
                Fail("cannot set the time of " + host.string());
            fs::permissions(host, fs::perms::owner_write,
                            flags & kReadOnly ? fs::perm_options::remove : fs::perm_options::add);
        }
        listed.push_back(relative);
        if (flags & kListedTwice)
            listed.push_back(relative);
    }

    // What the archive must hold: each file once, in the order listed; of names that differ
    // only in letter case the first. A missing file brings up the file error box once.
    std::vector<std::string> files;
    std::vector<Expected> expected;
    std::set<std::string> entryNames;
    int missing = 0;
    for (const std::string& relative : listed) {
        std::string logical = "C:\\src\\" + relative;
        std::replace(logical.begin(), logical.end(), '/', '\\');
        files.push_back(logical);
        const fs::path host = source / relative;
        struct stat info {};
        if (stat(host.c_str(), &info) != 0) {
            ++missing;
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        Expected file;
        file.entryName = fromDriveRoot ? "src/" + relative : relative;
        if (!entryNames.insert(FoldCase(file.entryName)).second)
            continue;
        file.content = ReadHostFile(host);
        file.readOnly = !(info.st_mode & S_IWUSR);
        file.modified = info.st_mtime;
        expected.push_back(std::move(file));
    }

    AwayUser user;
    const std::string archive = "C:\\a.zip";
    try {
        PackArchive(archive, password, files, fromDriveRoot ? "" : "C:\\src\\", user);
    } catch (const Error& error) {
        Fail(std::string("PackArchive: ") + error.what());
    }
    if (user.fileErrors != missing || user.messages || user.prompts)
        Fail("PackArchive asked the user (" + std::to_string(missing) + " missing):" + user.asked);

    // The archive entry by entry.
    try {
        zip::ZipReader reader(zip::OpenFileSource((workspace.Root() / "a.zip").string(), archive),
                              archive);
        if (reader.EntryCount() != expected.size())
            Fail("entry count");
        zip::ZipEntry entry;
        for (const Expected& file : expected) {
            if (!reader.Next(entry))
                Fail("an entry is missing: " + file.entryName);
            if (entry.name != file.entryName || entry.size != file.content.size() ||
                entry.IsEncrypted() != !password.empty() || entry.IsReadOnly() != file.readOnly ||
                entry.IsDirectory() ||
                entry.versionMadeBy != (zip::kHostUnix << 8 | zip::kVersion20) ||
                !entry.UnixMode() || !WrittenWithItsMethod(entry))
                Fail("entry " + entry.name + " differs from " + file.entryName);
            const std::string_view base =
                std::string_view(file.entryName).substr(file.entryName.rfind('/') + 1);
            const bool hidden = base.size() > 1 && base[0] == '.';
            if (((entry.externalAttributes & zip::kDosHidden) != 0) != hidden)
                Fail("hidden attribute of " + entry.name);
        }
        if (reader.Next(entry))
            Fail("an extra entry: " + entry.name);
    } catch (const Error& error) {
        Fail(std::string("reading the archive: ") + error.what());
    }

    // The archive unpacked into an empty folder.
    try {
        UnpackArchive(archive, password, "C:\\restore\\", user);
    } catch (const Error& error) {
        Fail(std::string("UnpackArchive: ") + error.what());
    }
    if (user.fileErrors != missing || user.messages || user.prompts)
        Fail("UnpackArchive asked the user:" + user.asked);
    std::map<std::string, const Expected*> byFoldedName;
    for (const Expected& file : expected)
        byFoldedName.emplace(FoldCase(file.entryName), &file);
    const fs::path restore = workspace.Root() / "restore";
    size_t restored = 0;
    if (fs::exists(restore)) {
        for (const auto& item : fs::recursive_directory_iterator(restore)) {
            if (!item.is_regular_file())
                continue;
            const std::string name = item.path().lexically_relative(restore).generic_string();
            const auto found = byFoldedName.find(FoldCase(name));
            if (found == byFoldedName.end())
                Fail("restored a file that was not packed: " + name);
            const Expected& file = *found->second;
            struct stat info {};
            stat(item.path().c_str(), &info);
            if (ReadHostFile(item.path()) != file.content)
                Fail("content of " + name);
            if (!(info.st_mode & S_IWUSR) != file.readOnly)
                Fail("read-only attribute of " + name);
            if (info.st_mtime != RestoredTime(file.modified))
                Fail("time of " + name);
            ++restored;
        }
    }
    if (restored != expected.size())
        Fail("not every file was restored");

    // A wrong password: each entry brings up the prompt, which is cancelled; or it passes
    // the check byte by chance (one in 256) and the entry's data are found damaged. Either
    // way no file is written.
    if (!password.empty()) {
        AwayUser stranger;
        try {
            UnpackArchive(archive, password + "?", "C:\\wrong\\", stranger);
            if (stranger.prompts != static_cast<int>(expected.size()))
                Fail("a wrong password was not asked about for every entry");
        } catch (const Error&) {
        }
        if (stranger.fileErrors)
            Fail("UnpackArchive with a wrong password asked the user:" + stranger.asked);
        if (fs::exists(workspace.Root() / "wrong"))
            for (const auto& item : fs::recursive_directory_iterator(workspace.Root() / "wrong"))
                if (!item.is_directory())
                    Fail("a wrong password wrote " + item.path().string());
    }
    return 0;
}

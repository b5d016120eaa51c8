#include "archive/ArchiveSet.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "archive/FolderOps.h"
#include "archive/ZipExtractor.h"
#include "archive/ZipSeams.h"
#include "archive/ZipWriter.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "settings/LineFile.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

using platform::FoldCase;

std::string WithBackslashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

// The name after the last separator.
std::string_view BaseName(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The number of characters (code points) of a text.
size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count)
        platform::NextCodePoint(text, pos);
    return count;
}

// The path without its drive ("C:"), or without the server and share of a network path.
std::string WithoutDrive(const std::string& path) {
    if (platform::IsNetworkPath(path)) {
        const size_t server = path.find('\\', 2);
        if (server == std::string::npos)
            return {};
        const size_t share = path.find('\\', server + 1);
        return share == std::string::npos ? std::string() : path.substr(share);
    }
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(2);
    return path;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The bytes a password encrypts with: Windows-1251 when every character has a form there,
// as on the original platform, so that its archives open here and ours there; UTF-8
// otherwise.
std::string PasswordBytes(const std::string& password) {
    auto ansi = platform::FromUtf8(password, platform::CodePage::Windows1251);
    return ansi ? *ansi : password;
}

// Tests a typed password in both of its byte forms.
std::optional<zip::PkwareCipher> TryPassword(const zip::ZipReader& reader,
                                             const zip::ZipEntry& entry, std::uint64_t offset,
                                             const std::string& password) {
    const std::string ansi = PasswordBytes(password);
    if (auto cipher = reader.TryPassword(entry, offset, ansi))
        return cipher;
    if (ansi != password)
        return reader.TryPassword(entry, offset, password);
    return std::nullopt;
}

zip::ReadFailureChoice ToReadFailureChoice(FileErrorChoice choice) {
    switch (choice) {
    case FileErrorChoice::Retry:
        return zip::ReadFailureChoice::Retry;
    case FileErrorChoice::Ignore:
        return zip::ReadFailureChoice::Ignore;
    case FileErrorChoice::Abort:
        break;
    }
    return zip::ReadFailureChoice::Abort;
}

// Creates a host folder and its missing parents; false when a level cannot be made.
bool MakeHostFolders(const std::string& host) {
    struct stat info {};
    if (stat(host.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const auto slash = host.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeHostFolders(host.substr(0, slash)))
        return false;
    return mkdir(host.c_str(), 0777) == 0 || errno == EEXIST;
}

// The folders and the file name of an entry below the restore folder; nothing when the
// name would lead outside it: a ".." level, an absolute name, a drive letter, a NUL.
std::optional<std::vector<std::string>> SafeComponents(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string path = WithBackslashes(name);
    if (!path.empty() && path[0] == '\\')
        return std::nullopt;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('\\', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(begin, end - begin);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        begin = end + 1;
    }
    return parts;
}

// The folders below the restore folder as this host spells them: a name that exists in
// another letter case is the same name, as on the original file system. Each folder is
// listed once, however many entries go into it.
class RestoreTree {
public:
    explicit RestoreTree(std::string rootHost) : root_(std::move(rootHost)) {}

    // The host folder of the first `count` parts, created where missing; nothing (and the
    // error number) when a level cannot be made.
    std::optional<std::string> Folder(const std::vector<std::string>& parts, size_t count,
                                      int& error) {
        if (!rootReady_) {
            if (!MakeHostFolders(root_)) {
                error = errno ? errno : ENOTDIR;
                return std::nullopt;
            }
            rootReady_ = true;
        }
        std::string host = root_;
        std::string key;
        for (size_t i = 0; i < count; ++i) {
            key += '/';
            key += FoldCase(parts[i]);
            if (auto known = folders_.find(key); known != folders_.end()) {
                host = known->second;
                continue;
            }
            host = JoinHost(host, Child(host, parts[i]));
            struct stat info {};
            if (stat(host.c_str(), &info) == 0) {
                if (!S_ISDIR(info.st_mode)) {
                    error = ENOTDIR;
                    return std::nullopt;
                }
            } else if (errno == ENOENT) {
                if (mkdir(host.c_str(), 0777) != 0 && errno != EEXIST) {
                    error = errno;
                    return std::nullopt;
                }
                listings_.emplace(host, Listing{}); // a new folder holds nothing yet
            } else {
                error = errno;
                return std::nullopt;
            }
            folders_.emplace(key, host);
        }
        return host;
    }

    std::string File(const std::string& folderHost, const std::string& name) {
        return JoinHost(folderHost, Child(folderHost, name));
    }

private:
    struct Listing {
        std::unordered_set<std::string> exact;
        std::unordered_map<std::string, std::string> folded;
    };

    Listing& ListingOf(const std::string& folder) {
        auto found = listings_.find(folder);
        if (found != listings_.end())
            return found->second;
        Listing listing;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                listing.folded.emplace(FoldCase(name), name);
                listing.exact.insert(name);
            }
            closedir(dir);
        }
        return listings_.emplace(folder, std::move(listing)).first->second;
    }

    // The name of a folder's child as it exists on disk, or as given when it is new.
    std::string Child(const std::string& folder, const std::string& name) {
        Listing& listing = ListingOf(folder);
        if (listing.exact.count(name))
            return name;
        const std::string folded = FoldCase(name);
        if (auto found = listing.folded.find(folded); found != listing.folded.end())
            return found->second;
        listing.exact.insert(name);
        listing.folded.emplace(folded, name);
        return name;
    }

    std::string root_;
    bool rootReady_ = false;
    std::unordered_map<std::string, std::string> folders_; // folded parts -> host folder
    std::unordered_map<std::string, Listing> listings_;    // host folder -> its names
};

} // namespace

std::string SetPrefix(const std::string& configurationName, const std::string& userName) {
    return configurationName + "_" + userName + "_";
}

std::string LocalSetPrefix(const std::string& workspaceFolder, const std::string& setPrefix) {
    return WithTrailingBackslash(workspaceFolder) + setPrefix;
}

bool IsSetMember(std::string_view fileName, std::string_view setPrefix) {
    const std::string name = FoldCase(BaseName(fileName));
    const std::string prefix = FoldCase(setPrefix);
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    for (std::string_view fixed :
         {"dirmydoc.zip", "filesmydoc.zip", "dirall.ini", "filesall.ini", "files.ini"})
        if (rest == fixed)
            return true;
    for (std::string_view keyed : {"dirall_", "filesall_", "files_"}) {
        if (rest.size() > keyed.size() + 4 && rest.substr(0, keyed.size()) == keyed &&
            rest.substr(rest.size() - 4) == ".zip" &&
            CharacterCount(rest.substr(keyed.size(), rest.size() - keyed.size() - 4)) == 1)
            return true;
    }
    return false;
}

std::string ArchiveMemberName(ArchiveSet kind, const std::string& key) {
    switch (kind) {
    case ArchiveSet::DirMyDoc:
        return "DirMyDoc.zip";
    case ArchiveSet::DirAll:
        return "DirAll_" + key + ".zip";
    case ArchiveSet::FilesMyDoc:
        return "FilesMyDoc.zip";
    case ArchiveSet::FilesAll:
        return "FilesAll_" + key + ".zip";
    case ArchiveSet::Files:
        return "Files_" + key + ".zip";
    }
    return {};
}

std::optional<std::string> ManifestMemberName(ArchiveSet kind) {
    switch (kind) {
    case ArchiveSet::DirAll:
        return "DirAll.ini";
    case ArchiveSet::FilesAll:
        return "FilesAll.ini";
    case ArchiveSet::Files:
        return "Files.ini";
    default:
        return std::nullopt;
    }
}

std::string DriveKeyOf(std::string_view item) {
    if (item.empty())
        return {};
    size_t pos = 0;
    platform::NextCodePoint(item, pos);
    return std::string(item.substr(0, pos));
}

bool SameDriveKey(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    size_t pa = 0, pb = 0;
    return UpCaseChar(platform::NextCodePoint(a, pa)) == UpCaseChar(platform::NextCodePoint(b, pb));
}

std::vector<std::string> DriveKeys(std::string_view itemList) {
    std::vector<std::string> keys;
    const int count = ItemCount(itemList, ';');
    for (int i = 1; i <= count; ++i) {
        const std::string item = ItemAt(i, itemList, ';');
        if (item.empty())
            continue;
        const std::string key = DriveKeyOf(item);
        bool known = false;
        for (const auto& existing : keys)
            known = known || SameDriveKey(existing, key);
        if (!known)
            keys.push_back(key);
    }
    return keys;
}

void WriteManifest(const std::string& path, const std::vector<std::string>& keys) {
    WriteLineFile(path, keys);
}

std::vector<std::string> ReadManifest(const std::string& path) {
    std::vector<std::string> keys;
    for (auto& line : ReadLineFile(path))
        if (!line.empty())
            keys.push_back(std::move(line));
    return keys;
}

std::string EntryName(const std::string& filePath, const std::string& entryRoot) {
    std::string path = WithBackslashes(filePath);
    if (!platform::IsNetworkPath(path))
        path = platform::AbsoluteLogical(path);
    std::string relative;
    bool below = false;
    if (!entryRoot.empty()) {
        std::string root = WithBackslashes(entryRoot);
        if (!platform::IsNetworkPath(root))
            root = platform::AbsoluteLogical(root);
        root = WithTrailingBackslash(root);
        // Case folding keeps the length of every letter, so the folded root's length is
        // the length of the root in the path.
        if (path.size() > root.size() &&
            FoldCase(std::string_view(path).substr(0, root.size())) == FoldCase(root)) {
            relative = path.substr(root.size());
            below = true;
        }
    }
    if (!below)
        relative = WithoutDrive(path);
    // Leading separators go (one would be dropped anyway; a second would make the name
    // absolute, which no reader restores), runs of separators collapse, and "\" becomes
    // "/".
    std::string name;
    for (char c : relative) {
        if (c == '\\') {
            if (!name.empty() && name.back() != '/')
                name += '/';
        } else {
            name += c;
        }
    }
    return name;
}

// ---- packing ----

struct ArchivePacker::Impl {
    UserInterface& ui;
    std::string archivePath;
    std::unique_ptr<zip::ZipWriter> writer;
    int handled = 0;
    // Host folders of logical folders, so that each folder is looked up once.
    std::unordered_map<std::string, std::optional<std::string>> folders;

    explicit Impl(UserInterface& u) : ui(u) {}

    std::string SourceHost(const std::string& logical) {
        const std::string path = WithBackslashes(logical);
        const auto slash = path.find_last_of('\\');
        if (slash != std::string::npos && !platform::IsNetworkPath(path)) {
            const std::string folder = path.substr(0, slash + 1);
            const std::string name = path.substr(slash + 1);
            // Keyed by the exact spelling: where this host tells "Work" and "work" apart,
            // each is its own folder (HostPath falls back to another case only when the
            // exact one is missing).
            auto [it, inserted] = folders.try_emplace(folder);
            if (inserted)
                it->second = platform::HostPath(folder);
            if (it->second && !name.empty()) {
                const std::string candidate = JoinHost(*it->second, name);
                struct stat info {};
                if (lstat(candidate.c_str(), &info) == 0)
                    return candidate;
            }
        }
        auto host = platform::HostPath(path);
        return host ? *host : std::string();
    }
};

ArchivePacker::ArchivePacker(const std::string& archivePath, const std::string& password,
                             UserInterface& ui)
    : impl_(std::make_unique<Impl>(ui)) {
    impl_->archivePath = archivePath;
    DeleteFileForced(archivePath);
    const auto host = platform::HostPath(archivePath);
    if (!host)
        throw Error("Не удаётся создать архив " + Quoted(archivePath) + ": нет такой папки");
    zip::WriterOptions options;
    options.password = PasswordBytes(password);
    options.archiveName = archivePath;
    zip::ZipWriter::Callbacks callbacks;
    Impl* impl = impl_.get();
    callbacks.onReadError = [impl](const zip::SourceFile& file, const std::string&) {
        return ToReadFailureChoice(impl->ui.FileError(file.displayName));
    };
    callbacks.onFileDone = [impl](const zip::SourceFile&, bool) {
        ++impl->handled;
        impl->ui.SetProgressPosition(impl->handled);
        impl->ui.ProcessMessages();
    };
    impl_->writer =
        std::make_unique<zip::ZipWriter>(*host, std::move(options), std::move(callbacks));
}

ArchivePacker::~ArchivePacker() = default;

void ArchivePacker::Add(const std::vector<std::string>& files, const std::string& entryRoot) {
    for (const auto& file : files) {
        zip::SourceFile source;
        source.displayName = file;
        source.entryName = EntryName(file, entryRoot);
        source.hostPath = impl_->SourceHost(file);
        impl_->writer->Add(std::move(source));
    }
}

void ArchivePacker::Close() {
    impl_->writer->Finish();
}

int ArchivePacker::FilesHandled() const {
    return impl_->handled;
}

void PackArchive(const std::string& archivePath, const std::string& password,
                 const std::vector<std::string>& files, const std::string& entryRoot,
                 UserInterface& ui) {
    ArchivePacker packer(archivePath, password, ui);
    packer.Add(files, entryRoot);
    packer.Close();
}

// ---- unpacking ----

namespace {

// The host path of an archive that exists; throws Error when it does not.
std::string ExistingArchiveHost(const std::string& archivePath) {
    const auto archiveHost = platform::HostPath(archivePath);
    struct stat info {};
    if (!archiveHost || stat(archiveHost->c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        throw Error("Архив " + Quoted(archivePath) + " не найден");
    return *archiveHost;
}

// The cipher that opens an encrypted entry: the current password, else the ones typed at
// the prompt, which then become the current password. Nothing when the prompt is cancelled.
std::optional<zip::PkwareCipher> CipherForEntry(const zip::ZipReader& reader,
                                                const zip::ZipEntry& entry, std::uint64_t offset,
                                                std::string& currentPassword, UserInterface& ui) {
    for (;;) {
        if (auto cipher = TryPassword(reader, entry, offset, currentPassword))
            return cipher;
        const auto typed = ui.ArchivePassword(entry.name);
        if (!typed)
            return std::nullopt;
        currentPassword = *typed;
    }
}

} // namespace

ArchiveCheck CheckArchive(const std::string& archivePath, const std::string& password,
                          UserInterface& ui) {
    const std::string archiveHost = ExistingArchiveHost(archivePath);
    ArchiveCheck check;
    check.password = password;
    try {
        zip::ZipReader reader(zip::OpenFileSource(archiveHost, archivePath), archivePath);
        // A wrong password passes the one-byte check now and then; until an entry has
        // decrypted with the current password and checked out, a content failure of an
        // encrypted entry counts as a wrong password.
        bool passwordProven = false;
        zip::ZipEntry entry;
        while (reader.Next(entry)) {
            if (entry.IsDirectory())
                continue;
            const std::uint64_t offset = reader.DataOffset(entry);
            for (;;) {
                std::optional<zip::PkwareCipher> cipher;
                if (entry.IsEncrypted()) {
                    const std::string before = check.password;
                    cipher = CipherForEntry(reader, entry, offset, check.password, ui);
                    if (!cipher)
                        return check;
                    passwordProven = passwordProven && before == check.password;
                }
                try {
                    reader.Extract(entry, offset, cipher, [](const unsigned char*, std::size_t) {});
                } catch (const zip::ZipContentError&) {
                    if (!entry.IsEncrypted() || passwordProven)
                        throw;
                    const auto typed = ui.ArchivePassword(entry.name);
                    if (!typed)
                        return check;
                    check.password = *typed;
                    continue;
                }
                passwordProven = passwordProven || entry.IsEncrypted();
                break;
            }
            ui.ProcessMessages();
        }
    } catch (const zip::ZipDataError&) {
        return check;
    }
    check.intact = true;
    return check;
}

UnpackResult UnpackArchive(const std::string& archivePath, const std::string& password,
                           const std::string& restoreFolder, UserInterface& ui,
                           const std::function<void(int)>& progress) {
    const std::string archiveHost = ExistingArchiveHost(archivePath);
    const std::string folder = WithTrailingBackslash(
        platform::IsNetworkPath(restoreFolder) ? restoreFolder
                                               : platform::AbsoluteLogical(restoreFolder));
    const auto rootHost = platform::HostPath(folder);
    if (!rootHost)
        throw Error("Некуда распаковать архив " + Quoted(archivePath) + ": папка " +
                    Quoted(folder) + " недоступна");

    zip::ZipReader reader(zip::OpenFileSource(archiveHost, archivePath), archivePath);
    RestoreTree tree(*rootHost);
    const zip::ZipSeams seams = zip::CurrentZipSeams();
    std::vector<std::string> refused;
    int handled = 0;
    UnpackResult result;

    zip::ZipExtractor::Callbacks callbacks;
    callbacks.onWriteError = [&](const std::string& name, const std::string&) {
        return ToReadFailureChoice(ui.FileError(name));
    };
    callbacks.onFileDone = [&](const std::string&, bool) {
        ++handled;
        if (progress)
            progress(handled);
        ui.ProcessMessages();
    };
    zip::ZipExtractor extractor(reader, 0, std::move(callbacks));

    const auto tellRefused = [&] {
        if (refused.empty())
            return;
        std::string text = "Файлы архива " + Quoted(archivePath) +
                           " не распакованы: их имена ведут за пределы папки " + Quoted(folder) +
                           ":";
        for (size_t i = 0; i < refused.size() && i < 20; ++i)
            text += "\n" + refused[i];
        if (refused.size() > 20)
            text += "\n… (" + std::to_string(refused.size()) + ")";
        ui.Message(text);
    };

    std::string currentPassword = password;
    try {
        zip::ZipEntry entry;
        for (;;) {
            try {
                if (!reader.Next(entry))
                    break;
            } catch (const zip::ZipDataError& error) {
                extractor.AddFailure(error.what());
                break;
            }
            const auto parts = SafeComponents(entry.name);
            if (!parts) {
                refused.push_back(entry.name);
                continue;
            }
            if (parts->empty())
                continue;
            std::string display = folder;
            for (size_t i = 0; i < parts->size(); ++i)
                display += (i ? "\\" : "") + (*parts)[i];

            // The folders of the entry (all of it, for a folder entry).
            const size_t folderCount = entry.IsDirectory() ? parts->size() : parts->size() - 1;
            std::optional<std::string> folderHost;
            bool skip = false;
            for (;;) {
                int error = 0;
                folderHost = tree.Folder(*parts, folderCount, error);
                if (folderHost)
                    break;
                const FileErrorChoice choice = ui.FileError(display);
                if (choice == FileErrorChoice::Abort)
                    throw Error(
                        SystemErrorText("Не удаётся создать папку для " + Quoted(display), error));
                if (choice == FileErrorChoice::Ignore) {
                    skip = true;
                    break;
                }
            }
            if (entry.IsDirectory())
                continue;
            if (skip) {
                extractor.AddSkipped(display);
                continue;
            }

            zip::ExtractJob job;
            try {
                job.dataOffset = reader.DataOffset(entry);
                if (entry.IsEncrypted()) {
                    job.cipher = CipherForEntry(reader, entry, job.dataOffset, currentPassword, ui);
                    if (!job.cipher) {
                        skip = true;
                        ++result.entriesSkipped;
                    }
                }
            } catch (const zip::ZipDataError& error) {
                extractor.AddFailure(error.what());
                break;
            }
            if (skip) {
                extractor.AddSkipped(display);
                continue;
            }
            job.entry = entry;
            job.targetHost = tree.File(*folderHost, parts->back());
            job.displayName = display;
            job.modified = entry.modified ? static_cast<std::time_t>(*entry.modified)
                                          : seams.fromLocalTime(zip::FromDosDateTime(entry.dos));
            extractor.Add(std::move(job));
        }
        extractor.Finish();
    } catch (...) {
        tellRefused();
        throw;
    }
    tellRefused();
    return result;
}

} // namespace kortel

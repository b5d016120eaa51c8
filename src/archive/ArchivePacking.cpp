/*
 * Packs files into a zip archive under names made from their paths, and decides whether an earlier
 * archive still matches its sources or can lend its entries. ArchivePacker wraps a ZipWriter: its
 * constructor removes the old file and sets the writer up, Add gives it each file with its host
 * path and stamp, and Close finishes the archive. PackedArchiveHolds makes names with the same
 * EntryName as Add, so both must be given the same root for the comparison to mean anything.
 * OpenReusableEntries yields the entries that a new ArchivePacker may be given for reuse.
 */
#include "archive/ArchivePacking.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "archive/FolderOps.h"
#include "archive/PasswordForms.h"
#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "platform/Error.h"
#include "platform/FileStamp.h"
#include "platform/HostFile.h"
#include "platform/HostFolders.h"
#include "platform/Paths.h"
#include "platform/SecretBox.h"
#include "platform/Utf8.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

std::string WithBackslashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// The path without its drive ("C:"), or without the server and share of a network path.
std::string WithoutDrive(const std::string& path) {
    // The search starts behind the two leading backslashes: \\srv\share\dir\a.txt gives
    // \dir\a.txt. A path that ends at the server or the share has nothing left and gives an empty
    // string.
    if (platform::IsNetworkPath(path)) {
        const size_t server = path.find('\\', 2);
        if (server == std::string::npos)
            return {};
        const size_t share = path.find('\\', server + 1);
        return share == std::string::npos ? std::string() : path.substr(share);
    }
    // The separator after the colon stays, and EntryName drops it later.
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(2);
    return path;
}

} // namespace

// With the root C:\Work, the file C:\Work\sub\a.txt becomes sub/a.txt, while D:\x\a.txt, which is
// not below it, keeps all but its drive: x/a.txt. The result is empty when nothing follows the
// drive or share, and callers must expect that.
std::string EntryName(const std::string& filePath, const std::string& entryRoot) {
    std::string path = WithBackslashes(filePath);
    if (!platform::IsNetworkPath(path))
        path = platform::AbsoluteLogical(path);
    std::string relative;
    bool below = false;
    if (!entryRoot.empty()) {
        std::string root = WithBackslashes(entryRoot);
        // The root goes through the same steps as the path, since the two are compared as text.
        if (!platform::IsNetworkPath(root))
            root = platform::AbsoluteLogical(root);
        // The closing backslash makes the match end at a folder boundary; without it C:\Work would
        // also match C:\Workshop\a.txt.
        root = WithTrailingBackslash(root);
        // Case folding keeps the length of every letter, so the folded root's length is
        // the length of the root in the path.
        if (path.size() > root.size() && platform::FoldCase(std::string_view(path).substr(
                                             0, root.size())) == platform::FoldCase(root)) {
            // Cut from the unfolded path, so the name in the archive keeps its own letter case.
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

namespace {

// The bytes the writer encrypts with: the traditional method takes the password's
// Windows-1251 form where it has one, AES its UTF-8.
std::string WriterPassword(const std::string& password, zip::EncryptionMethod encryption) {
    return encryption == zip::EncryptionMethod::Aes256 ? password : PasswordForms(password).First();
}

// Wipes a copy of a password when it goes, however the scope is left.
struct WipedSecret {
    std::string text;
    ~WipedSecret() { platform::WipeSecret(text); }
};

} // namespace

// Resolves each folder once and keeps the result in folders_, so that further files of that folder
// only have their name joined to it. What cannot be found this way is resolved as a whole path; if
// that fails too, the look is returned with neither host path nor stamp.
SourceLook SourceLooker::LookAt(const std::string& logical) {
    SourceLook look;
    const std::string path = WithBackslashes(logical);
    const auto slash = path.find_last_of('\\');
    if (slash != std::string::npos && !platform::IsNetworkPath(path)) {
        const std::string folder = path.substr(0, slash + 1);
        const std::string name = path.substr(slash + 1);
        // Keyed by the exact spelling: where this host tells "Work" and "work" apart, each is
        // its own folder (HostPath falls back to another case only when the exact one is
        // missing).
        auto [it, inserted] = folders_.try_emplace(folder);
        // A folder that was not found is remembered as well; its files go straight to the
        // whole-path lookup below.
        if (inserted)
            it->second = platform::HostPath(folder);
        if (it->second && !name.empty()) {
            std::string candidate = platform::JoinHostPath(*it->second, name);
            // Something that gives no stamp is still accepted when it exists under this exact
            // name, links not being followed. A look can therefore have a host path and no stamp.
            if ((look.stamp = platform::StampOfFile(candidate)) ||
                platform::InspectPath(candidate, platform::Links::DoNotFollow)) {
                look.host = std::move(candidate);
                return look;
            }
        }
    }
    // Reached by network paths, by paths without a backslash, and by files whose folder or exact
    // name was not found above.
    const auto host = platform::HostPath(path);
    if (host) {
        look.host = *host;
        look.stamp = platform::StampOfFile(*host);
    }
    return look;
}

// The writer's callbacks hold a plain pointer to this object, which therefore has to stay at one
// address while the writer lives. The user interface is only referenced and must outlive the
// packer.
struct ArchivePacker::Impl {
    UserInterface& ui;
    std::string archivePath;
    std::unique_ptr<zip::ZipWriter> writer;
    int handled = 0;
    SourceLooker looker;

    explicit Impl(UserInterface& u) : ui(u) {}
};

// Walks the files and the recorded entries side by side, so the order counts as well as the
// content. Files a.txt, A.TXT and b.txt match the entries a.txt and b.txt: A.TXT repeats a folded
// name and is passed over without moving `next`. `looks` must have one element for each file, in
// the same order. No files and no entries count as a match.
bool PackedArchiveHolds(const zip::PackedArchive& packed, const std::vector<std::string>& files,
                        const std::vector<SourceLook>& looks, const std::string& entryRoot,
                        const std::function<void()>& afterFile) {
    std::unordered_set<std::string> names;
    std::size_t next = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Called before the file is examined, so files that are passed over are reported too.
        if (afterFile)
            afterFile();
        const std::string& file = files[i];
        const std::string entryName = EntryName(file, entryRoot);
        // A name taken already is left out by the writer too.
        if (entryName.empty() || !names.insert(platform::FoldCase(entryName)).second)
            continue;
        const auto& stamp = looks.at(i).stamp;
        // The end of the entries is tested before one is indexed. A file without a stamp cannot be
        // compared, so it counts as changed.
        if (!stamp || next == packed.entries.size() ||
            !zip::SamePackedSource(packed.entries[next], entryName, file, *stamp))
            return false;
        ++next;
    }
    // Entries left over belong to files that are no longer in the list.
    return next == packed.entries.size();
}

ArchivePacker::ArchivePacker(const std::string& archivePath, const std::string& password,
                             UserInterface& ui, zip::EncryptionMethod encryption,
                             std::function<void(std::uint64_t bytes)> onBytes,
                             std::shared_ptr<const zip::ReusableEntries> reuse, bool recordPacked)
    : impl_(std::make_unique<Impl>(ui)) {
    impl_->archivePath = archivePath;
    // The old archive goes before anything else is checked, so it is gone even when the
    // constructor throws further down.
    DeleteFileForced(archivePath);
    const auto host = platform::HostPath(archivePath);
    if (!host)
        throw Error("Не удаётся создать архив " + Quoted(archivePath) + ": нет такой папки");
    zip::WriterOptions options;
    options.encryption = encryption;
    options.password = WriterPassword(password, encryption);
    options.archiveName = archivePath;
    options.reuse = std::move(reuse);
    options.recordPacked = recordPacked;
    zip::ZipWriter::Callbacks callbacks;
    Impl* impl = impl_.get();
    // The user sees only the file's name, not the error text, and the choice made goes back to the
    // writer.
    callbacks.onReadError = [impl](const zip::SourceFile& file, const std::string&) {
        return impl->ui.FileError(file.displayName);
    };
    callbacks.onFileDone = [impl](const zip::SourceFile&, bool) {
        // Counts each file the writer reports as done, whatever its flag says.
        ++impl->handled;
        impl->ui.ProcessMessages();
    };
    callbacks.keepAlive = [impl] { impl->ui.ProcessMessages(); };
    callbacks.onBytes = std::move(onBytes);
    impl_->writer =
        std::make_unique<zip::ZipWriter>(*host, std::move(options), std::move(callbacks));
    platform::WipeSecret(options.password); // what the move left behind
}

ArchivePacker::~ArchivePacker() = default;

// All files are looked at before the first is packed, so the stamps show their state before the
// packing began.
void ArchivePacker::Add(const std::vector<std::string>& files, const std::string& entryRoot) {
    std::vector<SourceLook> looks;
    looks.reserve(files.size());
    for (const std::string& file : files)
        looks.push_back(impl_->looker.LookAt(file));
    Add(files, std::move(looks), entryRoot);
}

// `looks` must match `files` index by index. If it is shorter, at() throws, with the earlier files
// already given to the writer. Files are handed over in list order, the order PackedArchiveHolds
// compares in.
void ArchivePacker::Add(const std::vector<std::string>& files, std::vector<SourceLook> looks,
                        const std::string& entryRoot) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        zip::SourceFile source;
        source.displayName = files[i];
        source.entryName = EntryName(files[i], entryRoot);
        SourceLook& look = looks.at(i);
        source.hostPath = std::move(look.host);
        impl_->writer->Add(std::move(source), std::move(look.stamp));
    }
}

zip::WrittenArchive ArchivePacker::Close() {
    return impl_->writer->Finish();
}

int ArchivePacker::FilesHandled() const {
    return impl_->handled;
}

zip::PackedArchive ArchivePacker::TakePacked() {
    return impl_->writer->TakePacked();
}

namespace {

// Whether the password opens the archive's entries: the smallest entry with content is
// decrypted and its CRC checked (the check byte of the traditional method alone lets one
// wrong password in 256 through). An archive of empty files only proves nothing.
bool PasswordOpens(const std::string& archiveHostPath, const std::string& displayName,
                   const zip::PackedArchive& packed, const std::string& password) {
    // Takes the entry with the least compressed data, to keep the test short: of entries with 0,
    // 900 and 120 bytes it is the one with 120. The first wins a tie.
    const zip::PackedEntry* probe = nullptr;
    for (const zip::PackedEntry& entry : packed.entries)
        if (entry.record.size > 0 &&
            (!probe || entry.record.compressedSize < probe->record.compressedSize))
            probe = &entry;
    // With a password set, an archive of empty files only is therefore never reused.
    if (!probe)
        return false;
    zip::ZipReader reader(zip::OpenFileSource(archiveHostPath, displayName), displayName);
    zip::ZipEntry entry;
    while (reader.Next(entry)) {
        // The recorded header offset finds the entry, so the ones before it are skipped without
        // being decrypted.
        if (entry.localHeaderOffset != probe->record.headerOffset)
            continue;
        // Another name or an unencrypted entry at that offset means the file is not the one the
        // record describes.
        if (!entry.IsEncrypted() || entry.name != probe->entryName)
            return false;
        const std::uint64_t offset = reader.DataOffset(entry);
        auto cipher = reader.TryPassword(entry, offset, password);
        if (!cipher)
            return false;
        // The decrypted bytes are thrown away, as only the check matters. Since true follows
        // unconditionally, a mismatch has to leave as an exception, and OpenReusableEntries turns
        // an Error into null.
        reader.Extract(entry, offset, std::move(cipher), [](const unsigned char*, std::size_t) {});
        return true;
    }
    return false;
}

} // namespace

// Null is no failure to report: it tells the caller that there is nothing to reuse and the files
// have to be packed afresh.
std::shared_ptr<const zip::ReusableEntries> OpenReusableEntries(const std::string& archiveHostPath,
                                                                const std::string& displayName,
                                                                zip::PackedArchive packed,
                                                                const std::string& password,
                                                                zip::EncryptionMethod encryption) {
    // Compared before the archive is opened, as it needs only the record. An empty password means
    // no encryption.
    if (packed.encryption != zip::PackedEncryptionOf(!password.empty(), encryption))
        return nullptr;
    try {
        // Without a password there is nothing to try, and the record is relied on as it stands.
        if (!password.empty()) {
            // Being const does not prevent the wiping, because a destructor may still change its
            // object. The bytes go on the early return and on an exception too.
            const WipedSecret key{WriterPassword(password, encryption)};
            if (!PasswordOpens(archiveHostPath, displayName, packed, key.text))
                return nullptr;
        }
        // `packed` is moved only now, since the password check above still reads it. The archive
        // is opened a second time, as the check used a source of its own.
        return std::make_shared<const zip::ReusableEntries>(
            std::move(packed), zip::OpenFileSource(archiveHostPath, displayName));
    } catch (const Error&) {
        return nullptr; // packed afresh
    }
}

zip::WrittenArchive PackArchive(const std::string& archivePath, const std::string& password,
                                const std::vector<std::string>& files, const std::string& entryRoot,
                                UserInterface& ui, zip::EncryptionMethod encryption,
                                std::function<void(std::uint64_t bytes)> onBytes) {
    // Lives until the return, so if Add throws, Close is never reached and the packer is destroyed
    // with the archive unfinished.
    ArchivePacker packer(archivePath, password, ui, encryption, std::move(onBytes));
    packer.Add(files, entryRoot);
    return packer.Close();
}

} // namespace kortel

#include "archive/ArchivePacking.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "archive/FolderOps.h"
#include "archive/PasswordForms.h"
#include "archive/ZipWriter.h"
#include "platform/Error.h"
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

} // namespace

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
        if (path.size() > root.size() && platform::FoldCase(std::string_view(path).substr(
                                             0, root.size())) == platform::FoldCase(root)) {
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
                std::string candidate = platform::JoinHostPath(*it->second, name);
                if (platform::InspectPath(candidate, platform::Links::DoNotFollow))
                    return candidate;
            }
        }
        auto host = platform::HostPath(path);
        return host ? *host : std::string();
    }
};

ArchivePacker::ArchivePacker(const std::string& archivePath, const std::string& password,
                             UserInterface& ui, zip::EncryptionMethod encryption,
                             std::function<void(std::uint64_t bytes)> onBytes)
    : impl_(std::make_unique<Impl>(ui)) {
    impl_->archivePath = archivePath;
    DeleteFileForced(archivePath);
    const auto host = platform::HostPath(archivePath);
    if (!host)
        throw Error("Не удаётся создать архив " + Quoted(archivePath) + ": нет такой папки");
    zip::WriterOptions options;
    options.encryption = encryption;
    options.password =
        encryption == zip::EncryptionMethod::Aes256 ? password : PasswordForms(password).First();
    options.archiveName = archivePath;
    zip::ZipWriter::Callbacks callbacks;
    Impl* impl = impl_.get();
    callbacks.onReadError = [impl](const zip::SourceFile& file, const std::string&) {
        return impl->ui.FileError(file.displayName);
    };
    callbacks.onFileDone = [impl](const zip::SourceFile&, bool) {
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

void ArchivePacker::Add(const std::vector<std::string>& files, const std::string& entryRoot) {
    for (const auto& file : files) {
        zip::SourceFile source;
        source.displayName = file;
        source.entryName = EntryName(file, entryRoot);
        source.hostPath = impl_->SourceHost(file);
        impl_->writer->Add(std::move(source));
    }
}

zip::WrittenArchive ArchivePacker::Close() {
    return impl_->writer->Finish();
}

int ArchivePacker::FilesHandled() const {
    return impl_->handled;
}

zip::WrittenArchive PackArchive(const std::string& archivePath, const std::string& password,
                                const std::vector<std::string>& files, const std::string& entryRoot,
                                UserInterface& ui, zip::EncryptionMethod encryption,
                                std::function<void(std::uint64_t bytes)> onBytes) {
    ArchivePacker packer(archivePath, password, ui, encryption, std::move(onBytes));
    packer.Add(files, entryRoot);
    return packer.Close();
}

} // namespace kortel

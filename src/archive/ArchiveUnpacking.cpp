#include "archive/ArchivePacking.h"

#include <optional>

#include "archive/PasswordForms.h"
#include "archive/RestoreTarget.h"
#include "archive/ZipExtractor.h"
#include "archive/ZipReader.h"
#include "archive/ZipSeams.h"
#include "platform/Error.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "platform/SecretBox.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

// Tests a password in each of its byte forms.
std::optional<zip::PkwareCipher> TryPassword(const zip::ZipReader& reader,
                                             const zip::ZipEntry& entry, std::uint64_t offset,
                                             const std::string& password) {
    const PasswordForms forms(password);
    for (const std::string& form : forms.All())
        if (auto cipher = reader.TryPassword(entry, offset, form))
            return cipher;
    return std::nullopt;
}

// The host path of an archive that exists; throws Error when it does not.
std::string ExistingArchiveHost(const std::string& archivePath) {
    const auto archiveHost = platform::HostPath(archivePath);
    const auto info = archiveHost ? platform::InspectPath(*archiveHost) : std::nullopt;
    if (!info || info->kind == platform::EntryKind::Folder)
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
        auto typed = ui.ArchivePassword(entry.name);
        if (!typed)
            return std::nullopt;
        currentPassword = *typed;
        platform::WipeSecret(*typed);
    }
}

// A copy of a password, wiped when it goes.
struct PasswordCopy {
    std::string text;
    ~PasswordCopy() { platform::WipeSecret(text); }
};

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
        return ui.FileError(name);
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

    PasswordCopy current{password};
    std::string& currentPassword = current.text;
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
            const auto parts = RestoreParts(entry.name);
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

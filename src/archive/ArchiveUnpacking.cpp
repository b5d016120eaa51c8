#include "archive/ArchiveUnpacking.h"

#include <optional>

#include "archive/OrderedWork.h"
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

// The host path of an archive that exists; throws Error when it does not.
std::string ExistingArchiveHost(const std::string& archivePath) {
    const auto archiveHost = platform::HostPath(archivePath);
    const auto info = archiveHost ? platform::InspectPath(*archiveHost) : std::nullopt;
    if (!info || info->kind == platform::EntryKind::Folder)
        throw Error("Архив " + Quoted(archivePath) + " не найден");
    return *archiveHost;
}

// The password of an archive being read. A wrong password passes the one-byte check of an
// entry now and then (one time in 256 for each byte form tried); until an entry has
// decrypted with the current password and checked out, a content failure of an encrypted
// entry counts as a wrong password, not as damage.
class ArchivePassword {
public:
    ArchivePassword(const std::string& password, UserInterface& ui) : current_(password), ui_(ui) {}
    ~ArchivePassword() { platform::WipeSecret(current_); }
    ArchivePassword(const ArchivePassword&) = delete;
    ArchivePassword& operator=(const ArchivePassword&) = delete;

    // The cipher for an encrypted entry: the first byte form of the current password that
    // passes the entry's check byte, else the prompt, whose answer becomes the current
    // password for the rest of the archive. Nothing when the prompt is cancelled.
    std::optional<zip::EntryCipher> Open(const zip::ZipReader& reader, const zip::ZipEntry& entry,
                                         std::uint64_t offset) {
        for (;;) {
            if (auto cipher = FirstFitting(reader, entry, offset, 0))
                return cipher;
            if (!Prompt(entry))
                return std::nullopt;
        }
    }

    // The content of the entry Open last opened did not check out: the next byte form of
    // the current password that passes the check byte, else the prompt again.
    std::optional<zip::EntryCipher> Reopen(const zip::ZipReader& reader, const zip::ZipEntry& entry,
                                           std::uint64_t offset) {
        if (auto cipher = FirstFitting(reader, entry, offset, form_ + 1))
            return cipher;
        for (;;) {
            if (!Prompt(entry))
                return std::nullopt;
            if (auto cipher = FirstFitting(reader, entry, offset, 0))
                return cipher;
        }
    }

    // Whether an entry has checked out with the current password.
    bool Proven() const { return proven_; }
    void Prove() { proven_ = true; }

    const std::string& Current() const { return current_; }

private:
    std::optional<zip::EntryCipher> FirstFitting(const zip::ZipReader& reader,
                                                 const zip::ZipEntry& entry, std::uint64_t offset,
                                                 std::size_t from) {
        if (entry.aes) {
            // AES takes the password as UTF-8 only, as other tools do.
            form_ = 0;
            return from == 0 ? reader.TryPassword(entry, offset, current_) : std::nullopt;
        }
        const PasswordForms forms(current_);
        for (std::size_t i = from; i < forms.All().size(); ++i) {
            if (auto cipher = reader.TryPassword(entry, offset, forms.All()[i])) {
                form_ = i;
                return cipher;
            }
        }
        return std::nullopt;
    }

    bool Prompt(const zip::ZipEntry& entry) {
        auto typed = ui_.ArchivePassword(entry.name);
        if (!typed)
            return false;
        current_ = *typed;
        platform::WipeSecret(*typed);
        proven_ = false;
        return true;
    }

    std::string current_;
    UserInterface& ui_;
    bool proven_ = false;
    std::size_t form_ = 0; // the byte form FirstFitting last took
};

// An archive being restored below a folder.
struct Restoring {
    std::string folder; // logical, one trailing backslash
    RestoreTree tree;
    std::vector<std::string> refused;   // entry names that would lead outside the folder
    FilePlacement* placement = nullptr; // puts the files in place, else a rename
    // The caller's rule for entries it does not allow, and what it turned away.
    std::function<std::optional<std::string>(const UnpackEntry&)> refuse;
    std::vector<RefusedEntry> turnedAway;
    zip::RestoredFiles* restored = nullptr; // what this computer last restored

    // The folder of an entry's folders, made where missing. Nothing when a level cannot be
    // made and the user chose Ignore (Abort throws), or, with `refusal` set, when a symbolic
    // link of another account lies on the way: that is not followed, and the entry is not
    // restored. The entries queued before are finished first, before the user is asked.
    platform::FolderHandle FolderOf(const std::vector<std::string>& parts, size_t count,
                                    const std::string& display, UserInterface& ui,
                                    zip::ZipExtractor& extractor, std::string& refusal) {
        for (;;) {
            platform::WalkStop stop;
            if (auto folder = tree.Folder(parts, count, stop))
                return folder;
            if (stop.AtUntrustedLink()) {
                refusal = "на пути к нему символическая ссылка другой учётной записи " +
                          Quoted(platform::LogicalPath(stop.link).value_or(stop.link));
                return nullptr;
            }
            extractor.Finish();
            const FileErrorChoice choice = ui.FileError(display);
            if (choice == FileErrorChoice::Abort)
                throw Error(
                    SystemErrorText("Не удаётся создать папку для " + Quoted(display), stop.error));
            if (choice == FileErrorChoice::Ignore)
                return nullptr;
        }
    }

    // The refused names, told in one message.
    void TellRefused(const std::string& archivePath, UserInterface& ui) const {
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
    }
};

// Reads every entry of an archive on the extractor: restored below `restoring` when it is
// given, else only read through and checked. A cancelled password prompt leaves its entry
// out and counts in `cancelled`; with `stopAtCancel` it ends the reading at once, with
// false. Damaged data throw ZipDataError once the entries before them are settled.
bool ReadEntries(zip::ZipReader& reader, ArchivePassword& password, Restoring* restoring,
                 UserInterface& ui, const std::function<void(int)>& progress,
                 const std::function<void(std::uint64_t)>& onBytes, bool stopAtCancel,
                 int& cancelled) {
    const zip::ZipSeams seams = zip::CurrentZipSeams();
    int handled = 0;
    bool lastWritten = false;
    zip::ZipExtractor::Callbacks callbacks;
    callbacks.onWriteError = [&](const std::string& name, const std::string&) {
        return ui.FileError(name);
    };
    callbacks.onWrongPassword = [&](const zip::ExtractJob& job) {
        auto cipher = password.Reopen(reader, job.entry, job.dataOffset);
        cancelled += cipher ? 0 : 1;
        return cipher;
    };
    callbacks.onFileDone = [&](const std::string&, bool written) {
        lastWritten = written;
        ++handled;
        if (progress)
            progress(handled);
        ui.ProcessMessages();
    };
    callbacks.keepAlive = [&ui] { ui.ProcessMessages(); };
    callbacks.onBytes = onBytes;
    if (restoring) {
        callbacks.placement = restoring->placement;
        callbacks.restored = restoring->restored;
    }
    zip::KeepAlive keepAlive(callbacks.keepAlive);
    zip::ZipExtractor extractor(reader, 0, std::move(callbacks));

    zip::ZipEntry entry;
    for (;;) {
        try {
            if (!reader.Next(entry))
                break;
        } catch (const zip::ZipDataError& error) {
            extractor.AddFailure(error.what());
            break;
        }
        keepAlive.Beat();
        zip::ExtractJob job;
        job.displayName = entry.name;
        if (restoring) {
            const auto parts = RestoreParts(entry.name);
            if (!parts) {
                // Told at the end in a message of its own, and counted as not restored.
                restoring->refused.push_back(entry.name);
                restoring->turnedAway.push_back(
                    {entry.name, "имя ведёт за пределы папки, в которую распаковывается архив"});
                continue;
            }
            if (parts->empty())
                continue;
            if (restoring->refuse) {
                // A folder entry turned away makes no folder; only files count as refused.
                if (auto reason = restoring->refuse({entry.name, *parts, entry.IsEncrypted()})) {
                    if (!entry.IsDirectory())
                        restoring->turnedAway.push_back({entry.name, std::move(*reason)});
                    continue;
                }
            }
            job.displayName = restoring->folder;
            for (size_t i = 0; i < parts->size(); ++i)
                job.displayName += (i ? "\\" : "") + (*parts)[i];
            // The folders of the entry (all of it, for a folder entry).
            const size_t folderCount = entry.IsDirectory() ? parts->size() : parts->size() - 1;
            std::string refusal;
            auto folder =
                restoring->FolderOf(*parts, folderCount, job.displayName, ui, extractor, refusal);
            if (!refusal.empty() && !entry.IsDirectory()) {
                restoring->turnedAway.push_back({entry.name, std::move(refusal)});
                continue;
            }
            if (entry.IsDirectory())
                continue;
            if (!folder) {
                extractor.AddSkipped(job.displayName);
                continue;
            }
            job.targetName = restoring->tree.File(*folder, parts->back());
            job.folder = std::move(folder);
        } else if (entry.IsDirectory()) {
            continue;
        }
        job.entry = entry;
        job.modified = zip::EntryModified(entry, seams);
        job.passwordOnTrial = entry.IsEncrypted() && !password.Proven();
        // A file the record shows holding its entry needs neither the entry's data nor its
        // cipher.
        if (restoring && extractor.AddHeld(job))
            continue;
        try {
            job.dataOffset = reader.DataOffset(entry);
            if (entry.IsEncrypted())
                job.cipher = password.Open(reader, entry, job.dataOffset);
        } catch (const zip::ZipDataError& error) {
            extractor.AddFailure(error.what());
            break;
        }
        if (entry.IsEncrypted() && !job.cipher) {
            ++cancelled;
            if (stopAtCancel)
                return false;
            extractor.AddSkipped(job.displayName);
            continue;
        }
        job.passwordOnTrial = entry.IsEncrypted() && !password.Proven();
        const bool onTrial = job.passwordOnTrial;
        extractor.Add(std::move(job));
        if (onTrial) {
            // Settled before anything more is queued, so that a wrong password is found out
            // at this entry and the prompt comes in archive order.
            extractor.Finish();
            if (stopAtCancel && cancelled > 0)
                return false;
            // Also when the target held the entry already: with the password on trial it
            // was read through and checked all the same.
            if (lastWritten)
                password.Prove();
        }
    }
    extractor.Finish();
    return true;
}

} // namespace

ArchiveCheck CheckArchive(const std::string& archivePath, const std::string& password,
                          UserInterface& ui, const std::function<void(std::uint64_t)>& onBytes) {
    const std::string archiveHost = ExistingArchiveHost(archivePath);
    ArchivePassword current(password, ui);
    ArchiveCheck check;
    try {
        zip::ZipReader reader(zip::OpenFileSource(archiveHost, archivePath), archivePath);
        int cancelled = 0;
        check.intact = ReadEntries(reader, current, nullptr, ui, {}, onBytes, true, cancelled);
    } catch (const zip::ZipDataError&) {
        check.intact = false;
    }
    check.password = current.Current();
    return check;
}

UnpackResult UnpackArchive(const std::string& archivePath, const std::string& password,
                           const std::string& restoreFolder, UserInterface& ui,
                           const UnpackOptions& options) {
    const std::string archiveHost = ExistingArchiveHost(archivePath);
    const std::string folder = WithTrailingBackslash(
        platform::IsNetworkPath(restoreFolder) ? restoreFolder
                                               : platform::AbsoluteLogical(restoreFolder));
    const auto rootHost = platform::HostPath(folder);
    if (!rootHost)
        throw Error("Некуда распаковать архив " + Quoted(archivePath) + ": папка " +
                    Quoted(folder) + " недоступна");

    zip::ZipReader reader(zip::OpenFileSource(archiveHost, archivePath), archivePath);
    ArchivePassword current(password, ui);
    platform::BeforeMaking beforeMaking;
    if (FilePlacement* placement = options.placement)
        beforeMaking = [placement](const platform::OpenFolder& parent, const std::string& name) {
            return placement->MakingFolder(parent, name);
        };
    Restoring restoring{folder,
                        RestoreTree(*rootHost, std::move(beforeMaking)),
                        {},
                        options.placement,
                        options.refuse,
                        {},
                        options.restored};
    UnpackResult result;
    try {
        ReadEntries(reader, current, &restoring, ui, options.progress, options.onBytes, false,
                    result.entriesSkipped);
    } catch (...) {
        restoring.TellRefused(archivePath, ui);
        throw;
    }
    restoring.TellRefused(archivePath, ui);
    result.refused = std::move(restoring.turnedAway);
    return result;
}

} // namespace kortel

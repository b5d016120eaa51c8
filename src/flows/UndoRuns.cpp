/*
 * Decides where the backups of Synchronize runs go, and finds, lists and removes the runs already
 * there. UndoRoots gives the candidates in order of preference, and ChooseUndoRoot takes the first
 * one outside the folders that PackedFolders collects from the configuration. ListUndoRuns opens
 * every candidate through OpenUndoRoot, so runs left in a root that would no longer be chosen are
 * still found; DropOldUndoRuns works on that list. Nothing is remembered between calls: the
 * folders on disk are read afresh each time.
 */
#include "flows/UndoRuns.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "archive/FolderOps.h"
#include "flows/SetFiles.h"
#include "platform/DirectoryListing.h"
#include "platform/HostFile.h"
#include "platform/HostFolders.h"
#include "platform/OwnFolder.h"
#include "platform/Paths.h"
#include "platform/ResolvedPaths.h"
#include "platform/XdgDirs.h"

namespace kortel {

std::vector<UndoRoot> UndoRoots() {
    std::vector<UndoRoot> roots;
    for (const auto base :
         {platform::XdgBase::Data, platform::XdgBase::State, platform::XdgBase::Cache})
        if (const auto folder = platform::XdgBaseFolder(base))
            roots.push_back({*folder + "/kortel/undo", ""});
    // The last resort outlives a restart: /var/tmp rather than /tmp, unless the user
    // names a folder for temporary files.
    const char* temporary = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is not used: "tmp" or "" gives "/var/tmp". For uid 1000 the root
    // is then "/var/tmp/kortel-1000/undo", and the uid in the name keeps the accounts that share
    // the folder apart.
    const std::string base = temporary && temporary[0] == '/' ? temporary : "/var/tmp";
    const std::string own = base + "/kortel-" + std::to_string(getuid());
    roots.push_back({own + "/undo", own});
    return roots;
}

std::vector<std::string> PackedFolders(const Configuration& configuration,
                                       const std::string& myDocuments) {
    std::vector<std::string> logical;
    // Without a My Documents folder these items have no place to hang from and are left out.
    for (const std::string* field : {&configuration.dirmydoc, &configuration.filemydoc})
        if (!myDocuments.empty())
            for (const std::string& item : ListItems(*field))
                logical.push_back(MyDocumentsItemFolder(myDocuments, item));
    for (const std::string* field :
         {&configuration.dirdr, &configuration.filedr, &configuration.files})
        for (const std::string& item : ListItems(*field))
            logical.push_back(item);
    std::vector<std::string> hosts;
    // An item with no host path is dropped, so the result can be shorter than the configuration's
    // lists.
    for (const std::string& folder : logical)
        if (auto host = platform::HostPath(platform::AbsoluteLogical(folder)))
            hosts.push_back(std::move(*host));
    return hosts;
}

std::optional<UndoRoot> ChooseUndoRoot(const std::vector<UndoRoot>& roots,
                                       const std::vector<std::string>& packedFolders) {
    std::vector<std::string> packed;
    for (const std::string& folder : packedFolders)
        packed.push_back(platform::ResolvedHostPath(folder));
    // When /home/ivan is packed, the usual XDG roots below it are all refused and the one in
    // /var/tmp is taken. With nothing packed the first root wins. The root is returned as it was
    // given, not in its resolved form.
    for (const UndoRoot& root : roots) {
        const std::string resolved = platform::ResolvedHostPath(root.host);
        if (std::none_of(packed.begin(), packed.end(), [&](const std::string& folder) {
                return platform::HostFolderHolds(folder, resolved);
            }))
            return root;
    }
    return std::nullopt;
}

std::string JournalOf(const std::string& runHost) {
    return platform::JoinHostPath(runHost, kUndoJournalName);
}

namespace {

// A folder of this user's alone, opened; one of ours that others may only read (an older
// version made its roots 0755) is narrowed to 0700 first: nobody else can have written in it.
platform::FolderHandle OpenOwnRoot(const std::string& host, int& error) {
    auto folder = platform::OpenOwnFolder(host, error);
    // Only EPERM gets a second try; a missing root (ENOENT) is not created here. The folder is
    // opened again after the narrowing, so the same check decides in the end.
    if (!folder && error == EPERM && platform::MakeOwnFolder(host) == 0)
        folder = platform::OpenOwnFolder(host, error);
    return folder;
}

} // namespace

platform::FolderHandle OpenUndoRoot(const UndoRoot& root, int& error, std::string* failed) {
    // Set before each attempt, so that on failure it names the folder that was refused, the outer
    // one or the root itself.
    if (failed)
        *failed = root.ownFolder.empty() ? root.host : root.ownFolder;
    if (!root.ownFolder.empty() && !OpenOwnRoot(root.ownFolder, error))
        return nullptr;
    if (failed)
        *failed = root.host;
    return OpenOwnRoot(root.host, error);
}

std::vector<UndoRunFolder> ListUndoRuns(const std::vector<UndoRoot>& roots,
                                        std::vector<std::string>* passedOver) {
    const auto passOver = [passedOver](const std::string& host) {
        if (passedOver)
            passedOver->push_back(host);
    };
    std::vector<UndoRunFolder> runs;
    for (const UndoRoot& root : roots) {
        int error = 0;
        std::string failed;
        const auto folder = OpenUndoRoot(root, error, &failed);
        if (!folder) {
            // Only a refused root is reported. One that does not exist yet is the normal case and
            // is skipped silently.
            if (error == EPERM)
                passOver(failed);
            continue;
        }
        std::vector<std::string> names;
        platform::ListFolder(*folder, [&](std::string_view name) { names.emplace_back(name); });
        for (const std::string& name : names) {
            const auto info = platform::InspectIn(folder->Fd(), name);
            // Links pass this filter on purpose, so that the open below refuses them and they are
            // reported; a stray plain file is ignored without a word.
            if (!info || (info->kind != platform::EntryKind::Folder &&
                          info->kind != platform::EntryKind::Link))
                continue;
            auto run = platform::OpenOwnFolderIn(*folder, name, error);
            if (!run) {
                passOver(folder->HostOf(name));
                continue;
            }
            // The braces are evaluated left to right, so Host() is read before the handle is moved
            // away.
            if (auto journal = ReadUndoJournal(*run, true))
                runs.push_back({run->Host(), journal->header, std::move(run)});
        }
    }
    // Runs of different roots are merged by run number; the host path settles equal numbers, so
    // the order does not depend on how the folders were listed.
    std::sort(runs.begin(), runs.end(), [](const UndoRunFolder& a, const UndoRunFolder& b) {
        return a.header.run != b.header.run ? a.header.run < b.header.run : a.host < b.host;
    });
    return runs;
}

std::string PassedOverText(const std::vector<std::string>& passedOver) {
    std::string text = "Пропущены папки резервных копий, которые принадлежат не только вам "
                       "(другой владелец, доступ для других или символическая ссылка):";
    // A folder without a logical path is shown by its host path. An empty list would still give
    // the heading line.
    for (const std::string& host : passedOver)
        text += "\n" + platform::LogicalPath(host).value_or(host);
    return text;
}

bool RemoveUndoRun(const std::string& runHost, const std::function<void()>& pass) {
    return DeleteHostFolderTree(runHost, pass);
}

void DropOldUndoRuns(const std::vector<UndoRoot>& roots, std::size_t keep) {
    const std::vector<UndoRunFolder> runs = ListUndoRuns(roots);
    // With 7 runs and keep 5 this removes runs 0 and 1, the oldest. The sum on the left avoids
    // `size() - keep`, which would wrap round when there are fewer runs than `keep`.
    for (std::size_t i = 0; i + keep < runs.size(); ++i)
        RemoveUndoRun(runs[i].host);
}

} // namespace kortel

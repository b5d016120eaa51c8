#include "flows/FolderDeletion.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "archive/FolderOps.h"
#include "flows/SetFiles.h"
#include "platform/Error.h"
#include "platform/FolderWalk.h"
#include "platform/Paths.h"
#include "platform/ResolvedPaths.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

std::optional<std::string> Host(const std::string& logical) {
    auto host = platform::HostPath(StripTrailingBackslashes(logical));
    if (host && host->size() > 1 && host->back() == '/')
        host->pop_back();
    return host;
}

bool IsLink(const std::string& host) {
    struct stat info {};
    return lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// True when My Documents, or a folder from it down to `target`, is a symbolic link.
bool ReachedThroughLink(const std::string& myDocumentsHost, const std::string& targetHost) {
    if (IsLink(myDocumentsHost))
        return true;
    if (targetHost.size() <= myDocumentsHost.size())
        return false;
    for (size_t slash = targetHost.find('/', myDocumentsHost.size() + 1);;
         slash = targetHost.find('/', slash + 1)) {
        if (IsLink(targetHost.substr(0, slash)))
            return true;
        if (slash == std::string::npos)
            return false;
    }
}

// The parent of `targetHost` (My Documents or a folder below it), opened level by level from
// My Documents' parent without following any link; nothing when a level is a link or
// cannot be opened.
platform::FolderHandle ParentWithoutLinks(const std::string& myDocumentsHost,
                                          const std::string& targetHost) {
    const std::size_t slash = myDocumentsHost.rfind('/');
    if (slash == std::string::npos)
        return nullptr;
    int error = 0;
    auto folder =
        platform::OpenFolderPath(slash == 0 ? "/" : myDocumentsHost.substr(0, slash), error);
    std::vector<std::string> levels;
    for (const std::string_view level :
         platform::SplitPath(std::string_view(targetHost).substr(slash + 1), '/'))
        levels.emplace_back(level);
    if (!folder || levels.empty())
        return nullptr;
    levels.pop_back();
    platform::WalkOptions options;
    options.links = platform::LinkRule::None;
    platform::WalkStop stop;
    return platform::WalkLevels(folder, levels, options, stop);
}

bool LeadsOut(const std::string& item) {
    size_t start = 0;
    for (;;) {
        const size_t end = item.find_first_of("\\/", start);
        if (item.substr(start, end - start) == "..")
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

void DeleteFolder(const std::string& folder, const std::string& item,
                  const std::string& myDocuments, const ProtectedFolders& keep, UserInterface& ui,
                  UndoRecorder* backup) {
    if (LeadsOut(item)) {
        ui.Message("Папка " + folder + " не удалена: она вне папки «Мои документы»");
        return;
    }
    const auto host = Host(folder);
    const auto myDocumentsHost = Host(myDocuments);
    if (!host || !myDocumentsHost)
        return; // no such folder on this computer: nothing to delete
    if (ReachedThroughLink(*myDocumentsHost, *host)) {
        ui.Message("Папка " + folder + " не удалена: на пути к ней символическая ссылка");
        return;
    }
    const std::string real = platform::ResolvedHostPath(*host);
    for (const std::string* kept : {&keep.workspaceFolder, &keep.programFolder}) {
        const auto keptHost = kept->empty() ? std::nullopt : Host(*kept);
        if (keptHost && platform::HostFolderHolds(real, platform::ResolvedHostPath(*keptHost))) {
            ui.Message("Папка " + folder +
                       " не удалена: в ней лежит папка программы или сохранения");
            return;
        }
    }
    if (!backup) {
        // A failure part way is not reported.
        DeleteFolderTree(folder, [&ui] { ui.ProcessMessages(); });
        return;
    }
    if (!platform::FolderExists(folder))
        return;
    // The folder is reached again from My Documents' parent by handles, no link followed, so
    // that what is moved is what was checked.
    const auto parent = ParentWithoutLinks(*myDocumentsHost, *host);
    if (!parent) {
        ui.Message("Папка " + folder + " не удалена: на пути к ней символическая ссылка");
        return;
    }
    // What the backup cannot take stays: deleting it would lose it for good.
    if (const int error = backup->KeepFolder(*parent, host->substr(host->rfind('/') + 1)))
        ui.Message(SystemErrorText("Папка " + folder +
                                       " удалена не полностью: не удаётся перенести её в "
                                       "папку резервных копий " +
                                       backup->Folder(),
                                   error));
}

} // namespace

void DeleteMyDocumentsFolders(const std::string& dirmydoc, const std::string& myDocuments,
                              const ProtectedFolders& keep, UserInterface& ui,
                              UndoRecorder* backup) {
    if (dirmydoc == "*.*") {
        DeleteFolder(myDocuments, "", myDocuments, keep, ui, backup);
        return;
    }
    for (const std::string& item : ListItems(dirmydoc)) {
        if (item == "*.*")
            continue;
        const std::string folder = MyDocumentsItemFolder(myDocuments, item);
        ui.ShowStatus("Удаляю файлы из " + folder);
        ui.ProcessMessages();
        DeleteFolder(folder, item, myDocuments, keep, ui, backup);
    }
}

} // namespace kortel

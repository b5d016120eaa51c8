#pragma once

#include <string>

#include "flows/UndoRecorder.h"
#include "settings/UserInterface.h"

namespace kortel {

// The folders a Synchronize with `dirdel` must never delete, as host paths.
struct ProtectedFolders {
    std::string workspaceFolder; // logical
    std::string programFolder;   // logical
};

// `dirdel` before DirMyDoc.zip is unpacked: deletes the configured My Documents folders.
// When `dirmydoc` is exactly "*.*", My Documents itself, without a status text; otherwise
// each item's folder below My Documents, in list order, with "Удаляю файлы из " + the
// folder shown first ("*.*" inside a longer list deletes nothing). A folder is left as it
// is, with a message, when it holds the workspace folder or the program folder, when My
// Documents or a folder of the item on the way to it is a symbolic link (neither the link
// nor what it points at is deleted), or when the item leads out of My Documents ("..").
// A deletion that fails part way is not reported. With `backup`, a folder is moved whole
// into the run's backup in place of being deleted; what cannot be moved stays, with a
// message.
void DeleteMyDocumentsFolders(const std::string& dirmydoc, const std::string& myDocuments,
                              const ProtectedFolders& keep, UserInterface& ui,
                              UndoRecorder* backup = nullptr);

} // namespace kortel

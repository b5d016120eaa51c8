#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/MaskMatcher.h"

namespace kortel {

// Appends to `list` the full logical path of every file of `folder` whose name matches
// `mask` (MaskMatcher rules; the mask "*.*" takes every file, names without a dot
// included), in the order in which the host lists the folder, unsorted. Hidden and
// read-only files count. With `recursive`, each subfolder is searched where the listing
// meets it, so its files stand before the parent's later entries. Folders never enter the
// list. A symbolic link counts as what it points at: a link to a file as the file, a link
// to a folder as the folder, searched under the link's name, except a link to a folder
// that is already being searched (an ancestor, or the folder itself), so that a link back
// up the tree cannot make the search go round. Devices, pipes, sockets and links that
// point nowhere are no files. Paths are spelled as
// the folder is found on disk ("C:\Work\a.txt").
//
// An empty folder text, or a folder that cannot be entered, adds nothing and reports
// nothing. An invalid mask throws MaskError at the first file the search meets; what was
// appended by then stays. Afterwards the logical current folder is the searched folder.
// `afterEntry`, when given, is called after each entry of a listing, so that the windows
// keep answering through a tree of tens of thousands of files.
void FindFiles(const std::string& mask, const std::string& folder, bool recursive,
               std::vector<std::string>& list, const std::function<void()>& afterEntry = {});

} // namespace kortel

#pragma once

#include <string>

// Comparing host paths by where they really lead, so that a folder reached through a
// symbolic link is known for the folder it is.
namespace kortel::platform {

// The absolute host path with every link resolved, as far as the path exists; the rest
// (the part that does not exist yet) follows as written.
std::string ResolvedHostPath(const std::string& hostPath);

// True when `inside` is the host folder `folder` or lies below it (both as given: resolve
// them first where links matter).
bool HostFolderHolds(const std::string& folder, const std::string& inside);

} // namespace kortel::platform

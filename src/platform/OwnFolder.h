#pragma once

#include <string>

namespace kortel::platform {

// Makes a folder of this user alone (mode 0700) in a folder that others may write, such as
// /var/tmp, or accepts one that is there already when it is a real folder (no link) that
// this user owns and nobody else may enter. 0, or an errno value (EPERM for a folder that
// fails the test).
int MakeOwnFolder(const std::string& hostPath);

} // namespace kortel::platform

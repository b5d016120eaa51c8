#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/Accounts.h"

// Files of another account on this computer, for tests that make no system accounts. As
// root a file is given an owner no account holds, and the program is told that this owner
// is another account. A user cannot give files away: then the user's own uid is named, so
// that every file of the user counts as another account's while the object lives.
namespace kortel::test {

class OtherAccount {
public:
    static constexpr uid_t kStranger = 64999;

    OtherAccount() { platform::SetOtherAccountForTesting(Uid()); }
    ~OtherAccount() { platform::SetOtherAccountForTesting(std::nullopt); }
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    static bool AsRoot() { return geteuid() == 0; }
    static uid_t Uid() { return AsRoot() ? kStranger : geteuid(); }

    // Makes a file, folder or link (the link itself) the other account's.
    static void Owns(const std::string& path) {
        if (AsRoot() && lchown(path.c_str(), kStranger, kStranger) != 0)
            throw std::runtime_error("cannot give " + path + " away");
    }
};

} // namespace kortel::test

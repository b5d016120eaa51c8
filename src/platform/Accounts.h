#pragma once

#include <sys/types.h>

#include <optional>

// Whose files the program trusts: a folder or link another account can have put in a place
// both may write (/var/tmp, a shared folder) must not steer what the program writes or
// restores.
namespace kortel::platform {

// True when files of this owner are this user's own (the effective user of the process).
bool IsUsersOwn(uid_t owner);

// True when a symbolic link of this owner may be followed: this user's own, or root's
// (which may write anywhere anyway); never another account's.
bool IsTrustedLinkOwner(uid_t owner);

// Makes the files of `owner` count as another account's, or nothing for the true rule.
// Tests make no accounts of the system: as root they give a file an owner no account holds,
// as a user they name the user's own uid.
void SetOtherAccountForTesting(std::optional<uid_t> owner);

} // namespace kortel::platform

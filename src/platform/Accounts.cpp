#include "platform/Accounts.h"

#include <unistd.h>

#include <atomic>

namespace kortel::platform {

namespace {

// -1: none; an owner otherwise.
std::atomic<long long> otherForTesting{-1};

bool MarkedOther(uid_t owner) {
    return otherForTesting.load() == static_cast<long long>(owner);
}

} // namespace

namespace {

// The program never changes its user, and the question comes for every file of a set.
uid_t EffectiveUser() {
    static const uid_t user = geteuid();
    return user;
}

} // namespace

bool IsUsersOwn(uid_t owner) {
    return owner == EffectiveUser() && !MarkedOther(owner);
}

bool IsTrustedLinkOwner(uid_t owner) {
    return (owner == 0 || owner == EffectiveUser()) && !MarkedOther(owner);
}

void SetOtherAccountForTesting(std::optional<uid_t> owner) {
    otherForTesting = owner ? static_cast<long long>(*owner) : -1;
}

} // namespace kortel::platform

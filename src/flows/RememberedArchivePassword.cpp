/*
 * Passes the archive prompt on to the real screen and keeps a copy of the answer for Or().
 */
#include "flows/RememberedArchivePassword.h"

#include "platform/SecretBox.h"

namespace kortel {

RememberedArchivePassword::~RememberedArchivePassword() {
    if (typed_)
        platform::WipeSecret(*typed_);
}

std::optional<std::string>
RememberedArchivePassword::ArchivePassword(const std::string& entryName) {
    std::optional<std::string> answer = screen_.ArchivePassword(entryName);
    // A prompt that gives no password leaves the one remembered earlier in place.
    if (answer) {
        // The old text is wiped before the assignment, which could otherwise free its memory with
        // the password still in it.
        if (typed_)
            platform::WipeSecret(*typed_);
        typed_ = *answer;
    }
    return answer;
}

} // namespace kortel

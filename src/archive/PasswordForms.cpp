/*
 * Works out the byte forms of a password once, in the constructor, and wipes them in the
 * destructor.
 */
#include "archive/PasswordForms.h"

#include "platform/CodePage.h"
#include "platform/SecretBox.h"

namespace kortel {

PasswordForms::PasswordForms(const std::string& password) {
    auto ansi = platform::FromUtf8(password, platform::CodePage::Windows1251);
    if (ansi) {
        forms_.push_back(std::move(*ansi));
        platform::WipeSecret(*ansi);
    }
    // An ASCII password has the same bytes in both encodings and gives one form. forms_ is never
    // left empty, which First() relies on.
    if (forms_.empty() || forms_.front() != password)
        forms_.push_back(password);
}

PasswordForms::~PasswordForms() {
    for (std::string& form : forms_)
        platform::WipeSecret(form);
}

} // namespace kortel

#pragma once

#include <string>
#include <vector>

// The bytes an archive password encrypts with. The original platform used Windows-1251,
// so a password whose every character has a form there is tried in it first, and its
// archives open here and ours there; UTF-8 follows when it differs (other tools write
// that). The forms are wiped when the object goes.
namespace kortel {

class PasswordForms {
public:
    explicit PasswordForms(const std::string& password);
    ~PasswordForms();
    PasswordForms(const PasswordForms&) = delete;
    PasswordForms& operator=(const PasswordForms&) = delete;

    // Every form, the one to encrypt with first; one empty form for an empty password.
    const std::vector<std::string>& All() const { return forms_; }
    const std::string& First() const { return forms_.front(); }

private:
    std::vector<std::string> forms_;
};

} // namespace kortel

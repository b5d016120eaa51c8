#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "archive/PkwareCrypto.h"
#include "platform/SecretBox.h"

// What an encrypted entry is read with: the traditional cipher, ready once its check byte
// passed, or the password of a WinZip AES entry. The AES keys are derived on the worker
// that reads the entry, because the derivation is slow on purpose and an archive may hold
// thousands of entries, each with a salt of its own.
namespace kortel::zip {

class AesPassword {
public:
    explicit AesPassword(std::string_view utf8) : text_(utf8) {}
    AesPassword(const AesPassword& other) : text_(other.text_) {}
    AesPassword& operator=(const AesPassword& other) {
        if (this != &other) {
            platform::WipeSecret(text_);
            text_ = other.text_;
        }
        return *this;
    }
    ~AesPassword() { platform::WipeSecret(text_); }

    std::string_view Text() const { return text_; }

private:
    std::string text_;
};

using EntryCipher = std::variant<PkwareCipher, AesPassword>;

} // namespace kortel::zip

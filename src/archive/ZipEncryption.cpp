/*
 * Fits the traditional PKWARE cipher and WinZip AES-256 to one interface for encrypting a zip
 * entry's compressed bytes. Each object holds the running cipher state of a single entry, so it
 * cannot be reused for another. Header comes first, then the data pass through Encrypt in order,
 * and Trailer closes the entry. For the traditional cipher that order matters from the start, as
 * encrypting the header advances the keys used for the data.
 */
#include "archive/ZipEncryption.h"

#include "archive/PkwareCrypto.h"
#include "archive/WinZipAes.h"

namespace kortel::zip {

namespace {

class Traditional final : public EntryEncryption {
public:
    Traditional(const std::string& password, const ZipSeams& seams)
        : cipher_(password), randomBytes_(seams.randomBytes) {}

    std::size_t HeaderSize() const override { return kEncryptionHeaderSize; }

    std::string Header(std::uint16_t flags, std::uint32_t crc, std::uint16_t dosTime) override {
        unsigned char header[kEncryptionHeaderSize];
        // The last byte is left out, as its place belongs to the check byte passed on the next
        // line.
        randomBytes_(header, kEncryptionHeaderSize - 1);
        cipher_.EncryptHeader(header, CheckByte(flags, crc, dosTime));
        return std::string(reinterpret_cast<const char*>(header), sizeof header);
    }

    void Encrypt(unsigned char* data, std::size_t size) override { cipher_.Encrypt(data, size); }

private:
    PkwareCipher cipher_;
    std::function<void(unsigned char*, std::size_t)> randomBytes_;
};

constexpr std::uint8_t kAes256 = 3;
constexpr std::uint16_t kVersionAes = 51; // what AES entries need, as their format says

class Aes final : public EntryEncryption {
public:
    explicit Aes(std::string_view password)
        : salt_(NewAesSalt(kAes256)), cipher_(password, kAes256, salt_) {}

    // A 16-byte salt and the 2-byte verifier: 18 bytes.
    std::size_t HeaderSize() const override { return salt_.size() + kAesVerifierSize; }

    std::string Header(std::uint16_t, std::uint32_t, std::uint16_t) override {
        const auto& verifier = cipher_.Verifier();
        return salt_ + std::string(reinterpret_cast<const char*>(verifier.data()), verifier.size());
    }

    void Encrypt(unsigned char* data, std::size_t size) override { cipher_.Encrypt(data, size); }

    bool HeaderNeedsCrc() const override { return false; }
    std::size_t TrailerSize() const override { return kAesCodeSize; }
    // Finishes the MAC, so it may be called only once, after the last Encrypt.
    std::string Trailer() override {
        const auto code = cipher_.Code();
        return std::string(reinterpret_cast<const char*>(code.data()), code.size());
    }

    void Describe(EntryRecord& record) const override {
        AesExtra aes;
        aes.version = 2;
        aes.strength = kAes256;
        // The real method must be saved before record.method is overwritten below: a deflated
        // entry keeps 8 here and shows 99 outside. A second call would save 99 and lose the 8.
        aes.method = record.method;
        const std::string data = BuildAesExtra(aes);
        PutU16(record.extra, kExtraAes);
        PutU16(record.extra, static_cast<std::uint16_t>(data.size()));
        record.extra += data;
        record.method = kMethodAes;
        record.versionNeeded = kVersionAes;
        record.storesCrc = false;
    }

private:
    // Must stay declared before cipher_, whose construction reads the salt; members are
    // initialised in order of declaration.
    std::string salt_;
    AesEntryCipher cipher_;
};

} // namespace

std::unique_ptr<EntryEncryption> AesEncryption(std::string_view utf8Password) {
    return std::make_unique<Aes>(utf8Password);
}

std::unique_ptr<EntryEncryption> TraditionalEncryption(const std::string& password,
                                                       const ZipSeams& seams) {
    return std::make_unique<Traditional>(password, seams);
}

} // namespace kortel::zip

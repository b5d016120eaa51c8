#include "archive/ZipEncryption.h"

#include "archive/PkwareCrypto.h"

namespace kortel::zip {

namespace {

class Traditional final : public EntryEncryption {
public:
    Traditional(const std::string& password, const ZipSeams& seams)
        : cipher_(password), randomBytes_(seams.randomBytes) {}

    std::size_t HeaderSize() const override { return kEncryptionHeaderSize; }

    std::string Header(std::uint16_t flags, std::uint32_t crc, std::uint16_t dosTime) override {
        unsigned char header[kEncryptionHeaderSize];
        randomBytes_(header, kEncryptionHeaderSize - 1);
        cipher_.EncryptHeader(header, CheckByte(flags, crc, dosTime));
        return std::string(reinterpret_cast<const char*>(header), sizeof header);
    }

    void Encrypt(unsigned char* data, std::size_t size) override { cipher_.Encrypt(data, size); }

private:
    PkwareCipher cipher_;
    std::function<void(unsigned char*, std::size_t)> randomBytes_;
};

} // namespace

std::unique_ptr<EntryEncryption> TraditionalEncryption(const std::string& password,
                                                       const ZipSeams& seams) {
    return std::make_unique<Traditional>(password, seams);
}

} // namespace kortel::zip

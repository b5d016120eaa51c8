// Feeds arbitrary bytes to the zip reader as an archive: the end record, the directory,
// names and extra records, local headers, encryption headers, Inflate and the CRC check.
// Every failure must be a clean Error; nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "archive/PkwareCrypto.h"
#include "archive/ZipReader.h"

namespace {

struct TooMuch {};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kortel;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        zip::ZipReader reader(zip::MemorySource(bytes), "fuzz.zip");
        zip::ZipEntry entry;
        for (int count = 0; count < 4096 && reader.Next(entry); ++count) {
            try {
                (void)entry.IsDirectory();
                (void)entry.IsReadOnly();
                const std::uint64_t offset = reader.DataOffset(entry);
                std::optional<zip::EntryCipher> cipher;
                if (entry.IsEncrypted()) {
                    cipher = reader.TryPassword(entry, offset, "fuzz");
                    if (!cipher && offset + zip::kEncryptionHeaderSize <= size) {
                        // Decrypt with the wrong keys anyway, to reach Inflate.
                        unsigned char header[zip::kEncryptionHeaderSize];
                        std::memcpy(header, data + offset, sizeof header);
                        zip::PkwareCipher wrong("fuzz");
                        wrong.DecryptHeader(header, 0);
                        cipher = wrong;
                    }
                }
                std::uint64_t total = 0;
                reader.Extract(entry, offset, cipher, [&](const unsigned char*, std::size_t n) {
                    total += n;
                    if (total > (64u << 20))
                        throw TooMuch{};
                });
            } catch (const Error&) {
            } catch (const TooMuch&) {
            }
        }
    } catch (const Error&) {
    }
    return 0;
}

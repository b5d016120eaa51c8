/*
 * Translates the user's choice of archive encryption to a one-character store value and back.
 */
#include "flows/ArchiveEncryption.h"

#include "platform/SettingsStore.h"

namespace kortel {

namespace {

constexpr const char* kProgramKey = "Software\\Kelvo\\kortel";
constexpr const char* kValue = "ArchiveEncryption";

} // namespace

ArchiveEncryption ReadArchiveEncryption() {
    // The comparison is exact, so any other text read here, such as "0" or "2", gives Traditional.
    return platform::ReadStoreLine(platform::StoreRoot::User, kProgramKey, kValue) == "1"
               ? ArchiveEncryption::Aes256
               : ArchiveEncryption::Traditional;
}

bool WriteArchiveEncryption(ArchiveEncryption encryption) {
    return platform::WriteStoreValue(platform::StoreRoot::User, kProgramKey, kValue,
                                     encryption == ArchiveEncryption::Aes256 ? "1" : "0");
}

} // namespace kortel

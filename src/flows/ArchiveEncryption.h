#pragma once

// Which encryption the archives of a user with a password get, kept in the settings store
// (user root, key "Software\Kelvo\kortel", value "ArchiveEncryption": "1" AES-256, else the
// traditional zip encryption, which older installations read) and shown on the settings
// window's "Разное" page. Save reads it afresh each time it runs; reading takes both kinds
// whatever it says.
namespace kortel {

enum class ArchiveEncryption { Traditional, Aes256 };

ArchiveEncryption ReadArchiveEncryption();

// False when the store cannot be written.
bool WriteArchiveEncryption(ArchiveEncryption encryption);

} // namespace kortel

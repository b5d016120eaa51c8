/*
 * Seals secrets under a key that is worked out again on each call. MachineKey takes the machine id
 * or the key file's secret, hashes it into a master key and derives the box key from that.
 * ProtectForMachine may create the key file on the way, UnprotectForMachine may not. The mutex
 * guards only the testing id; programs that race to create the key file are settled by the file
 * system.
 */
#include "platform/SecretBox.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sodium.h>
#include <sstream>
#include <unistd.h>

#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/SettingsStore.h"
#include "platform/Sodium.h"

namespace kortel::platform {

namespace {

constexpr const char* kMachineIdFile = "/etc/machine-id";
constexpr const char* kKeyFileName = "machine.key";
// Separates this use of the machine id from any other the program may make of it.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "kortelpw";
// Part of the derivation, like the context above: changing either gives another key, and secrets
// sealed before can no longer be opened.
constexpr uint64_t kFtpPasswordKeyId = 1;

std::mutex gMutex;
std::optional<std::string> gMachineIdForTesting;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::string Trimmed(std::string s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // trimmed as if they were spaces.
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.pop_back();
    size_t begin = 0;
    while (begin < s.size() && static_cast<unsigned char>(s[begin]) <= ' ')
        ++begin;
    return s.substr(begin);
}

std::string TrimmedFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return Trimmed(text.str());
}

// The text of the key file, which is narrowed to its owner on the way should it have been
// left open to others (as earlier versions made it). Empty when it cannot be read.
std::string KeyFileText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    KeepToOwner(fd);
    char buffer[128]; // 64 hexadecimal digits and a line end; a longer file is damaged
    const ssize_t got = ReadSome(fd, buffer, sizeof buffer, path);
    ::close(fd);
    return got > 0 ? Trimmed(std::string(buffer, static_cast<size_t>(got))) : std::string();
}

std::string MachineId() {
    std::lock_guard lock(gMutex);
    if (gMachineIdForTesting)
        return *gMachineIdForTesting;
    return TrimmedFileText(kMachineIdFile);
}

// The random key of a computer without a machine id, made on first use. It is written
// under a temporary name and linked into place, so that two programs starting together
// agree on one key.
std::optional<std::string> KeyFileSecret(bool create) {
    const std::string folder = StoreRootFolder(StoreRoot::Machine);
    const std::string path = folder + "/" + kKeyFileName;
    // The second round exists to read a key that another program linked in first. A damaged key
    // file takes the same road: link refuses to replace it, the second round finds it unusable
    // again, and the loop ends in the throw below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<std::string> existing = FromHex(KeyFileText(path));
        if (existing && existing->size() == 32)
            return existing;
        if (!create)
            return std::nullopt;
        std::error_code ignored; // a folder that cannot be made fails at open() below
        std::filesystem::create_directories(folder, ignored);
        std::string secret(32, '\0');
        randombytes_buf(secret.data(), secret.size());
        const std::string text = ToHex(secret) + "\n";
        const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(randombytes_random());
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
        if (fd < 0)
            throw Error(SystemErrorText("Не удалось создать ключ компьютера " + path, errno));
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
        // Kept at once, because close and unlink may overwrite errno before the message is built.
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(temp.c_str());
            throw Error(SystemErrorText("Не удалось записать ключ компьютера " + path, writeError));
        }
        // Unlike rename, link fails with EEXIST when the name is taken, so a key already in use is
        // not overwritten. The name also appears only after the whole text has been written and
        // synced.
        const int linked = ::link(temp.c_str(), path.c_str());
        const int linkError = errno;
        ::unlink(temp.c_str());
        if (linked == 0)
            return secret;
        if (linkError != EEXIST) // another program made the key first: read that one
            throw Error(SystemErrorText("Не удалось создать ключ компьютера " + path, linkError));
    }
    throw Error("Ключ компьютера " + path + " поврежден");
}

std::optional<Key> MachineKey(bool create) {
    EnsureSodium();
    std::string source = MachineId();
    if (source.empty()) {
        const std::optional<std::string> secret = KeyFileSecret(create);
        if (!secret)
            return std::nullopt;
        // The differing prefixes keep the two sources apart, so the same bytes give different keys
        // depending on where they came from.
        source = "key file:" + *secret;
    } else {
        source = "machine id:" + source;
    }
    unsigned char master[crypto_kdf_KEYBYTES];
    // The source can be of any length; the hash brings it to the fixed size that the key
    // derivation takes.
    crypto_generichash(master, sizeof master, reinterpret_cast<const unsigned char*>(source.data()),
                       source.size(), nullptr, 0);
    Key key;
    crypto_kdf_derive_from_key(key.data(), key.size(), kFtpPasswordKeyId, kKdfContext, master);
    sodium_memzero(master, sizeof master);
    sodium_memzero(source.data(), source.size());
    return key;
}

} // namespace

std::string ProtectForMachine(std::string_view secret) {
    std::optional<Key> key = MachineKey(true);
    // Layout: 24 bytes of nonce, 16 of authentication tag, then as many bytes as the secret has. A
    // 10-byte password gives 50 bytes, an empty one 40.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size(),
                       '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call is what lets one key seal many secrets; sealing the same text
    // twice gives different bytes.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), out,
                          key->data());
    sodium_memzero(key->data(), key->size());
    return sealed;
}

std::optional<std::string> UnprotectForMachine(std::string_view sealed) {
    // Must come before the subtraction below, which would wrap around for shorter input. Exactly
    // 40 bytes pass and can open to an empty secret.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::optional<Key> key;
    try {
        // Opening creates no key file: a newly made key could not open bytes sealed under another
        // one.
        key = MachineKey(false);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!key)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string secret(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES,
                       '\0');
    // The tag is checked as part of opening, so a wrong key and altered bytes end alike, with
    // nothing returned.
    const bool opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()),
                                                   in + crypto_secretbox_NONCEBYTES,
                                                   sealed.size() - crypto_secretbox_NONCEBYTES, in,
                                                   key->data()) == 0;
    sodium_memzero(key->data(), key->size());
    if (!opened)
        return std::nullopt;
    return secret;
}

void SetMachineIdForTesting(std::optional<std::string> machineId) {
    std::lock_guard lock(gMutex);
    // An empty optional brings back reading the real machine id, while an empty text counts as set
    // and leads to the key file.
    gMachineIdForTesting = std::move(machineId);
}

void WipeSecret(std::string& text) {
    // Growing to the present capacity does not reallocate, so the wipe hits the buffer that held
    // the secret and also reaches bytes past a shortened end.
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
}

} // namespace kortel::platform

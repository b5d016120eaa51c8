/*
 * Seals secrets so that they open only where they were sealed, and tests what must make opening
 * fail: another machine, altered or shortened bytes, a lost key. The binding comes from the
 * machine id or, without one, from a key file in the machine store. Sealing and opening both go by
 * the id and store roots set at the time of the call, so each test sets these first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/Error.h"
#include "platform/SecretBox.h"
#include "platform/SettingsStore.h"
#include "support/Sandbox.h"

namespace kortel::platform {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

TEST(SecretBox, OpensOnlyOnTheComputerThatSealed) {
    Sandbox sandbox;
    SetMachineIdForTesting("0123456789abcdef0123456789abcdef");
    const std::string secret = "пароль ftp: x y";
    const std::string sealed = ProtectForMachine(secret);
    EXPECT_EQ(sealed.find(secret), std::string::npos);
    EXPECT_EQ(UnprotectForMachine(sealed), secret);
    // A fresh nonce each time: the same secret never seals to the same bytes.
    EXPECT_NE(ProtectForMachine(secret), sealed);
    EXPECT_EQ(UnprotectForMachine(ProtectForMachine("")), "");

    SetMachineIdForTesting("fedcba9876543210fedcba9876543210");
    EXPECT_EQ(UnprotectForMachine(sealed), std::nullopt);
    SetMachineIdForTesting("0123456789abcdef0123456789abcdef");
    // With the first id back, the same bytes open again, so the refusal above was due to the id
    // alone.
    EXPECT_EQ(UnprotectForMachine(sealed), secret);
}

TEST(SecretBox, ChangedOrShortBytesDoNotOpen) {
    Sandbox sandbox;
    const std::string sealed = ProtectForMachine("secret");
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string changed = sealed;
        // Flipping the lowest bit always gives a different byte, so no position in the sealed text
        // may go unverified.
        changed[i] = static_cast<char>(changed[i] ^ 1);
        EXPECT_EQ(UnprotectForMachine(changed), std::nullopt) << "byte " << i;
    }
    EXPECT_EQ(UnprotectForMachine(sealed.substr(0, sealed.size() - 1)), std::nullopt);
    EXPECT_EQ(UnprotectForMachine(""), std::nullopt);
    EXPECT_EQ(UnprotectForMachine(std::string(39, '\0')), std::nullopt);
}

TEST(SecretBox, WithoutAMachineIdAKeyFileInTheMachineStoreBindsTheSecret) {
    Sandbox sandbox;
    SetMachineIdForTesting("");
    const std::string keyFile = StoreRootFolder(StoreRoot::Machine) + "/machine.key";
    // This must come before the first seal, which makes the key file and would hide one wrongly
    // made by opening.
    EXPECT_EQ(UnprotectForMachine(std::string(64, 'x')), std::nullopt);
    EXPECT_FALSE(fs::exists(keyFile)) << "opening never makes a key";

    const std::string sealed = ProtectForMachine("secret");
    ASSERT_TRUE(fs::is_regular_file(keyFile));
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // The mask drops the file type, which st_mode holds as well, and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the key is its owner's alone";
    EXPECT_EQ(UnprotectForMachine(sealed), "secret");
    // The key is made once and kept.
    EXPECT_EQ(UnprotectForMachine(ProtectForMachine("again")), "again");
    EXPECT_EQ(UnprotectForMachine(sealed), "secret");

    // A key file that an earlier version left open to others is narrowed when it is read.
    fs::permissions(keyFile, fs::perms(0644));
    EXPECT_EQ(UnprotectForMachine(sealed), "secret");
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another computer has another key file.
    fs::remove(keyFile);
    EXPECT_EQ(UnprotectForMachine(sealed), std::nullopt);
    // This seal makes a new key file. The old bytes stay closed, so whoever loses the key file
    // loses all that was sealed with it.
    ProtectForMachine("new key");
    EXPECT_EQ(UnprotectForMachine(sealed), std::nullopt);
}

TEST(SecretBox, AKeyFileThatCannotBeMadeIsAnErrorWithoutTheSecret) {
    Sandbox sandbox;
    SetMachineIdForTesting("");
    std::ofstream(sandbox.Root() + "/plain") << "x";
    // Both roots lie below a plain file, where no folder can be made, so sealing has nowhere to
    // keep a key and must throw.
    SetStoreRoots(sandbox.Root() + "/plain/machine", sandbox.Root() + "/plain/user");
    try {
        ProtectForMachine("TopSecret");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("machine.key"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("TopSecret"), std::string::npos);
    }
}

} // namespace
} // namespace kortel::platform

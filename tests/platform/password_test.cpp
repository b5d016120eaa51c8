#include <gtest/gtest.h>

#include <regex>

#include "platform/PasswordHash.h"

namespace kortel::platform {
namespace {

TEST(PasswordHash, WritesSaltAndDigestInUpperCaseHex) {
    const std::string field = HashPassword("Пароль 1");
    EXPECT_TRUE(std::regex_match(field, std::regex("[0-9A-F]{32}:[0-9A-F]{64}"))) << field;
    EXPECT_EQ(field.find("Пароль"), std::string::npos);
    // A fresh salt every time.
    EXPECT_NE(HashPassword("Пароль 1"), field);
    EXPECT_TRUE(VerifyPassword(field, "Пароль 1"));
}

TEST(PasswordHash, OnlyTheSameTextMatches) {
    const std::string field = HashPassword("Secret word");
    for (const char* typed : {"secret word", "Secret word ", " Secret word", "Secret  word",
                              "Secret wor", "", "SECRET WORD"})
        EXPECT_FALSE(VerifyPassword(field, typed)) << typed;
    EXPECT_TRUE(VerifyPassword(field, "Secret word"));
    // Hex digits are read in either case.
    std::string lower = field;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(VerifyPassword(lower, "Secret word"));
}

TEST(PasswordHash, AFieldWrittenEarlierStaysValid) {
    // Argon2id, 2 passes, 64 MiB: the parameters are part of every user.ini ever written.
    const std::string field = "00112233445566778899AABBCCDDEEFF:"
                              "96BF97FCA93CFC9C46D746EE278FC4405DB10862EBF470D49B6656C913BC3D05";
    EXPECT_TRUE(VerifyPassword(field, "stable"));
    EXPECT_FALSE(VerifyPassword(field, "Stable"));
}

TEST(PasswordHash, AMalformedFieldMatchesNothing) {
    const std::string good = HashPassword("x");
    for (const std::string& field :
         {std::string("x"), std::string(""), std::string(":"), good.substr(0, 32), good.substr(1),
          good + "0", good.substr(0, 32) + good.substr(33), "ZZ" + good.substr(2),
          good.substr(0, 32) + ":" + good.substr(33, 62),
          good.substr(0, 30) + ":" + good.substr(33)})
        EXPECT_FALSE(VerifyPassword(field, "x")) << field;
}

} // namespace
} // namespace kortel::platform

/*
 * Checks the text form of an archive set's index, wholly in memory: Sample builds an index,
 * FormatSetIndex writes it under a password, and ParseSetIndex reads it back for a name prefix and
 * a password and gives a verdict. Some tests follow that path with matching, differing and altered
 * input; the others compare an index with a list of members and keep the index's own name apart
 * from member names. They share only the prefix constant, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/ArchiveSet.h"
#include "archive/SetIndex.h"

namespace kortel {
namespace {

const std::string kPrefix = "Работа_Иван_";

// No hashing is done: the digest is one byte repeated, so equal seeds give equal digests and
// different seeds different ones.
platform::Digest DigestOf(unsigned char seed) {
    platform::Digest digest{};
    digest.fill(seed);
    return digest;
}

// The generation is made anew on each call, so a test keeps one sample and compares with that. The
// order of the members matters too: the test of differing members changes them by position.
SetIndex Sample() {
    SetIndex index;
    index.generation = NewGeneration();
    index.members = {{kPrefix + "DirMyDoc.zip", 1234, DigestOf(1)},
                     {kPrefix + "DirAll.ini", 3, DigestOf(2)},
                     {kPrefix + "DirAll_C.zip", 0, DigestOf(3)}};
    return index;
}

TEST(SetIndex, ReadsBackWhatItWroteAndTheCodeBindsItToThePassword) {
    const SetIndex index = Sample();
    using Verdict = ParsedSetIndex::Verdict;
    const struct {
        std::string written; // the password Save had
        std::string reading; // the password Synchronize has
        Verdict verdict;
    } cases[] = {
        {"", "", Verdict::Valid},
        {"пароль", "пароль", Verdict::Valid},
        {"пароль", "Пароль", Verdict::WrongPassword},
        {"пароль", "", Verdict::WrongPassword},
        {"", "пароль", Verdict::Malformed}, // a password needs a code: one stripped is tampering
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written + " / " + c.reading);
        const ParsedSetIndex parsed =
            ParseSetIndex(FormatSetIndex(index, c.written), kPrefix, c.reading);
        EXPECT_EQ(parsed.verdict, c.verdict) << parsed.problem;
        if (c.verdict == Verdict::Valid) {
            EXPECT_EQ(parsed.index.generation, index.generation);
            EXPECT_EQ(parsed.index.members, index.members);
        }
    }
    EXPECT_NE(NewGeneration(), NewGeneration());
}

TEST(SetIndex, AnyChangeToAnIndexWithACodeIsFoundOut) {
    const std::string text = FormatSetIndex(Sample(), "пароль");
    // A byte of the text before the code, changed anywhere (the lines are sampled: each
    // check derives a key, which is slow on purpose), fails the code or the form.
    const std::size_t signedSize = text.rfind("code ");
    // The step is over a sixteenth of the length, so at most 16 changed texts are parsed: 400
    // bytes would give a step of 26 and the positions 0, 26 and so on to 390. The added 1 keeps
    // the step above zero for a short text.
    for (std::size_t i = 0; i < signedSize; i += signedSize / 16 + 1) {
        std::string changed = text;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_NE(ParseSetIndex(changed, kPrefix, "пароль").verdict, ParsedSetIndex::Verdict::Valid)
            << i;
    }
    // A member line added or dropped.
    std::string added = text;
    // The added line is well formed, with a plain size, 64 hex digits and a name under the prefix,
    // so its form does not give it away. Only the code can, hence the exact verdict below.
    added.insert(added.find("salt "),
                 "member 5 " + std::string(64, 'a') + " " + kPrefix + "DirAll_Q.zip\n");
    EXPECT_EQ(ParseSetIndex(added, kPrefix, "пароль").verdict,
              ParsedSetIndex::Verdict::WrongPassword);
}

TEST(SetIndex, AForeignOrMalformedIndexIsRefused) {
    const std::string head = "kortel set index 1\ngeneration " + std::string(32, 'a') + "\n";
    const std::string digest = std::string(64, 'b');
    // Names that differ only in letter case count as the same member twice, and a digest of 63
    // digits is refused like any other bad form. The last text passes the size limit by the length
    // of the head.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut", head.substr(0, head.size() - 1)},
        {"other first line", "kortel set index 2\n" + head.substr(head.find('\n') + 1)},
        {"no generation", "kortel set index 1\n"},
        {"short generation", "kortel set index 1\ngeneration abc\n"},
        {"path in a name", head + "member 1 " + digest + " ../" + kPrefix + "DirMyDoc.zip\n"},
        {"another set", head + "member 1 " + digest + " Дом_Иван_DirMyDoc.zip\n"},
        {"no member name", head + "member 1 " + digest + " " + kPrefix + "readme.txt\n"},
        {"control character", head + "member 1 " + digest + " " + kPrefix + "Files_\x1b.zip\n"},
        {"twice", head + "member 1 " + digest + " " + kPrefix + "Files.ini\nmember 1 " + digest +
                      " " + kPrefix + "files.ini\n"},
        {"size", head + "member -1 " + digest + " " + kPrefix + "Files.ini\n"},
        {"digest", head + "member 1 " + digest.substr(1) + " " + kPrefix + "Files.ini\n"},
        {"other line", head + "note hello\n"},
        {"too large", head + std::string(kMaxSetIndexSize, '\n')},
    };
    for (const auto& c : cases) {
        const ParsedSetIndex parsed = ParseSetIndex(c.text, kPrefix, "");
        EXPECT_EQ(parsed.verdict, ParsedSetIndex::Verdict::Malformed) << c.what;
        EXPECT_FALSE(parsed.problem.empty()) << c.what;
    }
}

TEST(SetIndex, TellsTheMembersThatDifferFromIt) {
    const SetIndex index = Sample();
    std::vector<IndexedMember> files = index.members;
    EXPECT_TRUE(DifferingMembers(index, files).empty());
    files[0].name = "работа_иван_dirmydoc.zip"; // the workspace ignores letter case
    EXPECT_TRUE(DifferingMembers(index, files).empty());

    files[0].digest = DigestOf(9);                               // changed
    files[1].size = 4;                                           // another size
    files.erase(files.begin() + 2);                              // missing
    files.push_back({kPrefix + "DirAll_Q.zip", 1, DigestOf(4)}); // not in the index
    // The first three names come in the index's order and spelling, though files[0] now has a
    // lower-case name; the file that the index lacks follows them.
    EXPECT_EQ(DifferingMembers(index, files),
              (std::vector<std::string>{kPrefix + "DirMyDoc.zip", kPrefix + "DirAll.ini",
                                        kPrefix + "DirAll_C.zip", kPrefix + "DirAll_Q.zip"}));
}

TEST(SetIndex, ItsNameIsNoMemberOfAnySet) {
    EXPECT_EQ(SetIndexName(kPrefix), kPrefix + "SetIndex.idx");
    EXPECT_TRUE(IsSetIndexName("D:\\Обмен\\работа_иван_setindex.IDX", kPrefix));
    EXPECT_FALSE(IsSetIndexName(kPrefix + "DirMyDoc.zip", kPrefix));
    // After the shorter prefix the name goes on with "Иван_SetIndex.idx", after the longer one
    // with "Index.idx". Neither rest may pass for a member, or a set with such a prefix would take
    // this index as its own.
    for (const std::string& prefix :
         {kPrefix, std::string("Работа_"), std::string("Работа_Иван_Set")})
        EXPECT_FALSE(IsSetMember(SetIndexName(kPrefix), prefix)) << prefix;
}

} // namespace
} // namespace kortel

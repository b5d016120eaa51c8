/*
 * Holds a set's files against the index that lists their sizes and digests. CheckLocalSet and
 * CheckedLocalMembers take the same path: read the index text, parse it with the password, measure
 * the members through MemberFacts, then compare both lists with DifferingMembers. The first speaks
 * to the user and may write a new index; the second leaves the index alone and answers silently. A
 * per-user store value, named by a digest of the set prefix, records that an indexed set was
 * accepted here, and this decides whether a missing index is an error.
 */
#include "flows/SetCheck.h"

#include <cerrno>

#include "archive/ArchiveSet.h"
#include "archive/OrderedWork.h"
#include "flows/SetFiles.h"
#include "platform/BlockDigest.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/Utf8.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

constexpr char kSeenKey[] = "Software\\Kelvo\\kortel\\IndexedSets";

// The store's value name for a set prefix: its digest, since a prefix may hold characters
// no file name may.
std::string SeenValueName(const std::string& setPrefix) {
    platform::BlockDigest digest;
    // Folded first, so that prefixes differing only in letter case share one stored value.
    const std::string folded = platform::FoldCase(setPrefix);
    digest.Append(folded.data(), folded.size());
    // 32 hex digits stand for 16 bytes of the digest. Reading, writing and deleting all name the
    // value here, so a change to the folding or the length loses touch with values already stored.
    return platform::DigestHex(digest.Finish()).substr(0, 32);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

// Gives one entry per file in the order of `files`. A single unreadable file ends the whole call,
// so a caller never compares a partial list.
std::vector<IndexedMember> MemberFacts(const std::vector<SetFile>& files, UserInterface& ui,
                                       KnownDigests* known) {
    std::vector<IndexedMember> facts;
    // A member of gigabytes takes seconds to read: the windows keep answering meanwhile.
    zip::KeepAlive keepAlive([&ui] { ui.ProcessMessages(); });
    for (const SetFile& file : files) {
        const auto host = platform::HostPath(file.path);
        // Taken before any reading, because it serves both as the key for a known digest and as
        // the reference for the check after the read.
        const auto before = host ? platform::StampOfFile(*host) : std::nullopt;
        if (const auto digest =
                before && known ? known->Lookup(file.name, *before) : std::nullopt) {
            facts.push_back({file.name, before->size, *digest});
            continue;
        }
        // A failure at any step passes down as an empty optional: no host path gives no stamp, no
        // stamp gives no digest, no digest gives no second stamp. The one test of `after` below
        // therefore covers them all.
        const auto digest = before
                                ? platform::DigestOfFile(*host, [&keepAlive] { keepAlive.Beat(); })
                                : std::nullopt;
        const auto after = digest ? platform::StampOfFile(*host) : std::nullopt;
        if (!after)
            throw Error(SystemErrorText("Не удаётся прочитать " + Quoted(file.path),
                                        errno ? errno : ENOENT));
        // Unchanged while it was read: what was read is what the first stamp saw.
        if (known && after->SameFileAs(*before))
            known->Remember(file.name, *before, *digest);
        // A file that changed during the read is still reported, with its later size, but its
        // digest was not remembered, so a later run has to read it again.
        facts.push_back({file.name, after->size, *digest});
        ui.ProcessMessages();
    }
    return facts;
}

std::optional<std::string> ReadIndexFile(const std::string& path) {
    const auto host = platform::HostPath(path);
    // A path without a host path gives the same answer as a missing file, so CheckLocalSet handles
    // both as a set without an index.
    return host ? platform::ReadFileHead(*host, kMaxSetIndexSize) : std::nullopt;
}

void WriteIndexFile(const std::string& path, const std::string& text) {
    const auto host = platform::HostPath(path);
    const int error =
        host ? platform::ReplaceFileContents(*host, text, std::nullopt, false) : ENOENT;
    if (error != 0)
        throw Error(SystemErrorText("Не удаётся записать опись набора " + Quoted(path), error));
}

bool HasSeenIndexedSet(const std::string& setPrefix) {
    // Only the presence of the value counts; the generation kept in it is not compared.
    return platform::ReadStoreValue(platform::StoreRoot::User, kSeenKey, SeenValueName(setPrefix))
        .has_value();
}

void RememberIndexedSet(const std::string& setPrefix, const std::string& generation) {
    platform::WriteStoreValue(platform::StoreRoot::User, kSeenKey, SeenValueName(setPrefix),
                              generation);
}

void ForgetIndexedSet(const std::string& setPrefix) {
    platform::DeleteStoreValue(platform::StoreRoot::User, kSeenKey, SeenValueName(setPrefix));
}

// The last line says that nothing changed here, so this text fits only before a run deletes or
// unpacks anything.
std::string ChangedSetMessage(const std::vector<std::string>& differing, const std::string& where) {
    return "Набор " + where + " неполон или изменён: " + Joined(differing) + "\n" + kFilesUnchanged;
}

std::string WrongIndexPasswordMessage(const std::string& where) {
    return "Неверный пароль: он не подходит к описи набора " + where + "\n" + kFilesUnchanged;
}

// Accept passes without a word. Refuse, and Ask answered with no, both end in the same message, so
// a false result has already been explained to the user.
bool TakeChangedSet(const std::vector<std::string>& differing, const std::string& where,
                    ChangedSetChoice choice, UserInterface& ui) {
    if (choice == ChangedSetChoice::Accept)
        return true;
    if (choice == ChangedSetChoice::Ask &&
        ui.ChoiceQuestion("Набор " + where + " неполон или изменён: " + Joined(differing) +
                              "\nТак бывает, когда набор сохранила прежняя версия программы, но "
                              "и когда его подменили. Взять набор всё равно?",
                          "Взять набор", "Не брать", true))
        return true;
    ui.Message(ChangedSetMessage(differing, where));
    return false;
}

bool CheckLocalSet(const std::string& workspaceFolder, const std::string& setPrefix,
                   const std::string& password, ChangedSetChoice choice, UserInterface& ui) {
    static const std::string kHere = "на этом компьютере";
    const std::string indexName = SetIndexName(setPrefix);
    const std::string indexPath = WithTrailingBackslash(workspaceFolder) + indexName;
    std::vector<SetFile> files;
    // Keeps what follows the last backslash: "D:\Sets\DirAll_C.zip" gives "DirAll_C.zip". Without
    // a backslash, npos + 1 wraps to 0 and the whole path is the name.
    for (const std::string& path : LocalSetMembers(workspaceFolder, setPrefix))
        files.push_back({path.substr(path.find_last_of('\\') + 1), path});

    const std::optional<std::string> text = ReadIndexFile(indexPath);
    if (!text) {
        // A folder without members passes even if an indexed set was seen before, since there is
        // nothing to hold against an index.
        if (files.empty() || !HasSeenIndexedSet(setPrefix))
            return true;
        ui.Message(ChangedSetMessage({indexName + " (нет описи набора)"}, kHere));
        return false;
    }
    // Parsed before the members are read, so a wrong password or a damaged index is reported
    // without first reading gigabytes.
    const ParsedSetIndex parsed = ParseSetIndex(*text, setPrefix, password);
    if (parsed.verdict == ParsedSetIndex::Verdict::WrongPassword) {
        ui.Message(WrongIndexPasswordMessage(kHere));
        return false;
    }
    if (parsed.verdict == ParsedSetIndex::Verdict::Malformed) {
        ui.Message(ChangedSetMessage({indexName + " (" + parsed.problem + ")"}, kHere));
        return false;
    }
    KnownDigests known(workspaceFolder, setPrefix);
    const std::vector<IndexedMember> facts = MemberFacts(files, ui, &known);
    // Stored before the comparison, so the digests just computed are kept even when the set is
    // then refused.
    known.Store();
    const std::vector<std::string> differing = DifferingMembers(parsed.index, facts);
    if (differing.empty()) {
        // From here on the set counts as indexed on this computer, even if it was copied here by
        // other means: if its index later disappears while members remain, the check fails.
        RememberIndexedSet(setPrefix, parsed.index.generation);
        return true;
    }
    if (!TakeChangedSet(differing, kHere, choice, ui))
        return false;
    // The new index is built from the facts measured above, without a second read, and gets a
    // generation of its own because its contents differ from the old one.
    SetIndex taken;
    taken.generation = NewGeneration();
    taken.members = facts;
    WriteIndexFile(indexPath, FormatSetIndex(taken, password));
    // Comes after the write: if WriteIndexFile throws, the store does not name a generation that
    // never reached the disk.
    RememberIndexedSet(setPrefix, taken.generation);
    return true;
}

std::optional<std::vector<IndexedMember>> CheckedLocalMembers(const std::string& workspaceFolder,
                                                              const std::string& setPrefix,
                                                              const std::string& password,
                                                              UserInterface& ui) {
    const std::optional<std::string> text =
        ReadIndexFile(WithTrailingBackslash(workspaceFolder) + SetIndexName(setPrefix));
    if (!text)
        return std::nullopt;
    const ParsedSetIndex parsed = ParseSetIndex(*text, setPrefix, password);
    // A wrong password and a malformed index end alike here, where CheckLocalSet would tell the
    // user which it was.
    if (parsed.verdict != ParsedSetIndex::Verdict::Valid)
        return std::nullopt;
    std::vector<SetFile> files;
    for (const std::string& path : LocalSetMembers(workspaceFolder, setPrefix))
        files.push_back({path.substr(path.find_last_of('\\') + 1), path});
    // An Error from measuring the members becomes the empty answer. CheckLocalSet, by contrast,
    // lets the same Error reach its caller.
    try {
        KnownDigests known(workspaceFolder, setPrefix);
        std::vector<IndexedMember> facts = MemberFacts(files, ui, &known);
        known.Store();
        if (DifferingMembers(parsed.index, facts).empty())
            return facts;
    } catch (const Error&) {
        // A member that cannot be read is fetched again.
    }
    return std::nullopt;
}

} // namespace kortel

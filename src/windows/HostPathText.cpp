/*
 * Converts path texts between the logical form kept in files and the form shown in a box.
 * ShownPaths goes outwards. TypedPathText comes back item by item through TypedItem and stops at
 * the first refusal, so a list is accepted whole or not at all. Nothing is stored here: the My
 * Documents folder comes in with each call that needs it.
 */
#include "windows/HostPathText.h"

#include <optional>

#include <QDir>
#include <QStringList>

#include "flows/SetFiles.h"
#include "platform/Paths.h"
#include "settings/mystr.h"
#include "windows/QtText.h"

namespace kortel {

namespace {

bool IsLogicalAbsolute(const std::string& path) {
    return HasDriveLetter(path) || platform::IsNetworkPath(path);
}

QString ShownPath(const std::string& logical) {
    if (!IsLogicalAbsolute(logical))
        return Q(logical);
    return Q(platform::HostPath(logical).value_or(logical));
}

// Whether `logical` lies below the My Documents folder (which ends with a backslash):
// the rest after it, compared without regard to letter case as the pickers do.
std::optional<std::string> BelowMyDocuments(const std::string& logical,
                                            const std::string& myDocuments) {
    const std::string folder = UpperText(myDocuments);
    // An empty folder would be a prefix of every path. The closing backslash of the folder keeps
    // "C:\Docs2\a" from counting as below "C:\Docs\".
    if (folder.empty() || UpperText(logical).rfind(folder, 0) != 0)
        return std::nullopt;
    // Cut from the original text to keep its letter case; this relies on UpperText leaving the
    // byte length unchanged.
    return logical.substr(folder.size());
}

QString OutsideDrives(const QString& typed) {
    return "Путь " + typed + " не лежит ни на одном диске программы, поэтому не будет записан";
}

// One typed item: a host path in its logical form; nothing when no drive holds it.
std::optional<std::string> LogicalOfTyped(const QString& typed) {
    QString text = typed;
    // With the home folder /home/ivan, "~/Work" becomes "/home/ivan/Work". A form such as "~ivan"
    // is not expanded.
    if (text == "~" || text.startsWith("~/"))
        text = QDir::homePath() + text.mid(1);
    if (text.startsWith('/'))
        return platform::LogicalPath(text.toStdString());
    std::string written = text.toStdString();
    // Only relative text has its slashes turned: "Work/2009" becomes "Work\2009".
    if (!IsLogicalAbsolute(written) && !written.starts_with('\\'))
        for (char& c : written)
            if (c == '/')
                c = '\\';
    return written;
}

TypedPaths TypedItem(PathBoxKind kind, const QString& item, const std::string& myDocuments) {
    if (item.trimmed().isEmpty() || (kind == PathBoxKind::MyDocumentsPaths && item == "*.*"))
        return {item.toStdString(), {}};
    // Decided from the typed item, because after the conversion a host path looks like a logical
    // one.
    const bool hostForm = item.startsWith('/') || item.startsWith('~');
    const auto logical = LogicalOfTyped(item);
    if (!logical)
        return {{}, OutsideDrives(item)};
    switch (kind) {
    case PathBoxKind::Paths:
        return {*logical, {}};
    case PathBoxKind::LaunchFile:
        // A host path inside My Documents is shortened to its relative form; a logical path typed
        // in full stays full.
        return {hostForm ? LaunchFileEntry(*logical, myDocuments) : *logical, {}};
    case PathBoxKind::MyDocumentsPaths:
        // A relative entry gets its leading backslash here: "Work/2009" arrives as "Work\2009" and
        // is returned as "\Work\2009".
        if (!hostForm && !IsLogicalAbsolute(*logical))
            return {logical->starts_with('\\') ? *logical : "\\" + *logical, {}};
        // The rest must not be empty, so My Documents itself is refused like a folder outside it.
        if (const auto below = BelowMyDocuments(*logical, myDocuments); below && !below->empty())
            return {"\\" + *below, {}};
        return {{}, "Вы указали папку которая находится не в папке \"Мои документы\": " + item};
    }
    return {*logical, {}};
}

} // namespace

QString ShownPaths(PathBoxKind kind, const std::string& logical, const std::string& myDocuments) {
    if (kind == PathBoxKind::LaunchFile)
        return ShownPath(LaunchFilePath(logical, myDocuments));
    QStringList shown;
    for (const QString& item : Q(logical).split(';')) {
        const std::string written = item.toStdString();
        if (kind == PathBoxKind::Paths || IsLogicalAbsolute(written) || written == "*.*") {
            shown << ShownPath(written);
            continue;
        }
        QString below = item;
        // A backslash left in front would turn into "/", and the shown text would be read back as
        // a host path.
        while (below.startsWith('\\'))
            below.remove(0, 1);
        shown << below.replace('\\', '/');
    }
    return shown.join(';');
}

TypedPaths TypedPathText(PathBoxKind kind, const QString& text, const std::string& myDocuments) {
    // A launch file is one path, so a ";" in its name does not split it.
    const QStringList items = kind == PathBoxKind::LaunchFile ? QStringList{text} : text.split(';');
    std::string logical;
    for (qsizetype i = 0; i < items.size(); ++i) {
        TypedPaths item = TypedItem(kind, items[i], myDocuments);
        if (!item.refusal.isEmpty())
            return item;
        // The separator depends on the position and not on the content, so empty items keep their
        // place: "a;;b" still has three items.
        logical += (i ? ";" : "") + item.logical;
    }
    return {logical, {}};
}

std::string LaunchFileEntry(const std::string& logical, const std::string& myDocuments) {
    const auto below = BelowMyDocuments(logical, myDocuments);
    return below && !below->empty() ? *below : logical;
}

} // namespace kortel

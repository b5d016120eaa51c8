#pragma once

#include <string>

#include <QString>

// The settings window's path boxes speak this computer's paths ("/home/ivan/Документы/…",
// "~/…"), while the configuration and settings files keep the logical form the program
// writes ("C:\home\ivan\Документы\…"). These turn one into the other, for a single path
// or a ";" list.
namespace kortel {

// What a box holds.
enum class PathBoxKind {
    Paths,            // full paths (dirdr, filedr, files, the workspace folder)
    MyDocumentsPaths, // folders below My Documents ("\Work\2009" or "*.*")
    LaunchFile,       // one file; kept relative to My Documents when it lies inside
};

// The text a box shows for a field's logical value: full paths in their host form (a path
// that names no folder here, such as another computer's drive, as it is written); My
// Documents entries as "Work/2009"; a launch file relative to My Documents as its full
// host path.
QString ShownPaths(PathBoxKind kind, const std::string& logical, const std::string& myDocuments);

// A typed text in the field's logical form, or the reason it cannot be written.
struct TypedPaths {
    std::string logical;
    QString refusal; // empty: accepted
};

// Host paths ("/…", "~/…") become logical; logical paths typed as such ("D:\…") and blanks
// stay as typed. A path outside every drive of the program has no logical form and is
// refused; so is a My Documents entry outside My Documents.
TypedPaths TypedPathText(PathBoxKind kind, const QString& text, const std::string& myDocuments);

// A logical launch file as the file keeps it: below My Documents relative to it.
std::string LaunchFileEntry(const std::string& logical, const std::string& myDocuments);

} // namespace kortel

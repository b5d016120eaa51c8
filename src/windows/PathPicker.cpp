/*
 * Asks for a folder or a file with Qt's modal dialogs and hands back the chosen host path.
 */
#include "windows/PathPicker.h"

#include <QFileDialog>

#include "windows/QtText.h"

namespace kortel {

namespace {

std::optional<std::string> Chosen(const QString& path) {
    // Qt reports a cancelled dialog as an empty path; callers get nullopt and need not test for
    // empty text.
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

} // namespace

std::optional<std::string> QtPathPicker::PickFolder(QWidget* parent,
                                                    const std::string& startFolder) {
    return Chosen(QFileDialog::getExistingDirectory(parent, "Выберите папку", Q(startFolder)));
}

std::optional<std::string> QtPathPicker::PickFile(QWidget* parent, const std::string& startFolder) {
    return Chosen(QFileDialog::getOpenFileName(parent, "Выберите файл", Q(startFolder)));
}

} // namespace kortel

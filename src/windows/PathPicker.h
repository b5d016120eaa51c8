#pragma once

#include <optional>
#include <string>

class QWidget;

namespace kortel {

// The folder and file dialogs of the settings window's browse buttons, behind one small
// interface so that a test can answer them with a chosen path.
class PathPicker {
public:
    virtual ~PathPicker() = default;

    // The folder dialog starting in `startFolder` (a host folder; empty: the dialog's own
    // choice): the host path of the chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> PickFolder(QWidget* parent,
                                                  const std::string& startFolder) = 0;

    // The file-open dialog, likewise: the host path of the chosen file.
    virtual std::optional<std::string> PickFile(QWidget* parent,
                                                const std::string& startFolder) = 0;
};

// Qt's own folder and file dialogs.
class QtPathPicker final : public PathPicker {
public:
    std::optional<std::string> PickFolder(QWidget* parent, const std::string& startFolder) override;
    std::optional<std::string> PickFile(QWidget* parent, const std::string& startFolder) override;
};

} // namespace kortel

#pragma once

#include <string>
#include <vector>

class QListWidget;
class QMessageBox;
class QWidget;

namespace kortel {

// Places a window in the middle of its screen (the first time it is shown), no larger than
// the screen's free area: a window taller or wider than that is shrunk to it (its pages
// scroll), so that its title bar and buttons stay within reach at any scale.
void CentreOnScreen(QWidget* window);

// Makes a message box wide enough for its whole caption: window managers cut a caption
// wider than the box ("Тар... 2.0").
void KeepTitleWhole(QMessageBox* box);

// Shows a modeless window in front of the others (in the middle of the screen the first
// time); the windows behind it stay usable.
void ShowWindow(QWidget* window);

// Replaces a list's items, without signals.
void SetItems(QListWidget* list, const std::vector<std::string>& items);

} // namespace kortel

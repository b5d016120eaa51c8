#pragma once

#include <string>
#include <vector>

class QListWidget;
class QWidget;

namespace kortel {

// Places a window in the middle of its screen (the first time it is shown).
void CentreOnScreen(QWidget* window);

// Shows a modeless window in front of the others (in the middle of the screen the first
// time); the windows behind it stay usable.
void ShowWindow(QWidget* window);

// Replaces a list's items, without signals.
void SetItems(QListWidget* list, const std::vector<std::string>& items);

} // namespace kortel

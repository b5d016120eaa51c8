#pragma once

#include <functional>

class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QAction;
class QWidget;

namespace kortel {

// Enter and Esc in a window that is no QDialog: Enter that no control of the window took
// presses the button `defaultButton` names at that moment (none: nothing), Esc closes the
// window. The button is drawn as the default one.
void SetDialogKeys(QWidget* window, std::function<QPushButton*()> defaultButton);

// Shift+F10 in the list opens its pop-up menu at the current line, as the Menu key does.
void SetListMenuKeys(QListWidget* list, QMenu* menu);

// Alt alone and F10 put the keyboard into the menu bar (its first item highlighted), as
// desktop programs do; the arrows, Enter and the items' letters work from there.
void SetMenuBarKeys(QMenuBar* bar);

// F4 in a text box runs its browse action (the folder or file dialog).
void SetBrowseKey(QLineEdit* edit, QAction* browse);

} // namespace kortel

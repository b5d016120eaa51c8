/*
 * Gives existing widgets extra keys from outside, through an event filter, shortcuts and a menu
 * bar style, so the widgets need no subclasses. The helper objects are children of the widget or
 * window they serve and are deleted with it. Each setup function adds new helpers when called, so
 * it is meant to run once per widget.
 */
#include "windows/KeyboardAccess.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>

namespace kortel {

namespace {

// Sees the key presses that the window's controls left alone (they travel up to it).
class DialogKeys final : public QObject {
public:
    DialogKeys(QWidget* window, std::function<QPushButton*()> defaultButton)
        : QObject(window), window_(window), defaultButton_(std::move(defaultButton)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier, which must not count as a held key.
        // Shift, Ctrl or Alt leave the press to normal handling.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier)
            return false;
        if (key->key() == Qt::Key_Escape) {
            window_->close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QPushButton* button = defaultButton_ ? defaultButton_() : nullptr;
            // A hidden or disabled button lets Enter travel on unhandled.
            if (button && button->isVisible() && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        return false;
    }

private:
    QWidget* window_;
    std::function<QPushButton*()> defaultButton_;
};

// Desktop programs on every system let Alt alone reach the menu bar; Qt's own styles on
// Linux leave that out.
class AltReachesMenuBar final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

void SetDialogKeys(QWidget* window, std::function<QPushButton*()> defaultButton) {
    // The function is copied into the filter, not moved, because it is called once more below.
    window->installEventFilter(new DialogKeys(window, defaultButton));
    // Drawn as the default button while the window is shown.
    if (QPushButton* button = defaultButton ? defaultButton() : nullptr)
        button->setDefault(true);
}

void SetListMenuKeys(QListWidget* list, QMenu* menu) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), list);
    // The key works only while the list itself has the focus, so several lists in one window can
    // each have their own menu.
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, list, [list, menu] {
        QRect place = list->visualItemRect(list->currentItem());
        // An empty list, or one without a current line, opens the menu at its top left corner.
        if (!list->currentItem())
            place = QRect(list->viewport()->rect().topLeft(), QSize(1, 1));
        // Item rectangles are in viewport coordinates, so the viewport does the mapping. The
        // bottom edge leaves the current line visible above the menu.
        menu->popup(list->viewport()->mapToGlobal(place.bottomLeft()));
    });
}

void SetMenuBarKeys(QMenuBar* bar) {
    auto* style = new AltReachesMenuBar;
    // setStyle does not take ownership; the parent makes the style go away with the bar.
    style->setParent(bar);
    bar->setStyle(style);
    // The window is looked up once, here, so the bar must already be placed in its final window.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar->window());
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        // F10 puts the keyboard on the first item, as a press and release of Alt does.
        const QList<QAction*> items = bar->actions();
        if (items.isEmpty())
            return;
        bar->setFocus(Qt::MenuBarFocusReason);
        bar->setActiveAction(items.front());
    });
}

void SetBrowseKey(QLineEdit* edit, QAction* browse) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F4), edit);
    shortcut->setContext(Qt::WidgetShortcut);
    // trigger does nothing for a disabled action, so F4 follows the state of the browse action.
    QObject::connect(shortcut, &QShortcut::activated, browse, &QAction::trigger);
    // A second call for the same action would append "(F4)" again.
    browse->setToolTip(browse->toolTip().isEmpty() ? "Выбрать (F4)" : browse->toolTip() + " (F4)");
}

} // namespace kortel

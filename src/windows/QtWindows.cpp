#include "windows/QtWindows.h"

#include <QListWidget>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>

#include "windows/QtText.h"

namespace kortel {

void CentreOnScreen(QWidget* window) {
    if (window->property("kortelPlaced").toBool())
        return;
    window->setProperty("kortelPlaced", true);
    window->adjustSize();
    if (const QScreen* screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void ShowWindow(QWidget* window) {
    CentreOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
}

void SetItems(QListWidget* list, const std::vector<std::string>& items) {
    QStringList texts;
    for (const std::string& item : items)
        texts << Q(item);
    const QSignalBlocker blocker(list);
    list->clear();
    list->addItems(texts);
}

} // namespace kortel

#include "windows/QtWindows.h"

#include <QScreen>
#include <QWidget>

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

} // namespace kortel

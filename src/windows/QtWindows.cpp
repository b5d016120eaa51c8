/*
 * Helpers shared by the windows: they place and raise top-level windows, widen message boxes to
 * fit their captions and refill lists quietly. ShowWindow goes through CentreOnScreen, which marks
 * a window once it is placed, so later calls leave it where the user moved it.
 */
#include "windows/QtWindows.h"

#include <algorithm>

#include <QGridLayout>
#include <QListWidget>
#include <QMessageBox>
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
        const QRect available = screen->availableGeometry();
        // The frame's own share (title bar, borders), where the window manager told it.
        const QSize frameExtra = window->frameGeometry().size() - window->size();
        // A negative frame share counts as 0, so it cannot enlarge the room. With 1920x1040 free
        // and a frame adding 2x30, the window may take 1918x1010.
        const QSize room = available.size() - frameExtra.expandedTo(QSize(0, 0));
        // The window's own minimum size wins over the room, even if the window then overhangs the
        // screen.
        if (window->width() > room.width() || window->height() > room.height())
            window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
        QRect frame = window->frameGeometry();
        frame.moveCenter(available.center());
        // Centring a frame larger than the free area puts its top left corner outside; pulling it
        // back keeps the title bar visible.
        frame.moveTop(std::max(frame.top(), available.top()));
        frame.moveLeft(std::max(frame.left(), available.left()));
        window->move(frame.topLeft());
    }
}

void KeepTitleWhole(QMessageBox* box) {
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid)
        return;
    QFont bold = box->font();
    bold.setBold(true);
    // Room for the caption and the title bar's own buttons.
    const int width = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 160;
    // A spacer of no height in a new last row across all columns: it forces the width through the
    // layout, which sets the box's size itself.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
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
    // Without this, clear() would report a changed current row to the list's slots, and in the
    // settings window that loads a configuration.
    const QSignalBlocker blocker(list);
    list->clear();
    list->addItems(texts);
}

} // namespace kortel

/*
 * Turns an exception from a handler into a modal message box. RunGuarded catches it,
 * ShowUnexpectedError shows the text, and MessageParent finds the window the box belongs to.
 */
#include "windows/QtGuard.h"

#include <exception>

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "windows/QtWindows.h"

namespace kortel {

QWidget* MessageParent() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // Reached when no window of the program is active, for example while another program is in
    // front. Message boxes are passed over here, so a box does not become the child of another
    // short-lived box.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->isMinimized() && !qobject_cast<QMessageBox*>(window))
            return window;
    }
    return nullptr;
}

void ShowUnexpectedError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kProgramTitle),
                    QString::fromUtf8(text), QMessageBox::Ok, MessageParent());
    box.setObjectName("ErrorBox");
    // The texts carry file names and servers' answers: show them as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    KeepTitleWhole(&box);
    box.exec();
}

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowUnexpectedError(error.what());
    } catch (...) {
        ShowUnexpectedError("Неизвестная ошибка");
    }
}

} // namespace kortel

#pragma once

#include <QApplication>

namespace kortel {

// The application object: Russian texts for Qt's own buttons, no automatic end when the
// last window is hidden (the main window may sit in the notification area while a
// settings window is closed), and the general error handler for any exception that an
// event handler lets through.
class QtApplication : public QApplication {
public:
    QtApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kortel

/*
 * Sets the process-wide defaults for locale, translation and font, and puts a last catch around
 * event delivery. It has to be constructed before the windows so that they start with these
 * defaults.
 */
#include "windows/QtApplication.h"

#include <exception>

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "windows/QtGuard.h"

namespace kortel {

QtApplication::QtApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Russian formatting for every number and date the windows show.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    setApplicationName("kortel");
    setQuitOnLastWindowClosed(false);
    auto* translator = new QTranslator(this);
    // When the translation cannot be loaded, the program goes on with Qt's untranslated texts.
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
    QFont font("Tahoma");
    font.setPointSize(9);
    setFont(font);
}

bool QtApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowUnexpectedError(error.what());
    } catch (...) {
        ShowUnexpectedError("Неизвестная ошибка");
    }
    // After an error has been shown, the event is reported as not handled.
    return false;
}

} // namespace kortel

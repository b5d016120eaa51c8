// The program "Тарвик файлов": Russian formatting, the nine windows, the event loop.
#include <QLocale>

#include "windows/QtApplication.h"
#include "windows/QtProgram.h"

int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    kortel::QtApplication application(argc, argv);
    kortel::QtProgram program;
    return application.exec();
}

// The program "Тарвик файлов": with a command ("kortel save", "kortel sync") it runs that
// command on the terminal without any window; otherwise Russian formatting, the nine
// windows and the event loop.
#include <QLocale>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CommandLineRun.h"
#include "windows/QtApplication.h"
#include "windows/QtProgram.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (kortel::WantsCommandLine(arguments))
        return kortel::RunCommandLine(arguments); // no Qt application, so no display needed

    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    kortel::QtApplication application(argc, argv);
    kortel::QtProgram program;
    return application.exec();
}

// The program "Тарвик файлов": with a command ("kortel save", "kortel sync") it runs that
// command on the terminal without any window; otherwise the nine windows (with Russian
// formatting) and the event loop.
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CommandLineRun.h"
#include "app/ProcessSecrets.h"
#include "platform/SecretBox.h"
#include "windows/QtApplication.h"
#include "windows/QtProgram.h"

int main(int argc, char** argv) {
    // First of all, in the windows as on the command line: the password will be in memory.
    kortel::ForbidCoreDumps();
    std::optional<std::string> password =
        kortel::TakeSecretFromEnvironment(kortel::kPasswordVariable);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (kortel::WantsCommandLine(arguments))
        return kortel::RunCommandLine(arguments, password); // no Qt application, no display
    if (password)
        kortel::platform::WipeSecret(*password); // the windows ask for it themselves

    kortel::QtApplication application(argc, argv);
    kortel::QtProgram program;
    return application.exec();
}

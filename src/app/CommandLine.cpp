/*
 * Turns the program's arguments into a request that names a command and its options, or into an
 * error text. One table holds the commands, the function that runs each, and the traits that
 * decide which options it accepts; the parser, the error that lists the commands and the help text
 * all read it, so a new row reaches all three. Parsing takes options and command in either order
 * and checks them against the command's traits afterwards. The operations are not run during
 * parsing: the request points to its table row, through which the caller starts one.
 */
#include "app/CommandLine.h"

#include <algorithm>

#include "flows/Save.h"
#include "flows/Synchronize.h"
#include "flows/Undo.h"

namespace kortel {

const std::vector<CommandLineCommand>& CommandLineCommands() {
    // Built on the first call and kept until the program ends, because requests hold pointers to
    // its rows. The values after the flag pointer are positional: session, takesSets, packs; those
    // left out keep the defaults of the struct.
    static const std::vector<CommandLineCommand> commands = {
        {"save", "«Сохранить»: упаковать файлы конфигурации в архивы (и отправить на сервер)",
         [](AppState& state, UserInterface& ui, const CommandLineRequest& request) {
             return Save(state, ui, request.full ? SaveMode::Full : SaveMode::ReuseUnchanged);
         },
         &StartFlags::save, true, false, true},
        {"sync", "«Синхронизировать»: (получить архивы с сервера и) распаковать их на место",
         [](AppState& state, UserInterface& ui, const CommandLineRequest& request) {
             // Without --accept-changed-set the choice is Refuse, so an unattended run takes a
             // changed set only when told to.
             return Synchronize(
                 state, ui,
                 {request.acceptChangedSet ? ChangedSetChoice::Accept : ChangedSetChoice::Refuse});
         },
         &StartFlags::kortel, true, true},
        {"undo",
         "«Отменить последнюю синхронизацию»: вернуть файлы, которые она заменила или "
         "удалила, и убрать новые",
         [](AppState& state, UserInterface& ui, const CommandLineRequest&) {
             return UndoLastSynchronize(state, ui);
         },
         nullptr, false},
    };
    return commands;
}

namespace {

// The match is exact and case-sensitive; null means there is no such command.
const CommandLineCommand* FindCommand(const std::string& name) {
    for (const CommandLineCommand& command : CommandLineCommands())
        if (name == command.name)
            return &command;
    return nullptr;
}

std::string CommandNames() {
    std::string names;
    for (const CommandLineCommand& command : CommandLineCommands())
        names += (names.empty() ? "" : ", ") + std::string(command.name);
    return names;
}

// An option's name without a value given after "=".
std::string OptionName(const std::string& argument) {
    // Without "=" find returns npos and substr gives the whole argument; "--user=anna" gives
    // "--user".
    return argument.substr(0, argument.find('='));
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineRequest request;
    // Help and version are looked for in a pass of their own, so they win over mistakes elsewhere:
    // "--bad --help" still shows the help. The first of them decides. Such a request has a null
    // command, so the action must be checked before the command is used.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h")
            request.action = CommandLineRequest::Action::Help;
        else if (argument == "--version")
            request.action = CommandLineRequest::Action::Version;
        if (request.action != CommandLineRequest::Action::Run)
            return {request, ""};
    }

    // The user name starts as "Default", so its value cannot show whether --user was given; this
    // flag does, for the repeat check and for commands without a session.
    bool userGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string name = OptionName(argument);
        if (name == "--config" || name == "--user") {
            const bool isConfig = name == "--config";
            if (isConfig ? request.configuration.has_value() : userGiven)
                return {std::nullopt, name + " указан дважды"};
            std::string value;
            // A longer argument means that "=" is present. Only the first one splits: "--user=a=b"
            // gives "a=b", and "--user=" gives an empty value, which still counts as given.
            if (name.size() < argument.size()) {
                value = argument.substr(name.size() + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken as it stands, even with a leading dash, and the loop
                // then skips it: "--config --full" names a configuration "--full".
                value = arguments[++i];
            } else {
                return {std::nullopt, "после " + name + " нужно " +
                                          (isConfig ? "имя конфигурации" : "имя пользователя")};
            }
            if (isConfig)
                request.configuration = value;
            else
                request.user = value;
            userGiven = userGiven || !isConfig;
        } else if (argument == "--online" || argument == "--offline") {
            // Tests whether either option was seen, not its value, so repeating the same one is
            // refused too.
            if (request.online)
                return {std::nullopt, "укажите только одно из --online и --offline"};
            request.online = argument == "--online";
        } else if (argument == "--accept-changed-set") {
            request.acceptChangedSet = true;
        } else if (argument == "--full") {
            request.full = true;
        } else if (name.starts_with("--pass")) {
            // The prefix also catches "--password" and "--password=...". It has to come before the
            // general dash case, which would call it just an unknown option.
            return {std::nullopt, "пароль не передаётся в аргументах: задайте переменную "
                                  "окружения KORTEL_PASSWORD или введите его в терминале"};
        } else if (argument.starts_with("-")) {
            return {std::nullopt, "неизвестный параметр " + name};
        } else if (request.command) {
            return {std::nullopt,
                    "лишний аргумент после команды " + std::string(request.command->name)};
        } else if (!(request.command = FindCommand(argument))) {
            // The assignment is intended: the row found is kept in the request, and null leads to
            // the error.
            return {std::nullopt, "неизвестная команда (есть: " + CommandNames() + ")"};
        }
    }
    // These checks wait until the loop is over because an option may stand before its command, as
    // in "--full sync".
    if (!request.command)
        return {std::nullopt, "не указана команда"};
    if (!request.command->session && (request.configuration || userGiven))
        return {std::nullopt, "команда " + std::string(request.command->name) +
                                  " не работает с конфигурацией: --config и --user не нужны"};
    if (request.acceptChangedSet && !request.command->takesSets)
        return {std::nullopt, "команда " + std::string(request.command->name) +
                                  " не берёт набор: --accept-changed-set не нужен"};
    if (request.full && !request.command->packs)
        return {std::nullopt, "команда " + std::string(request.command->name) +
                                  " не упаковывает файлы: --full не нужен"};
    // Holds for --offline as well, since the optional is tested and not the bool in it. An
    // accepted request with online set therefore has a flag pointer that can be followed.
    if (request.online && !request.command->onlineFlag)
        return {std::nullopt, "команда " + std::string(request.command->name) +
                                  " не работает с сервером: --online и --offline не нужны"};
    return {request, ""};
}

bool WantsCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return false;
    const std::string& first = arguments.front();
    // Only the first argument decides. "-platform" goes to the windows; "save", "--help", "-h" and
    // a lone "-" go to the command line.
    const bool qtOption = first.size() > 1 && first[0] == '-' && first[1] != '-' && first != "-h";
    return !qtOption;
}

std::string CommandLineHelp() {
    std::string text = "Использование: kortel [параметры] команда\n"
                       "Без аргументов kortel открывает окна программы.\n\nКоманды:\n";
    for (const CommandLineCommand& command : CommandLineCommands()) {
        std::string name = command.name;
        // Pads to eight columns and leaves at least one space after a longer name: "save" becomes
        // 8 characters, a name of 9 becomes 10.
        name.resize(std::max<size_t>(name.size() + 1, 8), ' ');
        text += "  " + name + command.summary + "\n";
    }
    text += "\nПараметры:\n"
            "  --config ИМЯ   конфигурация (по умолчанию первая, как в главном окне)\n"
            "  --user ИМЯ     пользователь (по умолчанию Default)\n"
            "  --online       с сервером («В интернете», «Из интернета»)\n"
            "  --offline      без сервера (по умолчанию как в start.ini и строке all в "
            "config.ini)\n"
            "  --accept-changed-set\n"
            "                 sync: взять набор, архивы которого не сходятся с его описью\n"
            "                 (его сохранила прежняя версия программы); без этого такой\n"
            "                 набор не берётся\n"
            "  --full         save: упаковать все файлы заново; без этого архив, файлы\n"
            "                 которого не менялись, остаётся как есть, а из изменённого\n"
            "                 архива берутся готовые записи неизменных файлов\n"
            "  --help         эта справка\n"
            "  --version      версия программы\n\n"
            "Пароль пользователя берётся из переменной окружения KORTEL_PASSWORD, иначе\n"
            "спрашивается в терминале; в аргументах он не передаётся.\n\n"
            "Код завершения: 0 — успешно, 1 — ошибка, 2 — неверные аргументы.\n";
    return text;
}

} // namespace kortel

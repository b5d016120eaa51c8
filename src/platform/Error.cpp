/*
 * Turns error numbers into message text by searching small tables, with the C library's wording as
 * the fallback. Errno values and getaddrinfo results have separate tables and entry points,
 * because the two sets of numbers are unrelated. The look-up text passes over to the errno table
 * when the resolver blames the system, and SystemErrorText puts the caller's words in front of the
 * cause.
 */
#include "platform/Error.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace kortel {

namespace {

// One table row. The text is a string literal, so the tables can be constant and a row owns
// nothing.
struct Cause {
    int code;
    const char* text;
};

// The causes users meet, in Russian; any other falls back to the system's own text.
constexpr Cause kSystemCauses[] = {
    {ENOSPC, "нет места на диске"},
    {EDQUOT, "превышена квота диска"},
    {EACCES, "нет прав доступа"},
    {EPERM, "операция не разрешена"},
    {ENOENT, "нет такого файла или папки"},
    {ENOTDIR, "это не папка"},
    {EISDIR, "это папка"},
    {EEXIST, "файл уже существует"},
    {ENOTEMPTY, "папка не пуста"},
    {EROFS, "файловая система только для чтения"},
    {EBUSY, "файл или устройство заняты"},
    {ETXTBSY, "файл занят: он выполняется"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ELOOP, "слишком много символических ссылок"},
    {EXDEV, "файлы на разных файловых системах"},
    {EFBIG, "файл слишком велик"},
    {EIO, "ошибка ввода-вывода"},
    {ENOMEM, "недостаточно памяти"},
    {EINVAL, "недопустимый аргумент"},
    {ECONNREFUSED, "в соединении отказано"},
    {ECONNRESET, "соединение сброшено сервером"},
    {ECONNABORTED, "соединение прервано"},
    {ETIMEDOUT, "время ожидания истекло"},
    {EHOSTUNREACH, "сервер недоступен"},
    {EHOSTDOWN, "сервер выключен"},
    {ENETUNREACH, "сеть недоступна"},
    {ENETDOWN, "сеть не работает"},
    {EADDRINUSE, "адрес уже используется"},
    {EADDRNOTAVAIL, "адрес недоступен"},
    {EPIPE, "соединение закрыто другой стороной"},
    {ENOTCONN, "нет соединения"},
};

// getaddrinfo's own codes (negative, a space of their own).
constexpr Cause kResolverCauses[] = {
    {EAI_NONAME, "имя не найдено"},
    {EAI_NODATA, "у имени нет адреса"},
    {EAI_AGAIN, "сервер имён не отвечает, попробуйте позже"},
    {EAI_FAIL, "сервер имён не смог ответить"},
    {EAI_FAMILY, "вид адреса не поддерживается"},
    {EAI_SERVICE, "порт не поддерживается"},
    {EAI_MEMORY, "недостаточно памяти"},
};

} // namespace

std::string SystemCauseText(int errorNumber) {
    for (const Cause& cause : kSystemCauses)
        if (cause.code == errorNumber)
            return cause.text;
    return std::strerror(errorNumber);
}

// errorNumber matters only for EAI_SYSTEM. The caller has to take errno right after getaddrinfo,
// before another call can change it.
std::string ResolverCauseText(int resolverError, int errorNumber) {
    if (resolverError == EAI_SYSTEM)
        return SystemCauseText(errorNumber);
    for (const Cause& cause : kResolverCauses)
        if (cause.code == resolverError)
            return cause.text;
    return gai_strerror(resolverError);
}

// For example, "Кодовая страница CP866 недоступна" with EINVAL gives "Кодовая страница CP866
// недоступна: недопустимый аргумент".
std::string SystemErrorText(const std::string& what, int errorNumber) {
    return what + ": " + SystemCauseText(errorNumber);
}

} // namespace kortel

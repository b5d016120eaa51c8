/*
 * Checks the wording of errno and name look-up failures: the listed causes read in Russian, the
 * others tried keep the text of strerror or gai_strerror.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <netdb.h>

#include "platform/Error.h"

using kortel::ResolverCauseText;
using kortel::SystemCauseText;
using kortel::SystemErrorText;

TEST(SystemErrorText, TellsTheCausesUsersMeetInRussian) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {ENOSPC, "нет места на диске"},
        {EACCES, "нет прав доступа"},
        {EPERM, "операция не разрешена"},
        {ENOENT, "нет такого файла или папки"},
        {EROFS, "файловая система только для чтения"},
        {EDQUOT, "превышена квота диска"},
        {ECONNREFUSED, "в соединении отказано"},
        {ETIMEDOUT, "время ожидания истекло"},
        {EHOSTUNREACH, "сервер недоступен"},
        {ENETUNREACH, "сеть недоступна"},
        {ECONNRESET, "соединение сброшено сервером"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemCauseText(c.code), c.text) << std::strerror(c.code);
    // The cause follows the caller's message after a colon and a space.
    EXPECT_EQ(SystemErrorText("Не удалось записать файл C:\\a.ini", ENOSPC),
              "Не удалось записать файл C:\\a.ini: нет места на диске");
}

TEST(SystemErrorText, OtherCausesKeepTheSystemText) {
    // Code 0, which stands for no error, takes the same fallback.
    for (const int code : {EDOM, ENOLINK, 0})
        EXPECT_EQ(SystemCauseText(code), std::strerror(code));
}

TEST(ResolverCauseText, TellsNameLookUpFailuresInRussian) {
    EXPECT_EQ(ResolverCauseText(EAI_NONAME, 0), "имя не найдено");
    EXPECT_EQ(ResolverCauseText(EAI_AGAIN, 0), "сервер имён не отвечает, попробуйте позже");
    // EAI_SYSTEM means that the real cause is in errno, so here the second argument decides, and
    // the text is the one SystemCauseText gives for ECONNREFUSED. The other rows pass 0 there.
    EXPECT_EQ(ResolverCauseText(EAI_SYSTEM, ECONNREFUSED), "в соединении отказано");
    EXPECT_EQ(ResolverCauseText(EAI_BADFLAGS, 0), gai_strerror(EAI_BADFLAGS));
}

#include "settings/LineFile.h"

#include <cerrno>
#include <optional>

#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "settings/VisibleText.h"

namespace kortel {

namespace {

using platform::CodePage;

// A line as an error text may show it (settings/VisibleText.h): a NUL does not cut the text
// short and a line break does not split it.
std::string Printable(std::string_view line) {
    return VisibleText(line);
}

// The first character of a line that has no Windows-1251 form, for the error text.
std::string FirstUnwritableCharacter(std::string_view line) {
    for (size_t pos = 0; pos < line.size();) {
        const size_t start = pos;
        platform::NextCodePoint(line, pos);
        const std::string_view character = line.substr(start, pos - start);
        if (!platform::FromUtf8(character, CodePage::Windows1251))
            return Printable(character);
    }
    return {};
}

std::vector<std::string> EncodeLines(const std::string& path,
                                     const std::vector<std::string>& lines) {
    std::vector<std::string> encoded;
    encoded.reserve(lines.size());
    for (const std::string& line : lines) {
        std::optional<std::string> bytes = platform::FromUtf8(line, CodePage::Windows1251);
        if (!bytes)
            throw Error("Строку «" + Printable(line) + "» нельзя записать в файл " + path +
                        ": у символа «" + FirstUnwritableCharacter(line) +
                        "» нет вида в кодировке Windows-1251");
        if (bytes->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw Error("Строку «" + Printable(line) + "» нельзя записать в файл " + path +
                        ": в ней есть перевод строки или символ с кодом 0");
        encoded.push_back(std::move(*bytes));
    }
    return encoded;
}

[[noreturn]] void ThrowCannotWrite(const std::string& path, int errorNumber) {
    throw Error(SystemErrorText("Не удалось записать файл " + path, errorNumber));
}

} // namespace

std::vector<std::string> DecodeLineFile(std::string_view bytes) {
    const size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    const std::string text = platform::ToUtf8(bytes, CodePage::Windows1251);
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
        if (text[end] == '\r' && begin < text.size() && text[begin] == '\n')
            ++begin;
    }
    return lines;
}

std::vector<std::string> ReadLineFile(const std::string& path) {
    const std::optional<std::string> host = platform::HostPath(path);
    if (!host)
        return {}; // a network path or a drive this computer does not have: no such file
    platform::HostFile file;
    if (!file.Open(*host)) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        throw Error(SystemErrorText("Не удалось открыть файл " + path, errno));
    }
    if (file.Kind() == platform::EntryKind::Folder)
        return {}; // a folder is no file
    if (file.Kind() != platform::EntryKind::File)
        throw Error("Не удалось открыть файл " + path + ": это не обычный файл");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = file.Read(buffer, sizeof buffer);
        if (n < 0)
            throw Error(SystemErrorText("Не удалось прочитать файл " + path, errno));
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return DecodeLineFile(bytes);
}

void WriteLineFile(const std::string& path, const std::vector<std::string>& lines,
                   LineFileReaders readers) {
    std::string content;
    for (const std::string& line : EncodeLines(path, lines)) {
        content += line;
        content += "\r\n";
    }

    const std::optional<std::string> host = platform::HostPath(path);
    if (!host)
        ThrowCannotWrite(path, ENOENT);
    // A file that may not be written stays as it is. An existing file keeps its permissions,
    // except that a private one loses whatever it gave others.
    if (const int error = platform::CheckReplaceable(*host))
        ThrowCannotWrite(path, error);
    const int error = readers == LineFileReaders::OwnerOnly
                          ? platform::ReplacePrivateFileContents(*host, content)
                          : platform::ReplaceFileContents(*host, content, std::nullopt, true);
    if (error)
        ThrowCannotWrite(path, error);
}

} // namespace kortel

/*
 * Stateless helpers that trim and split text, raise its case and reshape paths. Words are found on
 * the trimmed text, items on the text as given, and a number out of range gives an empty string
 * instead of an error. Searching bytes for ASCII separators works on UTF-8, because no byte of a
 * multi-byte character is below 128.
 */
#include "settings/mystr.h"

#include "platform/Utf8.h"

namespace kortel {

namespace {

bool IsControlOrBlank(char c) {
    // The cast matters where char is signed: bytes of Cyrillic letters would be negative there and
    // get trimmed as blanks.
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

std::string TrimText(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsControlOrBlank(text[begin]))
        ++begin;
    while (end > begin && IsControlOrBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string TailFromWord(int n, std::string_view text) {
    const std::string trimmed = TrimText(text);
    if (trimmed.empty() || n < 1)
        return {};
    int word = 0;
    for (size_t i = 0; i < trimmed.size(); ++i) {
        // A word starts at a non-blank that is first or follows a blank, so runs of blanks count
        // once: in "ab  cd" word 2 starts at index 4.
        const bool starts = trimmed[i] != ' ' && (i == 0 || trimmed[i - 1] == ' ');
        if (starts && ++word == n)
            return trimmed.substr(i);
    }
    return {};
}

std::string WordAt(int n, std::string_view text) {
    std::string tail = TailFromWord(n, text);
    const size_t blank = tail.find(' ');
    if (blank != std::string::npos)
        tail.resize(blank);
    return tail;
}

int ItemCount(std::string_view text, char separator) {
    if (text.empty())
        return 0;
    int count = 1;
    for (char c : text)
        count += c == separator;
    return count;
}

// Item 2 of "a||b" is empty and item 3 is "b". A missing item looks the same as an empty one: item
// 2 of "bob" is also "".
std::string ItemAt(int n, std::string_view text, char separator) {
    if (text.empty() || n < 1)
        return {};
    size_t begin = 0;
    for (int item = 1;; ++item) {
        const size_t end = text.find(separator, begin);
        if (item == n)
            return std::string(
                text.substr(begin, end == std::string_view::npos ? text.npos : end - begin));
        if (end == std::string_view::npos)
            return {};
        // After a trailing separator begin equals the size, which find and substr both accept,
        // giving a last empty item.
        begin = end + 1;
    }
}

std::string BarItemAt(int n, std::string_view text) {
    return ItemAt(n, text, '|');
}

int BarItemCount(std::string_view text) {
    return ItemCount(text, '|');
}

char32_t UpCaseChar(char32_t c) {
    if (c >= U'a' && c <= U'z')
        return c - 32;
    if (c >= U'а' && c <= U'я') // U+0430..U+044F, the bytes 224..255 of Windows-1251
        return c - 0x20;
    return c;
}

std::string UpperText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = platform::NextCodePoint(text, pos);
        const char32_t upper = UpCaseChar(c);
        // Only letters of the same UTF-8 length change; every other byte, a malformed one
        // included, is copied as it is, so the text keeps its length.
        if (upper != c)
            platform::AppendCodePoint(out, upper);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

std::string StripTrailingBackslashes(std::string_view path) {
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return std::string(path);
}

std::string WithTrailingBackslash(std::string_view path) {
    if (path.empty())
        return {};
    // Stripping first collapses several trailing backslashes into one.
    return StripTrailingBackslashes(path) + '\\';
}

std::string FileTitle(std::string_view path) {
    // The folder is cut off before the dot is sought, so a dot in a folder name does no harm:
    // "C:\a.b\set.conf" gives "set". Only the last extension goes, and ".conf" gives "".
    const size_t cut = path.find_last_of("\\:");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

} // namespace kortel

// The line-file reader on any bytes: the lines hold no line break or NUL, are valid UTF-8,
// write back in Windows-1251 and read again as the same lines; the key-value and "|"
// helpers take every line apart without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/Utf8.h"
#include "settings/LineFile.h"
#include "settings/mystr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kortel;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = DecodeLineFile(bytes);

    std::string written;
    for (const std::string& line : lines) {
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            std::abort();
        for (size_t pos = 0; pos < line.size();) {
            const size_t start = pos;
            if (platform::NextCodePoint(line, pos) == 0xFFFD &&
                line.substr(start, pos - start) != "\xEF\xBF\xBD")
                std::abort(); // not UTF-8
        }
        const auto encoded = platform::FromUtf8(line, platform::CodePage::Windows1251);
        if (!encoded)
            std::abort(); // every line read must write back
        written += *encoded + "\r\n";

        const std::string key = WordAt(1, line);
        const std::string value = TailFromWord(2, line);
        if (!key.empty() && line.find(key) == std::string::npos)
            std::abort();
        if (value.size() > line.size() || UpperText(line).size() != line.size())
            std::abort();
        BarItemAt(1, line);
        BarItemAt(2, line);
        for (int i = 0; i <= ItemCount(line, ';') + 1; ++i)
            ItemAt(i, line, ';');
    }
    if (DecodeLineFile(written) != lines)
        std::abort();
    return 0;
}

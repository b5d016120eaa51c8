// An ftp URL taken apart, on any bytes: every part that reaches the server or the name
// lookup (host, user, password, folder, name) is free of CR, LF and NUL, so that no
// command is split and no host is cut short; the file has a name and the folder starts at
// the server's root; and the parts, percent-encoded again into a URL, give the same parts
// back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FtpUrl.h"

namespace {

using kortel::platform::FtpUrl;
using kortel::platform::ParseFtpUrl;

bool HoldsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Every byte but letters, digits and "-._~" as "%XX"; "/" too unless `keepSlash`.
std::string Encoded(std::string_view text, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           (keepSlash && c == '/');
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

void Check(const FtpUrl& url) {
    const std::string_view parts[] = {url.server.host, url.user, url.password, url.folder,
                                      url.name};
    for (const std::string_view part : parts)
        if (HoldsLineBreakOrNul(part))
            std::abort();
    if (url.server.host.empty() || url.server.port == 0)
        std::abort();
    if (url.name.empty() || url.name.find('/') != std::string::npos)
        std::abort();
    if (url.folder.empty() || url.folder.front() != '/')
        std::abort();

    // A host in brackets cannot hold a bracket; such a host gets no second round.
    const std::string& host = url.server.host;
    if (host.find_first_of("[]") != std::string::npos)
        return;
    const std::string hostForm = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string path = url.folder == "/" ? "/" : url.folder + "/";
    const std::string again =
        "ftp://" + Encoded(url.user, false) + ":" + Encoded(url.password, false) + "@" + hostForm +
        ":" + std::to_string(url.server.port) + Encoded(path, true) + Encoded(url.name, false);
    const std::optional<FtpUrl> reparsed = ParseFtpUrl(again);
    if (!reparsed || reparsed->server.host != host || reparsed->server.port != url.server.port ||
        reparsed->user != url.user || reparsed->password != url.password ||
        reparsed->folder != url.folder || reparsed->name != url.name)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<FtpUrl> url = ParseFtpUrl(text))
        Check(*url);
    return 0;
}

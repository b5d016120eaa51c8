#include "platform/FtpUrl.h"

#include "platform/SecretBox.h"

namespace kortel::platform {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of a percent-encoded text; nothing for a malformed escape or a decoded CR, LF
// or NUL.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size()); // no copies of a password left behind by growing
    const auto refuse = [&out]() -> std::optional<std::string> {
        WipeSecret(out); // what was decoded of a password so far
        return std::nullopt;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return refuse();
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return refuse();
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\r' || c == '\n' || c == '\0')
            return refuse();
        out += c;
    }
    return out;
}

} // namespace

FtpUrl::~FtpUrl() {
    WipeSecret(password);
}

bool IsFtpUrl(std::string_view url) {
    return url.size() >= 4 && (url[0] | 0x20) == 'f' && (url[1] | 0x20) == 't' &&
           (url[2] | 0x20) == 'p' && url[3] == ':';
}

std::optional<FtpUrl> ParseFtpUrl(std::string_view url) {
    if (!IsFtpUrl(url) || url.substr(4, 2) != "//")
        return std::nullopt;
    std::string_view rest = url.substr(6);
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    if (rest.find('?') != std::string_view::npos)
        return std::nullopt;
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt; // no file
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path = rest.substr(slash);

    FtpUrl result;
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const size_t colon = userInfo.find(':');
        auto user = PercentDecode(userInfo.substr(0, colon));
        auto password = PercentDecode(colon == std::string_view::npos ? std::string_view()
                                                                      : userInfo.substr(colon + 1));
        const bool decoded = user && password;
        if (decoded) {
            result.user = std::move(*user);
            result.password = std::move(*password);
        }
        if (password)
            WipeSecret(*password); // what the move left behind
        if (!decoded)
            return std::nullopt;
        authority = authority.substr(at + 1);
    } else {
        result.user = "anonymous";
        result.password = "anonymous@";
    }
    if (authority.find('%') != std::string_view::npos)
        return std::nullopt; // a host needs no escapes; an IPv6 zone is not taken
    auto server = ParseHostPort(authority, 21);
    if (!server)
        return std::nullopt;
    result.server = std::move(*server);

    auto decoded = PercentDecode(path);
    if (!decoded)
        return std::nullopt;
    const size_t last = decoded->rfind('/');
    result.name = decoded->substr(last + 1);
    result.folder = last == 0 ? "/" : decoded->substr(0, last);
    if (result.name.empty())
        return std::nullopt;
    return result;
}

} // namespace kortel::platform

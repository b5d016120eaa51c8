#include "platform/UrlTransfer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Error.h"
#include "platform/ReplacingFile.h"

namespace kortel::platform {

namespace {

constexpr long kTimeoutSeconds = 60;
constexpr int kMaxRedirects = 10;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Where a URL leads: scheme and host in lower case, and the port, the scheme's own when the
// URL names none. Nothing for a text libcurl does not take for a URL.
struct Server {
    std::string scheme, host, port;
};

std::optional<Server> ServerOf(const std::string& url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || !text)
            return std::nullopt;
        std::string value = text;
        curl_free(text);
        for (char& c : value)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return value;
    };
    const auto scheme = part(CURLUPART_SCHEME, 0);
    const auto host = part(CURLUPART_HOST, 0);
    const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return Server{*scheme, *host, *port};
}

// A redirect stays with the server that was asked: the same host and port, or the same host
// over https where http was asked.
bool RedirectAllowed(const std::string& from, const std::string& to) {
    const auto asked = ServerOf(from);
    const auto next = ServerOf(to);
    if (!asked || !next || asked->host != next->host)
        return false;
    if (asked->scheme == next->scheme)
        return asked->port == next->port;
    return asked->scheme == "http" && next->scheme == "https";
}

// The body of one answer on its way into the file, counted against the limit.
struct Body {
    CURL* handle;
    ReplacingFile* file;
    std::uint64_t maxBytes;
    std::uint64_t received = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<Body*>(target);
    const size_t bytes = size * count;
    if (bytes > body->maxBytes - body->received)
        return 0; // too much: libcurl ends the transfer with a write error
    body->received += bytes;
    long status = 0;
    curl_easy_getinfo(body->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400)
        return bytes; // the text of a redirect is not the file
    try {
        body->file->Write(std::string_view(data, bytes));
        return bytes;
    } catch (const Error&) {
        return 0;
    }
}

} // namespace

std::string PercentEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string UrlAuthority(const HostPort& server) {
    const bool v6 = server.host.find(':') != std::string::npos;
    std::string host;
    if (v6) {
        // An IPv6 address keeps its colons; a zone ("%eth0") has its "%" encoded.
        host = "[";
        for (const char c : server.host)
            host += c == '%' ? std::string("%25") : std::string(1, c);
        host += "]";
    } else {
        host = PercentEncode(server.host);
    }
    return server.portGiven ? host + ":" + std::to_string(server.port) : host;
}

bool HttpDownloadToFile(const std::string& url, const std::string& hostFile,
                        std::uint64_t maxBytes) {
    InitCurlOnce();
    try {
        ReplacingFile file(hostFile);
        Easy handle(curl_easy_init());
        if (!handle)
            return false;
        CURL* h = handle.get();
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one by one, where each can be checked.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const char* authorities = std::getenv("SSL_CERT_FILE"); authorities && *authorities)
            curl_easy_setopt(h, CURLOPT_CAINFO, authorities);
        if (const char* authorities = std::getenv("SSL_CERT_DIR"); authorities && *authorities)
            curl_easy_setopt(h, CURLOPT_CAPATH, authorities);
        if (maxBytes < static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        // Time-outs for a server that stops answering.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
        Body body{h, &file, maxBytes};
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

        std::string current = url;
        for (int redirects = 0;; ++redirects) {
            curl_easy_setopt(h, CURLOPT_URL, current.c_str());
            body.received = 0;
            if (curl_easy_perform(h) != CURLE_OK)
                return false;
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            if (status < 300 || status >= 400)
                break;
            char* next = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
            if (!next || redirects == kMaxRedirects || !RedirectAllowed(current, next))
                return false;
            current = next;
        }
        file.Commit();
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace kortel::platform

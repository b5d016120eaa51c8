#include "platform/UrlTransfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/Error.h"
#include "platform/ReplacingFile.h"

namespace kortel::platform {

namespace {

constexpr long kTimeoutSeconds = 60;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

size_t WriteToFile(char* data, size_t size, size_t count, void* target) {
    try {
        static_cast<ReplacingFile*>(target)->Write(std::string_view(data, size * count));
        return size * count;
    } catch (const Error&) {
        return 0; // libcurl ends the transfer with a write error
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

bool HttpDownloadToFile(const std::string& url, const std::string& hostFile) {
    InitCurlOnce();
    try {
        ReplacingFile file(hostFile);
        Easy handle(curl_easy_init());
        if (!handle)
            return false;
        CURL* h = handle.get();
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        // Time-outs for a server that stops answering.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &file);
        if (curl_easy_perform(h) != CURLE_OK)
            return false;
        file.Commit();
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace kortel::platform

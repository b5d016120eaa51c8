#include "platform/UrlTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/FileOps.h"
#include "platform/SecretBox.h"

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
struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using File = std::unique_ptr<FILE, FileCloser>;

// The part of a URL, percent-decoded when asked; nothing when the URL has none.
bool GetPart(CURLU* url, CURLUPart part, unsigned flags, std::string& out) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return false;
    out = text;
    curl_free(text);
    return true;
}

// Settings shared by every transfer: the protocols allowed, time-outs for a server that
// stops answering, and active FTP data connections in binary mode.
void SetCommonOptions(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_ACCEPTTIMEOUT_MS, kTimeoutSeconds * 1000);
    curl_easy_setopt(handle, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 0L);
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

int CallTick(void* tick, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    (*static_cast<const std::function<void()>*>(tick))();
    return 0;
}

void SetTick(CURL* handle, const std::function<void()>& tick) {
    if (!tick)
        return;
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CallTick);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &tick);
}

bool IsFtpScheme(const std::string& scheme) {
    return scheme.size() == 3 && (scheme[0] | 0x20) == 'f' && (scheme[1] | 0x20) == 't' &&
           (scheme[2] | 0x20) == 'p';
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

bool FtpUploadFile(const std::string& hostFile, const HostPort& server, std::string_view remotePath,
                   const std::string& user, const std::string& password,
                   const std::function<void()>& tick) {
    InitCurlOnce();
    File file(std::fopen(hostFile.c_str(), "rbe"));
    if (!file)
        return false;
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode))
        return false;

    // "%2F" makes the path absolute: libcurl takes an ftp URL's path from the login folder.
    std::string url = "ftp://" + UrlAuthority(server) + "/%2F";
    std::string_view rest = remotePath;
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    for (size_t start = 0;;) {
        const size_t slash = rest.find('/', start);
        url += PercentEncode(rest.substr(start, slash - start));
        if (slash == std::string_view::npos)
            break;
        url += '/';
        start = slash + 1;
    }

    Easy handle(curl_easy_init());
    if (!handle)
        return false;
    SetCommonOptions(handle.get());
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_READDATA, file.get());
    curl_easy_setopt(handle.get(), CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(status.st_size));
    SetTick(handle.get(), tick);
    return curl_easy_perform(handle.get()) == CURLE_OK;
}

bool DownloadToFile(const std::string& url, const std::string& hostFile,
                    const std::function<void()>& tick) {
    InitCurlOnce();
    Url parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    std::string scheme;
    if (!GetPart(parsed.get(), CURLUPART_SCHEME, 0, scheme))
        return false;

    std::string user, password;
    bool hasUser = false, hasPassword = false;
    if (IsFtpScheme(scheme)) {
        hasUser = GetPart(parsed.get(), CURLUPART_USER, CURLU_URLDECODE, user);
        hasPassword = GetPart(parsed.get(), CURLUPART_PASSWORD, CURLU_URLDECODE, password);
        curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
        // "%2F" makes the path absolute: libcurl takes an ftp URL's path from the login
        // folder, while the program's paths on the server start at its root.
        std::string path;
        GetPart(parsed.get(), CURLUPART_PATH, 0, path);
        if (path.size() < 4 || path.compare(0, 2, "/%") != 0 || path[2] != '2' ||
            (path[3] | 0x20) != 'f') {
            path = "/%2F" + (path.empty() ? std::string() : path.substr(1));
            curl_url_set(parsed.get(), CURLUPART_PATH, path.c_str(), 0);
        }
    }

    std::string temporary;
    const int fd = CreateTemporaryBeside(hostFile, temporary);
    if (fd < 0)
        return false;
    File file(::fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }

    bool ok = false;
    if (Easy handle{curl_easy_init()}) {
        SetCommonOptions(handle.get());
        curl_easy_setopt(handle.get(), CURLOPT_CURLU, parsed.get());
        curl_easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
        if (hasUser)
            curl_easy_setopt(handle.get(), CURLOPT_USERNAME, user.c_str());
        if (hasPassword)
            curl_easy_setopt(handle.get(), CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, file.get());
        SetTick(handle.get(), tick);
        ok = curl_easy_perform(handle.get()) == CURLE_OK;
    }
    WipeSecret(user);
    WipeSecret(password);

    ok = std::fflush(file.get()) == 0 && ::fsync(::fileno(file.get())) == 0 && ok;
    ok = std::fclose(file.release()) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), hostFile.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace kortel::platform

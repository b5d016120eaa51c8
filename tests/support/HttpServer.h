#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// A real HTTP server on loopback for a test: tests/support/http_server.py (Python's
// http.server) bound to 127.0.0.1 on a free port, serving a folder of its own, or with TLS
// under a certificate of a test authority that the fixture makes. Besides the files, a test
// may have chosen paths answered as a misbehaving server would: a redirect, an answer too
// large, one without end. Started by the constructor, stopped and its folder removed by the
// destructor.
namespace kortel::test {

class ServerProcess;

class HttpServer {
public:
    // HTTPS under a certificate that names 127.0.0.1 (Loopback) or only other.example.
    enum class Tls { None, Loopback, OtherName };

    explicit HttpServer(Tls tls = Tls::None);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const;
    // "127.0.0.1:<port>"
    std::string Address() const;

    // "http://127.0.0.1:<port>/" (https with TLS) followed by the path ("a/b.txt").
    std::string Url(const std::string& path) const;

    // The served folder and a file in it (folders are created).
    const std::string& Root() const { return root_; }
    void WriteFile(const std::string& path, const std::string& bytes) const;

    // How a path ("kortel/download/version.txt") is answered from now on, whatever the
    // folder holds: a redirect to `location`; `size` bytes of `fill` repeated, with or without
    // Content-Length; the same without end (the server writes until the client hangs up).
    void Redirect(const std::string& path, const std::string& location, int status = 302);
    void ServeBytes(const std::string& path, std::uint64_t size, bool announceLength,
                    const std::string& fill = "x");
    void ServeEndlessly(const std::string& path, const std::string& fill = "x");
    void ClearRules();

    // The test authority's certificate (PEM) with TLS, for TrustedAuthority
    // (support/FtpServer.h); "" without.
    std::string AuthorityFile() const;

private:
    void WriteRules() const;

    std::string folder_;
    std::string root_;
    Tls tls_;
    std::map<std::string, std::string> rules_; // "/path" -> JSON object
    std::unique_ptr<ServerProcess> process_;
};

} // namespace kortel::test

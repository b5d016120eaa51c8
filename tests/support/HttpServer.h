#pragma once

#include <memory>
#include <string>

// A real HTTP server on loopback for a test: `/usr/bin/python3 -m http.server` bound to
// 127.0.0.1 on a free port, serving a folder of its own. Started by the constructor,
// stopped and its folder removed by the destructor.
namespace kortel::test {

class ServerProcess;

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const;

    // "http://127.0.0.1:<port>/" followed by the path ("a/b.txt").
    std::string Url(const std::string& path) const;

    // The served folder and a file in it (folders are created).
    const std::string& Root() const { return root_; }
    void WriteFile(const std::string& path, const std::string& bytes) const;

private:
    std::string folder_;
    std::string root_;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace kortel::test

#include "support/HttpServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/ServerProcess.h"

namespace kortel::test {

namespace fs = std::filesystem;

HttpServer::HttpServer() {
    BypassProxiesForLoopback();
    std::string pattern = (fs::temp_directory_path() / "kortel-http-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the HTTP server's folder");
    folder_ = pattern;
    root_ = folder_ + "/root";
    fs::create_directories(root_);
    try {
        // -u: the line that names the port must not wait in a buffer.
        process_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{kSystemPython, "-u", "-m", "http.server", "0", "--bind",
                                     "127.0.0.1", "--directory", root_},
            folder_ + "/server.log");
    } catch (...) {
        std::error_code error;
        fs::remove_all(folder_, error);
        throw;
    }
}

HttpServer::~HttpServer() {
    process_.reset();
    std::error_code error;
    fs::remove_all(folder_, error);
}

int HttpServer::Port() const {
    return process_->Port();
}

std::string HttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + "/" + path;
}

void HttpServer::WriteFile(const std::string& path, const std::string& bytes) const {
    const fs::path file = fs::path(root_) / path;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace kortel::test

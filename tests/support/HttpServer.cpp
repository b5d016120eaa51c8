/*
 * Runs a Python web server over a temporary folder and steers it through a JSON file that lies
 * beside the served folder, not in it. The constructor lays out the folder and a first rules file
 * before it starts the process; the destructor goes the other way. Redirect, ServeBytes and
 * ServeEndlessly store finished JSON text in rules_, and WriteRules then writes the whole map out
 * again.
 */
#include "support/HttpServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/ServerProcess.h"
#include "support/TestPaths.h"

namespace kortel::test {

namespace fs = std::filesystem;

namespace {

// A JSON string of UTF-8 text.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // A quote or backslash gets a backslash before it, so a"b becomes "a\"b". Bytes of
        // multi-byte UTF-8 characters are all above 0x7F and so pass through unchanged.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

HttpServer::HttpServer(Tls tls) : tls_(tls) {
    BypassProxiesForLoopback();
    std::string pattern = (fs::temp_directory_path() / "kortel-http-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string itself, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the HTTP server's folder");
    folder_ = pattern;
    root_ = folder_ + "/root";
    fs::create_directories(root_);
    WriteRules();
    std::vector<std::string> argv = {kSystemPython,
                                     std::string(kSourceDir) + "/tests/support/http_server.py",
                                     root_, folder_ + "/rules.json", "127.0.0.1"};
    if (tls != Tls::None)
        argv.push_back(tls == Tls::Loopback ? "loopback" : "other-name");
    try {
        process_ = std::make_unique<ServerProcess>(argv, folder_ + "/server.log");
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the folder has to go here.
        std::error_code error;
        fs::remove_all(folder_, error);
        throw;
    }
}

HttpServer::~HttpServer() {
    // The server must have stopped before its folder is removed; left to the member's own
    // destruction, it would end after the removal.
    process_.reset();
    std::error_code error;
    fs::remove_all(folder_, error);
}

int HttpServer::Port() const {
    return process_->Port();
}

std::string HttpServer::Address() const {
    return "127.0.0.1:" + std::to_string(Port());
}

std::string HttpServer::Url(const std::string& path) const {
    return std::string(tls_ == Tls::None ? "http" : "https") + "://" + Address() + "/" + path;
}

void HttpServer::WriteFile(const std::string& path, const std::string& bytes) const {
    // The path has to be relative ("a/b.txt"): joining an absolute one would discard root_.
    const fs::path file = fs::path(root_) / path;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void HttpServer::Redirect(const std::string& path, const std::string& location, int status) {
    // The key gets the leading slash that callers leave out, and a later rule for the same path
    // replaces the earlier one.
    rules_["/" + path] =
        "{\"redirect\": " + JsonString(location) + ", \"status\": " + std::to_string(status) + "}";
    WriteRules();
}

void HttpServer::ServeBytes(const std::string& path, std::uint64_t size, bool announceLength,
                            const std::string& fill) {
    rules_["/" + path] = "{\"size\": " + std::to_string(size) +
                         ", \"length\": " + (announceLength ? "true" : "false") +
                         ", \"fill\": " + JsonString(fill) + "}";
    WriteRules();
}

void HttpServer::ServeEndlessly(const std::string& path, const std::string& fill) {
    rules_["/" + path] = "{\"endless\": true, \"fill\": " + JsonString(fill) + "}";
    WriteRules();
}

void HttpServer::ClearRules() {
    rules_.clear();
    WriteRules();
}

std::string HttpServer::AuthorityFile() const {
    return tls_ == Tls::None ? std::string() : folder_ + "/ca.pem";
}

void HttpServer::WriteRules() const {
    std::string json = "{";
    // The size is 1 while json holds just the brace, so the first rule gets no comma; an empty map
    // gives "{}".
    for (const auto& [path, rule] : rules_)
        json += (json.size() > 1 ? ", " : "") + JsonString(path) + ": " + rule;
    json += "}";
    // Renamed into place, so that the server never reads half a file.
    const std::string temporary = folder_ + "/rules.json.tmp";
    {
        // The inner block closes the stream, which flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << json;
        if (!out)
            throw std::runtime_error("cannot write the HTTP server's rules");
    }
    fs::rename(temporary, folder_ + "/rules.json");
}

} // namespace kortel::test

#pragma once

// Helpers shared by the zip and archive set tests: running the real peer tools, and files
// with chosen contents and times.
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kortel::test {

struct CommandResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs a shell command with a UTF-8 locale and gives its exit code and output.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    const std::string full = "LC_ALL=C.UTF-8 LANG=C.UTF-8 " + command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A text in single quotes for the shell.
inline std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Relative path -> content of every file below a host folder.
inline std::map<std::string, std::string> Tree(const std::string& host) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(host))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), host).string()] =
                ReadHost(entry.path().string());
    return files;
}

inline void WriteHost(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool HostExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

inline void SetModified(const std::string& hostPath, std::int64_t seconds) {
    const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    utimes(hostPath.c_str(), times);
}

inline std::int64_t Modified(const std::string& hostPath) {
    struct stat info {};
    stat(hostPath.c_str(), &info);
    return info.st_mtime;
}

// Bytes that do not compress (a fixed pseudo-random sequence).
inline std::string NoiseBytes(size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

// Text that compresses well but not to nothing.
inline std::string TextBytes(size_t size, std::uint32_t seed) {
    static const char* words[] = {"архив ",   "file ",   "данные ", "zip ",
                                  "line\r\n", "Тарвик ", "1234 ",   "report "};
    std::string out;
    std::uint32_t x = seed * 2654435761u + 7;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) % 8];
    }
    out.resize(size);
    return out;
}

} // namespace kortel::test

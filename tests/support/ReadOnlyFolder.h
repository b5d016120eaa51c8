#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// A folder this account cannot write while the object lives: its mode loses the write
// permission, and as root, for whom modes do not count, it is made immutable (chattr +i).
// Ready() is false where neither holds (a file system without attributes), and the test
// then has nothing to show.
namespace kortel::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string host) : host_(std::move(host)) {
        ::chmod(host_.c_str(), 0555);
        if (::geteuid() == 0)
            immutable_ = std::system(("chattr +i '" + host_ + "' 2>/dev/null").c_str()) == 0;
    }
    ~ReadOnlyFolder() {
        if (immutable_)
            std::system(("chattr -i '" + host_ + "'").c_str());
        ::chmod(host_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Ready() const { return ::access(host_.c_str(), W_OK) != 0; }

private:
    std::string host_;
    bool immutable_ = false;
};

} // namespace kortel::test

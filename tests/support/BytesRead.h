#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

// What the process has read so far through read calls of any kind, in bytes: tells a run
// that read the files it was given from one that only looked at them.
namespace kortel::test {

inline std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

} // namespace kortel::test

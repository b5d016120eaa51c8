#include "app/ProcessSecrets.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace kortel {

void ForbidCoreDumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::optional<std::string> TakeSecretFromEnvironment(const char* name) {
    const size_t nameLength = std::strlen(name);
    std::optional<std::string> value;
    std::vector<char*> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, name, nameLength) != 0 || (*entry)[nameLength] != '=')
            continue;
        if (!value)
            value = std::string(*entry + nameLength + 1); // the one getenv would give
        entries.push_back(*entry);
    }
    if (!value)
        return std::nullopt;
    // Taken out of the list first, then wiped whole, name and all: the strings themselves
    // stay where they are, in the block the process started with.
    ::unsetenv(name);
    for (char* entry : entries)
        ::explicit_bzero(entry, std::strlen(entry));
    return value;
}

} // namespace kortel

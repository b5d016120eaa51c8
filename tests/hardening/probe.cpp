// Calls that each hardening flag changes where the program has them too: an array on the
// stack (the stack protector), reads and formatting into a buffer of known size whose length
// the compiler cannot see (_FORTIFY_SOURCE's checked functions).
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    char buffer[64];
    const size_t wanted = argc > 1 ? std::strlen(argv[1]) : sizeof buffer;
    const ssize_t got = read(0, buffer, wanted);
    std::snprintf(buffer, sizeof buffer, "%s", argc > 1 ? argv[1] : "");
    std::printf("%zd %s\n", got, buffer);
    return 0;
}

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/FileOps.h"
#include "support/Sandbox.h"

namespace kortel::platform {
namespace {

// A pid that surely ran and is gone: a child that has ended and been reaped.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(TemporaryNames, OnlyOurNamesOfEndedProcessesAreLeftovers) {
    const std::string ended = std::to_string(EndedProcess());
    const std::string self = std::to_string(getpid());
    struct Case {
        std::string name;
        bool ours;
        bool leftover;
    };
    const Case cases[] = {
        {".a.txt.tmp-" + ended + "-0", true, true},
        {".Отчёт.doc.tmp-" + ended + "-17", true, true},
        {".a.txt.tmp-" + self + "-3", true, false},  // this process: still at work
        {".a.txt.tmp-1-3", true, false},             // init runs, as another account's process
        {"a.txt.tmp-" + ended + "-0", false, false}, // no leading dot
        {".a.txt.tmp-" + ended, false, false},       // no counter
        {".a.txt.tmp--0", false, false},
        {".a.txt.tmp-x1-0", false, false},
        {".a.txt.tmp-0-0", false, false},
        {".a.txt.tmp-99999999999-0", false, false}, // no such pid can exist
        {".tmp-" + ended + "-0", false, false},
        {"plain.txt", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TemporaryFileMaker(c.name).has_value(), c.ours) << c.name;
        EXPECT_EQ(IsLeftoverTemporary(c.name), c.leftover) << c.name;
    }
}

TEST(TemporaryNames, ATemporaryFileBesideATargetIsOurs) {
    test::Sandbox sandbox;
    std::string temp;
    const int fd = CreateTemporaryBeside(sandbox.Host("C:\\target.txt"), temp);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string name = temp.substr(temp.rfind('/') + 1);
    EXPECT_EQ(TemporaryFileMaker(name), getpid());
    EXPECT_FALSE(IsLeftoverTemporary(name));
}

} // namespace
} // namespace kortel::platform

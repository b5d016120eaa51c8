#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FtpReply.h"
#include "platform/Socket.h"

using kortel::platform::FtpReply;
using kortel::platform::FtpReplyReader;
using State = FtpReplyReader::State;

namespace {

struct ReplyCase {
    std::string bytes;
    State state;
    int code;
    size_t lines;
};

TEST(FtpReplyReader, ReadsOneAndMultiLineRepliesAndRefusesNoise) {
    const std::vector<ReplyCase> cases = {
        {"220 Welcome\r\n", State::Complete, 220, 1},
        {"200\r\n", State::Complete, 200, 1},
        {"226 bare line feed\n", State::Complete, 226, 1},
        {"211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n", State::Complete, 211, 4},
        {"211-a\r\n211-b\r\n211 c\r\n", State::Complete, 211, 3},
        {"230-Hello\r\n200 not the end\r\n230\r\n", State::Complete, 230, 3},
        {"220 Wel", State::Incomplete, 0, 0},
        {"22", State::Incomplete, 0, 0},
        {"211-open\r\n and more\r\n", State::Incomplete, 0, 0},
        {"HTTP/1.1 400 Bad Request\r\n", State::Malformed, 0, 0},
        {"2x", State::Malformed, 0, 0},
        {"220x\r\n", State::Malformed, 0, 0},
        {"600 beyond the codes\r\n", State::Malformed, 0, 0},
        {"\r\n", State::Malformed, 0, 0},
        {"211-" + std::string(FtpReplyReader::kMaxReplyBytes, 'x'), State::TooLong, 0, 0},
        {"211-a\r\n" + std::string(FtpReplyReader::kMaxReplyBytes, '\n'), State::TooLong, 0, 0},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        FtpReplyReader reader;
        reader.Add(c.bytes);
        FtpReply reply;
        ASSERT_EQ(reader.Take(reply), c.state);
        if (c.state == State::Complete) {
            EXPECT_EQ(reply.code, c.code);
            EXPECT_EQ(reply.lines.size(), c.lines);
        }
    }
}

TEST(FtpReplyReader, SplitsRepliesThatArriveTogetherOrInPieces) {
    FtpReplyReader reader;
    FtpReply reply;
    const std::string bytes = "150 Opening\r\n226-Done\r\n with notes\r\n226 Transfer complete\r\n";
    // Byte by byte: nothing is complete before its last line end.
    size_t taken = 0;
    std::vector<int> codes;
    for (const char c : bytes) {
        reader.Add(std::string_view(&c, 1));
        while (reader.Take(reply) == State::Complete) {
            codes.push_back(reply.code);
            ++taken;
        }
    }
    EXPECT_EQ(codes, (std::vector<int>{150, 226}));
    EXPECT_EQ(reply.lines,
              (std::vector<std::string>{"226-Done", " with notes", "226 Transfer complete"}));
    EXPECT_TRUE(reader.Empty());

    reader.Add("421 a\r\n221 b\r\n");
    ASSERT_EQ(reader.Take(reply), State::Complete);
    EXPECT_EQ(reply.code, 421);
    reader.Clear();
    EXPECT_EQ(reader.Take(reply), State::Incomplete);
}

TEST(FtpReply, TextForMessagesAndSizes) {
    FtpReply reply{213, {"213 1024"}};
    EXPECT_EQ(reply.FirstLineText(), "1024");
    EXPECT_EQ((FtpReply{200, {"200"}}.FirstLineText()), "");
    // Control characters go; Windows-1251 bytes are read as such; UTF-8 stays.
    FtpReply noisy{550, {"550 \xCD\xE5\xF2 \x1b[31m", "550 Нет"}};
    EXPECT_EQ(noisy.Printable(), "550 Нет [31m 550 Нет");

    // SIZE of files past 4 GiB; nothing that is no size or does not fit in 64 bits.
    const std::vector<std::pair<FtpReply, std::optional<uint64_t>>> sizes = {
        {{213, {"213 0"}}, 0},
        {{213, {"213 4294967295"}}, 4294967295u},
        {{213, {"213 4294967296"}}, 4294967296u},
        {{213, {"213 5368709120"}}, 5368709120u},
        {{213, {"213  5368709120 "}}, 5368709120u},
        {{213, {"213 18446744073709551615"}}, UINT64_MAX},
        {{213, {"213 18446744073709551616"}}, std::nullopt},
        {{213, {"213 -1"}}, std::nullopt},
        {{213, {"213 +1"}}, std::nullopt},
        {{213, {"213 12 34"}}, std::nullopt},
        {{213, {"213 0x10"}}, std::nullopt},
        {{213, {"213 "}}, std::nullopt},
        {{213, {"213"}}, std::nullopt},
        {{550, {"550 1024"}}, std::nullopt},
    };
    for (const auto& [reply, size] : sizes)
        EXPECT_EQ(kortel::platform::FileSize(reply), size) << reply.lines[0];
}

struct HostPortCase {
    std::string server;
    bool valid;
    std::string host;
    uint16_t port;
    bool portGiven;
};

// A reply with one line, as the server sends it.
FtpReply Reply(int code, const std::string& line) {
    return FtpReply{code, {line}};
}

TEST(FtpReply, PortsOfPassiveRepliesAndTheQuotedPath) {
    using kortel::platform::ExtendedPassivePort;
    using kortel::platform::PassivePort;
    using kortel::platform::QuotedPath;
    using Port = std::optional<uint16_t>;
    const std::vector<std::pair<std::string, Port>> extended = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Extended (!!!65535!)", 65535},
        {"229 (|||6446|", std::nullopt},   // cut short
        {"229 (|||65536|)", std::nullopt}, // beyond the ports
        {"229 (|||0|)", std::nullopt},
        {"229 (||||)", std::nullopt},
        {"229 (|1|6446|)", std::nullopt},  // a field where none belongs
        {"229 (111644612)", std::nullopt}, // digits are no delimiter
        {"229 Entering Extended Passive Mode", std::nullopt},
    };
    for (const auto& [line, port] : extended)
        EXPECT_EQ(ExtendedPassivePort(Reply(229, line)), port) << line;

    const std::vector<std::pair<std::string, Port>> passive = {
        {"227 Entering Passive Mode (127,0,0,1,25,44)", 25 * 256 + 44},
        {"227 Entering Passive Mode 10,0,0,5,4,1.", 4 * 256 + 1}, // no parentheses
        {"227 =192,168,1,2,255,255", 65535},
        {"227 (127,0,0,1,256,1)", std::nullopt},
        {"227 (127,0,0,1,25)", std::nullopt},
        {"227 (1270,0,0,1,25,44)", std::nullopt},
        {"227 (127,0,0,1,0,0)", std::nullopt},
        {"227 Entering Passive Mode", std::nullopt},
    };
    for (const auto& [line, port] : passive)
        EXPECT_EQ(PassivePort(Reply(227, line)), port) << line;

    const std::vector<std::pair<std::string, std::optional<std::string>>> paths = {
        {"257 \"/home/ivan\" is the current directory", "/home/ivan"},
        {"257 \"/\"", "/"},
        {"257 \"/say \"\"hi\"\"\" created", "/say \"hi\""},
        {"257 \"/open", std::nullopt},
        {"257 no quotes", std::nullopt},
        // Shown to the user: no terminal escape, no control character gets through.
        {"257 \"/home/\x1b[2Jivan\"", std::nullopt},
        {"257 \"/home/\x18ivan\"", std::nullopt},
        {"257 \"/home/ivan\" \x7f after the path", "/home/ivan"},
    };
    for (const auto& [line, path] : paths)
        EXPECT_EQ(QuotedPath(Reply(257, line)), path) << line;
}

TEST(ParseHostPort, NamesAddressesAndPorts) {
    const std::vector<HostPortCase> cases = {
        {"ftp.example.org", true, "ftp.example.org", 21, false},
        {"ftp.example.org:2121", true, "ftp.example.org", 2121, true},
        {"192.0.2.7:65535", true, "192.0.2.7", 65535, true},
        {"[::1]:2121", true, "::1", 2121, true},
        {"[::1]", true, "::1", 21, false},
        {"::1", true, "::1", 21, false},
        {"fe80::1%eth0", true, "fe80::1%eth0", 21, false},
        {"", false, "", 0, false},
        {":21", false, "", 0, false},
        {"host:", false, "", 0, false},
        {"host:0", false, "", 0, false},
        {"host:65536", false, "", 0, false},
        {"host:21x", false, "", 0, false},
        {"[::1]x", false, "", 0, false},
        {std::string("evil.example\0.good.example", 26), false, "", 0, false},
        {"host\r\nname:21", false, "", 0, false},
        {"[::1", false, "", 0, false},
        {"[]:21", false, "", 0, false},
    };
    for (const HostPortCase& c : cases) {
        SCOPED_TRACE(c.server);
        const auto parsed = kortel::platform::ParseHostPort(c.server, 21);
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(parsed->host, c.host);
            EXPECT_EQ(parsed->port, c.port);
            EXPECT_EQ(parsed->portGiven, c.portGiven);
        }
    }
}

} // namespace

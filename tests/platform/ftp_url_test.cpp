// Taking an ftp URL apart: the password leaves it as a value, the path as bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/FtpUrl.h"

namespace {

using kortel::platform::FtpUrl;
using kortel::platform::ParseFtpUrl;

struct UrlCase {
    std::string url;
    bool valid;
    std::string host = {};
    int port = 0;
    std::string user = {}, password = {}, folder = {}, name = {};
};

TEST(ParseFtpUrl, TakesTheUrlApartAndRefusesWhatCouldNotTravel) {
    const std::vector<UrlCase> cases = {
        {"ftp://tester:secret@127.0.0.1:2121/a.zip", true, "127.0.0.1", 2121, "tester", "secret",
         "/", "a.zip"},
        {"FTP://host/backup/sub/a%20b.zip", true, "host", 21, "anonymous", "anonymous@",
         "/backup/sub", "a b.zip"},
        // Delimiters and Windows-1251 bytes, percent-encoded.
        {"ftp://us%3Aer%40h%2Fx:p%40ss%3Aw%2Frd%23%3F@[::1]:21/%C0%F0%F5%E8%E2/f.zip", true, "::1",
         21, "us:er@h/x", "p@ss:w/rd#?", "/\xC0\xF0\xF5\xE8\xE2", "f.zip"},
        {"ftp://user@host/a.zip", true, "host", 21, "user", "", "/", "a.zip"},
        {"ftp://u:p:q@host/a.zip#part", true, "host", 21, "u", "p:q", "/", "a.zip"},
        {"ftp://host/", false}, // no file
        {"ftp://host", false},
        {"ftp://host/a.zip?type=i", false}, // a query names something else
        {"ftp://host/a%0D%0ADELE%20b.zip", false},
        {"ftp://u:p%00@host/a.zip", false},
        {"ftp://host/a%2", false},
        {"ftp://host/a%zz", false},
        {"ftp://:21/a.zip", false},
        {"ftp://host:0/a.zip", false},
        {"ftp://fe80::1%25eth0/a.zip", false},
        {std::string("ftp://u:p@evil.example\0.good.example/a.zip", 42), false},
        {"http://host/a.zip", false},
        {"ftp:/host/a.zip", false},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<FtpUrl> url = ParseFtpUrl(c.url);
        ASSERT_EQ(url.has_value(), c.valid);
        if (!url)
            continue;
        EXPECT_EQ(url->server.host, c.host);
        EXPECT_EQ(url->server.port, c.port);
        EXPECT_EQ(url->user, c.user);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->folder, c.folder);
        EXPECT_EQ(url->name, c.name);
    }
}

} // namespace

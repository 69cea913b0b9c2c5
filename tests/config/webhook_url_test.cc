/*
 * Table-driven checks of CheckNotifyURL: https is accepted for any host, while plain http is
 * accepted only when the real host is loopback, a private IPv4 block or a local IPv6 address. A
 * second test checks that a refusal's message names the setting it was given and tells the user to
 * use https.
 */
#include "config/webhook_url.h"

#include <gtest/gtest.h>

namespace orefold::config {
namespace {

struct URLCase {
  const char* url;
  bool accepted;
};

class NotifyURLTest : public ::testing::TestWithParam<URLCase> {};

TEST_P(NotifyURLTest, HTTPSAnywherePlainHTTPOnlyToLocalAddresses) {
  const URLCase c = GetParam();
  // has_value() is the accept verdict, and streaming the URL names the failing case in the output.
  EXPECT_EQ(CheckNotifyURL(c.url, "webhook URL").has_value(), c.accepted) << c.url;
}

// The refused rows pin the edges: 172.32 and 192.169 sit just outside the private blocks. A host
// that only begins with a private address, or one that carries it in the user part before '@', is
// judged by its real host. A missing scheme, another scheme, an empty host and an empty string are
// also refused.
INSTANTIATE_TEST_SUITE_P(
    Rule, NotifyURLTest,
    ::testing::Values(
        URLCase{"https://discord.com/api/webhooks/1/abc", true},
        URLCase{"HTTPS://ntfy.sh/topic", true}, URLCase{"http://127.0.0.1:8080/hook", true},
        URLCase{"http://localhost/hook", true}, URLCase{"http://10.1.2.3/", true},
        URLCase{"http://172.16.0.1/", true}, URLCase{"http://172.31.255.255/", true},
        URLCase{"http://192.168.1.20:80/x", true}, URLCase{"http://[::1]:9/x", true},
        URLCase{"http://[fd12:3456::1]/x", true}, URLCase{"http://[fe80::1]/x", true},
        URLCase{"http://user:pw@192.168.0.2/x", true},
        // refused
        URLCase{"http://ntfy.sh/topic", false}, URLCase{"http://8.8.8.8/", false},
        URLCase{"http://172.32.0.1/", false}, URLCase{"http://192.169.0.1/", false},
        URLCase{"http://[2001:db8::1]/", false}, URLCase{"http://10.0.0.1.evil.example/", false},
        URLCase{"http://127.0.0.1@evil.example/", false}, URLCase{"ftp://127.0.0.1/", false},
        URLCase{"https://", false}, URLCase{"127.0.0.1/hook", false}, URLCase{"", false}));

// The label passed as the second argument must appear in the error text, so the user can tell
// which setting to change.
TEST(NotifyURLTest, ErrorNamesTheSettingAndTheFix) {
  const Status refused = CheckNotifyURL("http://example.com/x", "ntfy topic URL");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("ntfy topic URL"), std::string::npos);
  EXPECT_NE(refused.error().Message().find("use https"), std::string::npos);
}

}  // namespace
}  // namespace orefold::config

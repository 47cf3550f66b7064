// Addresses as the log shows them.
#include "platform/http/Address.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MaskUrlPasswordTest, HidesThePasswordOfTheUserPartOnly) {
    struct Case {
        const char* url;
        const char* shown;
    };
    for (const Case& c : {Case{"https://user:secret@host/", "https://user:***@host/"},
                          Case{"http://user:s3cr:et@host:8080/a@b", "http://user:***@host:8080/a@b"},
                          Case{"https://a:b@c:d@host", "https://a:***@host"},
                          Case{"https://user:@host", "https://user:***@host"},
                          Case{"https://user@host/", "https://user@host/"},
                          Case{"https://host:8443/path?x=a:b@c", "https://host:8443/path?x=a:b@c"},
                          Case{"https://host#a:b@c", "https://host#a:b@c"},
                          Case{"https://host", "https://host"}, Case{"not an address", "not an address"}}) {
        EXPECT_EQ(MaskUrlPassword(c.url), c.shown) << c.url;
    }
}

}  // namespace
}  // namespace platform

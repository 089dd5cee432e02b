/*
 * Tests URL::fromString: the components it splits out of a deep link and a full URL, and a table
 * of strings it must accept or refuse. An absent part is an empty optional, while the path is an
 * empty string when missing.
 */
#include <gtest/gtest.h>

#include "host/foundation/URL.h"

namespace zelto::foundation {
namespace {

TEST(URL, DeepLinkComponents) {
  const auto url = URL::fromString("zeltodpi://toggle");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "zeltodpi://toggle");
  EXPECT_EQ(url->scheme(), "zeltodpi");
  EXPECT_EQ(url->host(), "toggle");
  EXPECT_EQ(url->path(), "");
  EXPECT_FALSE(url->query());
  EXPECT_FALSE(url->fragment());
  EXPECT_FALSE(url->port());
}

TEST(URL, FullComponents) {
  const auto url = URL::fromString("https://u:p@example.com:8443/a/b%20c?x=1&y=/?#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  // user holds the name and the password together, still joined by the colon.
  EXPECT_EQ(url->user(), "u:p");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443u);
  EXPECT_EQ(url->path(), "/a/b%20c");
  // The query keeps "/" and "?" appearing after its first "?".
  EXPECT_EQ(url->query(), "x=1&y=/?");
  EXPECT_EQ(url->fragment(), "frag");
}

TEST(URL, Validity) {
  const struct {
    const char* text;
    bool valid;
  } kCases[] = {
      {"", false},
      {"zeltodpi://toggle", true},
      {"mailto:a@b.c", true},
      {"com.example.app://open", true},  // a scheme may hold ".", "+" and "-"
      {"x-a+b.c:rest", true},
      {"relative/path", true},
      {"http://[::1]:80/", true},
      {"has space", false},
      {"zeltodpi://tog gle", false},
      {"bad%zzescape", false},
      {"bad%2", false},
      {"1abc://x", false},
      {"://x", false},
      {"http://host:99999/", false},
      {"http://host:8a/", false},
      {"http://[::1/", false},
      {"a\"quote", false},
      {"ünicode", false},
      {"http://h/a#b#c", false},
  };
  // Relative text without a scheme is accepted. Spaces, bad percent escapes, a scheme starting
  // with a digit, a port above 65535 or holding letters, an unclosed bracket, a second "#", and
  // non-ASCII text are refused.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(URL::fromString(c.text).has_value(), c.valid);
  }
}

}  // namespace
}  // namespace zelto::foundation

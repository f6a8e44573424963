// URL parsing against cases from the WHATWG URL Standard, as far as this type
// follows it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fw/url.hpp"

namespace {

struct Parsed {
  std::string input;
  std::string scheme;
  std::optional<std::string> host;
  std::optional<int> port;
  std::string path;
  std::string href;
};

// The cases show these rules. A scheme's default port is dropped (443 for https, 80 for ws, 21 for
// ftp), but 443 under http is kept. An empty port is dropped. Non-ASCII hosts become punycode and
// percent escapes in a host are decoded. Dot segments are resolved. Outer whitespace is trimmed,
// tabs and newlines inside are removed, and an inner space becomes %20.
TEST(Url, ParsesAndNormalises) {
  const Parsed cases[] = {
      {"HTTP://EXAMPLE.COM/", "http", "example.com", {}, "/", "http://example.com/"},
      {"https://Example.com:443/a", "https", "example.com", {}, "/a", "https://example.com/a"},
      {"http://example.com:8080", "http", "example.com", 8080, "/", "http://example.com:8080/"},
      {"http://h:443/", "http", "h", 443, "/", "http://h:443/"},
      {"ws://h:80/", "ws", "h", {}, "/", "ws://h/"},
      {"wss://h:443/", "wss", "h", {}, "/", "wss://h/"},
      {"ftp://h:21/", "ftp", "h", {}, "/", "ftp://h/"},
      {"http://h:/", "http", "h", {}, "/", "http://h/"},
      {"http://B\xc3\xbc" "cher.example/", "http", "xn--bcher-kva.example", {}, "/",
       "http://xn--bcher-kva.example/"},
      {"http://xn--BCHER-kva.Example./", "http", "xn--bcher-kva.example.", {}, "/",
       "http://xn--bcher-kva.example./"},
      {"http://%41.com/", "http", "a.com", {}, "/", "http://a.com/"},
      {"http://[::1]:8080/x", "http", "[::1]", 8080, "/x", "http://[::1]:8080/x"},
      {"http://127.0.0.1/", "http", "127.0.0.1", {}, "/", "http://127.0.0.1/"},
      {"https://h?q#f", "https", "h", {}, "/", "https://h/?q#f"},
      {"http://a/b/../c/./d", "http", "a", {}, "/c/d", "http://a/c/d"},
      {"http://a/%zz", "http", "a", {}, "/%zz", "http://a/%zz"},
      {"http://user:pw@h/", "http", "h", {}, "/", "http://user:pw@h/"},
      {"  http://a/\t b\n ", "http", "a", {}, "/%20b", "http://a/%20b"},
      {"about:blank", "about", {}, {}, "blank", "about:blank"},
      {"data:text/plain,hi", "data", {}, {}, "text/plain,hi", "data:text/plain,hi"},
      {"javascript:alert(1)", "javascript", {}, {}, "alert(1)", "javascript:alert(1)"},
      {"file:///tmp/x", "file", "", {}, "/tmp/x", "file:///tmp/x"},
      {"file://localhost/tmp", "file", "", {}, "/tmp", "file:///tmp"},
      {"app://localhost/index.html", "app", "localhost", {}, "/index.html",
       "app://localhost/index.html"},
      {"APP://localhost", "app", "localhost", {}, "", "app://localhost"},
      // No host, and a path that starts with "//": it must not read back as a host.
      {"app:/.//local%68ost/x", "app", {}, {}, "//localhost/x", "app:/.//localhost/x"},
  };
  // SCOPED_TRACE names the failing input for every assertion in the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = fw::Url::parse(c.input);
    ASSERT_TRUE(url) << url.error().text();
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    // port() is mapped onto std::optional<int> so it can be compared with the expected value.
    EXPECT_EQ(url->port() ? std::optional<int>(*url->port()) : std::nullopt, c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->href(), c.href);
  }
}

// Every input is refused: empty or whitespace-only input, input without a scheme, an empty host,
// forbidden host characters, a port that is out of range or not numeric, bad or zoned IPv6, an
// encoded NUL or invalid byte in the host, and a raw NUL in the path.
TEST(Url, RefusesGarbageWithAnError) {
  const std::string cases[] = {
      "",
      " \t\n",
      "not a url",
      "//example.com/",
      "/relative",
      "http://",
      "http://:80/",
      "http://exa mple.com/",
      "http://ex<ample/",
      "http://a^b/",
      "http://a|b/",
      "http://a:99999/",
      "http://a:8x/",
      "http://[zz]/",
      "http://[fe80::1%25eth0]/",
      "http://a%00b/",
      "http://\xff/",
      "http://a;b/c",
      std::string("http://a/\0b", 11),
  };
  for (const auto& input : cases) {
    auto url = fw::Url::parse(input);
    EXPECT_FALSE(url) << "accepted: " << input << " as " << url->href();
    // Every refusal must carry a non-empty error message.
    if (!url) {
      EXPECT_FALSE(url.error().text().empty());
    }
  }
}

// Origins compare scheme, host and port. An explicit default port equals an omitted one, and the
// hosts of special schemes are lowercased first.
TEST(Url, SameOrigin) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The app scheme's opaque host keeps its case, so LOCALHOST differs. about:blank has an opaque
  // origin and is never the same origin, even as itself.
  const Case cases[] = {
      {"app://localhost/index.html", "app://localhost", true},
      {"https://EXAMPLE.com:443/a", "https://example.com/b?c", true},
      {"http://example.com/", "https://example.com/", false},
      {"http://example.com/", "http://example.com:8080/", false},
      {"http://example.com/", "http://www.example.com/", false},
      {"app://localhost/", "app://LOCALHOST/", false},  // opaque host: case kept
      {"about:blank", "about:blank", false},
  };
  for (const auto& c : cases) {
    auto a = fw::Url::parse(c.a);
    auto b = fw::Url::parse(c.b);
    // Both inputs must parse before sameOrigin is asked.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(fw::sameOrigin(*a, *b), c.same) << c.a << " vs " << c.b;
  }
}

}  // namespace

// Serving a request of the private asset scheme, with its edge cases, over the fixture table built by the tool.

#include <glib.h>
#include <gtest/gtest.h>

#include "fw/assets.hpp"
#include "test_support.hpp"
#include "tolvar/fixture_assets.hpp"

using namespace std::string_view_literals;

namespace {

using assets_test::bytesOf;
using assets_test::fixtureFile;
using assets_test::textOf;

// A URL that does not start with this text has no usable path and is served the start page.
constexpr std::string_view kOrigin = "app://localhost";

// Fixture uses the tool-built table. Empty uses a table with no files, where every request ends in
// status 500.
enum class Table { Fixture, Empty };

// One table row. status and contentType are always checked, then either the body against
// servedFile's bytes on disk or the text of notFoundBody.
struct Case {
  std::string name;
  Table table;
  std::string url;
  int status;
  std::string_view contentType;
  std::string_view servedFile;  // fixture key whose bytes are the body (status 200)
  std::string notFoundBody;     // the body of a status-500 answer
};

std::vector<Case> cases() {
  const std::string o(kOrigin);
  // A 100000-character path. With ".js" appended it still gets text/javascript while the start
  // page is served, and the not-found row echoes it whole.
  const std::string longPath(100000, 'a');
  // ok rows always use the fixture table and status 200, with no not-found body.
  const auto ok = [](std::string name, std::string url, std::string_view type,
                     std::string_view file) {
    return Case{std::move(name), Table::Fixture, std::move(url), 200, type, file, {}};
  };
  // missing rows always use the empty table, status 500 and text/plain, with no served file.
  const auto missing = [](std::string name, std::string url, std::string body) {
    return Case{std::move(name), Table::Empty, std::move(url), 500,
                "text/plain",    {},           std::move(body)};
  };
  // Notable rows: the first of "?" or "#" ends the path, so "css#x?v=2" is still CSS. Sniffed
  // bytes beat a ".png" name that holds JPEG data. ".htaccess" has no listed extension and gets
  // text/html. "/about" tries "about.html" and "/docs" tries "docs/index.html". "%FF" decodes to
  // U+FFFD, which then appears in the 500 body. Every other failed lookup on the fixture falls
  // back to the start page.
  return {
      // The start page.
      ok("root", o + "/", "text/html", "/index.html"),
      ok("bare origin", o, "text/html", "/index.html"),
      ok("start page by name", o + "/index.html", "text/html", "/index.html"),
      ok("only query and fragment", o + "/?#", "text/html", "/index.html"),
      // Client-side routes reload onto the start page.
      ok("route tasks/42", o + "/tasks/42", "text/html", "/index.html"),
      ok("route journal date", o + "/journal/2024-05-01", "text/html", "/index.html"),
      ok("folder without index", o + "/assets/", "text/html", "/index.html"),
      ok("case differs", o + "/Index.html", "text/html", "/index.html"),
      // A known extension keeps its type even when the start page is served.
      ok("older script name", o + "/assets/index-old.js", "text/javascript", "/index.html"),
      ok("missing svg", o + "/missing.svg", "image/svg+xml", "/index.html"),
      // The module script, stylesheet and other files by extension.
      ok("module script", o + "/assets/index-Fx7aQ2b9.js", "text/javascript",
         "/assets/index-Fx7aQ2b9.js"),
      ok("script trailing slash", o + "/assets/index-Fx7aQ2b9.js/", "text/javascript",
         "/assets/index-Fx7aQ2b9.js"),
      ok("stylesheet query+fragment", o + "/assets/index-Kc3mZp0d.css?v=2#x", "text/css",
         "/assets/index-Kc3mZp0d.css"),
      ok("stylesheet fragment first", o + "/assets/index-Kc3mZp0d.css#x?v=2", "text/css",
         "/assets/index-Kc3mZp0d.css"),
      ok("json", o + "/data.json", "application/json", "/data.json"),
      ok("hosting rules", o + "/.htaccess", "text/html", "/.htaccess"),
      ok("svg by extension", o + "/logo.svg", "image/svg+xml", "/logo.svg"),
      ok("svg is never sniffed", o + "/icons/png-inside.svg", "image/svg+xml",
         "/icons/png-inside.svg"),
      // Images by their content.
      ok("png", o + "/mark.png", "image/png", "/mark.png"),
      ok("jpeg under .png", o + "/apple_logo.png", "image/jpeg", "/apple_logo.png"),
      ok("jpeg", o + "/art/home-hero.jpg", "image/jpeg", "/art/home-hero.jpg"),
      // Fallbacks: ".html", then "/index.html".
      ok("path.html", o + "/about", "text/html", "/about.html"),
      ok("page by name", o + "/about.html", "text/html", "/about.html"),
      ok("path/index.html", o + "/docs", "text/html", "/docs/index.html"),
      ok("path/ index.html", o + "/docs/", "text/html", "/docs/index.html"),
      // Separators: percent-encoded "/" and "\", raw "\", doubled and "." parts.
      ok("encoded slash", o + "/art%2Fhome-hero.jpg", "image/jpeg", "/art/home-hero.jpg"),
      ok("encoded backslash", o + "/art%5Chome-hero.jpg", "image/jpeg", "/art/home-hero.jpg"),
      ok("encoded backslash lower hex", o + "/art%5chome-hero.jpg", "image/jpeg",
         "/art/home-hero.jpg"),
      ok("raw backslash", o + "/art\\home-hero.jpg", "image/jpeg", "/art/home-hero.jpg"),
      ok("doubled slash", o + "//mark.png", "image/png", "/mark.png"),
      ok("doubled inner slash", o + "/art//home-hero.jpg", "image/jpeg", "/art/home-hero.jpg"),
      ok("dot component", o + "/./mark.png", "image/png", "/mark.png"),
      ok("two trailing slashes", o + "/mark.png//", "image/png", "/mark.png"),
      // ".." is never resolved: the key with ".." is not in the table.
      ok("dot-dot", o + "/assets/../mark.png", "text/html", "/index.html"),
      ok("encoded dot-dot", o + "/%2e%2e/mark.png", "text/html", "/index.html"),
      ok("dot-dot to start page", o + "/assets/../index.html", "text/html", "/index.html"),
      // Bad percent-escapes and bytes that are not UTF-8.
      ok("not UTF-8", o + "/%FF%FE.png", "text/html", "/index.html"),
      ok("lone continuation", o + "/%80", "text/html", "/index.html"),
      ok("UTF-8 path", o + "/caf%C3%A9", "text/html", "/index.html"),
      ok("bad escape", o + "/%zz/mark.png", "text/html", "/index.html"),
      ok("cut escape", o + "/mark.png%", "text/html", "/index.html"),
      ok("NUL escape", o + "/mark.png%00", "text/html", "/index.html"),
      // Other origins give the empty path; the prefix check is textual.
      ok("foreign host", "https://evil.example/mark.png", "text/html", "/index.html"),
      ok("other case origin", "app://LOCALHOST/mark.png", "text/html", "/index.html"),
      ok("longer host", o + ".evil/mark.png", "text/html", "/index.html"),
      ok("empty url", "", "text/html", "/index.html"),
      ok("very long path", o + "/" + longPath + ".js", "text/javascript", "/index.html"),
      // No candidate gives content: status 500 with the requested path.
      missing("not found route", o + "/tasks/42", "asset not found: tasks/42"),
      missing("not found root", o + "/", "asset not found: index.html"),
      missing("not found replacement", o + "/%FF", "asset not found: \xEF\xBF\xBD"),
      missing("not found long", o + "/" + longPath, "asset not found: " + longPath),
  };
}

TEST(ServeAssetRequest, EveryCaseOfThePart) {
  const fw::EmbeddedAssets fixtureAssets(tolvar::fixture::fixtureAssetParts());
  // Both file tables have no pairs or entries, so every lookup misses. The globalHashes are taken
  // from the fixture.
  const fw::EmbeddedAssets emptyAssets(fw::AssetTableParts{
      {1, {}, {}}, tolvar::fixture::fixtureAssetParts().globalHashes, {2, {}, {}}});
  for (const Case& c : cases()) {
    // The URL is cut to 120 characters so the 100000-character rows stay readable in the trace.
    SCOPED_TRACE(c.name + ": " + c.url.substr(0, 120));
    const fw::Assets& assets =
        c.table == Table::Fixture ? static_cast<const fw::Assets&>(fixtureAssets) : emptyAssets;
    const fw::AssetResponse r = fw::serveAssetRequest(assets, c.url, kOrigin);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.contentType, c.contentType);
    // No other page may frame the app's pages, found or not.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", std::string(c.contentType)},
        {"Access-Control-Allow-Origin", std::string(kOrigin)},
        {"Content-Security-Policy", "frame-ancestors 'none'"}};
    // Vector equality checks header names, values and order, and that no other header is added,
    // for both found and not-found answers.
    EXPECT_EQ(r.headers, headers);
    if (c.status == 200) {
      // The expected bytes are read from the source folder. An empty read means the file is
      // absent, and the ASSERT stops the case before a misleading body comparison.
      const auto expected = fixtureFile(c.servedFile);
      ASSERT_FALSE(expected.empty()) << c.servedFile;
      // Comparing with == inside EXPECT_TRUE reports only the file name on failure, not both
      // bodies.
      EXPECT_TRUE(r.body == expected) << "body is not " << c.servedFile;
    } else {
      EXPECT_EQ(textOf(r.body), c.notFoundBody);
    }
  }
}

// The allow-origin value follows the origin argument, not a fixed scheme. headers[1] holds it, per
// the header order checked above.
TEST(ServeAssetRequest, AllowOriginHeaderIsTheSchemesOrigin) {
  const fw::EmbeddedAssets assets(tolvar::fixture::fixtureAssetParts());
  const auto r = fw::serveAssetRequest(assets, "tolvar://localhost/mark.png", "tolvar://localhost");
  EXPECT_EQ(r.contentType, "image/png");
  ASSERT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                               "tolvar://localhost"}));
}

// The rows fix the order of steps. The query and fragment are cut first, so "a%3Fb?c" gives "a?b"
// and a decoded "?" cuts nothing. One leading and one trailing "/" are dropped before decoding, so
// "a%2F" keeps its slash. Only an empty path after the origin and its "/" becomes "index.html",
// while "//" gives "". A foreign origin also gives "index.html".
TEST(ServeSteps, RequestedPath) {
  EXPECT_EQ(fw::requestedAssetPath("app://localhost/tasks/42?x#y", kOrigin), "tasks/42");
  EXPECT_EQ(fw::requestedAssetPath("app://localhost", kOrigin), "index.html");
  EXPECT_EQ(fw::requestedAssetPath("app://localhost/", kOrigin), "index.html");
  EXPECT_EQ(fw::requestedAssetPath("app://localhost//", kOrigin), "");
  EXPECT_EQ(fw::requestedAssetPath("app://localhost/%2F", kOrigin), "/");  // "//" less one "/"
  EXPECT_EQ(fw::requestedAssetPath("app://localhost/a/", kOrigin), "a");
  EXPECT_EQ(fw::requestedAssetPath("app://localhost/a%2F", kOrigin), "a/");
  EXPECT_EQ(fw::requestedAssetPath("https://example.com/a", kOrigin), "index.html");
  EXPECT_EQ(fw::requestedAssetPath("app://localhost/a%3Fb?c", kOrigin), "a?b");
}

// A bad or cut escape is kept as text, so "%%41" gives "%A": the first "%" stays and "%41" becomes
// "A". Bytes that do not form valid UTF-8 become U+FFFD, one for each maximal invalid subpart.
// That is why "%E2%82" gives one replacement and "%C0%AF" gives two.
TEST(ServeSteps, PercentDecodingReplacesWhatIsNotUtf8) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::pair<std::string_view, std::string> rows[] = {
      {"plain", "plain"},
      {"%41%62", "Ab"},
      {"%4", "%4"},
      {"%", "%"},
      {"%%41", "%A"},
      {"%zz", "%zz"},
      {"%C3%A9", "\xC3\xA9"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%FF", r},
      {"%C0%AF", r + r},                // overlong: both bytes replaced
      {"%C3", r},                       // cut short at the end
      {"%C3x", r + "x"},                // cut short by a non-continuation
      {"%E2%82", r},                    // one maximal subpart
      {"%E2%82%AC", "\xE2\x82\xAC"},    // the euro sign
      {"%E0%80%80", r + r + r},         // overlong three-byte form
      {"%ED%A0%80", r + r + r},         // a surrogate
      {"%F4%90%80%80", r + r + r + r},  // above U+10FFFF
      {"%F8%88%80%80%80", r + r + r + r + r},
      {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : rows) {
    // Every output except those containing NUL must pass GLib's UTF-8 check, so no decoded path
    // can carry invalid UTF-8 onward.
    const std::string decoded = fw::percentDecodeLossy(in);
    EXPECT_EQ(decoded, out) << in;
    if (decoded.find('\0') == std::string::npos) {  // GLib rejects NUL, which is valid UTF-8
      EXPECT_TRUE(g_utf8_validate_len(decoded.data(), decoded.size(), nullptr)) << in;
    }
  }
}

// A "/" is prefixed, "\" becomes "/", doubled slashes, "." parts and a trailing slash are dropped,
// and ".." is kept as text. For example, "a\\b//c/./d/../e/" gives "/a/b/c/d/../e", and "", "."
// and "/" all give "/".
TEST(ServeSteps, TableKeys) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"index.html", "/index.html"},
      {"tasks/42", "/tasks/42"},
      {"", "/"},
      {".", "/"},
      {"/", "/"},
      {"a\\b//c/./d/../e/", "/a/b/c/d/../e"},
      {"assets/../index.html", "/assets/../index.html"},
      {"..", "/.."},
      {"...", "/..."},
      {".hidden", "/.hidden"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(fw::assetKeyFor(in), out) << in;
}

// Only the text after the last "." counts, and case matters, so "a.JS" falls back to text/html
// while "x.tar.css" is CSS. A dot in an earlier segment ("a.b/c") does not count. A path with no
// dot is compared whole, so "js" maps to a script. Image types such as ".png" are not listed here
// and are left to sniffing.
TEST(ServeSteps, ContentTypeByExtension) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.png", "text/html"},
      {"a.JS", "text/html"},
      {"tasks/42", "text/html"},
      {"js", "text/javascript"},
      {"a.b/c", "text/html"},
      {"", "text/html"},
      {"x.tar.css", "text/css"},
  };
  for (const auto& [path, type] : rows) EXPECT_EQ(fw::contentTypeForExtension(path), type) << path;
}

// Sniffing needs a complete signature, so four PNG bytes, HTML and empty input all give "".
TEST(ServeSteps, Sniffing) {
  EXPECT_EQ(fw::sniffContentType(fixtureFile("/mark.png")), "image/png");
  EXPECT_EQ(fw::sniffContentType(fixtureFile("/apple_logo.png")), "image/jpeg");
  EXPECT_EQ(fw::sniffContentType(bytesOf("GIF89a....")), "image/gif");
  // The sv literal keeps the embedded NUL bytes of the RIFF header.
  EXPECT_EQ(fw::sniffContentType(bytesOf("RIFF\x10\0\0\0WEBPVP8 "sv)), "image/webp");
  EXPECT_EQ(fw::sniffContentType(bytesOf("\x89PNG")), "");  // too short
  EXPECT_EQ(fw::sniffContentType(fixtureFile("/index.html")), "");
  EXPECT_EQ(fw::sniffContentType({}), "");
  // The requested path decides ".svg"; otherwise the bytes come first.
  EXPECT_EQ(fw::assetContentType(fixtureFile("/mark.png"), "a.js"), "image/png");
  EXPECT_EQ(fw::assetContentType(fixtureFile("/mark.png"), "a.svg"), "image/svg+xml");
  EXPECT_EQ(fw::assetContentType(fixtureFile("/index.html"), "a.css"), "text/css");
}

}  // namespace

// Which pop-ups become sign-in windows, and the geometry a page asks for.

#include <gtest/gtest.h>

#include <limits>

#include "fw/popup_features.hpp"
#include "tolvar/shell.hpp"

namespace {

// Only https counts. The host must equal the configured one after the parser lower-cases it. Port,
// path, fragment and user info are ignored. Subdomains, longer names and names that merely start
// with the host are refused.
TEST(SignInPopup, OnlySecurePagesOnExactlyTheAuthHost) {
  const std::string host = "tolvar-app.firebaseapp.com";
  struct Case {
    const char* url;
    bool opens;
  };
  for (Case c : {
           Case{"https://tolvar-app.firebaseapp.com/__/auth/handler?apiKey=k", true},
           Case{"https://TOLVAR-APP.firebaseapp.com/x", true},          // the parser lower-cases the host
           Case{"https://tolvar-app.firebaseapp.com:8443/any#frag", true},  // port, path and fragment don't matter
           Case{"https://user@tolvar-app.firebaseapp.com/", true},
           Case{"http://tolvar-app.firebaseapp.com/__/auth/handler", false},  // not a secure page
           Case{"wss://tolvar-app.firebaseapp.com/", false},
           Case{"https://sub.tolvar-app.firebaseapp.com/", false},
           Case{"https://tolvar-app.firebaseapp.com.evil.test/", false},
           Case{"https://tolvar-app.firebaseapp.comx/", false},
           Case{"https://tolvar-app.firebaseapp.co/", false},
           Case{"https://accounts.google.com/o/oauth2/auth", false},
           Case{"about:blank", false},
           Case{"data:text/html,hi", false},
       }) {
    auto url = fw::Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(tolvar::isSignInPopup(*url, host), c.opens) << c.url;
  }
  // No configured host: nothing ever opens.
  EXPECT_FALSE(tolvar::isSignInPopup(*fw::Url::parse("https://tolvar-app.firebaseapp.com/"), ""));
}

// Names are case-insensitive and spaces around them are trimmed. screenX/screenY and
// innerWidth/innerHeight stand for left/top and width/height. A value keeps its leading integer
// part: "500px" gives 500, "1e…" gives 1, while "abc" or nothing gives no value. Empty items are
// skipped.
TEST(PopupFeatures, ReadsPositionAndSizeAsTheEngineDoes) {
  struct Case {
    const char* text;
    std::optional<double> x, y, width, height;
  };
  using std::nullopt;
  for (const Case& c : {
           Case{"", nullopt, nullopt, nullopt, nullopt},
           Case{"height=600,width=500,top=140,left=710", 710, 140, 500, 600},
           Case{"LEFT = 10 , Top=20", 10, 20, nullopt, nullopt},
           Case{"screenX=5,screenY=6,innerWidth=300,innerHeight=200", 5, 6, 300, 200},
           Case{"width=500px,height=abc,left=-30", -30, nullopt, 500, nullopt},
           Case{"noopener,popup,width=", nullopt, nullopt, nullopt, nullopt},
           Case{"width=1e9999999999999999999", nullopt, nullopt, 1, nullopt},
           Case{",,,=,=width=7", nullopt, nullopt, 7, nullopt},
       }) {
    auto g = fw::parsePopupFeatures(c.text);
    EXPECT_EQ(g.x, c.x) << c.text;
    EXPECT_EQ(g.y, c.y) << c.text;
    EXPECT_EQ(g.width, c.width) << c.text;
    EXPECT_EQ(g.height, c.height) << c.text;
  }
}

// A requested size is capped to the work area and raised to at least 100. The position is then
// moved so the window stays inside the area. Infinite or NaN values become absent, and a
// zero-sized area yields nothing at all.
TEST(PopupGeometry, FitsIntoTheWorkArea) {
  using std::nullopt;
  const fw::WorkArea screen{0, 0, 1920, 1080};
  const fw::WorkArea second{1920, 24, 1280, 1000};  // a second monitor under a panel
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    fw::WorkArea area;
    fw::PopupGeometry requested;
    fw::PopupGeometry expected;
  };
  for (const auto& c : {
           // Trace: 1800 + 500 passes 1920, so x becomes 1920 − 500 = 1420. 1000 + 600 passes
           // 1080, so y becomes 480. On the second monitor, a position of 0 rises to the area's
           // own edge, 1920 and 24.
           Case{screen, {100, 50, 500, 600}, {100, 50, 500, 600}},
           Case{screen, {-500, 900, 3000, 2000}, {0, 0, 1920, 1080}},
           Case{screen, {1800, 1000, 500, 600}, {1420, 480, 500, 600}},
           Case{screen, {nullopt, nullopt, -5, 0}, {nullopt, nullopt, 100, 100}},
           Case{screen, {1e12, 1e12, 4e4, 4e4}, {0, 0, 1920, 1080}},
           // Without a size the default (800 x 600) decides how far it may go.
           Case{screen, {1900, 1000, nullopt, nullopt}, {1120, 480, nullopt, nullopt}},
           Case{screen, {inf, nan, nan, -inf}, {nullopt, nullopt, nullopt, nullopt}},
           Case{second, {0, 0, 500, 600}, {1920, 24, 500, 600}},
           Case{second, {5000, 5000, 2000, 2000}, {1920, 24, 1280, 1000}},
           // A work area smaller than the minimum caps the minimum too.
           Case{{0, 0, 50, 60}, {10, 10, 1, 1}, {0, 0, 50, 60}},
           Case{{0, 0, 0, 0}, {10, 10, 500, 500}, {nullopt, nullopt, nullopt, nullopt}},
       }) {
    // 800 × 600 is the size assumed when the page gives none. With it, x 1900 is moved to 1920 −
    // 800 = 1120.
    const auto fitted = fw::fitPopupGeometry(c.requested, c.area, 800, 600);
    EXPECT_EQ(fitted.x, c.expected.x);
    EXPECT_EQ(fitted.y, c.expected.y);
    EXPECT_EQ(fitted.width, c.expected.width);
    EXPECT_EQ(fitted.height, c.expected.height);
  }
}

}  // namespace

/*
 * Checks how fw::LabelPattern compiles glob-style patterns and matches them against labels. Each
 * case compiles a pattern, expects the whole label to match or not match, and expects text() to
 * give back the pattern exactly as written. A second test lists patterns that compile() must
 * refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "fw/label_pattern.hpp"

namespace {

// pattern stays a C string while label is a std::string, so labels can carry an embedded NUL that
// a C string would cut off.
struct Case {
  const char* pattern;
  std::string label;
  bool matches;
};

TEST(LabelPattern, MatchesWholeLabelCaseSensitively) {
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main ", false},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "mai", false},
      {"main", "", false},
      {"main", std::string("main\0x", 6), false},
      {"main", "auth-0", false},
      {"auth-*", "auth-0", true},
      {"auth-*", "auth-", true},
      {"auth-*", "Auth-0", false},
      {"auth-*", "xauth-0", false},
      {"auth-*", std::string("auth-\0", 6), false},
      {"w?", "w1", true},
      {"w?", "w12", false},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},
      {"*", "a/b.c", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
  };
  for (const auto& c : cases) {
    auto p = fw::LabelPattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
    EXPECT_EQ(p->text(), c.pattern);
  }
}

// A pattern with an embedded NUL, or one ending in an unpaired backslash, yields an empty result.
// "a\\\\" is a followed by one escaped backslash and is accepted. "a\\\\\\" leaves a third
// backslash with nothing to escape.
TEST(LabelPattern, RefusesPatternsFnmatchCannotTake) {
  EXPECT_FALSE(fw::LabelPattern::compile(std::string("ma\0in", 5)));
  EXPECT_FALSE(fw::LabelPattern::compile("main\\"));
  EXPECT_FALSE(fw::LabelPattern::compile("a\\\\\\"));
  EXPECT_TRUE(fw::LabelPattern::compile("a\\\\"));
}

}  // namespace

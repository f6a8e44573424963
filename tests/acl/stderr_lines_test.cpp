// What the framework writes to standard error about pages: cut, cleaned and
// held back when it repeats.

#include <gtest/gtest.h>

#include <string>

#include "fw/stderr_lines.hpp"
#include "fw/text.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = fw::LineLimiter::Clock;

TEST(Utf8Prefix, NeverCutsACharacter) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xc3\xa9", 2, "a"},                     // é would be cut
      {"a\xc3\xa9", 3, "a\xc3\xa9"},
      {"\xf0\x9f\x98\x80x", 3, ""},              // a four-byte character
      {"\xf0\x9f\x98\x80x", 4, "\xf0\x9f\x98\x80"},
      {"ab\x80\x80\x80\x80\x80", 4, "ab\x80\x80"},  // stray continuation bytes count one each
      {"", 0, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::utf8Prefix(c.text, c.max), c.expected) << c.text;
}

TEST(LineLimiter, CutsAndCleansEachLine) {
  fw::LineLimiter limiter;
  const auto t = Clock::time_point{} + 1h;
  auto line = limiter.admit(std::string(10000, 'x'), t);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, std::string(fw::kMaxStderrLineBytes, 'x') + "\n");
  EXPECT_EQ(*limiter.admit("two\nlines\x1b[31m\x7f", t), "two?lines?[31m?\n");
}

TEST(LineLimiter, HoldsBackRepeatsAndSaysHowMany) {
  fw::LineLimiter limiter;
  auto t = Clock::time_point{} + 1h;
  EXPECT_EQ(*limiter.admit("bridge call refused", t), "bridge call refused\n");
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(limiter.admit("bridge call refused", t + 1ms * i));
  // Another line is not held back by the first.
  EXPECT_TRUE(limiter.admit("something else", t + 2s));
  t += fw::LineLimiter::kRepeatWindow;
  EXPECT_EQ(*limiter.admit("bridge call refused", t), "bridge call refused (1000 repeats held back)\n");
  EXPECT_FALSE(limiter.admit("bridge call refused", t + 1s));
  // The note never makes the line longer than the cap.
  const std::string longLine(300, 'y');
  ASSERT_TRUE(limiter.admit(longLine, t));
  EXPECT_FALSE(limiter.admit(longLine, t));
  auto again = limiter.admit(longLine, t + fw::LineLimiter::kRepeatWindow);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), fw::kMaxStderrLineBytes + 1);
  EXPECT_NE(again->find("(1 repeats held back)"), std::string::npos);
}

TEST(LineLimiter, DifferentLinesAreRateLimitedToo) {
  fw::LineLimiter limiter;
  const auto t = Clock::time_point{} + 1h;
  int written = 0;
  for (int i = 0; i < 1000; ++i) written += limiter.admit("refused at byte " + std::to_string(i), t) ? 1 : 0;
  EXPECT_EQ(written, fw::LineLimiter::kBurst);
  // A second later one more line goes out, saying how many did not.
  auto next = limiter.admit("refused at byte 5000", t + 1s);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "(980 more lines were not written)\nrefused at byte 5000\n");
  EXPECT_FALSE(limiter.admit("refused at byte 5001", t + 1s));
}

}  // namespace

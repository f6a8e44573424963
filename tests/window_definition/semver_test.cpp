/*
 * Checks parseSemVer and toString against tables of version strings. Valid strings must parse into
 * major, minor and patch numbers plus prerelease and build text, and print back exactly as
 * written. Invalid strings must fail with a message that quotes the input, and some faults must
 * get wording that names the fault. Each test loops over its table under SCOPED_TRACE, so a
 * failure shows which input caused it.
 */
#include "fw/semver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using fw::parseSemVer;
using fw::SemVer;

// Pairs an input with its expected fields, given in brace order as major, minor, patch,
// prerelease, build.
struct ValidCase {
  std::string text;
  SemVer expected;
};

// toString must reproduce the exact text, so identifiers such as "001" or "x-y-z.--" must be kept
// as written. The last case puts UINT64_MAX in all three parts, the largest accepted value; the
// invalid table refuses 18446744073709551616.
TEST(SemVer, ValidVersionsParseAndPrintBackUnchanged) {
  const ValidCase cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.1.2-prerelease+meta", {1, 1, 2, "prerelease", "meta"}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.beta.1", {1, 0, 0, "alpha.beta.1", ""}},
      {"1.0.0-alpha0.valid", {1, 0, 0, "alpha0.valid", ""}},
      {"1.0.0-alpha.0valid", {1, 0, 0, "alpha.0valid", ""}},
      {"1.0.0-0", {1, 0, 0, "0", ""}},
      {"1.0.0-0A.is.legal", {1, 0, 0, "0A.is.legal", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"10.2.3-DEV-SNAPSHOT", {10, 2, 3, "DEV-SNAPSHOT", ""}},
      {"2.0.0-rc.1+build.123", {2, 0, 0, "rc.1", "build.123"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},
      {"1.0.0+0.build.1-rc.10000aaa-kk-0.1", {1, 0, 0, "", "0.build.1-rc.10000aaa-kk-0.1"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"18446744073709551615.18446744073709551615.18446744073709551615",
       {UINT64_MAX, UINT64_MAX, UINT64_MAX, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseSemVer(c.text);
    // An ASSERT failure returns from the test and skips the remaining cases. error() is only
    // streamed, and so only read, when parsing failed.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected);
    EXPECT_EQ(fw::toString(*parsed), c.text);
  }
}

// Covers a wrong number of parts, leading zeros in numbers and in numeric prerelease identifiers
// ("0123" is refused, "0A" was accepted above), overflow, empty identifiers, characters outside
// letters, digits and hyphen, surrounding spaces, and a trailing NUL kept by giving the string an
// explicit length of 6.
TEST(SemVer, InvalidVersionsAreRefusedWithTheTextInTheMessage) {
  const std::string cases[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "1..3",
      "a.b.c",
      "v1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1.2.-3",
      "01.1.1",
      "1.01.1",
      "1.1.01",
      "00.0.0",
      "18446744073709551616.0.0",
      "1.99999999999999999999.0",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+build",
      "1.2.3-0123",
      "1.2.3-alpha.01",
      "1.2.3-alpha..1",
      "1.2.3-alpha.",
      "1.2.3-alpha_beta",
      "1.2.3-Ü",
      "1.1.2+.123",
      "1.2.3+build+x",
      "1.2-SNAPSHOT",
      "+invalid",
      "-invalid",
      "-1.0.3-gamma+b7718",
      std::string("1.2.3\0", 6),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parseSemVer(text);
    // toString(*parsed) is only streamed when parsing unexpectedly succeeded, which shows what was
    // read.
    ASSERT_FALSE(parsed.ok()) << fw::toString(*parsed);
    EXPECT_NE(parsed.error().message.find("invalid version \"" + text + "\""), std::string::npos)
        << parsed.error().message;
  }
}

// Each reason must appear somewhere in the message. Only the part of a number is named (major,
// patch), and prerelease and build faults get their own wording.
TEST(SemVer, MessagesSayWhatIsWrong) {
  const std::pair<std::string, std::string> cases[] = {
      {"01.0.0", "major version has a leading zero"},
      {"0.1.01", "patch version has a leading zero"},
      {"1.2.3-01", "numeric identifier with a leading zero"},
      {"1.2", "expected three numbers MAJOR.MINOR.PATCH"},
      {"1.2.99999999999999999999", "patch version is too large"},
      {"1.2.3+a..b", "build metadata has an empty identifier"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parseSemVer(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().message.find(reason), std::string::npos) << parsed.error().message;
  }
}

}  // namespace

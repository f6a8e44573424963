/*
 * Parses and prints MAJOR.MINOR.PATCH versions with optional pre-release and build parts.
 * parseSemVer splits off build metadata at the first '+', then the pre-release at the first '-' of
 * what remains. It checks each of these with checkIdentifiers and reads the three core numbers
 * with readNumber. Every failure message quotes the whole input.
 */
#include "fw/semver.hpp"

#include <limits>
#include <optional>

namespace fw {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Returns the problem with one numeric core part, or nothing when it is fine.
std::optional<std::string> readNumber(std::string_view part, std::string_view what,
                                      std::uint64_t& out) {
  if (part.empty()) return std::string(what) + " version is empty";
  if (!allDigits(part)) return std::string(what) + " version is not a number";
  if (part.size() > 1 && part[0] == '0') return std::string(what) + " version has a leading zero";
  std::uint64_t value = 0;
  for (char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so the value never wraps. With 1844674407370955161 read so far, a
    // final digit 5 still fits in 64 bits, but 6 is too large.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::string(what) + " version is too large";
    }
    value = value * 10 + digit;
  }
  out = value;
  return std::nullopt;
}

// Checks dot-separated identifiers; numeric ones must have no leading zero
// when `numericNoLeadingZero` is set (pre-release, not build metadata).
std::optional<std::string> checkIdentifiers(std::string_view list, std::string_view what,
                                            bool numericNoLeadingZero) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = list.find('.', start);
    const std::string_view id =
        list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty list, as in "1.0.0+", or two adjacent dots gives an empty identifier.
    if (id.empty()) return std::string(what) + " has an empty identifier";
    for (char c : id) {
      if (!isIdentifierChar(c)) return std::string(what) + " has a character outside [0-9A-Za-z-]";
    }
    // Leading zeros are refused only in identifiers made entirely of digits, so "0a" passes.
    if (numericNoLeadingZero && id.size() > 1 && id[0] == '0' && allDigits(id)) {
      return std::string(what) + " has a numeric identifier with a leading zero";
    }
    if (dot == std::string_view::npos) return std::nullopt;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> parseSemVer(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return unexpected(Error{"invalid version \"" + std::string(text) + "\": " + why});
  };
  SemVer v;
  std::string_view rest = text;

  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    if (auto problem = checkIdentifiers(build, "build metadata", false)) return fail(*problem);
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Because the build part is cut off first, a '-' inside build metadata never starts a
  // pre-release, while "1.0.0-rc-1" keeps "rc-1" as its pre-release.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    if (auto problem = checkIdentifiers(pre, "pre-release", true)) return fail(*problem);
    v.pre = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* const parts[] = {&v.major, &v.minor, &v.patch};
  const std::string_view names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) {
      return fail("expected three numbers MAJOR.MINOR.PATCH");
    }
    const std::string_view part = last ? rest : rest.substr(0, dot);
    if (auto problem = readNumber(part, names[i], *parts[i])) return fail(*problem);
    if (!last) rest = rest.substr(dot + 1);
  }
  return v;
}

std::string toString(const SemVer& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  // Empty pre-release or build parts are left out, so for any text parseSemVer accepts, printing
  // the result gives that text back.
  if (!version.pre.empty()) out += "-" + version.pre;
  if (!version.build.empty()) out += "+" + version.build;
  return out;
}

}  // namespace fw

#pragma once
// Semantic versions ("1.2.3-rc.1+build.5") as semver.org 2.0 defines them.

#include <cstdint>
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers joined by ".", empty when none
  std::string build;  // build-metadata identifiers joined by ".", empty when none

  bool operator==(const SemVer&) const = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]". Numbers have no leading zeros and
// fit 64 bits; identifiers are non-empty runs of [0-9A-Za-z-]; a numeric
// pre-release identifier has no leading zero. Nothing else is accepted (no
// surrounding spaces, no "v" prefix).
Result<SemVer> parseSemVer(std::string_view text);

// The canonical text, e.g. "0.1.0" or "1.0.0-alpha.1+sha.5114f85".
std::string toString(const SemVer& version);

}  // namespace fw

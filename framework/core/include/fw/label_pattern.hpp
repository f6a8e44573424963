#pragma once
// A window or web view label pattern, compiled once from its text.
//
// Syntax is that of fnmatch(3) without flags: "*" matches any run of bytes
// (including "/" and a leading "."), "?" one byte, "[...]" a byte class, and
// "\" quotes the next byte. The pattern is matched against the whole label and
// case-sensitively, so a pattern without wildcards matches only the identical
// label: "main" matches "main" and nothing else.

#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw {

class LabelPattern {
 public:
  // Fails for text that fnmatch cannot take as a pattern: an embedded NUL
  // byte, or a trailing "\" that quotes nothing.
  static Result<LabelPattern> compile(std::string_view text);

  bool matches(std::string_view label) const;

  // The text the pattern was compiled from.
  const std::string& text() const { return text_; }

  friend bool operator==(const LabelPattern& a, const LabelPattern& b) {
    return a.text_ == b.text_;
  }

 private:
  LabelPattern(std::string text, bool literal) : text_(std::move(text)), literal_(literal) {}

  std::string text_;
  bool literal_;  // no wildcard or quote characters: a plain byte comparison
};

}  // namespace fw

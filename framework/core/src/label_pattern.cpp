#include "fw/label_pattern.hpp"

#include <fnmatch.h>

namespace fw {

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return unexpected(Error{"label pattern contains a NUL byte"});
  }
  // A trailing backslash quotes nothing; count the run of backslashes at the
  // end: an odd run leaves one unpaired.
  std::size_t backslashes = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '\\'; ++it) ++backslashes;
  if (backslashes % 2 == 1) {
    return unexpected(Error{"label pattern ends with an unpaired \"\\\""});
  }
  const bool literal = text.find_first_of("*?[\\") == std::string_view::npos;
  return LabelPattern(std::string(text), literal);
}

bool LabelPattern::matches(std::string_view label) const {
  if (literal_) return label == text_;
  // fnmatch reads C strings: a label with a NUL byte would be cut short there
  // and could match a pattern it does not equal, so it matches nothing.
  if (label.find('\0') != std::string_view::npos) return false;
  return fnmatch(text_.c_str(), std::string(label).c_str(), 0) == 0;
}

}  // namespace fw

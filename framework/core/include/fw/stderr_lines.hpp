#pragma once
// Lines the framework writes to standard error about what pages did. A page
// decides how often they come and what they are about, so no line carries
// the page's own text, each is cut to a fixed length, and repeats are held
// back.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// Longest line written, in bytes, without its newline.
inline constexpr std::size_t kMaxStderrLineBytes = 200;

class LineLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // A line equal to one written less than this long ago is held back.
  static constexpr Clock::duration kRepeatWindow = std::chrono::seconds(10);
  // At most this many lines in a row, then one more per second.
  static constexpr int kBurst = 20;

  // The text to write for `line` at `now`, newline included, or nothing when
  // the line is held back. Control characters become '?', the line is cut
  // to kMaxStderrLineBytes, and a line written again after being held back
  // says how often.
  std::optional<std::string> admit(std::string_view line, Clock::time_point now);

 private:
  struct Seen {
    Clock::time_point written;
    std::size_t heldBack = 0;
  };
  static constexpr std::size_t kRemembered = 64;

  std::map<std::string, Seen, std::less<>> seen_;
  double tokens_ = kBurst;
  std::optional<Clock::time_point> lastRefill_;
  std::size_t droppedForRate_ = 0;
};

// Writes one line through the process-wide limiter. Safe from any thread.
void reportLine(std::string_view line);

}  // namespace fw

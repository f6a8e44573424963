/*
 * Throttles lines sent to standard error. LineLimiter::admit cleans a line (cut to
 * kMaxStderrLineBytes on a UTF-8 boundary, control bytes turned into '?'), holds back a line
 * identical to one written within kRepeatWindow, and applies a token bucket that refills one token
 * per second up to kBurst. It returns the text to write, led by a count of lines dropped for rate
 * and ended by a count of held-back repeats. reportLine guards one shared limiter with a mutex and
 * writes outside the lock.
 */
#include "fw/stderr_lines.hpp"

#include <algorithm>
#include <mutex>

#include "fw/panic.hpp"
#include "fw/text.hpp"

namespace fw {

namespace {

std::string clean(std::string_view line) {
  std::string text(utf8Prefix(line, kMaxStderrLineBytes));
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return text;
}

std::string withNote(std::string text, std::string_view note) {
  if (text.size() + note.size() > kMaxStderrLineBytes)
    text.resize(utf8Prefix(text, kMaxStderrLineBytes - std::min(note.size(), kMaxStderrLineBytes)).size());
  return text + std::string(note);
}

}  // namespace

std::optional<std::string> LineLimiter::admit(std::string_view line, Clock::time_point now) {
  std::string text = clean(line);

  auto it = seen_.find(text);
  // A held-back repeat uses no token and does not refresh its written time, so the window counts
  // from the last write.
  if (it != seen_.end() && now - it->second.written < kRepeatWindow) {
    ++it->second.heldBack;
    return std::nullopt;
  }

  if (lastRefill_) {
    const double seconds = std::chrono::duration<double>(now - *lastRefill_).count();
    tokens_ = std::min<double>(kBurst, tokens_ + std::max(0.0, seconds));
  }
  lastRefill_ = now;
  if (tokens_ < 1) {
    ++droppedForRate_;
    return std::nullopt;
  }
  tokens_ -= 1;

  std::size_t repeats = 0;
  if (it != seen_.end()) {
    repeats = it->second.heldBack;
    it->second = Seen{now, 0};
  } else {
    // When the table is full, the entry written longest ago is dropped to make room.
    if (seen_.size() >= kRemembered) {
      seen_.erase(std::min_element(seen_.begin(), seen_.end(), [](const auto& a, const auto& b) {
        return a.second.written < b.second.written;
      }));
    }
    seen_.emplace(text, Seen{now, 0});
  }

  std::string out;
  if (droppedForRate_) {
    // Appended piece by piece: GCC 12 misreads `"(" + std::string` at -O3 as
    // an overlapping copy (-Wrestrict).
    out += '(';
    out += std::to_string(droppedForRate_);
    out += " more lines were not written)\n";
    droppedForRate_ = 0;
  }
  if (repeats) {
    std::string note = " (";
    note += std::to_string(repeats);
    note += " repeats held back)";
    text = withNote(std::move(text), note);
  }
  out += text;
  out += '\n';
  return out;
}

void reportLine(std::string_view line) {
  static std::mutex lock;
  static LineLimiter limiter;
  std::optional<std::string> text;
  {
    // The lock covers only the limiter's state, so a slow write does not block other callers.
    std::lock_guard hold(lock);
    text = limiter.admit(line, LineLimiter::Clock::now());
  }
  if (text) writeStderr(*text);
}

}  // namespace fw

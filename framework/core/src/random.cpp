/*
 * Fills the span from getrandom, resuming after short reads and EINTR; any other error returns
 * false.
 */
#include "fw/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace fw {

bool systemRandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace fw

/*
 * Byte-size helpers: text for a size, an atomic budget that callers reserve against and release
 * back to, and a message-times-count product that stops at the maximum instead of wrapping.
 */
#include "fw/service_limits.hpp"

#include <limits>

namespace fw {

std::string describeBytes(std::uint64_t bytes) {
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool ByteBudget::reserve(std::uint64_t bytes) {
  std::uint64_t used = used_.load();
  do {
    // Comparing against limit_ - bytes avoids the overflow that used + bytes could cause; a failed
    // exchange reloads used, so the check runs again on the fresh value.
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

void ByteBudget::release(std::uint64_t bytes) { used_.fetch_sub(bytes); }

std::uint64_t deliveryBytes(std::uint64_t messageBytes, std::uint64_t count) {
  // The division test catches a product that would wrap; a count of 0 skips it and yields 0.
  if (count != 0 && messageBytes > std::numeric_limits<std::uint64_t>::max() / count)
    return std::numeric_limits<std::uint64_t>::max();
  return messageBytes * count;
}

}  // namespace fw

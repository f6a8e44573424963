/*
 * Keeps one process-wide logger callback and a maximum level behind a mutex. record forwards a
 * message only while a logger is installed and the level is neither Off nor above the maximum, and
 * it calls the logger with the lock held.
 */
#include "fw/log.hpp"

#include <mutex>

namespace fw::log {
namespace {
std::mutex gMutex;
Logger gLogger;
Level gMax = Level::Off;
}  // namespace

void install(Logger logger, Level level) {
  std::lock_guard lock(gMutex);
  gLogger = std::move(logger);
  gMax = level;
}

void uninstall() {
  std::lock_guard lock(gMutex);
  gLogger = nullptr;
  gMax = Level::Off;
}

Level maxLevel() {
  std::lock_guard lock(gMutex);
  return gMax;
}

void record(Level level, std::string_view target, std::string_view message) {
  std::lock_guard lock(gMutex);
  if (!gLogger || level == Level::Off || static_cast<int>(level) > static_cast<int>(gMax)) return;
  gLogger(level, target, message);
}

}  // namespace fw::log

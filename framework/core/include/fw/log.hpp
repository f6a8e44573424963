#pragma once
// The logging facade: records carry a level, a target and a message. With no
// logger installed (the normal case) nothing is written anywhere.

#include <functional>
#include <string_view>

namespace fw::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

using Logger = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs a logger and the most verbose level it receives; used by tests.
void install(Logger logger, Level maxLevel);
void uninstall();
Level maxLevel();

void record(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { record(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { record(Level::Warn, target, message); }
inline void debug(std::string_view target, std::string_view message) { record(Level::Debug, target, message); }

}  // namespace fw::log

#pragma once
// Fatal stops. A fatal stop writes a report to standard error (the thread's
// name, the source position and the message). On a thread started through
// `spawnThread` it then unwinds that thread, whose owner sees the stop on
// join; anywhere else it ends the process at once with exit status 101.

#include <source_location>
#include <string>
#include <string_view>

namespace fw {

inline constexpr int kFatalExitStatus = 101;

// Thrown only on threads started by `spawnThread`; never crosses into C code.
struct PanicUnwind {};

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Writes one line to standard error (skipped when there is no such stream)
// and ends the process with status 101 without further reports.
[[noreturn]] void exitFatal(std::string_view line);

// The current thread's name as fatal reports show it ("main" for the
// starting thread, "<unnamed>" for threads the framework did not name).
std::string currentThreadName();
void setCurrentThreadName(std::string name);

// Writes text to standard error with write(2), ignoring failures.
void writeStderr(std::string_view text);

}  // namespace fw

#pragma once
// Fatal stops. A fatal stop writes a report to standard error (the thread's
// name, the source position and the message). On a thread started through
// `spawnThread` it then unwinds that thread, whose owner sees the stop on
// join; anywhere else it ends the process at once with exit status 101.

#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace fw {

inline constexpr int kFatalExitStatus = 101;

// Thrown only on threads started by `spawnThread`; never crosses into C code.
struct PanicUnwind {};

// Where a fatal stop was called from: the standard library's source
// location where it has one; Clang 14 with libstdc++ 12 has none, but has
// the compiler built-ins behind it.
struct SourcePosition {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;
#if defined(__cpp_lib_source_location)
  static constexpr SourcePosition current(std::source_location at = std::source_location::current()) {
    return {at.file_name(), at.line(), at.column()};
  }
#else
  static constexpr SourcePosition current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
    return {file, line, column};
  }
#endif
};

[[noreturn]] void panic(std::string_view message, SourcePosition where = SourcePosition::current());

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

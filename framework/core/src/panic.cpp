/*
 * Reports fatal errors on standard error along with the current thread's name and the source
 * position. On a thread that unwinds it then throws PanicUnwind; otherwise it flushes stdio and
 * ends the process with _Exit, which skips atexit handlers and destructors. Thread names are
 * thread_local, so each thread sees only its own.
 */
#include "fw/panic.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fw/thread.hpp"

namespace fw {
namespace {
thread_local std::string tName;
thread_local bool tNamed = false;
}  // namespace

std::string currentThreadName() {
  if (tNamed) return tName;
  if (isMainThread()) return "main";
  return "<unnamed>";
}

void setCurrentThreadName(std::string name) {
  tName = std::move(name);
  tNamed = true;
}

void writeStderr(std::string_view text) {
  while (!text.empty()) {
    // Partial writes are resumed; an error or a zero-byte write ends the attempt silently.
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void panic(std::string_view message, SourcePosition where) {
  std::string report = "thread '" + currentThreadName() + "' panicked at " + where.file +
                       ":" + std::to_string(where.line) + ":" + std::to_string(where.column) +
                       ":\n" + std::string(message) + "\n";
  writeStderr(report);
  if (currentThreadUnwinds()) throw PanicUnwind{};
  std::fflush(nullptr);
  std::_Exit(kFatalExitStatus);
}

void exitFatal(std::string_view line) {
  std::string text(line);
  text += "\n";
  writeStderr(text);
  std::fflush(nullptr);
  std::_Exit(kFatalExitStatus);
}

}  // namespace fw

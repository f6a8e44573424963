#pragma once
// Named threads with a chosen stack size, whose fatal stops are reported to
// the owner on join instead of ending the process from the thread.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "fw/result.hpp"

namespace fw {

class Thread {
 public:
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Waits for the thread; false when it ended in a fatal stop.
  bool join();

  struct State;  // shared with the thread's entry routine

 private:
  friend Result<Thread, int> spawnThread(std::string, std::size_t, std::function<void()>);
  explicit Thread(pthread_t id, std::shared_ptr<State> state);
  pthread_t id_{};
  std::shared_ptr<State> state_;
  bool joinable_ = false;
};

// Starts `body` on a new thread named `name` with a stack of `stackSize`
// bytes. The error is the system's error number.
Result<Thread, int> spawnThread(std::string name, std::size_t stackSize, std::function<void()> body);

// Whether a fatal stop on the current thread unwinds it (true on threads made
// by spawnThread).
bool currentThreadUnwinds();

// The starting thread, recorded before main runs.
bool isMainThread();
void recordMainThread();

}  // namespace fw

/*
 * Wraps POSIX threads so each has a name, a chosen stack size and a record of whether its body
 * ended by a panic unwind. spawnThread stores the name and body in shared State, hands a
 * heap-allocated shared_ptr to threadEntry, and returns a Thread that owns the pthread handle.
 * threadEntry names the thread, marks it as one that unwinds, runs the body and catches
 * PanicUnwind into the panicked flag that join reports. A Thread that is destroyed or overwritten
 * while still joinable detaches its thread.
 */
#include "fw/thread.hpp"

#include <atomic>

#include "fw/panic.hpp"

namespace fw {

struct Thread::State {
  std::string name;
  std::function<void()> body;
  std::atomic<bool> panicked{false};
};

namespace {
thread_local bool tUnwinds = false;
pthread_t gMainThread{};
std::atomic<bool> gMainRecorded{false};

void* threadEntry(void* arg) {
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  // The State moves into a local, and the heap holder spawnThread allocated is freed here, since
  // it exists only to carry the pointer across pthread_create.
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  setCurrentThreadName(state->name);
  // The substring keeps the name within the 16 bytes, terminator included, that Linux allows a
  // thread name.
  pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
  // This flag is set only here, so currentThreadUnwinds is false on threads not started through
  // spawnThread.
  tUnwinds = true;
  try {
    state->body();
  } catch (const PanicUnwind&) {
    state->panicked = true;
  }
  return nullptr;
}
}  // namespace

bool currentThreadUnwinds() { return tUnwinds; }

void recordMainThread() {
  gMainThread = pthread_self();
  // The id is stored before the flag is set; until then isMainThread is false on every thread.
  gMainRecorded = true;
}

bool isMainThread() { return gMainRecorded && pthread_equal(gMainThread, pthread_self()); }

Thread::Thread(pthread_t id, std::shared_ptr<State> state) : id_(id), state_(std::move(state)), joinable_(true) {}
Thread::Thread(Thread&& o) noexcept : id_(o.id_), state_(std::move(o.state_)), joinable_(o.joinable_) { o.joinable_ = false; }
Thread& Thread::operator=(Thread&& o) noexcept {
  if (this != &o) {
    // The thread this object held is detached before being replaced, so it is not left unjoinable.
    if (joinable_) pthread_detach(id_);
    id_ = o.id_;
    state_ = std::move(o.state_);
    joinable_ = o.joinable_;
    o.joinable_ = false;
  }
  return *this;
}
Thread::~Thread() {
  if (joinable_) pthread_detach(id_);
}

bool Thread::join() {
  if (joinable_) {
    pthread_join(id_, nullptr);
    joinable_ = false;
  }
  // Reports false when the body ended in a PanicUnwind; later calls skip the join and return the
  // same answer.
  return !state_->panicked;
}

Result<Thread, int> spawnThread(std::string name, std::size_t stackSize, std::function<void()> body) {
  auto state = std::make_shared<Thread::State>();
  state->name = std::move(name);
  state->body = std::move(body);
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return unexpected(rc);
  int rc = pthread_attr_setstacksize(&attr, stackSize);
  pthread_t id{};
  if (rc == 0) {
    auto* holder = new std::shared_ptr<Thread::State>(state);
    rc = pthread_create(&id, &attr, &threadEntry, holder);
    // If the thread never started, no one else will free the holder.
    if (rc != 0) delete holder;
  }
  pthread_attr_destroy(&attr);
  // Covers a failed stack-size call as well as a failed create; the attributes are destroyed first
  // in both cases.
  if (rc != 0) return unexpected(rc);
  return Thread(id, std::move(state));
}

}  // namespace fw

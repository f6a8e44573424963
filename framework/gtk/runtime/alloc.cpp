// Running out of memory ends the process at once: one line on standard error,
// then abort without unwinding. The nothrow forms still answer null.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// The line is formatted into a stack buffer and written with write(2), so reporting the failure
// needs no heap; abort then ends the process without unwinding.
[[noreturn]] void allocationFailed(std::size_t size) {
  char line[96];
  int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  if (n > 0) {
    ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
    (void)ignored;
  }
  std::abort();
}

void* allocate(std::size_t size) {
  // malloc(0) may return null, which would look like a failure here; asking for one byte makes a
  // zero-size new return a usable pointer.
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  allocationFailed(size);
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  std::size_t a = static_cast<std::size_t>(align);
  // The size is rounded up to a multiple of the alignment for aligned_alloc: 10 bytes at alignment
  // 16 become 16, and 0 bytes become 16.
  if (a < sizeof(void*)) a = sizeof(void*);
  std::size_t rounded = (size + a - 1) / a * a;
  if (rounded == 0) rounded = a;
  if (void* p = std::aligned_alloc(a, rounded)) return p;
  // The message reports the size the caller asked for, not the rounded size.
  allocationFailed(size);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
// The nothrow forms pass malloc's null back to the caller instead of aborting.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
// Every form of new above gets its memory from malloc or aligned_alloc, so every delete form
// releases it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

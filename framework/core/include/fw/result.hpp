/*
 * Result keeps a std::variant whose index 0 is the value and index 1 the error, so ok() only
 * checks the index. Errors enter only through an Unexpected, which keeps a bare T and an error
 * apart even when each could convert to the other. Result<void> keeps a default-made error and a
 * flag instead of a variant.
 */
#pragma once
// A small result type: a value or an error, for fallible steps across the
// framework boundary (no exceptions cross it).

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace fw {

// An error with a display text.
struct Error {
  std::string message;
  const std::string& text() const { return message; }
};

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E = Error>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Result(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  // The rvalue overload moves the value out, leaving the Result holding a moved-from T.
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const E& error() const { assert(!ok()); return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Unexpected<G> e) : err_(E(std::move(e.error))), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { assert(!ok_); return err_; }

 private:
  E err_{};
  bool ok_ = true;
};

}  // namespace fw

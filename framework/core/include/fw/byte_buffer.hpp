#pragma once
// An owned byte buffer of a fixed size whose memory can be handed on whole.
//
// Unlike std::vector, making one of a given size does not touch its bytes
// (the caller is about to write every one of them), and `release` gives the
// memory away so that another owner (a GBytes, say) keeps it without a copy;
// that owner frees it with `ByteBuffer::free`.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace fw {

class ByteBuffer {
 public:
  using value_type = std::uint8_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  ByteBuffer() noexcept = default;
  // `size` bytes whose content is unspecified until written. Running out of
  // memory goes the way of every allocation (operator new).
  static ByteBuffer uninitialized(std::size_t size);
  // A copy of `bytes`.
  static ByteBuffer copyOf(std::span<const std::uint8_t> bytes);
  static ByteBuffer copyOf(std::string_view text);

  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    ByteBuffer(std::move(other)).swap(*this);
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { free(data_); }

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }
  operator std::span<const std::uint8_t>() const noexcept { return {data_, size_}; }

  // Gives the memory away (null when empty) and leaves this buffer empty.
  // The new owner frees it with `ByteBuffer::free`.
  [[nodiscard]] std::uint8_t* release() noexcept {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }
  // Frees memory given away by `release`; null is allowed.
  static void free(void* memory) noexcept;

  void swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

  friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) noexcept {
    return equal(a, b);
  }
  friend bool operator==(const ByteBuffer& a, std::span<const std::uint8_t> b) noexcept {
    return equal(a, b);
  }

 private:
  ByteBuffer(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
  static bool equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace fw

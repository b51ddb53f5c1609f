// Takes typed values off the front of a fuzz input; once the bytes run out
// every value is 0 and every text empty, so a short input is still a whole
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace phylab::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }
  uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // A value in [0, bound), bound > 0.
  uint32_t below(uint32_t bound) { return bound == 0 ? 0 : u32() % bound; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
  bool flag() { return (byte() & 1) != 0; }
  // Up to `max` bytes, the length taken first.
  std::string text(size_t max) {
    size_t n = byte();
    if (max < 255) n %= max + 1;
    n = n < size_ ? n : size_;
    std::string out(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return out;
  }
  // Everything left.
  std::string rest() {
    std::string out(reinterpret_cast<const char*>(data_), size_);
    data_ += size_;
    size_ = 0;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace phylab::fuzz

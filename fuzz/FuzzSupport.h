#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::fuzz {

// Reads the fuzzer's bytes as a stream of small values; past the end every read gives zero, so
// each input decodes to something.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
  // One of `count` choices.
  std::size_t choose(std::size_t count) { return count == 0 ? 0 : byte() % count; }
  bool flag() { return (byte() & 1) != 0; }
  // A value in [0, 1] in 1/255 steps, with a little room either side for edge cases.
  double unit() { return (static_cast<double>(byte()) - 8.0) / 239.0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The parts of `text` between `separator` bytes.
inline std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace tavrin::fuzz

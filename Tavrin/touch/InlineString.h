#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// Text of at most `N` characters stored inside the object, so that values carrying it copy
// without allocating. Appending beyond the capacity keeps what fits and reports the loss.
template <std::size_t N>
class InlineString {
  static_assert(N > 0 && N < 256);

 public:
  constexpr InlineString() = default;
  explicit InlineString(std::string_view text) { append(text); }

  static constexpr std::size_t capacity() { return N; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(data_, size_); }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }

  void clear() { size_ = 0; }
  // False when the text did not fit whole.
  bool append(std::string_view text) {
    const std::size_t room = N - size_;
    const std::size_t count = std::min(room, text.size());
    std::copy_n(text.data(), count, data_ + size_);
    size_ = static_cast<std::uint8_t>(size_ + count);
    return count == text.size();
  }
  bool push_back(char c) { return append(std::string_view(&c, 1)); }

  friend bool operator==(const InlineString& a, const InlineString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const InlineString& a, std::string_view b) { return a.view() == b; }

 private:
  char data_[N] = {};
  std::uint8_t size_ = 0;
};

}  // namespace tavrin

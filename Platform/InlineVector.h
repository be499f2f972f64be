#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tavrin::platform {

// A vector that keeps up to `N` elements inside itself and moves to the heap only beyond that.
// Values that travel with every event and frame (touch lists, touch sets) use it so that making
// and copying them allocates nothing in the usual case. Restricted to trivially copyable element
// types: copies are plain memory copies and nothing needs destroying.
template <class T, std::size_t N>
class InlineVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(N > 0);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  using size_type = std::size_t;

  // Provided, not defaulted: a value-initialized one (`InlineVector v{}`, a member with `{}`)
  // would otherwise have its whole storage zeroed, which the events that carry one pay per frame.
  InlineVector() noexcept {}
  InlineVector(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
  InlineVector(const InlineVector& other) { assign(other.data(), other.size_); }
  InlineVector(InlineVector&& other) noexcept { take(other); }
  InlineVector& operator=(const InlineVector& other) {
    if (this != &other) {
      size_ = 0;
      assign(other.data(), other.size_);
    }
    return *this;
  }
  InlineVector& operator=(InlineVector&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~InlineVector() { release(); }

  T* data() { return heap_ != nullptr ? heap_ : inlineData(); }
  const T* data() const { return heap_ != nullptr ? heap_ : inlineData(); }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_type capacity() const { return capacity_; }
  static constexpr size_type inlineCapacity() { return N; }
  // True while the elements live inside the object (no allocation made).
  bool isInline() const { return heap_ == nullptr; }

  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  T& operator[](size_type i) { return data()[i]; }
  const T& operator[](size_type i) const { return data()[i]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  void clear() { size_ = 0; }
  void reserve(size_type wanted) {
    if (wanted > capacity_) grow(wanted);
  }
  void push_back(const T& value) {
    if (size_ == capacity_) {
      const T copy = value;  // `value` may live in the storage that grow() frees
      grow(capacity_ * 2);
      ::new (static_cast<void*>(data() + size_)) T(copy);
    } else {
      ::new (static_cast<void*>(data() + size_)) T(value);
    }
    ++size_;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
    return back();
  }
  // Makes the element at the end from what `make()` returns, in place: no copy of a large one.
  template <class Make>
  T& push_back_made(Make&& make) {
    if (size_ == capacity_) grow(capacity_ * 2);
    T* made = ::new (static_cast<void*>(data() + size_)) T(make());
    ++size_;
    return *made;
  }
  void pop_back() { --size_; }
  // Removes one element, keeping the order of the rest.
  iterator erase(const_iterator position) {
    T* first = data();
    const auto index = static_cast<size_type>(position - first);
    std::copy(first + index + 1, first + size_, first + index);
    --size_;
    return first + index;
  }
  // Removes one element by moving the last one into its place (order not kept).
  void eraseUnordered(const_iterator position) {
    T* first = data();
    const auto index = static_cast<size_type>(position - first);
    if (index + 1 != size_) first[index] = first[size_ - 1];
    --size_;
  }

 private:
  T* inlineData() { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inlineData() const { return std::launder(reinterpret_cast<const T*>(inline_)); }

  void assign(const T* values, size_type count) {
    reserve(count);
    std::uninitialized_copy_n(values, count, data());
    size_ = count;
  }
  void grow(size_type wanted) {
    std::allocator<T> allocator;
    T* next = allocator.allocate(wanted);
    std::uninitialized_copy_n(data(), size_, next);
    release();
    heap_ = next;
    capacity_ = wanted;
  }
  void release() {
    if (heap_ != nullptr) std::allocator<T>().deallocate(heap_, capacity_);
    heap_ = nullptr;
    capacity_ = N;
  }
  void take(InlineVector& other) {
    if (other.heap_ != nullptr) {
      heap_ = other.heap_;
      capacity_ = other.capacity_;
      size_ = other.size_;
      other.heap_ = nullptr;
      other.capacity_ = N;
      other.size_ = 0;
    } else {
      size_ = 0;
      assign(other.inlineData(), other.size_);
    }
  }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  T* heap_ = nullptr;
  size_type size_ = 0;
  size_type capacity_ = N;
};

template <class T, std::size_t N>
bool operator==(const InlineVector<T, N>& a, const InlineVector<T, N>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace tavrin::platform

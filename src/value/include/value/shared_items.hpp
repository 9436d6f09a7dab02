// A list whose copies share one immutable buffer until one of them is changed: the items of an
// array value. Mentioning a list in an expression, handing it to the next node or keeping it in a
// run record then costs a reference count, not a copy of every item. Changing a copy gives it
// items of its own first, so every copy behaves as a deep copy.
//
// Reading goes through the const members; a member that may change the items (the non-const
// begin, end, data, operator[], front and back among them) takes the buffer for this copy first.
// A reference obtained that way stays valid until the next copy of this list is made.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace velmor {

template <typename T>
class SharedItems {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  SharedItems() = default;
  SharedItems(std::vector<T> items)  // NOLINT(google-explicit-constructor): a list is its items
      : items_(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items))) {}
  SharedItems(std::initializer_list<T> items) : SharedItems(std::vector<T>(items)) {}

  SharedItems(const SharedItems&) = default;
  SharedItems& operator=(const SharedItems&) = default;
  // Moving leaves the source empty, as moving a vector does.
  SharedItems(SharedItems&& other) noexcept : items_(std::move(other.items_)) {}
  SharedItems& operator=(SharedItems&& other) noexcept {
    items_ = std::move(other.items_);
    return *this;
  }

  // The items as a vector, for callers that take one.
  const std::vector<T>& vector() const { return items_ ? *items_ : empty_items(); }
  operator const std::vector<T>&() const {
    return vector();
  }  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return items_ ? items_->capacity() : 0; }

  const T* data() const { return items_ ? items_->data() : nullptr; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T* cbegin() const { return begin(); }
  const T* cend() const { return end(); }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  // Refuses an index past the end as a vector does (std::out_of_range).
  const T& at(std::size_t i) const { return vector().at(i); }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }

  T* data() { return items_ ? own().data() : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  T& operator[](std::size_t i) { return own()[i]; }
  T& at(std::size_t i) { return own().at(i); }
  T& front() { return own().front(); }
  T& back() { return own().back(); }

  void push_back(const T& item) { own().push_back(item); }
  void push_back(T&& item) { own().push_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return own().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { own().pop_back(); }
  void reserve(std::size_t n) { own().reserve(n); }
  void resize(std::size_t n) { own().resize(n); }
  void clear() { items_.reset(); }
  void assign(std::size_t n, const T& item) { own().assign(n, item); }
  template <typename It>
  void assign(It first, It last) {
    own().assign(first, last);
  }
  template <typename It>
  T* insert(const T* at, It first, It last) {
    const std::ptrdiff_t offset = at - begin_const();
    std::vector<T>& items = own();
    return &*items.insert(items.begin() + offset, first, last);
  }
  T* insert(const T* at, T item) {
    const std::ptrdiff_t offset = at - begin_const();
    std::vector<T>& items = own();
    return &*items.insert(items.begin() + offset, std::move(item));
  }
  T* erase(const T* first, const T* last) {
    const std::ptrdiff_t from = first - begin_const();
    const std::ptrdiff_t to = last - begin_const();
    std::vector<T>& items = own();
    items.erase(items.begin() + from, items.begin() + to);
    return items.data() + from;
  }
  T* erase(const T* at) { return erase(at, at + 1); }

  // The items taken out of the list, copied only when another list still shares them.
  std::vector<T> take() && {
    if (!items_) return {};
    std::vector<T> out;
    if (items_.use_count() == 1) {
      after_last_other_owner();
      out = std::move(*items_);
    } else {
      out = *items_;
    }
    items_.reset();
    return out;
  }

  // Whether two lists share one buffer (equal lists may also be separate copies).
  bool shares_with(const SharedItems& other) const { return items_ && items_ == other.items_; }

  friend bool operator==(const SharedItems& a, const SharedItems& b) {
    return a.items_ == b.items_ || a.vector() == b.vector();
  }

 private:
  const T* begin_const() const { return data(); }

  // The buffer for this copy alone: made when there is none, copied when another copy shares it.
  std::vector<T>& own() {
    if (!items_) {
      items_ = std::make_shared<std::vector<T>>();
    } else if (items_.use_count() > 1) {
      items_ = std::make_shared<std::vector<T>>(*items_);
    } else {
      after_last_other_owner();
    }
    return *items_;
  }

  // The last other owner may have let go on another thread: its reads of the items happen
  // before this copy writes them. (ThreadSanitizer does not model fences and refuses to build
  // one, so its builds go without.)
  static void after_last_other_owner() {
#if !defined(__SANITIZE_THREAD__)
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
  }

  static const std::vector<T>& empty_items() {
    static const std::vector<T> none;
    return none;
  }

  std::shared_ptr<std::vector<T>> items_;
};

}  // namespace velmor

// An immutable value held once on the heap and shared by its copies: a copy costs a reference
// count, and since no copy can change the shared value, copies still behave as deep copies. Values
// keep their large, rarely listed kinds (pictures, regions, transforms) in one of these, so that a
// value of a common kind stays a few words long.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace velmor {

template <typename T>
class Shared {
 public:
  Shared(T value)  // NOLINT(google-explicit-constructor): a shared value is its value
      : held_(new Held{std::move(value)}) {}
  // No moving operations: a value moved from keeps its value. Assignment copies first.
  Shared(const Shared& other) noexcept : held_(other.held_) {
    held_->owners.fetch_add(1, std::memory_order_relaxed);
  }
  Shared& operator=(const Shared& other) noexcept {  // NOLINT(bugprone-unhandled-self-assignment)
    Shared copy(other);
    std::swap(held_, copy.held_);
    return *this;
  }
  ~Shared() {
    if (held_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete held_;
  }

  const T& get() const { return held_->value; }
  operator const T&() const { return get(); }  // NOLINT(google-explicit-constructor)
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }

  // The value to change in place; a value shared with a copy is first copied for this one.
  T& edit() {
    if (held_->owners.load(std::memory_order_acquire) != 1) *this = Shared(T(get()));
    return held_->value;
  }

  // Whether two copies hold one value (equal values may also be held twice).
  bool shares_with(const Shared& other) const { return held_ == other.held_; }

  friend bool operator==(const Shared& a, const Shared& b) {
    return a.held_ == b.held_ || a.get() == b.get();
  }

 private:
  struct Held {
    T value;
    std::atomic<std::size_t> owners{1};
  };

  Held* held_;
};

}  // namespace velmor

// Result<T>: a value or an Error. Functions that can fail return it; exceptions never cross a
// library boundary.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace velmor {

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, T> &&
                                                    !std::is_same_v<std::decay_t<U>, Error> &&
                                                    !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T value_or(T fallback) const& { return ok() ? std::get<0>(data_) : std::move(fallback); }

  Error& error() & {
    assert(!ok());
    return std::get<1>(data_);
  }
  const Error& error() const& {
    assert(!ok());
    return std::get<1>(data_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(data_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> data_;
};

// The result of an operation that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }
  Error& error() & {
    assert(failed_);
    return error_;
  }
  const Error& error() const& {
    assert(failed_);
    return error_;
  }
  Error&& error() && {
    assert(failed_);
    return std::move(error_);
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Result<void> ok() {
  return {};
}

// Wraps a failure in one context line made by `make_line()`, called only on failure so that a
// success costs nothing.
template <typename T, typename F>
Result<T> with_context(Result<T> result, F&& make_line) {
  if (!result.ok()) result.error().context(std::string(make_line()));
  return result;
}
template <typename T>
Result<T> with_fixed_context(Result<T> result, const char* line) {
  if (!result.ok()) result.error().context(line);
  return result;
}

}  // namespace velmor

// Early returns for Result expressions, as plain statements so that any C++ compiler takes them.
//
//   VELMOR_TRY_ASSIGN(const Table& table, read_table(text));  // a new variable
//   VELMOR_TRY_ASSIGN(settings.port, read_port(value));        // an existing one
//   VELMOR_CHECK(write_file(path, text));                      // no value wanted
//
// VELMOR_TRY_ASSIGN evaluates the expression into a variable of its own, returns its error from
// the enclosing function on failure, and otherwise moves the value into `lhs`. That variable
// lives to the end of the enclosing block, so `lhs` may also be a reference bound to the value.
// The macro is several statements: give it braces of its own under an `if` or a loop.
#define VELMOR_TRY_ASSIGN(lhs, ...) \
  VELMOR_TRY_ASSIGN_WITH_(VELMOR_TRY_NAME_(velmor_try_result_, __LINE__), lhs, __VA_ARGS__)
#define VELMOR_TRY_ASSIGN_WITH_(result, lhs, ...)     \
  auto result = (__VA_ARGS__);                        \
  if (!result.ok()) return std::move(result).error(); \
  lhs = std::move(result).value()
#define VELMOR_TRY_NAME_(prefix, line) VELMOR_TRY_NAME_JOIN_(prefix, line)
#define VELMOR_TRY_NAME_JOIN_(prefix, line) prefix##line

// Evaluates a Result expression, of any value type, and returns its error on failure.
#define VELMOR_CHECK(...)                                                           \
  do {                                                                              \
    auto velmor_check_result_ = (__VA_ARGS__);                                      \
    if (!velmor_check_result_.ok()) return std::move(velmor_check_result_).error(); \
  } while (0)

// What the comms tests share: failures as text, byte strings written as lists of numbers, link
// records made from a few settings, and the notes for the operator.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/link.hpp"
#include "comms/session.hpp"
#include "toml/value.hpp"

namespace velmor::comms::test_support {

// The failure's text, or "(ok)" when there is none.
template <typename T>
std::string failure(const Result<T>& r) {
  return r.ok() ? std::string("(ok)") : r.error().text();
}
inline std::string failure(const Status& s) {
  return s.ok() ? std::string("(ok)") : s.error().text();
}

// The bytes of `list`, one byte a number.
inline std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// A list field type of `length` elements of `element`.
inline FieldType list(FieldKind element, std::int64_t length) {
  return FieldType::list_of(FieldType::of(element), length).value();
}

// A link called `name` speaking `protocol`, with `keys` as its settings.
inline LinkProfile profile(std::string protocol,
                           std::vector<std::pair<std::string, toml::Value>> keys,
                           std::string name = "press") {
  LinkProfile link{std::move(name), std::move(protocol), {}};
  for (auto& [key, value] : keys) link.settings.add(key, std::move(value));
  return link;
}
inline toml::Value text(std::string s) {
  return toml::Value::string(std::move(s));
}
inline toml::Value number(std::int64_t n) {
  return toml::Value::integer(n);
}

// Keeps the link code's notes for the operator while it lives; they go nowhere again after.
class NoteRecorder {
 public:
  NoteRecorder() {
    set_line_note_sink([this](const std::string& text) {
      const std::lock_guard lock(mutex_);
      notes_.push_back(text);
    });
  }
  ~NoteRecorder() { set_line_note_sink({}); }
  NoteRecorder(const NoteRecorder&) = delete;
  NoteRecorder& operator=(const NoteRecorder&) = delete;

  std::vector<std::string> notes() {
    const std::lock_guard lock(mutex_);
    return notes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

}  // namespace velmor::comms::test_support

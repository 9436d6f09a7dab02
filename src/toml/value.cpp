#include "toml/value.hpp"

#include <algorithm>
#include <numeric>

namespace velmor::toml {

const Value& Table::value(std::size_t i) const {
  return values_[i];
}
Value& Table::value(std::size_t i) {
  return values_[i];
}

const Value* Table::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return &values_[i];
  return nullptr;
}

Value* Table::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Table*>(this)->find(key));
}

Value& Table::add(std::string key, Value value) {
  keys_.push_back(std::move(key));
  values_.push_back(std::move(value));
  key_spans_.push_back(Span{});
  return values_.back();
}

std::vector<std::size_t> Table::sorted() const {
  std::vector<std::size_t> order(keys_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
  return order;
}

namespace {

// A date-time in one spelling, so that equal instants written alike compare equal: `T` as the
// separator, upper-case `Z`, a zero offset as `Z`, no trailing zeros in the fraction.
std::string normal_datetime(std::string_view text) {
  std::string s(text);
  if (s.size() > 10 && (s[10] == ' ' || s[10] == 't')) s[10] = 'T';
  if (!s.empty() && s.back() == 'z') s.back() = 'Z';
  if (s.size() >= 6) {
    std::string_view tail(s.data() + s.size() - 6, 6);
    if (tail == "+00:00" || tail == "-00:00") s.replace(s.size() - 6, 6, "Z");
  }
  std::size_t dot = s.find('.');
  if (dot != std::string::npos) {
    std::size_t end = dot + 1;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    std::size_t last = end;
    while (last > dot + 1 && s[last - 1] == '0') --last;
    if (last == dot + 1) last = dot;
    s.erase(last, end - last);
  }
  return s;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::String:
      return a.as_string() == b.as_string();
    case Kind::Integer:
      return a.as_integer() == b.as_integer();
    case Kind::Float:
      return a.as_float() == b.as_float();
    case Kind::Boolean:
      return a.as_boolean() == b.as_boolean();
    case Kind::Array:
      return a.as_array() == b.as_array();
    case Kind::Table: {
      const Table& x = a.as_table();
      const Table& y = b.as_table();
      if (x.size() != y.size()) return false;
      auto xs = x.sorted(), ys = y.sorted();
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (x.key(xs[i]) != y.key(ys[i])) return false;
        if (x.value(xs[i]) != y.value(ys[i])) return false;
      }
      return true;
    }
    default:
      return normal_datetime(a.as_datetime().text) == normal_datetime(b.as_datetime().text);
  }
}

}  // namespace velmor::toml

// One description of a manifest record's fields, in declared order: each field's key, the member
// it fills, the reader of its value and whether the JSON form writes it. Reading a record from a
// manifest and writing its JSON form both go through it, so a field declared once is read and
// written alike.
//
// The JSON form writes a required field always and an optional one only when it says something
// (a set value, a true flag, a non-empty text, list or table), so defaults stay out of the output.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/manifest.hpp"
#include "manifest/param_decl.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor {

namespace decl_json {

// The JSON of one member's value.
inline nlohmann::json json_of(const std::string& text) {
  return text;
}
inline nlohmann::json json_of(bool flag) {
  return flag;
}
inline nlohmann::json json_of(double number) {
  return number;
}
inline nlohmann::json json_of(std::uint32_t number) {
  return number;
}
inline nlohmann::json json_of(const toml::Value& value) {
  return toml_to_json(value);
}
inline nlohmann::json json_of(Severity severity) {
  return std::string(severity_word(severity));
}
inline nlohmann::json json_of(FileRole role) {
  return std::string(file_role_word(role));
}
inline nlohmann::json json_of(Preview preview) {
  return std::string(preview_word(preview));
}
// A nested record, by its own field list.
template <typename R>
requires requires(const R& record) {
  record.serialize();
}
nlohmann::json json_of(const R& record) {
  return record.serialize();
}
template <typename T>
nlohmann::json json_of(const std::optional<T>& value) {
  return json_of(*value);
}
template <typename T>
nlohmann::json json_of(const std::vector<T>& list) {
  nlohmann::json array = nlohmann::json::array();
  for (const T& item : list) array.push_back(json_of(item));
  return array;
}
template <typename T>
nlohmann::json json_of(const std::map<std::string, T>& entries) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : entries) object[key] = json_of(value);
  return object;
}

// Whether an optional field's value says nothing, so that the JSON form leaves it out.
inline bool says_nothing(const std::string& text) {
  return text.empty();
}
inline bool says_nothing(bool flag) {
  return !flag;
}
template <typename T>
bool says_nothing(const std::optional<T>& value) {
  return !value.has_value();
}
template <typename T>
bool says_nothing(const std::vector<T>& list) {
  return list.empty();
}
template <typename T>
bool says_nothing(const std::map<std::string, T>& entries) {
  return entries.empty();
}
// A nested record held by value says nothing when none of its own fields does.
template <typename R>
requires requires(const R& record) {
  record.serialize();
}
bool says_nothing(const R& record) {
  return record.serialize().empty();
}

}  // namespace decl_json

// Reads a list of texts, the form of the records' list fields.
inline Result<std::vector<std::string>> read_strings(const toml::Value& value,
                                                     toml::Source source) {
  return toml::sequence_of(toml::read_string)(value, source);
}

template <typename R>
class DeclFields {
 public:
  // `name` is the record's type name, as "struct {name}" in refusals.
  explicit DeclFields(const std::string& name) : reader_(name) {}

  // A field that must be given; always written.
  template <typename M, typename Fn>
  DeclFields& required(const std::string& key, M R::*member, Fn read) {
    reader_.required(key, member, std::move(read));
    writers_.push_back([key, member](const R& record, nlohmann::json& out) {
      out[key] = decl_json::json_of(record.*member);
    });
    return *this;
  }
  // A field that may be left out; written when it says something.
  template <typename M, typename Fn>
  DeclFields& optional(const std::string& key, M R::*member, Fn read) {
    reader_.optional(key, member, std::move(read));
    writers_.push_back([key, member](const R& record, nlohmann::json& out) {
      if (!decl_json::says_nothing(record.*member)) out[key] = decl_json::json_of(record.*member);
    });
    return *this;
  }
  // A field that may be left out, kept when read and never written.
  template <typename M, typename Fn>
  DeclFields& unwritten(const std::string& key, M R::*member, Fn read) {
    reader_.optional(key, member, std::move(read));
    return *this;
  }
  // Refuses keys that name no field: "unknown field `{}`, expected {}".
  DeclFields& refuse_unknown_fields() {
    reader_.refuse_unknown_fields();
    return *this;
  }

  // Reads the record: the fields make a reader like any other.
  Result<R> operator()(const toml::Value& value, toml::Source source) const {
    return reader_(value, source);
  }

  // The JSON object of `record`; its keys come out in byte order.
  nlohmann::json json(const R& record) const {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& write : writers_) write(record, out);
    return out;
  }

 private:
  toml::RecordReader<R> reader_;
  std::vector<std::function<void(const R&, nlohmann::json&)>> writers_;
};

}  // namespace velmor

// Small helpers the node tests share: settings written as TOML text, a node's refusal of them, a
// file's bytes, lists of texts, and inputs fed by labelled lists.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/node.hpp"
#include "graph/node_inputs.hpp"
#include "toml/parse.hpp"
#include "toml/value.hpp"
#include "value/value.hpp"

namespace velmor::nodes {

// The settings table written in `text`; a text that is not TOML fails the test.
inline toml::Value params(std::string_view text) {
  Result<toml::Value> value = toml::parse_value(text);
  EXPECT_TRUE(value.ok()) << value.error().root();
  return value.value_or(toml::Value());
}

// What `node` says when it refuses the settings in `text`; empty when it accepts them.
inline std::string configure_refusal(Node& node, std::string_view text) {
  Result<NodePorts> ports = node.configure(params(text));
  return ports.ok() ? std::string() : ports.error().text();
}

// The array of the texts in `list`, in order.
inline Value text_list(std::vector<std::string> list) {
  Array array;
  for (std::string& n : list) array.items.emplace_back(std::move(n));
  return array;
}

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Adds the variadic input `name` fed by a list: each element's value, labelled with the reference
// text that feeds it.
inline void add_labelled_list(NodeInputs& inputs, std::string name,
                              std::vector<std::pair<std::string, Value>> items) {
  Array values;
  ItemLabels labels{name, {}};
  for (auto& [label, value] : items) {
    labels.labels.push_back(label);
    values.items.push_back(std::move(value));
  }
  inputs.values.push_back(NamedValue{std::move(name), Value(std::move(values))});
  inputs.lists.push_back(std::move(labels));
}

// The inputs of one part for a node that logs it: the verdict (absent when not wired) and the
// `values` list.
inline NodeInputs logged_part(Value verdict,
                              std::vector<std::pair<std::string, Value>> values = {}) {
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"verdict", std::move(verdict)});
  add_labelled_list(inputs, "values", std::move(values));
  return inputs;
}

// Reads the ports of one answer; a port the answer lacks, or a value of another kind than asked
// for, fails the test.
struct AnswerReader {
  std::vector<NamedValue> answer;

  // The first value of that name; an absent value when there is none.
  const Value& out(std::string_view name) const {
    for (const NamedValue& pair : answer) {
      if (pair.name == name) return pair.value;
    }
    ADD_FAILURE() << "no output " << name;
    static const Value none;
    return none;
  }
  double number(std::string_view name) const {
    const auto* s = std::get_if<Scalar>(&out(name).variant());
    if (s == nullptr) ADD_FAILURE() << name << " is " << value_display(out(name));
    return s == nullptr ? std::nan("") : s->value;
  }
  Point point(std::string_view name) const {
    const auto* p = std::get_if<PointValue>(&out(name).variant());
    if (p == nullptr) ADD_FAILURE() << name << " is " << value_display(out(name));
    return p == nullptr ? Point{std::nan(""), std::nan("")} : p->point;
  }
  // The detail of an absent value; "<present>" for a value that is there.
  std::string detail(std::string_view name) const {
    const auto* a = std::get_if<Absence>(&out(name).variant());
    if (a == nullptr) return "<present>";
    return a->detail.value_or("");
  }
};

}  // namespace velmor::nodes

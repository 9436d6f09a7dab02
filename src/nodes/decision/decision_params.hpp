// The settings records of the decision nodes (status, switch, math, logic, store) and the mode of
// the verdict node, with their readers. Each node's `configure` reads its record through
// `read_node_params`, which puts a reading failure under "parsing {type} params"; what the node
// checks afterwards (names, expressions, the kind of the switch's cases) is the node's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "nodes/decision/compute_inputs.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes {

// One named check of a status node. Keys it does not name are passed over.
struct ConditionSpec {
  std::string name;
  std::string expression;

  friend bool operator==(const ConditionSpec&, const ConditionSpec&) = default;
};

// The status node's settings: named checks, or one bare expression. That exactly one of the two
// is given is the node's check, not the reader's. Keys it does not name are passed over.
struct StatusParams {
  std::vector<ConditionSpec> conditions;
  std::optional<std::string> expression;

  friend bool operator==(const StatusParams&, const StatusParams&) = default;
};

// The switch node's settings. `cases` keeps every element as written, whatever its kind; the node
// decides whether they are all whole numbers or all texts. Keys it does not name are passed over.
struct SwitchParams {
  std::string value;
  std::vector<toml::Value> cases;
};

// One named answer of math or logic: `name` and `expression`, keys it does not name refused.
struct Out {
  std::string name;
  std::string expression;
};

// The settings of math and logic (one record for both); keys it does not name are refused.
struct MathLogicParams {
  std::vector<In> in;
  std::vector<Out> out;
};

// One row of a store node: the variable it writes, what it writes and an optional guard.
struct Set {
  std::string variable;
  std::string expression;
  std::optional<std::string> when;  // none: the row is written on every frame
};

// The store node's settings; keys it does not name are refused.
struct StoreParams {
  std::vector<In> in;
  std::vector<Set> set;
};

// How the verdict node combines its checks.
enum class VerdictMode { all_pass, any_fail, expression };

// Readers of the records (record names "Params", "ConditionSpec", "Params", "Out", "Params",
// "Set", "StoreParams" in their messages).
const toml::RecordReader<StatusParams>& status_params_reader();
const toml::RecordReader<ConditionSpec>& condition_spec_reader();
const toml::RecordReader<SwitchParams>& switch_params_reader();
const toml::RecordReader<MathLogicParams>& math_logic_params_reader();
// The entry record of `out`; the `out` list of math_logic_params_reader hands each element to it.
const toml::RecordReader<Out>& out_entry_reader();
const toml::RecordReader<Set>& set_reader();
const toml::RecordReader<StoreParams>& store_params_reader();

// `all_pass`, `any_fail` or `expression`, as a string or a one-entry table.
Result<VerdictMode> read_verdict_mode(const toml::Value& value, toml::Source source);
// The word of a mode, as settings write it.
const char* verdict_mode_word(VerdictMode mode);

// The whole numbers of a switch's cases, in written order, for a list whose first case is one.
// The first case that is not a TOML integer (a float such as 4.0 included) is refused with its
// TOML text; cases after it are not looked at.
Result<std::vector<std::int64_t>> int_cases(const std::vector<toml::Value>& cases);

}  // namespace velmor::nodes

/*
 * Describes which TOML keys the decision nodes accept and which field each key fills. Larger
 * records are composed from smaller ones: the math, logic and store readers hand their `in`
 * elements to the shared entry reader and their other list to a row reader. Each reader is a
 * function-local static, so it is built on first use, later calls share it and the returned
 * reference stays valid. The rest turns words into verdict modes and back, and a list of cases
 * into integers.
 */
#include "nodes/decision/decision_params.hpp"

#include "nodes/node_readers.hpp"
#include "toml/inline_text.hpp"

namespace velmor::nodes {

const toml::RecordReader<ConditionSpec>& condition_spec_reader() {
  static const auto reader =
      toml::RecordReader<ConditionSpec>("ConditionSpec")
          .required("name", &ConditionSpec::name, toml::read_string)
          .required("expression", &ConditionSpec::expression, toml::read_string);
  return reader;
}

const toml::RecordReader<StatusParams>& status_params_reader() {
  static const auto reader =
      toml::RecordReader<StatusParams>("Params")
          .optional("conditions", &StatusParams::conditions,
                    toml::sequence_of(condition_spec_reader()))
          .optional("expression", &StatusParams::expression, present(toml::read_string));
  return reader;
}

const toml::RecordReader<SwitchParams>& switch_params_reader() {
  // `cases` goes through read_any so that a list of mixed kinds still reads, and int_cases can
  // then quote the offending element in its message.
  static const auto reader =
      toml::RecordReader<SwitchParams>("Params")
          .required("value", &SwitchParams::value, toml::read_string)
          .required("cases", &SwitchParams::cases, toml::sequence_of(toml::read_any));
  return reader;
}

const toml::RecordReader<Out>& out_entry_reader() {
  static const auto reader = toml::RecordReader<Out>("Out")
                                 .required("name", &Out::name, toml::read_string)
                                 .required("expression", &Out::expression, toml::read_string)
                                 .refuse_unknown_fields();
  return reader;
}

const toml::RecordReader<MathLogicParams>& math_logic_params_reader() {
  static const auto reader =
      toml::RecordReader<MathLogicParams>("Params")
          .optional("in", &MathLogicParams::in, toml::sequence_of(in_entry_reader()))
          .optional("out", &MathLogicParams::out, toml::sequence_of(out_entry_reader()))
          .refuse_unknown_fields();
  return reader;
}

const toml::RecordReader<Set>& set_reader() {
  // `when` fills an optional, so a row without the key can be told apart from a row with a guard.
  static const auto reader = toml::RecordReader<Set>("Set")
                                 .required("variable", &Set::variable, toml::read_string)
                                 .required("expression", &Set::expression, toml::read_string)
                                 .optional("when", &Set::when, present(toml::read_string))
                                 .refuse_unknown_fields();
  return reader;
}

const toml::RecordReader<StoreParams>& store_params_reader() {
  static const auto reader =
      toml::RecordReader<StoreParams>("StoreParams")
          .optional("in", &StoreParams::in, toml::sequence_of(in_entry_reader()))
          .optional("set", &StoreParams::set, toml::sequence_of(set_reader()))
          .refuse_unknown_fields();
  return reader;
}

Result<VerdictMode> read_verdict_mode(const toml::Value& value, toml::Source source) {
  static const toml::EnumReader<VerdictMode> reader({{"all_pass", VerdictMode::all_pass},
                                                     {"any_fail", VerdictMode::any_fail},
                                                     {"expression", VerdictMode::expression}});
  return reader(value, source);
}

// Has to stay in step with the table in read_verdict_mode, so that a word written out reads back
// as the same mode.
const char* verdict_mode_word(VerdictMode mode) {
  switch (mode) {
    case VerdictMode::all_pass:
      return "all_pass";
    case VerdictMode::any_fail:
      return "any_fail";
    case VerdictMode::expression:
      return "expression";
  }
  // Reached only for a value outside the three enumerators, since each of them returns above.
  return "all_pass";
}

Result<std::vector<std::int64_t>> int_cases(const std::vector<toml::Value>& cases) {
  std::vector<std::int64_t> numbers;
  numbers.reserve(cases.size());
  // The message takes for granted that the first case is a whole number, so the caller has to
  // check that before calling. With 1, 2, `x`, 3 the loop has collected 1 and 2 when `x` ends it,
  // and the partial list is dropped. An empty list gives an empty result.
  for (const toml::Value& item : cases) {
    if (!item.is_integer()) {
      return Error("`cases` starts with a number and then has " + toml_inline_text(item) +
                   "; they are all whole numbers or all texts, because a controller writes one "
                   "or the other");
    }
    numbers.push_back(item.as_integer());
  }
  return numbers;
}

}  // namespace velmor::nodes

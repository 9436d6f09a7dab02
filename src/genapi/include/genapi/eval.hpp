// The evaluation of a camera's features: the context of one operation over the feature tree and
// the camera's register port, the walk from a feature down to register bytes, numbers read and
// written through it, formula nodes, access modes and limits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "genapi/formula.hpp"
#include "genapi/register_port.hpp"
#include "genapi/tree.hpp"
#include "genapi/values.hpp"

namespace velmor::genapi {

// How many pointer steps a chain may take from the feature the user named before it is taken
// for a cycle in the description.
inline constexpr std::uint32_t kChainLimit = 48;

// What a register node resolves to.
struct RegisterLocation {
  std::string access_mode = "RO";
  std::uint64_t address = 0;
  std::uint64_t length = 0;
  bool bit_field = false;
  std::uint32_t low_bit = 0;
  std::uint32_t width = 0;
  bool big_endian = true;
  bool is_signed = false;
};

// The failure of a feature whose value no register holds: it comes with each picture (chunk data)
// or with an event. Callers find it anywhere in a failure's chain with
// `Error::find_detail<NotFromRegister>()`.
struct NotFromRegister : ErrorDetail {
  enum class Case { Chunk, Event };
  NotFromRegister(std::string f, Case c) : feature(std::move(f)), which(c) {}
  std::string feature;
  Case which;
};
Error not_from_register(std::string feature, NotFromRegister::Case which);

enum class Access { NI, NA, RO, WO, RW };
// An access text: trimmed, then RW, WO, NA or NI; anything else is RO.
Access access_from_text(std::string_view text);
std::string_view access_name(Access access);
inline bool can_read(Access a) {
  return a == Access::RO || a == Access::RW;
}
inline bool can_write(Access a) {
  return a == Access::WO || a == Access::RW;
}

// Smallest and largest value taken and the step; absent means no bound.
struct Limits {
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> inc;
};
enum class Bound { Min, Max, Inc };

// "0 to 255", "at least 0.5", "any number", with " in steps of 16" for a step above 1.
std::string describe_limits(const Limits& limits);
// Whether `value` is one the limits take; the failure says what the feature takes instead.
Status check_limits(std::string_view name, double value, const Limits& limits);

// One implemented entry of an enumeration and whether it can be chosen now.
struct EnumChoice {
  NodeEntry entry;
  bool available = true;
};
// The names of the available choices, joined with ", ".
std::string available_entry_names(const std::vector<EnumChoice>& choices);

struct SelectorChoices {
  std::string selector;
  std::vector<std::string> choices;
};

// The bytes last read from a register, by exact (address, length).
class RegisterCache {
 public:
  const Bytes* find(std::uint64_t address, std::uint64_t length) const;
  void store(std::uint64_t address, const Bytes& bytes);
  void clear() { entries_.clear(); }

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, Bytes> entries_;
};

// One name with one value that an evaluation adds to a formula node's own variables: TO for a
// converter's FormulaFrom, FROM for its FormulaTo.
template <typename T>
struct ExtraVariable {
  std::string_view name;
  T value;
};

// The context of one feature operation (or one listing): the tree and the port, both borrowed,
// and an optional register cache of its own. Depths count the pointer steps taken from the feature
// the caller named; callers outside the evaluation pass 0.
class FeatureEval {
 public:
  FeatureEval(const NodeMap& tree, RegisterPort& port, bool cache);

  const NodeMap& tree() const { return tree_; }

  // Registers.
  Result<RegisterLocation> register_location(std::string_view name, std::uint32_t depth);
  Result<Bytes> read_register_bytes(std::uint64_t address, std::uint64_t length);
  Result<std::uint64_t> read_register_int(const RegisterLocation& location);
  Status write_register_int(const RegisterLocation& location, std::uint64_t value);
  Status write_register_bytes(std::uint64_t address, std::span<const std::uint8_t> bytes);
  // A text register's bytes up to the first zero byte, as UTF-8 with each invalid sequence
  // replaced by U+FFFD.
  Result<std::string> read_register_text(const RegisterLocation& location);

  // Numbers.
  Result<std::int64_t> read_int(std::string_view name, std::uint32_t depth);
  Result<double> read_float(std::string_view name, std::uint32_t depth);
  Status write_int(std::string_view name, std::int64_t value, std::uint32_t depth);
  Status write_float(std::string_view name, double value, std::uint32_t depth);
  Result<std::int64_t> constant_int(const FeatureNode& node);

  // Formula nodes.
  Result<FormulaExpr> parse_formula_property(std::string_view name, std::string_view property);
  Result<std::int64_t> eval_property_int(std::string_view name, std::string_view property,
                                         std::optional<ExtraVariable<std::int64_t>> extra,
                                         std::uint32_t depth);
  Result<double> eval_property_float(std::string_view name, std::string_view property,
                                     std::optional<ExtraVariable<double>> extra,
                                     std::uint32_t depth);
  Result<std::int64_t> formula_variable_int(const FeatureNode& node, const std::string& variable,
                                            std::optional<ExtraVariable<std::int64_t>> extra,
                                            std::uint32_t depth);
  Result<double> formula_variable_float(const FeatureNode& node, const std::string& variable,
                                        std::optional<ExtraVariable<double>> extra,
                                        std::uint32_t depth);

  // Access modes.
  Result<Access> access(std::string_view name, std::uint32_t depth);

  // Limits.
  Result<Limits> int_limits(std::string_view name, std::uint32_t depth);
  Result<Limits> limits(std::string_view name, std::uint32_t depth);
  Result<Limits> converter_limits(const FeatureNode& node, std::uint32_t depth, bool integer_mode);
  Result<std::optional<double>> int_property(const FeatureNode& node, Bound bound,
                                             std::uint32_t depth);
  Result<std::optional<double>> float_property(const FeatureNode& node, Bound bound,
                                               std::uint32_t depth);
  // The limits of a numeric feature for listings; none for a feature of another value class.
  Result<std::optional<Limits>> feature_limits(std::string_view name);
  // Each selector that qualifies the feature with its choices.
  Result<std::vector<SelectorChoices>> selector_choices(std::string_view feature);

  // The implemented entries of an enumeration, in document order.
  Result<std::vector<EnumChoice>> enum_entries(std::string_view name);

  // Values: reading by value class, setting from a given value, and the operations that choose
  // a path's selectors first and put them back afterwards.
  Result<FeatureReadout> read_value(std::string_view name);
  Status set_value(std::string_view name, const FeatureValue& value);
  Result<FeatureReadout> read_selected(std::string_view feature, const SelectorSettings& selectors);
  Result<Access> access_selected(std::string_view feature, const SelectorSettings& selectors);
  Status write_selected(std::string_view feature, const SelectorSettings& selectors,
                        const FeatureValue& value);
  Status execute_selected(std::string_view feature, const SelectorSettings& selectors);

 private:
  // Looks the node up and checks the chain depth.
  Result<const FeatureNode*> enter(std::string_view name, std::uint32_t depth) const;
  template <typename T>
  Result<T> eval_property(std::string_view name, std::string_view property,
                          std::optional<ExtraVariable<T>> extra, std::uint32_t depth);
  template <typename T>
  Result<T> formula_variable(const FeatureNode& node, const std::string& variable,
                             std::optional<ExtraVariable<T>> extra, std::uint32_t depth);
  Result<std::string> read_text(std::string_view name);
  Status set_text(std::string_view name, const std::string& text);
  Status execute_command(std::string_view name, const SelectorSettings& selectors);
  // Chooses the path's selectors, runs `operation`, and puts the selectors back.
  template <typename T, typename F>
  Result<T> with_selectors(std::string_view feature, const SelectorSettings& selectors,
                           F&& operation);
  Result<Limits> own_bounds(const FeatureNode& node, Limits defaults, std::uint32_t depth,
                            bool floating);

  const NodeMap& tree_;
  RegisterPort& port_;
  std::optional<RegisterCache> cache_;
};

// The check that a write or a command names every selector of the feature that has more than
// one choice.
Status require_selectors(FeatureEval& eval, std::string_view feature,
                         const SelectorSettings& selectors);

}  // namespace velmor::genapi

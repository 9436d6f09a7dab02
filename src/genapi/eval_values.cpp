// Reading features by value class, setting them from a given value, executing commands, and the
// choosing and putting back of a path's selectors around each of these.
#include <algorithm>
#include <cmath>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "genapi/eval.hpp"
#include "genapi/eval_detail.hpp"
#include "genapi/numbers.hpp"

namespace velmor::genapi {

using detail::quoted;

namespace {

std::string hex_bytes(const Bytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "0x";
  for (const std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

Error not_implemented(std::string_view name) {
  return Error(quoted(name) + " is not implemented on this camera");
}

Error not_available_to_set(std::string_view name) {
  return Error(quoted(name) +
               " is not available in the camera's present state (another setting turns it off, "
               "or acquisition is running)");
}

Status settable(Access access, std::string_view name) {
  if (access == Access::NI) return not_implemented(name);
  if (access == Access::NA) return not_available_to_set(name);
  if (access == Access::RO) return Error(quoted(name) + " is read-only");
  return ok();
}

// An integer from a Float with no fractional part, saturated.
std::optional<std::int64_t> whole_number(double value) {
  if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
  return saturating_int(value);
}

// ", 16 to 256 in steps of 16", or nothing when the limits are unknown or say any number.
std::string range_part(const Result<Limits>& limits) {
  if (!limits.ok()) return {};
  const std::string text = describe_limits(*limits);
  if (text == "any number") return {};
  return ", " + text;
}

}  // namespace

std::string readout_text(const FeatureReadout& readout) {
  switch (readout.kind) {
    case FeatureReadout::Kind::Int:
      return std::to_string(readout.int_value);
    case FeatureReadout::Kind::Float:
      return number_text(readout.float_value);
    case FeatureReadout::Kind::Bool:
      return readout.bool_value ? "true" : "false";
    case FeatureReadout::Kind::Text:
    case FeatureReadout::Kind::Entry:
      return readout.text;
    case FeatureReadout::Kind::Bytes:
      return hex_bytes(readout.bytes);
  }
  return {};
}

std::string readout_debug(const FeatureReadout& readout) {
  static constexpr const char* kNames[] = {"Int", "Float", "Bool", "Text", "Entry", "Bytes"};
  return std::string(kNames[static_cast<int>(readout.kind)]) + "(" + readout_text(readout) + ")";
}

std::string feature_value_text(const FeatureValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return number_text(*d);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  return std::get<std::string>(value);
}

Result<FeatureReadout> FeatureEval::read_value(std::string_view name) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(name));
  const std::optional<ValueClass> kind = value_class(node->tag);
  if (!kind) return Error(quoted(name) + " is a " + node->tag + ", which is not a feature");
  switch (*kind) {
    case ValueClass::Integer: {
      VELMOR_TRY_ASSIGN(const std::int64_t v, read_int(name, 0));
      return FeatureReadout::of_int(v);
    }
    case ValueClass::Floating: {
      VELMOR_TRY_ASSIGN(const double v, read_float(name, 0));
      return FeatureReadout::of_float(v);
    }
    case ValueClass::Switch: {
      VELMOR_TRY_ASSIGN(const std::int64_t v, read_int(name, 0));
      VELMOR_TRY_ASSIGN(const auto on_off, boolean_on_off(*node));
      if (v == on_off.first) return FeatureReadout::of_bool(true);
      if (v == on_off.second) return FeatureReadout::of_bool(false);
      return Error(quoted(name) + " reads " + std::to_string(v) +
                   ", which is neither its on value (" + std::to_string(on_off.first) +
                   ") nor its off (" + std::to_string(on_off.second) + ")");
    }
    case ValueClass::Enumeration: {
      VELMOR_TRY_ASSIGN(const std::int64_t v, read_int(name, 0));
      for (const NodeEntry& entry : node->entries)
        if (entry.value == v) return FeatureReadout::of_entry(entry.name);
      return Error(quoted(name) + " reads " + std::to_string(v) +
                   ", which none of its entries names");
    }
    case ValueClass::Text: {
      VELMOR_TRY_ASSIGN(std::string text, read_text(name));
      return FeatureReadout::of_text(std::move(text));
    }
    case ValueClass::Command:
      return Error(quoted(name) + " is a command, which has no value to read");
    case ValueClass::RawBytes: {
      VELMOR_TRY_ASSIGN(const RegisterLocation location, register_location(name, 0));
      VELMOR_TRY_ASSIGN(Bytes bytes, read_register_bytes(location.address, location.length));
      return FeatureReadout::of_bytes(std::move(bytes));
    }
    case ValueClass::Category:
      return Error(quoted(name) + " is a category of features, not a value");
  }
  return Error(quoted(name) + " is a " + node->tag + ", which is not a feature");
}

Result<std::string> FeatureEval::read_text(std::string_view name) {
  std::string current(name);
  for (std::uint32_t step = 0;; ++step) {
    VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(current, step));
    if (node->tag == "StringReg") {
      VELMOR_TRY_ASSIGN(const RegisterLocation location, register_location(current, step + 1));
      if (location.access_mode == "WO") return Error(quoted(node->name) + " is write-only");
      return read_register_text(location);
    }
    if (node->tag != "String")
      return Error(quoted(node->name) + " is a " + node->tag + ", which does not hold text");
    if (const std::optional<std::string_view> next = node->property("pValue")) {
      current = std::string(*next);
      continue;
    }
    if (const std::optional<WrittenValue> written = tree_.written_value(node->name))
      if (const auto* text = std::get_if<std::string>(&*written)) return *text;
    return std::string(node->property("Value").value_or(std::string_view()));
  }
}

Status FeatureEval::set_text(std::string_view name, const std::string& text) {
  std::string current(name);
  for (std::uint32_t step = 0;; ++step) {
    VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(current, step));
    if (node->tag == "StringReg") {
      VELMOR_TRY_ASSIGN(const RegisterLocation location, register_location(current, step + 1));
      if (location.access_mode == "RO") return Error(quoted(node->name) + " is read-only");
      if (text.size() > location.length)
        return Error(quoted(node->name) + " holds at most " + std::to_string(location.length) +
                     " bytes of text; " + quoted(text) + " is " + std::to_string(text.size()));
      Bytes bytes(text.begin(), text.end());
      bytes.resize(static_cast<std::size_t>(location.length), 0);
      return write_register_bytes(location.address, bytes);
    }
    if (node->tag != "String")
      return Error(quoted(node->name) + " is a " + node->tag + ", which does not hold text");
    if (const std::optional<std::string_view> next = node->property("pValue")) {
      current = std::string(*next);
      continue;
    }
    tree_.store_written(node->name, text);
    return ok();
  }
}

Status FeatureEval::set_value(std::string_view name, const FeatureValue& value) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(name));
  const std::optional<ValueClass> kind = value_class(node->tag);
  if (!kind) return Error(quoted(name) + " is a " + node->tag + ", which is not a feature");
  VELMOR_TRY_ASSIGN(const Access mode, access(name, 0));
  VELMOR_CHECK(settable(mode, name));
  const std::string shown = feature_value_text(value);
  const auto* text = std::get_if<std::string>(&value);
  switch (*kind) {
    case ValueClass::Integer: {
      std::optional<std::int64_t> number;
      if (const auto* i = std::get_if<std::int64_t>(&value)) number = *i;
      if (const auto* d = std::get_if<double>(&value)) number = whole_number(*d);
      if (text != nullptr) number = parse_integer_text(*text);
      if (!number)
        return Error(quoted(name) + " takes a whole number" + range_part(int_limits(name, 0)) +
                     "; " + quoted(shown) + " is not one");
      VELMOR_TRY_ASSIGN(const Limits bounds, int_limits(name, 0));
      VELMOR_CHECK(check_limits(name, static_cast<double>(*number), bounds));
      return write_int(name, *number, 0);
    }
    case ValueClass::Floating: {
      std::optional<double> number;
      if (const auto* d = std::get_if<double>(&value)) number = *d;
      if (const auto* i = std::get_if<std::int64_t>(&value)) number = static_cast<double>(*i);
      if (text != nullptr) {
        number = parse_decimal_text(trimmed(*text));
        if (number && !std::isfinite(*number)) number.reset();
      }
      if (!number)
        return Error(quoted(name) + " takes a number" + range_part(limits(name, 0)) + "; " +
                     quoted(shown) + " is not one");
      VELMOR_TRY_ASSIGN(const Limits bounds, limits(name, 0));
      VELMOR_CHECK(check_limits(name, *number, bounds));
      return write_float(name, *number, 0);
    }
    case ValueClass::Switch: {
      std::optional<bool> on;
      if (const auto* b = std::get_if<bool>(&value)) on = *b;
      if (const auto* i = std::get_if<std::int64_t>(&value)) {
        if (*i == 1) on = true;
        if (*i == 0) on = false;
      }
      if (text != nullptr) {
        const std::string word = ascii_lower(trimmed(*text));
        if (word == "1" || word == "true") on = true;
        if (word == "0" || word == "false") on = false;
      }
      if (!on)
        return Error(quoted(name) + " is a switch and takes true or false; " + quoted(shown) +
                     " is neither");
      VELMOR_TRY_ASSIGN(const auto on_off, boolean_on_off(*node));
      return write_int(name, *on ? on_off.first : on_off.second, 0);
    }
    case ValueClass::Enumeration: {
      VELMOR_TRY_ASSIGN(const std::vector<EnumChoice> choices, enum_entries(name));
      const EnumChoice* found = nullptr;
      auto by_value = [&](std::int64_t v) {
        for (const EnumChoice& c : choices)
          if (c.entry.value == v) return &c;
        return static_cast<const EnumChoice*>(nullptr);
      };
      if (text != nullptr) {
        const std::string_view wanted = trimmed(*text);
        for (const EnumChoice& c : choices)
          if (c.entry.name == wanted) {
            found = &c;
            break;
          }
        if (found == nullptr)
          if (const auto v = parse_integer_text(*text)) found = by_value(*v);
      }
      if (const auto* i = std::get_if<std::int64_t>(&value)) found = by_value(*i);
      if (const auto* d = std::get_if<double>(&value))
        if (const auto v = whole_number(*d)) found = by_value(*v);
      if (found == nullptr)
        return Error(quoted(name) + " takes one of: " + available_entry_names(choices) + ". " +
                     quoted(shown) + " is not one of them");
      if (!found->available)
        return Error(quoted(name) + " has " + quoted(found->entry.name) +
                     ", but not in the camera's present state. Available now: " +
                     available_entry_names(choices));
      return write_int(name, found->entry.value, 0);
    }
    case ValueClass::Text: {
      if (text == nullptr) {
        const char* what = std::holds_alternative<bool>(value) ? "switch" : "number";
        return Error(quoted(name) + " takes text, written in quotes; " + quoted(shown) + " is a " +
                     what);
      }
      return set_text(name, *text);
    }
    case ValueClass::Command:
      return Error(quoted(name) +
                   " is a command: it is sent, and has no value to set. Send it by naming it "
                   "alone, `velmor camera try <name> " +
                   std::string(name) + "`");
    case ValueClass::RawBytes:
      return Error(quoted(name) +
                   " is a raw block of register bytes, which is not written from here");
    case ValueClass::Category:
      return Error(quoted(name) + " is a category of features, not a value");
  }
  return ok();
}

Status FeatureEval::execute_command(std::string_view name, const SelectorSettings& selectors) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(name));
  VELMOR_TRY_ASSIGN(const Access mode, access(name, 0));
  VELMOR_CHECK(settable(mode, name));
  VELMOR_CHECK(require_selectors(*this, name, selectors));
  std::int64_t command_value = 0;
  if (const std::optional<std::string_view> literal = node->property("CommandValue")) {
    const auto v = parse_integer_text(*literal);
    if (!v) return Error(quoted(name) + "'s CommandValue " + quoted(*literal) + " is not a number");
    command_value = *v;
  } else if (const std::optional<std::string_view> pointer = node->property("pCommandValue")) {
    VELMOR_TRY_ASSIGN(command_value, read_int(*pointer, 0));
  } else {
    return Error(quoted(name) + " is a command with no CommandValue");
  }
  const std::optional<std::string_view> target = node->property("pValue");
  if (!target) return Error(quoted(name) + " is a command with no pValue");
  return write_int(*target, command_value, 0);
}

template <typename T, typename F>
Result<T> FeatureEval::with_selectors(std::string_view feature, const SelectorSettings& selectors,
                                      F&& operation) {
  const std::vector<std::string>& own = tree_.selectors_of(feature);
  std::vector<std::pair<std::string, std::int64_t>> put_back;
  std::optional<Error> failure;
  for (const auto& [selector, text] : selectors) {
    if (own.empty()) {
      failure = Error(quoted(feature) + " is not set per " + detail::quoted(selector) +
                      ". It has one value; write it as " + quoted(feature) + ".");
      break;
    }
    if (std::find(own.begin(), own.end(), selector) == own.end()) {
      failure = Error(quoted(feature) + " is not set per " + detail::quoted(selector) +
                      ". Its selectors are: " + join_texts(own, ", ") + ".");
      break;
    }
    auto before = read_int(selector, 0);
    if (!before.ok()) {
      failure = std::move(before).error().context("reading " + detail::quoted(selector));
      break;
    }
    if (auto chosen = set_value(selector, FeatureValue(text)); !chosen.ok()) {
      failure = std::move(chosen).error().context("choosing `" + selector + "=" + text + "`");
      break;
    }
    put_back.emplace_back(selector, *before);
  }
  std::optional<Result<T>> result;
  if (failure) {
    result.emplace(std::move(*failure));
  } else {
    result.emplace(operation());
  }
  for (auto it = put_back.rbegin(); it != put_back.rend(); ++it) {
    auto restored = write_int(it->first, it->second, 0);
    if (!restored.ok() && result->ok())
      result.emplace(std::move(restored).error().context("putting " + quoted(it->first) + " back"));
  }
  return std::move(*result);
}

Result<FeatureReadout> FeatureEval::read_selected(std::string_view feature,
                                                  const SelectorSettings& selectors) {
  return with_selectors<FeatureReadout>(feature, selectors, [&]() -> Result<FeatureReadout> {
    VELMOR_TRY_ASSIGN(const Access mode, access(feature, 0));
    if (mode == Access::NI) return not_implemented(feature);
    if (mode == Access::NA)
      return Error(quoted(feature) + " is not available in the camera's present state");
    if (mode == Access::WO) return Error(quoted(feature) + " is write-only");
    return read_value(feature);
  });
}

Result<Access> FeatureEval::access_selected(std::string_view feature,
                                            const SelectorSettings& selectors) {
  return with_selectors<Access>(feature, selectors, [&] { return access(feature, 0); });
}

Status FeatureEval::write_selected(std::string_view feature, const SelectorSettings& selectors,
                                   const FeatureValue& value) {
  return with_selectors<void>(feature, selectors, [&]() -> Status {
    VELMOR_CHECK(require_selectors(*this, feature, selectors));
    return set_value(feature, value);
  });
}

Status FeatureEval::execute_selected(std::string_view feature, const SelectorSettings& selectors) {
  return with_selectors<void>(feature, selectors,
                              [&] { return execute_command(feature, selectors); });
}

Status require_selectors(FeatureEval& eval, std::string_view feature,
                         const SelectorSettings& selectors) {
  VELMOR_TRY_ASSIGN(const std::vector<SelectorChoices> all, eval.selector_choices(feature));
  for (const SelectorChoices& s : all) {
    const bool named = std::any_of(selectors.begin(), selectors.end(), [&](const auto& setting) {
      return setting.first == s.selector;
    });
    if (named) continue;
    const std::string first = s.choices.empty() ? "<entry>" : s.choices.front();
    return Error(quoted(feature) + " has one value per " + quoted(s.selector) + " (" +
                 join_texts(s.choices, ", ") + "), so which one is meant has to be said: `" +
                 std::string(feature) + "[" + s.selector + "=" + first + "]`");
  }
  return ok();
}

}  // namespace velmor::genapi

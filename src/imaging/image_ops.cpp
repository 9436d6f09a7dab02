#include "imaging/image_ops.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include "toml/record_messages.hpp"

namespace velmor::imaging {
namespace {

using toml::Source;

// The kind names in the order messages list them.
const std::vector<std::string>& kind_list() {
  static const std::vector<std::string> names = {
      "binarize", "adaptive_binarize", "erode", "dilate", "open", "close",
      "blur",     "window_level",      "mask",  "crop"};
  return names;
}

DecodeError at_op(std::string message) {
  return DecodeError{std::move(message), {"op"}};
}

std::string found(const toml::Value& value) {
  return toml::describe_found(value, Source::Settings);
}

std::optional<DecodeError> read_text(const toml::Value& value, std::string& out) {
  if (value.is_string()) {
    out = value.as_string();
    return std::nullopt;
  }
  if (value.is_datetime()) {
    out = value.as_datetime().text;
    return std::nullopt;
  }
  return at_op(toml::invalid_type(found(value), "a string").root());
}

std::optional<DecodeError> read_number(const toml::Value& value, double& out) {
  if (value.is_float()) {
    out = value.as_float();
    return std::nullopt;
  }
  if (value.is_integer()) {
    out = static_cast<double>(value.as_integer());
    return std::nullopt;
  }
  return at_op(toml::invalid_type(found(value), "f64").root());
}

std::optional<DecodeError> read_optional_number(const toml::Value& value,
                                                std::optional<double>& out) {
  double number = 0;
  if (auto error = read_number(value, number)) return error;
  out = number;
  return std::nullopt;
}

std::optional<DecodeError> read_count(const toml::Value& value, std::uint32_t& out) {
  if (!value.is_integer()) return at_op(toml::invalid_type(found(value), "u32").root());
  const std::int64_t i = value.as_integer();
  if (i < 0 || i > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
    return at_op(toml::invalid_value(toml::describe_integer(i), "u32").root());
  out = static_cast<std::uint32_t>(i);
  return std::nullopt;
}

// The field names of each kind in declared order.
const std::vector<std::string>& field_names(OpKind kind) {
  static const std::vector<std::string> binarize = {"threshold", "mode", "foreground"};
  static const std::vector<std::string> adaptive = {"mode", "local_dimension", "bias",
                                                    "foreground"};
  static const std::vector<std::string> morph = {"width", "height", "iterations"};
  static const std::vector<std::string> blur = {"size"};
  static const std::vector<std::string> window = {"mode", "sigma", "low", "high"};
  static const std::vector<std::string> mask = {"mode", "value", "region"};
  static const std::vector<std::string> crop = {"region"};
  switch (kind) {
    case OpKind::binarize:
      return binarize;
    case OpKind::adaptive_binarize:
      return adaptive;
    case OpKind::erode:
    case OpKind::dilate:
    case OpKind::open:
    case OpKind::close:
      return morph;
    case OpKind::blur:
      return blur;
    case OpKind::window_level:
      return window;
    case OpKind::mask:
      return mask;
    case OpKind::crop:
      return crop;
  }
  return blur;
}

Op default_op(OpKind kind) {
  Op op;
  op.kind = kind;
  switch (kind) {
    case OpKind::binarize:
      op.fields = Binarize{};
      break;
    case OpKind::adaptive_binarize:
      op.fields = AdaptiveBinarize{};
      break;
    case OpKind::erode:
    case OpKind::dilate:
    case OpKind::open:
    case OpKind::close:
      op.fields = Morph{};
      break;
    case OpKind::blur:
      op.fields = Blur{};
      break;
    case OpKind::window_level:
      op.fields = WindowLevel{};
      break;
    case OpKind::mask:
      op.fields = Mask{};
      break;
    case OpKind::crop:
      op.fields = Crop{};
      break;
  }
  return op;
}

// Sets field `index` (in declared order) of the operation from `value`.
std::optional<DecodeError> set_field(Op& op, std::size_t index, const toml::Value& value) {
  return std::visit(
      [&](auto& f) -> std::optional<DecodeError> {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, Binarize>) {
          if (index == 0) return read_optional_number(value, f.threshold);
          if (index == 1) return read_text(value, f.mode);
          return read_text(value, f.foreground);
        } else if constexpr (std::is_same_v<F, AdaptiveBinarize>) {
          if (index == 0) return read_text(value, f.mode);
          if (index == 1) return read_count(value, f.local_dimension);
          if (index == 2) return read_optional_number(value, f.bias);
          return read_text(value, f.foreground);
        } else if constexpr (std::is_same_v<F, Morph>) {
          if (index == 0) return read_count(value, f.width);
          if (index == 1) return read_count(value, f.height);
          return read_count(value, f.iterations);
        } else if constexpr (std::is_same_v<F, Blur>) {
          return read_count(value, f.size);
        } else if constexpr (std::is_same_v<F, WindowLevel>) {
          if (index == 0) return read_text(value, f.mode);
          if (index == 1) return read_number(value, f.sigma);
          if (index == 2) return read_optional_number(value, f.low);
          return read_optional_number(value, f.high);
        } else if constexpr (std::is_same_v<F, Mask>) {
          if (index == 0) return read_text(value, f.mode);
          if (index == 1) return read_number(value, f.value);
          f.region = value;
          return std::nullopt;
        } else {
          f.region = value;
          return std::nullopt;
        }
      },
      op.fields);
}

bool has_region(OpKind kind) {
  return kind == OpKind::mask || kind == OpKind::crop;
}

// The kind a word names, or the refusal with `path`.
Decoded<OpKind> decode_kind(const toml::Value& value, std::vector<std::string> path) {
  std::string word;
  if (value.is_string()) {
    word = value.as_string();
  } else if (value.is_datetime()) {
    word = value.as_datetime().text;
  } else {
    return DecodeError{toml::invalid_type(found(value), "variant identifier").root(),
                       std::move(path)};
  }
  const auto& names = kind_list();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == word) return static_cast<OpKind>(i);
  return DecodeError{toml::de_error_unknown_variant(word, names).root(), std::move(path)};
}

Decoded<Op> decode_table(const toml::Table& table) {
  std::optional<OpKind> kind;
  std::vector<std::size_t> fields;
  for (std::size_t i : table.sorted()) {
    if (table.key(i) == "kind") {
      auto decoded = decode_kind(table.value(i), {"op", "kind"});
      if (auto* error = std::get_if<DecodeError>(&decoded)) return *error;
      kind = std::get<OpKind>(decoded);
    } else {
      fields.push_back(i);
    }
  }
  if (!kind) return at_op(toml::missing_field("kind").root());
  Op op = default_op(*kind);
  const auto& names = field_names(*kind);
  bool region_given = false;
  for (std::size_t i : fields) {
    const std::string& key = table.key(i);
    std::size_t index = names.size();
    for (std::size_t n = 0; n < names.size(); ++n)
      if (names[n] == key) index = n;
    if (index == names.size()) return at_op(toml::unknown_field(key, names).root());
    if (auto error = set_field(op, index, table.value(i))) return *error;
    if (key == "region") region_given = true;
  }
  if (has_region(*kind) && !region_given) return at_op(toml::missing_field("region").root());
  return op;
}

Decoded<Op> decode_positional(const toml::Array& items) {
  if (items.empty()) return at_op(toml::missing_field("kind").root());
  auto decoded = decode_kind(items[0], {"op"});
  if (auto* error = std::get_if<DecodeError>(&decoded)) return *error;
  const OpKind kind = std::get<OpKind>(decoded);
  Op op = default_op(kind);
  const auto& names = field_names(kind);
  const std::size_t given = items.size() - 1;
  for (std::size_t k = 0; k < given && k < names.size(); ++k)
    if (auto error = set_field(op, k, items[k + 1])) return *error;
  if (given > names.size()) {
    const std::string expected = names.size() == 1
                                     ? std::string("1 element in sequence")
                                     : std::to_string(names.size()) + " elements in sequence";
    return at_op(toml::de_error_invalid_length(given, expected).root());
  }
  if (has_region(kind) && given < names.size()) {
    const std::string expected = kind == OpKind::mask ? "struct variant Op::Mask with 3 elements"
                                                      : "struct variant Op::Crop with 1 element";
    return at_op(toml::de_error_invalid_length(given, expected).root());
  }
  return op;
}

}  // namespace

std::string_view op_kind_name(OpKind kind) {
  return kind_list()[static_cast<std::size_t>(kind)];
}

std::string DecodeError::text() const {
  if (path.empty()) return message;
  std::string joined;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) joined += '.';
    joined += path[i];
  }
  return message + "\nin `" + joined + "`\n";
}

Decoded<Op> decode_op(const toml::Value& entry) {
  if (entry.is_table()) return decode_table(entry.as_table());
  if (entry.is_array()) return decode_positional(entry.as_array());
  return at_op(toml::invalid_type(found(entry), "internally tagged enum Op").root());
}

Decoded<std::vector<Op>> decode_op_list(const toml::Value& value) {
  if (!value.is_array()) return at_op(toml::invalid_type(found(value), "a sequence").root());
  std::vector<Op> ops;
  for (const toml::Value& entry : value.as_array()) {
    auto op = decode_op(entry);
    if (auto* error = std::get_if<DecodeError>(&op)) return *error;
    ops.push_back(std::move(std::get<Op>(op)));
  }
  return ops;
}

}  // namespace velmor::imaging

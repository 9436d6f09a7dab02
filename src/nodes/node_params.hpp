// How every built-in node reads its `params` table: through its settings record's reader, with a
// reading failure put under "parsing {type} params". Also the shared `LogWhen` of the log nodes
// and the `KeepWhen` of the picture-keeping nodes, and the port declaration helpers.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "graph/node_ports.hpp"
#include "toml/error.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"
#include "value/value.hpp"

namespace velmor::nodes {

// A reading failure as an error: the reader's message, then "in `a.b`" on a line of its own when
// the failure lies under a key; the context "parsing {type} params".
Error params_reading_error(std::string_view type_id, const Error& error);

// Reads the node's settings record from its `params` value.
template <typename Fn>
Result<toml::read_type_t<Fn>> read_node_params(std::string_view type_id, const toml::Value& params,
                                               const Fn& reader) {
  auto result = toml::read_settings(params, reader);
  if (!result.ok()) return params_reading_error(type_id, result.error());
  return std::move(result).value();
}

// Which parts a logging node records.
enum class LogWhen { always, not_pass, fail };
Result<LogWhen> read_log_when(const toml::Value& value, toml::Source source);

// Whether a part with this `verdict` input is logged: a Status by its verdict; anything else
// (absent, not connected) counts as no verdict, which `always` and `not_pass` log.
bool log_when_takes(LogWhen when, const Value& verdict);

// Which frames a picture-keeping node (image_writer, dataset_writer) keeps. Each node refuses a
// `when` it does not take in words of its own, so the word is read as text and named here once.
enum class KeepWhen { not_pass, fail, warn, always, never };
// The value `word` names exactly (case matters); none for any other text.
std::optional<KeepWhen> keep_when_named(std::string_view word);
std::string_view keep_when_word(KeepWhen when);
// Whether a frame with this verdict (none: no verdict input) is kept: `not_pass` keeps all but a
// pass, `fail` and `warn` only their own verdict.
bool keep_when_takes(KeepWhen when, const std::optional<Verdict>& verdict);

// Port declarations of the built-in nodes.
// The settings without the keys that wire the node's inputs (`image = "cam.image"`,
// `values = [...]`): the loader hands a node its whole `params`, and a settings record that
// refuses keys it does not name must not see the wiring.
toml::Value params_without_inputs(const toml::Value& params,
                                  std::initializer_list<std::string_view> inputs);

// An input fed by an arrow or a reference the loader wires: required, not variadic, produced.
PortDecl make_named_record_b(std::string name, ValueType type);
// The same for an input the node's own settings wire: `reference` is the reference text written
// in the setting the port is named after (such as `region.relative_to`).
PortDecl make_named_record_a(std::string name, ValueType type, std::string reference);
// A gathering input: a list of references, its value an array of `element`; not required,
// variadic, produced.
PortDecl make_named_record_c(std::string name, ValueType element);

// An input as make_named_record_b declares it, optional when `required` is false.
PortDecl input_port(std::string name, ValueType type, bool required = true);
// The gathering input of make_named_record_c.
PortDecl list_input_port(std::string name, ValueType element);
PortDecl output_port(std::string name, ValueType type);

// A number of dimension count, not calibrated.
Value count_value(std::uint64_t n);

// The port types of a ratio (no dimension) and of a count (dimension count), both f32.
ValueType ratio_type();
ValueType count_type();
// A ratio: a number of no dimension, not calibrated.
Value ratio_value(double v);

}  // namespace velmor::nodes

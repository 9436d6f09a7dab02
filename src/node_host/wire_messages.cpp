/*
 * Carries values between the host and a plugin node as JSON. Outbound, the settings, inputs, frame
 * stamp and regions become one serialized text, while the same pass gathers the lent pictures and
 * placed regions that belong to that text. Inbound, the text of an answer is parsed, its `ok` or
 * `err` wrapper is taken off, and the remaining list is decoded port by port against the declared
 * outputs. Failures travel back as `Result` errors, many gaining the input or port name on the
 * way.
 */
#include "node_host/wire_messages.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/json_fault.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "geometry/region_geometry.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/wire_regions.hpp"

namespace velmor::node_host {
namespace {

using Json = nlohmann::json;

// Whether the arrays and objects of a JSON text nest deeper than `limit`; strings are passed
// over, so brackets inside them do not count. The text need not be valid JSON.
bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The flag covers exactly one character after a backslash. In `\"` the quote is therefore
      // skipped, while in `\\"` the second backslash uses up the flag and the quote ends the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Exactly `limit` levels still pass: with a limit of 2, `[[]]` is accepted and `[[[` is
      // refused at its third bracket, without scanning the rest.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Gives `{"list": [{"ref": ..., "value": ...}]}`. A value that is not an array yields an empty
// list, not an error, and the first item that fails to encode fails the whole input.
Result<Json> encode_list_input(const NodeInputs& inputs, const NamedValue& input,
                               LentPictures& lent) {
  Json entries = Json::array();
  if (const auto* array = std::get_if<Array>(&input.value)) {
    const auto refs = input_item_labels(inputs, input.name);
    for (std::size_t i = 0; i < array->items.size(); ++i) {
      // Labels pair with items by position. With three items and two labels, the third item goes
      // out with an empty `ref`.
      const std::string ref = i < refs.size() ? refs[i] : std::string();
      Result<Json> encoded = encode_list_entry_value(array->items[i], lent);
      if (!encoded.ok()) {
        return std::move(encoded).error().context(fmt::format("input `{}`, `{}`", input.name, ref));
      }
      entries.push_back(Json{{"ref", ref}, {"value", std::move(encoded).value()}});
    }
  }
  return Json{{"list", std::move(entries)}};
}

}  // namespace

nlohmann::json settings_json(const toml::Value& settings) {
  switch (settings.kind()) {
    case toml::Kind::String:
      return settings.as_string();
    case toml::Kind::Integer:
      return settings.as_integer();
    case toml::Kind::Float:
      return settings.as_float();
    case toml::Kind::Boolean:
      return settings.as_boolean();
    case toml::Kind::OffsetDateTime:
    case toml::Kind::LocalDateTime:
    case toml::Kind::LocalDate:
    case toml::Kind::LocalTime:
      // A date goes out as an object with one reserved key, the one Rust's toml crate uses, so the
      // receiver can tell it from a plain string.
      return Json{{"$__toml_private_datetime", settings.as_datetime().text}};
    case toml::Kind::Array: {
      Json items = Json::array();
      for (const toml::Value& item : settings.as_array()) items.push_back(settings_json(item));
      return items;
    }
    case toml::Kind::Table:
      // Tables are handled after the switch. With no default label, a kind added to the enum
      // without a case here would also fall through to `as_table`.
      break;
  }
  // A `nlohmann::json` object sorts its keys, so the order of the table's entries is not kept.
  Json members = Json::object();
  const toml::Table& table = settings.as_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    members[table.key(i)] = settings_json(table.value(i));
  }
  return members;
}

// Settings sit under the same `params` key that a run message uses.
nlohmann::json configure_message(const toml::Value& settings) {
  return Json{{"params", settings_json(settings)}};
}

nlohmann::json frame_json(const std::optional<FrameStamp>& frame) {
  // Index 0 counts as having no frame, just like an absent stamp; both go out as null.
  if (!frame || frame->index == 0) return nullptr;
  // `unix_ms` stays present even when unknown, as in `{"index": 5, "unix_ms": null}`.
  return Json{{"index", frame->index},
              {"unix_ms", frame->unix_ms ? Json(*frame->unix_ms) : Json(nullptr)}};
}

Result<RunMessage> build_run_message(const RunMessageParts& parts) {
  static const NodeInputs kNoInputs;
  static const toml::Value kNoSettings;
  const NodeInputs& inputs = parts.inputs ? *parts.inputs : kNoInputs;
  RunMessage run;

  Json encoded_inputs = Json::object();
  for (const NamedValue& input : inputs.values) {
    // These entries are anchors for regions, not inputs of the node; the region loop below looks
    // them up by name.
    if (input.name.ends_with(kRelativeTo)) continue;
    const bool is_list = std::find(parts.list_inputs.begin(), parts.list_inputs.end(),
                                   input.name) != parts.list_inputs.end();
    if (is_list) {
      // No context is added here because `encode_list_input` already names the input in its
      // errors.
      VELMOR_TRY_ASSIGN(encoded_inputs[input.name], encode_list_input(inputs, input, run.lent));
      continue;
    }
    Result<Json> encoded = encode_input_value(input.value, run.lent);
    if (!encoded.ok())
      return std::move(encoded).error().context(fmt::format("input `{}`", input.name));
    encoded_inputs[input.name] = std::move(encoded).value();
  }

  // The size stays 0 by 0 when no picture input is named or its picture cannot be read. That does
  // not fail the message; the regions are then measured against an empty picture.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (parts.picture_input) {
    if (auto picture = input_image(inputs, *parts.picture_input); picture.ok()) {
      width = (*picture)->frame.width();
      height = (*picture)->frame.height();
    }
  }
  Json regions = Json::object();
  for (const NamedRegion& configured : parts.regions) {
    // Works on a copy, so the configured region in `parts` keeps its own place from run to run.
    NamedRegion placed = configured;
    const Value anchor = input_value(inputs, configured.name + std::string(kRelativeTo));
    // The anchor is the input named after the region plus the `kRelativeTo` suffix. When it does
    // not hold a `Fixture`, the region goes out where it was configured.
    if (const auto* fixture = std::get_if<Fixture>(&anchor)) {
      placed.region = region_place(configured.region, *fixture);
    }
    regions[placed.name] = region_entry_json(placed.region, width, height);
    // Comes after the JSON entry because it moves `placed` away. The caller thus gets the same
    // placed regions that the text describes.
    run.placed.push_back(std::move(placed));
  }

  const Json message{{"frame", frame_json(parts.frame)},
                     {"inputs", std::move(encoded_inputs)},
                     {"params", settings_json(parts.settings ? *parts.settings : kNoSettings)},
                     {"regions", std::move(regions)}};
  run.text.reserve(128);
  json_write(run.text, message);
  return run;
}

Result<nlohmann::json> parse_node_answer(std::string_view text) {
  // The depth is checked on the raw text, so an answer nested too deeply is refused before any
  // JSON tree is built from it.
  if (nests_deeper_than(text, kAnswerJsonDepth)) {
    return Error(
        fmt::format("the node answered with JSON nested more than {} deep", kAnswerJsonDepth));
  }
  // The library reports bad input by throwing; the catch turns that into an `Error`, so callers
  // have one way of failing to handle.
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Error(json_reader_fault(e.what()))
        .context("the node answered with something that is not JSON");
  }
}

Result<nlohmann::json> open_answer_envelope(const nlohmann::json& answer) {
  if (answer.is_object()) {
    // A textual `err` wins even when `ok` is present too. An `err` of another type, such as null,
    // is passed over and `ok` is tried.
    if (const Json* err = json_member(answer, "err"); err && err->is_string()) {
      return Error(err->get<std::string>());
    }
    if (const Json* ok = json_member(answer, "ok")) return *ok;
  }
  return Error(
      "the node answered without `ok` or `err`; was it built with the velmor-node-sdk SDK?");
}

// Pairs keep the order of the answer, and one bad pair fails the whole list. A port answered twice
// yields two entries, and a declared port that is left out is not reported.
Result<NodeAnswer> read_answer_list(const nlohmann::json& answer, std::span<const PortDecl> outputs,
                                    const std::filesystem::path& folder,
                                    const AnswerContext& context) {
  if (!answer.is_array()) return Error("a node answers with a list of [port, value]");
  NodeAnswer pairs;
  pairs.reserve(answer.size());
  for (const Json& pair : answer) {
    // The test for an empty pair must come before `pair[0]`, since indexing a const array past its
    // end is undefined.
    if (!pair.is_array() || pair.empty() || !pair[0].is_string()) {
      return Error("a port's name is text");
    }
    const auto& port = pair[0].get_ref<const std::string&>();
    const auto declared = std::find_if(outputs.begin(), outputs.end(),
                                       [&](const PortDecl& decl) { return decl.name == port; });
    if (declared == outputs.end()) {
      std::vector<std::string> names;
      for (const PortDecl& decl : outputs) names.push_back(decl.name);
      return Error(
          fmt::format("{} answered on port `{}`, which node.toml does not declare. "
                      "Declared: {}.",
                      node_dir_display(folder), port, join_texts(names, ", ")));
    }
    // A pair without a value, such as `["mask"]`, is decoded as if it held null; elements after
    // the second are ignored.
    Result<Value> value = decode_port_answer(pair.size() >= 2 ? pair[1] : Json(nullptr),
                                             declared->port_type, context);
    if (!value.ok()) {
      return std::move(value).error().context(
          fmt::format("{}, port `{}`", node_dir_display(folder), port));
    }
    pairs.push_back(NamedValue{port, std::move(value).value()});
  }
  return pairs;
}

}  // namespace velmor::node_host

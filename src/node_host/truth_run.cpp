// Running a node on a truth case: its settings, its inputs, its frame and its answers.
#include "node_host/truth_run.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "graph/node.hpp"
#include "graph/node_context.hpp"
#include "imaging/picture_codec.hpp"
#include "manifest/manifest_defaults.hpp"
#include "manifest/manifest_load.hpp"
#include "manifest/manifest_query.hpp"
#include "node_host/plugin_nodes.hpp"
#include "records/state_store.hpp"

namespace velmor::node_host {
namespace fs = std::filesystem;

namespace {

double number_or_zero(const toml::Value& table, std::string_view key) {
  const toml::Value* value = table.as_table().find(key);
  if (value == nullptr || !toml_is_number(*value)) return 0.0;
  return value->is_integer() ? static_cast<double>(value->as_integer()) : value->as_float();
}

std::optional<Verdict> verdict_of(std::string_view word) {
  for (Verdict verdict : {Verdict::pass, Verdict::warn, Verdict::fail, Verdict::none}) {
    if (verdict_word(verdict) == word) return verdict;
  }
  return std::nullopt;
}

Value absent_answer() {
  return Value(Absence{AbsentReason::none, std::nullopt});
}

// One entry of a variadic input's list: its value, or none when the entry is refused.
std::optional<Value> list_entry_value(const toml::Table& entry) {
  if (const toml::Value* verdict = entry.find("verdict");
      verdict != nullptr && verdict->is_string()) {
    const std::optional<Verdict> word = verdict_of(verdict->as_string());
    if (!word) return std::nullopt;
    return Value(*word);
  }
  const toml::Value* value = entry.find("value");
  if (value == nullptr) return absent_answer();
  switch (value->kind()) {
    case toml::Kind::String:
      return Value(value->as_string());
    case toml::Kind::Integer:
      return Value(value->as_integer());
    case toml::Kind::Float:
      return Value(Scalar{value->as_float(), Dimension{}, false});
    case toml::Kind::Boolean:
      return Value(value->as_boolean());
    default:
      return std::nullopt;
  }
}

// A variadic input's values and reference texts, or the refusal of the whole list.
Result<std::pair<Array, std::vector<std::string>>> case_list_input(const std::string& name,
                                                                   const toml::Value& value) {
  const Error refusal(fmt::format(
      "input `{}` takes a list of {{ ref = \"\u2026\", value = \u2026 }}, with `verdict = "
      "\"pass\"` for a verdict and no value for an entry that came out absent",
      name));
  if (!value.is_array()) return refusal;
  Array values;
  std::vector<std::string> refs;
  for (const toml::Value& element : value.as_array()) {
    if (!element.is_table()) return refusal;
    const toml::Value* ref = element.as_table().find("ref");
    if (ref == nullptr || !ref->is_string()) return refusal;
    std::optional<Value> entry = list_entry_value(element.as_table());
    if (!entry) return refusal;
    refs.push_back(ref->as_string());
    values.items.push_back(std::move(*entry));
  }
  return std::make_pair(std::move(values), std::move(refs));
}

// The node's inputs from the case: the walk over the manifest's input declarations, then the
// fixtures of region settings.
Result<NodeInputs> case_inputs(const Manifest& manifest, const toml::Value& settings,
                               const toml::Value& given, const Image& picture) {
  const toml::Table& table = given.as_table();
  NodeInputs inputs;
  bool picture_given = false;
  for (const InputDecl& input : manifest.input) {
    const toml::Value* entry = table.find(input.name);
    if (input.variadic) {
      if (entry == nullptr) continue;
      VELMOR_TRY_ASSIGN(auto list, case_list_input(input.name, *entry));
      inputs.values.push_back({input.name, Value(std::move(list.first))});
      inputs.lists.push_back({input.name, std::move(list.second)});
      continue;
    }
    VELMOR_TRY_ASSIGN(const ValueType type, input_value_type(input, settings));
    if (type.kind == ValueTypeKind::Image && !picture_given && entry == nullptr) {
      inputs.values.push_back({input.name, Value(picture)});
      picture_given = true;
    } else if (entry != nullptr) {
      VELMOR_TRY_ASSIGN(Value value, case_input_value(input.name, type, *entry));
      inputs.values.push_back({input.name, std::move(value)});
    }
  }
  for (std::size_t i : table.sorted()) {
    if (!table.key(i).ends_with(kRelativeTo)) continue;
    VELMOR_TRY_ASSIGN(
        Value fixture,
        case_input_value(table.key(i), ValueType::of(ValueTypeKind::Fixture), table.value(i)));
    inputs.values.push_back({table.key(i), std::move(fixture)});
  }
  return inputs;
}

// A context standing at the frame: `index` frames begun, the last at the frame's time. Truth
// runs are never live, so the node's writes and connections are only described.
NodeContext frame_context(const CaseFrame& frame) {
  NodeContext context = NodeContext::create();
  context.state->accumulate = false;
  // Beginning index - 1 frames changes nothing but the count, so the count is set at once: a
  // case may name any frame number without a loop that long.
  context.state->frame_index = static_cast<std::uint64_t>(frame.index - 1);
  const std::optional<std::uint64_t> clock =
      frame.unix_ms >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(frame.unix_ms))
                         : std::nullopt;
  state_begin_frame(*context.state, clock);
  return context;
}

}  // namespace

void overlay_settings(toml::Value& base, const toml::Value& over) {
  if (!base.is_table() || !over.is_table()) {
    base = over;
    return;
  }
  const toml::Table& from = over.as_table();
  toml::Table& into = base.as_table();
  for (std::size_t i : from.sorted()) {
    const toml::Value& value = from.value(i);
    toml::Value* existing = into.find(from.key(i));
    if (existing != nullptr && existing->is_table() && value.is_table() &&
        value.as_table().find("kind") == nullptr) {
      overlay_settings(*existing, value);
    } else if (existing != nullptr) {
      *existing = value;
    } else {
      into.add(from.key(i), value);
    }
  }
}

Result<Value> case_input_value(std::string_view name, const ValueType& type,
                               const toml::Value& value) {
  switch (type.kind) {
    case ValueTypeKind::Bool:
      if (value.is_boolean()) return Value(value.as_boolean());
      break;
    case ValueTypeKind::Int:
      if (value.is_integer()) return Value(value.as_integer());
      break;
    case ValueTypeKind::F32:
      if (toml_is_number(value)) {
        const double number =
            value.is_integer() ? static_cast<double>(value.as_integer()) : value.as_float();
        return Value(Scalar{number, type.dim, false});
      }
      break;
    case ValueTypeKind::String:
      if (value.is_string()) return Value(value.as_string());
      break;
    case ValueTypeKind::Point:
      if (value.is_table()) {
        PointValue point;
        point.point = Point{number_or_zero(value, "x"), number_or_zero(value, "y")};
        if (const toml::Value* scale = value.as_table().find("mm_per_px");
            scale != nullptr && toml_is_number(*scale)) {
          point.units.mm_per_px = number_or_zero(value, "mm_per_px");
        }
        return Value(point);
      }
      break;
    case ValueTypeKind::Fixture:
      if (value.is_table()) {
        Fixture fixture;
        fixture.x = number_or_zero(value, "x");
        fixture.y = number_or_zero(value, "y");
        fixture.angle = number_or_zero(value, "angle");
        return Value(std::move(fixture));
      }
      break;
    case ValueTypeKind::Status:
      if (value.is_string()) {
        if (std::optional<Verdict> verdict = verdict_of(value.as_string())) return Value(*verdict);
      }
      break;
    default:
      break;
  }
  return Error(fmt::format(
      "input `{}` is {}, and a truth case can give a number, a whole number, true or false, "
      "text, a verdict (\"pass\", \"warn\", \"fail\", \"none\"), a fixture as              {{ x, "
      "y, angle }}, or a point as {{ x, y, mm_per_px }}",
      name, value_type_name(type)));
}

Result<Image> load_case_picture(const fs::path& path, const std::optional<double>& mm_per_px) {
  Result<imaging::DecodedPicture> decoded = imaging::decode_picture_file(path);
  if (!decoded.ok()) {
    return Error(fmt::format("{} could not be read as a picture: {}", node_dir_display(path),
                             without_context(decoded.error()).text()));
  }
  Image image;
  VELMOR_TRY_ASSIGN(image.frame, imaging::decoded_to_frame(std::move(*decoded)));
  image.mm_per_px = mm_per_px;
  return image;
}

TruthRun faulted_truth_run(const std::vector<std::string>& ports, Image picture,
                           std::string fault) {
  TruthRun run;
  run.picture = std::move(picture);
  for (const std::string& port : ports) run.answers.push_back({port, absent_answer()});
  run.fault = std::move(fault);
  return run;
}

Result<TruthRun> run_truth_case(const fs::path& node_folder, Image picture,
                                const toml::Value& settings, const toml::Value& inputs,
                                const std::optional<CaseFrame>& frame) {
  Result<std::string> text = read_file(node_folder / "node.toml");
  if (!text.ok()) return without_context(text.error());
  if (!utf8_valid(*text)) return Error("stream did not contain valid UTF-8", ErrorKind::Io);
  VELMOR_TRY_ASSIGN(const Manifest manifest, manifest_load(*text));

  toml::Value merged = manifest_default_settings(manifest);
  overlay_settings(merged, settings);
  const toml::Value no_inputs = toml::Value::table({});
  VELMOR_TRY_ASSIGN(NodeInputs node_inputs,
                    case_inputs(manifest, merged, inputs.is_table() ? inputs : no_inputs, picture));

  VELMOR_TRY_ASSIGN(std::unique_ptr<Node> node, open_plugin_node(node_folder));
  if (frame) VELMOR_CHECK(node->bind(frame_context(*frame)));

  const std::vector<std::string> ports = manifest_port_names(manifest, merged);
  Result<NodePorts> configured = node->configure(merged);
  if (!configured.ok()) {
    TruthRun refused = faulted_truth_run(ports, std::move(picture),
                                         "refused its settings: " + configured.error().text());
    refused.refused = true;
    return refused;
  }
  Result<NodeAnswer> answer = node->run(node_inputs);
  node.reset();
  if (!answer.ok()) return faulted_truth_run(ports, std::move(picture), answer.error().text());

  TruthRun run;
  run.picture = std::move(picture);
  for (const std::string& port : ports) {
    const auto found = std::find_if(answer->begin(), answer->end(),
                                    [&](const NamedValue& pair) { return pair.name == port; });
    run.answers.push_back({port, found != answer->end() ? found->value : absent_answer()});
  }
  return run;
}

Result<TruthRun> run_truth_case_for_try(const fs::path& node_folder, Image picture,
                                        const toml::Value& settings, const toml::Value& inputs) {
  return run_truth_case(node_folder, std::move(picture), settings, inputs, std::nullopt);
}

}  // namespace velmor::node_host

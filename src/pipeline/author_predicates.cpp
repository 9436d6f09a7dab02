/*
 * Answers the questions an author's expression can ask about a node: its settings, its wiring,
 * what lies upstream and what the last run recorded. author_scope_call() picks the predicate by
 * name, checks that its arguments are text and hands over the scope. Questions about the graph are
 * settled on indexes into the pipeline's node vector, found by id and walked breadth-first; the
 * settings of the nodes reached are then read through their manifests. What cannot be answered
 * comes back as an absent value with a sentence explaining it.
 */
#include "pipeline/author_predicates.hpp"

#include <cmath>
#include <deque>
#include <string>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "geometry/pattern_orientation.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "graph/node_context.hpp"
#include "package/calibration.hpp"
#include "package/paths.hpp"
#include "records/recorded.hpp"
#include "records/run_record.hpp"
#include "value/value_type.hpp"

namespace velmor {
namespace {

// The first entry with this id; the table's own lookup keeps the later of two equal ids, these
// walks the first.
std::optional<std::size_t> first_with_id(const std::vector<NodeEntry>& nodes, std::string_view id) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].id == id) return i;
  }
  // A reference may name a node that is not in the table; callers treat that like a missing wire.
  return std::nullopt;
}

std::optional<std::size_t> wired_index(const std::vector<NodeEntry>& nodes, std::size_t index,
                                       std::string_view input) {
  // The index is not checked here; wired_source() and input_upstream() do so before they call.
  const NodeEntry& entry = nodes[index];
  for (std::size_t i = 0; i < entry.inputs.size(); ++i) {
    if (entry.inputs[i].name != input) continue;
    // Wires belong to inputs by position and the list may be shorter than that of the inputs, so a
    // missing wire and one without references both mean unconnected.
    if (i >= entry.wires.size() || entry.wires[i].refs.empty()) return std::nullopt;
    // Only the first reference of a wire decides the source, even if it carries several.
    return first_with_id(nodes, entry.wires[i].refs.front().node);
  }
  return std::nullopt;
}

// Breadth-first from `from` (not listed itself), following the wires `follow` admits.
template <typename Follow>
std::vector<std::size_t> walk_upstream(const std::vector<NodeEntry>& nodes, std::size_t from,
                                       Follow follow, bool list_from) {
  // Marks nodes when they are queued, not when they are visited. A node reached by two routes is
  // therefore listed once, and a loop in the graph cannot keep the walk going.
  std::vector<bool> seen(nodes.size(), false);
  std::vector<std::size_t> out;
  std::deque<std::size_t> queue{from};
  // Marking the start keeps it out of the result when a loop leads back to it; only `list_from`
  // puts it there.
  seen[from] = true;
  if (list_from) out.push_back(from);
  // Nearer nodes come first. If A reads B and C, and both read D, the walk from A lists B, C, D.
  while (!queue.empty()) {
    const NodeEntry& entry = nodes[queue.front()];
    queue.pop_front();
    for (std::size_t w = 0; w < entry.wires.size(); ++w) {
      if (!follow(entry, w)) continue;
      for (const Reference& reference : entry.wires[w].refs) {
        auto named = first_with_id(nodes, reference.node);
        if (!named || seen[*named]) continue;
        seen[*named] = true;
        out.push_back(*named);
        queue.push_back(*named);
      }
    }
  }
  return out;
}

bool any_wire(const NodeEntry&, std::size_t) {
  return true;
}

// Null covers both a missing argument and one that is not text, so callers need a single test.
const std::string* text_arg(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? std::get_if<std::string>(&args[i]) : nullptr;
}

std::filesystem::path resolved(const AuthorScope& scope, const std::string& path) {
  // Without a folder in the scope the path is used as it is written.
  return scope.folder ? resolve_path(*scope.folder, utf8_path(path)) : utf8_path(path);
}

// The chain an input's calibration and unwarping come through: what is wired to it and upstream,
// or, without a wire, everything the node reads.
std::vector<std::size_t> input_chain(const AuthorScope& scope, std::string_view input) {
  const auto& nodes = scope.pipeline->graph.nodes;
  std::vector<std::size_t> chain = input_upstream(nodes, scope.node, input);
  // The chain is also empty when the wire's first reference names no node in the table, and the
  // wider search applies then too.
  if (chain.empty()) chain = upstream_nodes(nodes, scope.node);
  return chain;
}

Value length_scalar(double value) {
  return Value(Scalar{value, Dimension{.length = 1}, false});
}

// Gives the extent of a region setting in whole pixels, as a record of x, y, width, height and the
// number of shapes.
Value geometry(const AuthorScope& scope, const std::string& path) {
  auto setting = toml_value_at_path(scope.entry().params, path);
  if (!setting) return absent_none(fmt::format("'{}' is not set", path));
  auto region = region_parse(*setting);
  std::optional<BoundingBox> box;
  // The box stays empty both when the setting does not parse and when the region has no bounds, so
  // one message serves both. Past that test `region` is known to hold a value.
  if (region.ok()) box = region_bounds(*region);
  if (!box) return absent_none(fmt::format("'{}' is not a region with a resolvable extent", path));
  // Rounded outwards, with one added because the last pixel belongs to the region. A box from 10.2
  // to 19.5 gives x0 = 10 and x1 = 20 + 1 = 21, a width of 11 that covers pixels 10 to 20.
  const double x0 = std::floor(box->min_x);
  const double y0 = std::floor(box->min_y);
  const double x1 = std::ceil(box->max_x) + 1;
  const double y1 = std::ceil(box->max_y) + 1;
  Record out;
  out.fields.push_back({"x", length_scalar(x0)});
  out.fields.push_back({"y", length_scalar(y0)});
  out.fields.push_back({"width", length_scalar(x1 - x0)});
  out.fields.push_back({"height", length_scalar(y1 - y0)});
  out.fields.push_back({"shapes", Value(Scalar{static_cast<double>(region->shapes.size()),
                                               Dimension{.count = 1}, false})});
  return Value(std::move(out));
}

// True when at least one declared field that the list setting names carries the tag. A setting
// that is missing or is not a list selects nothing and gives false, and names that match no field
// are ignored.
Value selected(const AuthorScope& scope, const std::string& list, const std::string& tag) {
  std::vector<std::string> names;
  if (auto setting = toml_value_at_path(scope.entry().params, list);
      setting && setting->is_array()) {
    for (const toml::Value& item : setting->as_array()) {
      if (item.is_string()) names.push_back(item.as_string());
    }
  }
  for (const FieldDecl& field : scope.manifest->field) {
    if (std::find(names.begin(), names.end(), field.name) == names.end()) continue;
    if (std::find(field.tags.begin(), field.tags.end(), tag) != field.tags.end()) return true;
  }
  return false;
}

Value measured(const AuthorScope& scope, const std::string& argument) {
  // Having no run at all is reported as not applicable yet, apart from the case where a run exists
  // but lacks the port.
  if (scope.last_run == nullptr) {
    return predicate_needs_run(
        fmt::format("a run to read `{}` from; run the pipeline once", argument));
  }
  std::string node = scope.entry().id;
  std::string port = argument;
  // A bare port name means this node. "camera.width" reads port `width` of node `camera`; only the
  // first dot splits, so later ones stay in the port name.
  if (const std::size_t dot = argument.find('.'); dot != std::string::npos) {
    node = argument.substr(0, dot);
    port = argument.substr(dot + 1);
  }
  return measured_from_record(run_record_output(*scope.last_run, node, port), argument);
}

// The name may be an input or an output of this node. An input counts when its own wire is set; an
// output counts when a wire of some node in the pipeline refers to it.
Value connected(const AuthorScope& scope, const std::string& name) {
  const auto& nodes = scope.pipeline->graph.nodes;
  const NodeEntry& self = scope.entry();
  for (std::size_t i = 0; i < self.inputs.size(); ++i) {
    if (self.inputs[i].name == name && i < self.wires.size() &&
        self.wires[i].kind != Wire::Kind::None) {
      return true;
    }
  }
  for (const NodeEntry& entry : nodes) {
    for (const Wire& wire : entry.wires) {
      for (const Reference& reference : wire.refs) {
        if (reference.node != self.id) continue;
        // A reference without a port matches only an empty name, so an empty name asks whether
        // something reads the node as a whole.
        if (reference.port ? *reference.port == name : name.empty()) return true;
      }
    }
  }
  return false;
}

// Walks the settings along the input's chain, nearest node first: each setting a node has for a
// declaration `wanted` picks goes to `visit`, and the walk ends once `visit` answers true.
template <typename Wanted, typename Visit>
void each_chain_setting(const AuthorScope& scope, const std::string& input, Wanted wanted,
                        Visit visit) {
  const auto& nodes = scope.pipeline->graph.nodes;
  for (std::size_t index : input_chain(scope, input)) {
    const Manifest* manifest = manifest_registry_get(*scope.manifests, nodes[index].type_id);
    // A node whose type is not registered has no declarations to go by; it is skipped and the walk
    // goes on behind it.
    if (manifest == nullptr) continue;
    for (const ParamDecl& param : manifest->param) {
      if (!wanted(param)) continue;
      const std::optional<toml::Value> setting =
          toml_value_at_path(nodes[index].params, param.path);
      // Only what the node itself sets is visited; a default declared in the manifest is not
      // consulted.
      if (setting && visit(*setting)) return;
    }
  }
}

bool is_calibration(const ParamDecl& param) {
  return param.calibration;
}

// Finds the nearest usable scale on the input's chain. A number is the scale itself, and a text is
// the path of a calibration file to read it from.
Value calibration(const AuthorScope& scope, const std::string& input) {
  std::optional<Value> found;
  each_chain_setting(scope, input, is_calibration, [&](const toml::Value& setting) {
    if (setting.is_float()) {
      found = length_scalar(setting.as_float());
    } else if (setting.is_integer()) {
      found = length_scalar(static_cast<double>(setting.as_integer()));
    } else if (setting.is_string()) {
      auto loaded = calibration_load_any(resolved(scope, setting.as_string()));
      // A file that does not load leaves `found` empty, so the walk goes on to settings further
      // upstream instead of ending with an error.
      if (loaded.ok()) found = length_scalar(loaded->mm_per_px);
    }
    return found.has_value();
  });
  if (found) return std::move(*found);
  return absent_none(
      fmt::format("the image reaching '{}' comes from an uncalibrated source", input));
}

// Every value a declared path with "[]" parts reaches in the settings, in array order.
void values_at_template_path(const toml::Value& value, std::string_view path,
                             std::vector<const toml::Value*>& out) {
  // Takes one part off the path and recurses with the rest. For "steps[].model" and three steps of
  // which the second has no model, it appends the first and the third; branches that do not fit
  // the path add nothing.
  const std::size_t dot = path.find('.');
  const std::string_view part = path.substr(0, dot);
  const std::string_view rest =
      dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  const bool each = part.size() >= 2 && part.substr(part.size() - 2) == "[]";
  const std::string_view key = each ? part.substr(0, part.size() - 2) : part;
  if (!value.is_table()) return;
  const toml::Value* found = value.as_table().find(key);
  if (found == nullptr) return;
  std::vector<const toml::Value*> reached;
  if (each) {
    if (!found->is_array()) return;
    // The pointers lead into the caller's settings, so they are valid only as long as those are
    // kept unchanged.
    for (const toml::Value& item : found->as_array()) reached.push_back(&item);
  } else {
    reached.push_back(found);
  }
  for (const toml::Value* item : reached) {
    if (dot == std::string_view::npos) {
      out.push_back(item);
    } else {
      values_at_template_path(*item, rest, out);
    }
  }
}

// Lists the flaws of one kind in the pictures the node matches against. An empty list means no
// such flaw was found; an absent value means the question could not be judged.
Value model_flaws(const AuthorScope& scope, const std::string& kind) {
  // Checked first, so that a misspelt kind is not answered with an empty list, which would read as
  // a good result.
  if (kind != "featureless" && kind != "parallel_lines" && kind != "symmetric") {
    return absent_none(
        fmt::format("'{}' is not a model flaw this engine computes. The kinds are 'featureless', "
                    "'parallel_lines' and 'symmetric'.",
                    kind));
  }
  std::vector<const ParamDecl*> templates;
  for (const ParamDecl& param : scope.manifest->param) {
    if (param.template_) templates.push_back(&param);
  }
  if (templates.empty()) {
    return Absence{AbsentReason::not_applicable,
                   fmt::format("'{}' declares no match template, so it has no model to judge",
                               scope.entry().type_id)};
  }
  Array texts;
  std::vector<std::string> unopened;
  for (const ParamDecl* param : templates) {
    std::vector<const toml::Value*> values;
    values_at_template_path(scope.entry().params, param->path, values);
    for (const toml::Value* value : values) {
      if (!value->is_string()) continue;
      const std::string& path = value->as_string();
      auto picture = read_picture_file(path_utf8(resolved(scope, path)));
      if (!picture.ok()) {
        unopened.push_back(path);
        continue;
      }
      for (const ModelFlaw& flaw : model_orientation_check(*picture)) {
        // The check reports flaws of different kinds at once; only the one asked for is kept.
        if (flaw.kind == kind) texts.items.push_back(fmt::format("`{}` {}", path, flaw.message));
      }
    }
  }
  // A flaw that was found counts even if another picture did not open. If a.png is without flaws
  // and b.png cannot be read, the answer is absent and names b.png, because an empty list would
  // claim too much.
  if (!texts.items.empty() || unopened.empty()) return Value(std::move(texts));
  return absent_none(
      fmt::format("`{}` could not be opened as an image, so nothing has judged this model",
                  fmt::join(unopened, "`, `")));
}

Value upstream_type(const AuthorScope& scope, const std::string& input) {
  const NodeEntry* source = wired_source(scope.pipeline->graph.nodes, scope.node, input);
  if (source == nullptr) return absent_none(fmt::format("nothing is wired to '{}'", input));
  return Value(source->type_id);
}

Value upstream_param(const AuthorScope& scope, const std::string& input, const std::string& path) {
  const auto& nodes = scope.pipeline->graph.nodes;
  std::optional<toml::Value> setting;
  // The node wired to the input has precedence. Only if it does not set the path, or nothing is
  // wired, does the search widen to the nodes upstream of this one, nearest first.
  if (const NodeEntry* source = wired_source(nodes, scope.node, input)) {
    setting = toml_value_at_path(source->params, path);
  }
  if (!setting) {
    for (std::size_t index : upstream_nodes(nodes, scope.node)) {
      setting = toml_value_at_path(nodes[index].params, path);
      if (setting) break;
    }
  }
  if (!setting) {
    return absent_none(fmt::format("no node upstream of '{}' sets '{}'", input, path));
  }
  return toml_to_value(*setting);
}

Value upstream_unwarps(const AuthorScope& scope, const std::string& input) {
  bool unwarps = false;
  each_chain_setting(
      scope, input, [](const ParamDecl& param) { return param.corrects_perspective; },
      [&](const toml::Value& setting) {
        // An empty text counts as not set, so the walk continues; the first setting with a
        // non-empty text ends it.
        unwarps = setting.is_string() && !setting.as_string().empty();
        return unwarps;
      });
  return unwarps;
}

// Expects a list of tables and compares the text under `binarizes.key` in each. With key "op" and
// value "threshold", a list holding op = "blur" and op = "threshold" gives true; items of another
// shape are passed over.
bool binarizing_setting(const toml::Value& setting, const Binarizes& binarizes) {
  if (!setting.is_array()) return false;
  for (const toml::Value& item : setting.as_array()) {
    if (!item.is_table()) continue;
    const toml::Value* key = item.as_table().find(binarizes.key);
    if (key == nullptr || !key->is_string()) continue;
    for (const std::string& word : binarizes.values) {
      if (key->as_string() == word) return true;
    }
  }
  return false;
}

Value upstream_binarizes(const AuthorScope& scope, const std::string& input) {
  const auto& nodes = scope.pipeline->graph.nodes;
  auto first = wired_index(nodes, scope.node, input);
  // Unlike the calibration predicates, this one does not fall back to everything upstream when the
  // input has no wire.
  if (!first) return false;
  // Only wires into image inputs are followed, because a number or a region computed from a binary
  // picture does not make this picture binary.
  const auto image_inputs = [](const NodeEntry& entry, std::size_t w) {
    return w < entry.inputs.size() && entry.inputs[w].port_type.kind == ValueTypeKind::Image;
  };
  // The wired node is included, since it may be the one that binarizes.
  for (std::size_t index : walk_upstream(nodes, *first, image_inputs, true)) {
    const Manifest* manifest = manifest_registry_get(*scope.manifests, nodes[index].type_id);
    if (manifest == nullptr) continue;
    for (const ParamDecl& param : manifest->param) {
      if (!param.binarizes) continue;
      auto setting = toml_value_at_path(nodes[index].params, param.path);
      if (setting && binarizing_setting(*setting, *param.binarizes)) return true;
    }
  }
  return false;
}

Value calibration_needs_unwarp(const AuthorScope& scope, const std::string& input) {
  bool needs = false;
  each_chain_setting(scope, input, is_calibration, [&](const toml::Value& setting) {
    if (!setting.is_string()) return false;
    auto loaded = load_calibration_file(resolved(scope, setting.as_string()));
    if (loaded.ok() && loaded->perspective) needs = true;
    // Never ends the walk, so the whole chain is searched: one calibration file with a perspective
    // is enough, wherever it stands. Scales given as numbers and files that do not load have no
    // influence.
    return false;
  });
  return needs;
}

constexpr std::string_view kInputWords = "an input name in quotes";

}  // namespace

Value measured_from_record(const Recorded* recorded, std::string_view argument) {
  if (recorded == nullptr) {
    return absent_none(fmt::format("the last run has no port `{}`", argument));
  }
  Value value = recorded_to_value(*recorded);
  // Edited in place: the reason stays as recorded and only the detail is reworded, so that it
  // names the port the author asked about.
  if (auto* absence = std::get_if<Absence>(&value)) {
    absence->detail = absence->detail ? fmt::format("`{}` was absent in the last run: {}", argument,
                                                    *absence->detail)
                                      : fmt::format("`{}` was absent in the last run", argument);
  }
  return value;
}

// The refusal for wrong arguments is itself an absent value, so an expression receives it like any
// other answer.
Value predicate_wants(std::string_view name, std::string_view wants) {
  return absent_none(fmt::format("`{}` wants {}", name, wants));
}

Value predicate_needs_run(std::string_view what) {
  return Absence{AbsentReason::not_applicable,
                 fmt::format("`measured` cannot be answered yet -- it needs {}", what)};
}

// The pointer leads into `nodes` and is valid only while that vector is not changed. Null stands
// for an index out of range, an unconnected input or an unknown node.
const NodeEntry* wired_source(const std::vector<NodeEntry>& nodes, std::size_t index,
                              std::string_view input) {
  if (index >= nodes.size()) return nullptr;
  auto found = wired_index(nodes, index, input);
  return found ? &nodes[*found] : nullptr;
}

// Lists what the node reads directly or through others, nearest first and without the node itself.
std::vector<std::size_t> upstream_nodes(const std::vector<NodeEntry>& nodes, std::size_t index) {
  if (index >= nodes.size()) return {};
  return walk_upstream(nodes, index, any_wire, false);
}

std::vector<std::size_t> input_upstream(const std::vector<NodeEntry>& nodes, std::size_t index,
                                        std::string_view input) {
  if (index >= nodes.size()) return {};
  auto first = wired_index(nodes, index, input);
  if (!first) return {};
  std::vector<std::size_t> out{*first};
  // The walk leaves out its own start, so the wired node stands once, at the front, even when the
  // graph has a loop.
  for (std::size_t upstream : upstream_nodes(nodes, *first)) out.push_back(upstream);
  return out;
}

// An empty optional leaves the call unanswered, which is different from an absent value, the
// answer of a predicate that ran or refused its arguments.
std::optional<Value> author_scope_call(const AuthorScope& scope, std::string_view name,
                                       std::span<const Value> args) {
  const std::string* first = text_arg(args, 0);
  const std::string* second = text_arg(args, 1);
  // The predicates that take one text argument, with the words their refusal uses.
  struct One {
    std::string_view name;
    std::string_view wants;
    Value (*answer)(const AuthorScope&, const std::string&);
  };
  // The functions share one signature, so a new predicate with a single text argument needs only a
  // row here. Those with two arguments are handled one by one below.
  static const One kOne[] = {
      {"geometry", "a parameter path in quotes", geometry},
      {"measured", "a port name, as a string", measured},
      {"connected", "a port name in quotes", connected},
      {"calibration", kInputWords, calibration},
      {"model_flaws", "a flaw kind in quotes -- 'featureless', 'parallel_lines' or 'symmetric'",
       model_flaws},
      {"upstream_unwarps", kInputWords, upstream_unwarps},
      {"upstream_binarizes", kInputWords, upstream_binarizes},
      {"calibration_needs_unwarp", kInputWords, calibration_needs_unwarp},
  };
  for (const One& one : kOne) {
    if (one.name != name) continue;
    if (first == nullptr) return predicate_wants(one.name, one.wants);
    return one.answer(scope, *first);
  }
  if (name == "selected") {
    if (first == nullptr || second == nullptr) {
      return predicate_wants(name, "a list parameter and a tag");
    }
    return selected(scope, *first, *second);
  }
  if (name == "upstream_param") {
    if (first == nullptr || second == nullptr) {
      return predicate_wants(name, "an input name and a parameter path");
    }
    return upstream_param(scope, *first, *second);
  }
  if (name == "upstream_type") {
    if (first == nullptr) return std::nullopt;
    return upstream_type(scope, *first);
  }
  return std::nullopt;
}

}  // namespace velmor

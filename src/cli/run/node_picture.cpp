/*
 * Finds which image output of a finished frame stands for a node or for a `node.port` target.
 * preview_picture_of handles a target: for a bare node name it first asks picture_shown_by_node,
 * which follows the wires through the recursive `shown`, and otherwise it falls back to
 * choose_preview_picture. `shown` relies on picture_read_by_node for pictures that come in through
 * wires or from earlier nodes. Pipeline and frame are only read; the one state that changes during
 * a search is the set of nodes being visited.
 */
#include "cli/run/node_picture.hpp"

#include <algorithm>
#include <set>

#include "cli/shell/text_helpers.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

namespace {

bool is_picture(const Value& value) {
  return value.kind() == ValueKind::Image;
}

// Null when the pipeline's node table has no such id, which callers must expect even for ids taken
// from the frame. The pointer leads into the node table and holds only while that table is
// unchanged.
const NodeEntry* entry_of(const Pipeline& pipeline, std::string_view id) {
  const std::optional<std::size_t> index = node_index(pipeline, id);
  return index ? &pipeline.graph.nodes[*index] : nullptr;
}

const Manifest* manifest_of(const Pipeline& pipeline, std::string_view type_id) {
  return manifest_registry_get(pipeline.manifests, type_id);
}

// Every reference of the node's wires, in input order, list items in order.
std::vector<const Reference*> wired_references(const NodeEntry& entry) {
  // The pointers lead into the entry's own wires, so the entry must outlive this list.
  std::vector<const Reference*> out;
  for (const Wire& wire : entry.wires) {
    for (const Reference& reference : wire.refs) out.push_back(&reference);
  }
  return out;
}

// The first output of that name wins, and the pointer is valid only as long as the result it came
// from.
const NamedValue* output_named(const NodeResult& result, std::string_view port) {
  for (const NamedValue& output : result.outputs) {
    if (output.name == port) return &output;
  }
  return nullptr;
}

bool is_working(const std::vector<WorkingPicture>& working, std::string_view node,
                std::string_view port) {
  return std::any_of(working.begin(), working.end(),
                     [&](const WorkingPicture& w) { return w.node == node && w.port == port; });
}

// Works out the shown picture, cutting a cycle of references by treating a node already being
// worked out as having no picture.
std::optional<PictureRef> shown(const Pipeline& pipeline, const FrameResult& frame,
                                const std::vector<WorkingPicture>& working, std::string_view node,
                                std::set<std::string, std::less<>>& visiting) {
  // A node without a result in the frame shows nothing, whatever its wires say.
  const NodeResult* result = frame_result_node(frame, node);
  if (result == nullptr) return std::nullopt;
  if (visiting.count(node) > 0) return std::nullopt;
  visiting.emplace(node);
  // Takes the node out again on every return, so the set holds just the chain being followed. If
  // two inputs of a node both lead back to the same camera, the second path may visit that camera
  // again; without the removal it would look like a cycle and give no picture.
  struct Leave {
    std::set<std::string, std::less<>>& set;
    std::string key;
    ~Leave() { set.erase(key); }
  } leave{visiting, std::string(node)};

  const NodeEntry* entry = entry_of(pipeline, node);
  const Manifest* manifest = entry ? manifest_of(pipeline, entry->type_id) : nullptr;
  // This type's answer is final: its own picture outputs are not considered, and when it reads no
  // picture it shows none.
  if (manifest != nullptr && manifest->type.shows_its_input) {
    return picture_read_by_node(pipeline, frame, node);
  }
  if (entry != nullptr) {
    // A label map is not a picture itself, so a node that reads one shows what the map's producer
    // shows. If `measure` is wired to a label map of `segment`, the search goes on at `segment`.
    // The first such wire decides, even when its producer turns out to show nothing.
    for (const Reference* reference : wired_references(*entry)) {
      if (std::optional<std::string> source = label_map_source(frame, *reference, node)) {
        return shown(pipeline, frame, working, *source, visiting);
      }
    }
  }
  // Next come the node's own outputs, in order. Highlight ports and working pictures are passed
  // over, so a node that has only those goes on to the picture it reads.
  for (const NamedValue& output : result->outputs) {
    if (!is_picture(output.value)) continue;
    // Without an entry there is no type to look up, so the highlight test is left out and the
    // output counts.
    if (entry != nullptr && port_is_highlight(pipeline, entry->type_id, output.name)) continue;
    if (is_working(working, node, output.name)) continue;
    return PictureRef{std::string(node), output.name};
  }
  if (std::optional<PictureRef> read = picture_read_by_node(pipeline, frame, node)) return read;
  if (entry == nullptr) return std::nullopt;
  // What is left is a node with no picture of its own and none read. Only when it declares outputs
  // that can be drawn, such as points or regions, does it borrow a picture from the nodes it is
  // wired to.
  const bool draws =
      std::any_of(entry->outputs.begin(), entry->outputs.end(),
                  [](const PortDecl& port) { return type_draws_on_picture(port.port_type); });
  if (!draws) return std::nullopt;
  std::optional<PictureRef> common;
  // The wired nodes must agree. Those without a picture have no say: `cam.image`, none and
  // `cam.image` give `cam.image`, while `cam.image` and `crop.image` give none, since it would be
  // unclear which one the drawing belongs to.
  for (const Reference* reference : wired_references(*entry)) {
    if (reference->node == node) continue;
    std::optional<PictureRef> other = shown(pipeline, frame, working, reference->node, visiting);
    if (!other) continue;
    if (common && !(*common == *other)) return std::nullopt;
    common = std::move(other);
  }
  return common;
}

// Takes the first image output whatever its role: highlight ports and working pictures count here,
// unlike in `shown`.
const NamedValue* first_picture(const NodeResult& result) {
  for (const NamedValue& output : result.outputs) {
    if (is_picture(output.value)) return &output;
  }
  return nullptr;
}

}  // namespace

std::string picture_name(const PictureRef& picture) {
  return picture.node + "." + picture.port;
}

// With a repeated id the first entry is the one found.
std::optional<std::size_t> node_index(const Pipeline& pipeline, std::string_view id) {
  for (std::size_t i = 0; i < pipeline.graph.nodes.size(); ++i) {
    if (pipeline.graph.nodes[i].id == id) return i;
  }
  return std::nullopt;
}

// An unknown type or port counts as not highlighted, so its pictures stay eligible.
bool port_is_highlight(const Pipeline& pipeline, std::string_view type_id, std::string_view port) {
  const Manifest* manifest = manifest_of(pipeline, type_id);
  if (manifest == nullptr) return false;
  for (const PortSpec& spec : manifest->port) {
    if (spec.name == port) return spec.highlight;
  }
  return false;
}

// A fixture counts only inside an array or record, not alone. An array of records with one point
// field is true, through two levels of recursion; a bare fixture is false. An array type without
// an element type is false, and that test must come before element() is called.
bool type_draws_on_picture(const ValueType& type) {
  switch (type.kind) {
    case ValueTypeKind::Point:
    case ValueTypeKind::Region:
      return true;
    case ValueTypeKind::Array:
      return !type.items.empty() && (type.element().kind == ValueTypeKind::Fixture ||
                                     type_draws_on_picture(type.element()));
    case ValueTypeKind::Record:
      return std::any_of(type.fields.begin(), type.fields.end(), [](const TypeField& field) {
        return field.type.kind == ValueTypeKind::Fixture || type_draws_on_picture(field.type);
      });
    default:
      return false;
  }
}

// A reference to the node itself is refused first, so `shown` is not sent back to the node it came
// from. A reference without a port cannot name a label map output and gives none.
std::optional<std::string> label_map_source(const FrameResult& frame, const Reference& reference,
                                            std::string_view node) {
  if (reference.node == node) return std::nullopt;
  const NodeResult* result = frame_result_node(frame, reference.node);
  if (result == nullptr || !reference.port) return std::nullopt;
  if (node_result_output(*result, *reference.port).kind() != ValueKind::LabelMap) {
    return std::nullopt;
  }
  return reference.node;
}

// Wires are tried in input order and the first that leads to an image decides. Highlight ports are
// not filtered here, because a wire names its port outright.
std::optional<PictureRef> picture_read_by_node(const Pipeline& pipeline, const FrameResult& frame,
                                               std::string_view node) {
  const NodeEntry* entry = entry_of(pipeline, node);
  if (entry == nullptr) return std::nullopt;
  for (const Reference* reference : wired_references(*entry)) {
    if (!reference->port) continue;
    const NodeResult* result = frame_result_node(frame, reference->node);
    if (result == nullptr) continue;
    const NamedValue* output = output_named(*result, *reference->port);
    if (output != nullptr && is_picture(output->value)) {
      return PictureRef{reference->node, *reference->port};
    }
  }
  // A node that declares inputs reads only what is wired to them. Only a node without inputs goes
  // on to the search below, which takes the nearest earlier picture.
  if (!entry->inputs.empty()) return std::nullopt;
  std::optional<PictureRef> last;
  // Walks the results up to this node and lets each later picture replace the one before. With
  // `cam`, `crop` and then `check`, `check` gets the picture of `crop`. Within one node the first
  // eligible output is taken.
  for (const NodeResult& result : frame.nodes) {
    if (result.id == node) break;
    const NodeEntry* earlier = entry_of(pipeline, result.id);
    const Manifest* manifest = earlier ? manifest_of(pipeline, earlier->type_id) : nullptr;
    // True also when there is no entry or no manifest, which keeps the test below from reading
    // `earlier` while it is null.
    const bool every_counts = manifest == nullptr || manifest->port.empty();
    for (const NamedValue& output : result.outputs) {
      if (!is_picture(output.value)) continue;
      if (!every_counts && port_is_highlight(pipeline, earlier->type_id, output.name)) continue;
      last = PictureRef{result.id, output.name};
      break;
    }
  }
  return last;
}

// Each question starts with an empty visiting set, so one search cannot cut another short.
std::optional<PictureRef> picture_shown_by_node(const Pipeline& pipeline, const FrameResult& frame,
                                                const std::vector<WorkingPicture>& working,
                                                std::string_view node) {
  std::set<std::string, std::less<>> visiting;
  return shown(pipeline, frame, working, node, visiting);
}

// Splits at the first dot, so `cam.image` is port `image` of node `cam` and further dots stay in
// the port. A JSON value that is not a string, text without a dot and an output that is no image
// all give none.
std::optional<Image> picture_named(const FrameResult& frame, const nlohmann::json& name) {
  if (!name.is_string()) return std::nullopt;
  const std::string& text = name.get_ref<const std::string&>();
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const NodeResult* result = frame_result_node(frame, std::string_view(text).substr(0, dot));
  if (result == nullptr) return std::nullopt;
  const NamedValue* output = output_named(*result, std::string_view(text).substr(dot + 1));
  if (output == nullptr || !is_picture(output->value)) return std::nullopt;
  return value_get<Image>(output->value.variant());
}

std::optional<std::string> sources_without_picture(const FrameResult& frame) {
  std::optional<std::string> reason;
  for (const NodeResult& result : frame.nodes) {
    if (result.type_id != "camera_source" && result.type_id != "fixture_source") continue;
    if (first_picture(result) != nullptr) return std::nullopt;
    // Only the first reason is kept, but the loop goes on: a later source that does have a picture
    // makes the answer none.
    if (!reason) {
      reason = "`" + result.id + "` has no picture";
      if (result.absent_because) reason = *reason + ": " + *result.absent_because;
    }
  }
  return reason;
}

// Without a target the first image in frame order is taken. With a bare node it is that node's
// first image, and with `node.port` exactly that output. The messages list the ids or ports that
// would have worked.
Result<ChosenOutput> choose_preview_picture(const FrameResult& frame,
                                            const std::optional<std::string>& target) {
  if (!target) {
    for (const NodeResult& result : frame.nodes) {
      if (const NamedValue* output = first_picture(result)) {
        return ChosenOutput{output->value, result.id, output->name};
      }
    }
    // A pipeline with a source whose picture is missing needs that picture, not a source.
    if (std::optional<std::string> missing = sources_without_picture(frame)) return Error(*missing);
    return Error(
        "no node in this pipeline produced an image. A preview needs a source — `camera_source` "
        "or `fixture_source`.");
  }
  const std::size_t dot = target->find('.');
  // Without a dot, find gives npos and this keeps the whole target as the node id.
  const std::string node = target->substr(0, dot);
  const NodeResult* result = frame_result_node(frame, node);
  if (result == nullptr) {
    std::vector<std::string> ids;
    for (const NodeResult& each : frame.nodes) ids.push_back(each.id);
    return Error("no node called `" + node + "` in this pipeline. It has: " + comma_joined(ids));
  }
  if (dot != std::string::npos) {
    const std::string port = target->substr(dot + 1);
    // The value is returned whatever its kind, so a caller that needs an image must test for it,
    // as locate_command does.
    if (const NamedValue* output = output_named(*result, port)) {
      return ChosenOutput{output->value, node, port};
    }
    std::vector<std::string> names;
    for (const NamedValue& output : result->outputs) names.push_back(output.name);
    return Error("`" + node + "` has no port `" + port + "`. It has: " + comma_joined(names));
  }
  if (const NamedValue* output = first_picture(*result)) {
    return ChosenOutput{output->value, node, output->name};
  }
  std::vector<std::string> with_pictures;
  for (const NodeResult& each : frame.nodes) {
    if (first_picture(each) != nullptr) with_pictures.push_back(each.id);
  }
  return Error("`" + node + "` produces no image. These do: " +
               (with_pictures.empty() ? std::string("none") : comma_joined(with_pictures)));
}

// Node and port say where the picture came from, while `named` keeps what was asked for: a target
// `check` that shows the camera's picture gives node `cam`, port `image` and named `check`. A
// target with a port skips the wire search and is taken literally.
Result<PreviewPicture> preview_picture_of(const Pipeline& pipeline, const FrameResult& frame,
                                          const std::vector<WorkingPicture>& working,
                                          const std::optional<std::string>& target) {
  if (target && target->find('.') == std::string::npos) {
    if (std::optional<PictureRef> picture =
            picture_shown_by_node(pipeline, frame, working, *target)) {
      const NodeResult* result = frame_result_node(frame, picture->node);
      if (result != nullptr) {
        if (const NamedValue* output = output_named(*result, picture->port)) {
          return PreviewPicture{output->value, picture->node, picture->port, *target};
        }
      }
    }
  }
  VELMOR_TRY_ASSIGN(ChosenOutput chosen, choose_preview_picture(frame, target));
  // Taken before the return below moves chosen.node away.
  std::string named = target ? target->substr(0, target->find('.')) : chosen.node;
  return PreviewPicture{std::move(chosen.value), std::move(chosen.node), std::move(chosen.port),
                        std::move(named)};
}

}  // namespace velmor::cli

/*
 * Gathers what an annotation node draws from the objects already built for the nodes it names.
 * Each entry of its setting is parsed and goes one of three ways: a note on why nothing can be
 * shown, the text lines of a single answer, or the drawings of a whole node. Drawings are taken
 * over only when the named node's picture has the same name or the same placement as the
 * annotation's own. Notes and text lines are held back and appended after the drawings, so `nodes`
 * must hold its `frame` and `vectors` members before the call.
 */
#include "cli/run/annotations.hpp"

#include "cli/run/node_picture.hpp"
#include "graph/reference.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

namespace {

// The keys that decide whether two drawings are the same mark. `label`, `fields` and `found` are
// not among them, so marks differing only in those are merged.
constexpr const char* kShapeKeys[] = {"kind", "from", "to", "at", "shape", "angle", "points"};

// A key must be missing from both or present in both with equal values; a drawing with `angle`
// never matches one without it.
bool same_drawing(const nlohmann::json& a, const nlohmann::json& b) {
  for (const char* key : kShapeKeys) {
    const bool in_a = a.is_object() && a.contains(key);
    const bool in_b = b.is_object() && b.contains(key);
    if (in_a != in_b) return false;
    if (in_a && a.at(key) != b.at(key)) return false;
  }
  return true;
}

// What is already kept wins, and only gaps are filled. If the kept mark has a label and the new
// one has a label and `found` true, the old label stays and `found` becomes true. A false `found`
// never overwrites a true one.
void merge_into(nlohmann::json& kept, const nlohmann::json& drawing) {
  if (!kept.is_object() || !drawing.is_object()) return;
  for (const char* key : {"label", "fields"}) {
    if (!kept.contains(key) && drawing.contains(key)) kept[key] = drawing.at(key);
  }
  if (drawing.contains("found") && drawing.at("found") == true) kept["found"] = true;
}

// The pointer reaches into `object`, so it holds only while that object is left unchanged.
const nlohmann::json* member_of(const nlohmann::json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A missing setting or one that is no list gives no entries, and items that are not strings are
// dropped without a note.
std::vector<std::string> shown_entries(const NodeEntry& entry, const std::string& setting) {
  std::vector<std::string> out;
  const toml::Value* list =
      entry.params.is_table() ? entry.params.as_table().find(setting) : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  for (const toml::Value& item : list->as_array()) {
    if (item.is_string()) out.push_back(item.as_string());
  }
  return out;
}

bool has_output(const NodeResult& result, std::string_view port) {
  for (const NamedValue& output : result.outputs) {
    if (output.name == port) return true;
  }
  return false;
}

}  // namespace

std::optional<std::pair<std::string, nlohmann::json>> annotation_drawings(
    const Pipeline& pipeline, const FrameResult& frame, const nlohmann::json& nodes,
    const NodeResult& result, const OverlayHooks& hooks) {
  const std::optional<std::size_t> index = node_index(pipeline, result.id);
  if (!index) return std::nullopt;
  const NodeEntry& entry = pipeline.graph.nodes[*index];
  const Manifest* manifest = manifest_registry_get(pipeline.manifests, entry.type_id);
  // `annotates` holds the name of the setting that lists the entries, which is why it is passed on
  // as a key below.
  if (manifest == nullptr || !manifest->type.annotates) return std::nullopt;

  const std::vector<std::string> entries = shown_entries(entry, *manifest->type.annotates);
  const nlohmann::json* own_entry = member_of(nodes, result.id);
  const nlohmann::json* own_frame = own_entry ? member_of(*own_entry, "frame") : nullptr;

  nlohmann::json drawings = nlohmann::json::array();
  nlohmann::json notes = nlohmann::json::array();
  const auto note = [&](const std::string& text) {
    notes.push_back(overlay_note(text, "missing"));
  };

  for (const std::string& t : entries) {
    Result<Reference> parsed = parse_reference(t);
    // The reference parser leaves white space to the name checks of a load; an entry with any
    // is no node id nor answer either.
    const bool blank = t.find_first_of(" \t\r\n") != std::string::npos;
    if (!parsed.ok() || blank) {
      note(t + ": not a node or an answer");
      continue;
    }
    const Reference& reference = *parsed;
    const NodeResult* shown = frame_result_node(frame, reference.node);
    if (shown == nullptr) {
      note(t + ": not reached on this part");
      continue;
    }
    const Value status = node_result_output(*shown, "status");
    const RunStatus* run_status = std::get_if<RunStatus>(&status.variant());
    if (run_status != nullptr && *run_status == RunStatus::skipped) {
      note(t + ": not run on this part");
      continue;
    }
    // A reference with a path names an answer: its port, then members.
    std::vector<std::string> segments;
    if (reference.port) segments.push_back(*reference.port);
    segments.insert(segments.end(), reference.path.begin(), reference.path.end());
    const bool names_port = !segments.empty();
    // Only an entry naming the whole node stops here. One that names an answer goes on, so that
    // its value can still be written.
    if (run_status != nullptr && *run_status == RunStatus::absent && !names_port) {
      note(t + ": no answer, because something it reads was missing");
      continue;
    }
    if (names_port) {
      Value value;
      std::size_t first_member = 0;
      // The first segment is either an output or a member of the node's first declared output. For
      // segments {x} on a node without an output `x` whose first output is `center`, the value
      // read is member `x` of `center`, so the walk starts at segment 0 and not 1.
      if (segments[0] == "status" || has_output(*shown, segments[0])) {
        value = node_result_output(*shown, segments[0]);
        first_member = 1;
      } else {
        const std::optional<std::size_t> shown_index = node_index(pipeline, reference.node);
        if (shown_index && !pipeline.graph.nodes[*shown_index].outputs.empty()) {
          value = node_result_output(*shown, pipeline.graph.nodes[*shown_index].outputs[0].name);
        }
      }
      for (std::size_t i = first_member; i < segments.size(); ++i) {
        value = value_member(value, segments[i]);
      }
      // Without this hook an answer adds neither a line nor a note.
      if (hooks.overlay_value_lines) {
        const nlohmann::json lines = hooks.overlay_value_lines(t, value);
        if (lines.is_array()) {
          for (const nlohmann::json& line : lines) notes.push_back(line);
        }
      }
      continue;
    }

    // The entry has no port or path at this point, so its text can serve directly as the node's
    // key.
    const nlohmann::json* shown_entry = member_of(nodes, t);
    const nlohmann::json* shown_frame = shown_entry ? member_of(*shown_entry, "frame") : nullptr;
    if (shown_frame == nullptr) {
      note(t + ": draws nothing on a picture; name one of its answers to write it");
      continue;
    }
    // Equal names settle it cheaply; otherwise both pictures are looked up, and a missing one
    // counts as not matching.
    bool drawn_here = own_frame != nullptr && *own_frame == *shown_frame;
    if (!drawn_here && own_frame != nullptr) {
      const std::optional<Image> mine = picture_named(frame, *own_frame);
      const std::optional<Image> theirs = picture_named(frame, *shown_frame);
      drawn_here = mine && theirs && same_placement(*mine, *theirs);
    }
    if (!drawn_here) {
      note(t + ": measured on " +
           (shown_frame->is_string() ? shown_frame->get<std::string>()
                                     : std::string("another picture")) +
           ", not this picture, so not drawn here");
      continue;
    }
    const std::optional<std::size_t> shown_index = node_index(pipeline, t);
    if (shown_index) {
      // The note needs at least one point output and all of them absent. With two points and one
      // present there is no note, nor for a node that has no point outputs. The drawings are
      // copied in either case.
      bool any_point = false;
      bool all_absent = true;
      for (const PortDecl& port : pipeline.graph.nodes[*shown_index].outputs) {
        if (port.port_type.kind != ValueTypeKind::Point) continue;
        any_point = true;
        if (!node_result_output(*shown, port.name).is_absent()) all_absent = false;
      }
      if (any_point && all_absent) note(t + ": found nothing");
    }
    // Started afresh for each entry, so marks are merged within one node and never across two
    // nodes.
    nlohmann::json mine = nlohmann::json::array();
    if (const nlohmann::json* vectors = member_of(*shown_entry, "vectors");
        vectors != nullptr && vectors->is_array()) {
      for (const nlohmann::json& drawing : *vectors) {
        bool merged = false;
        for (nlohmann::json& kept : mine) {
          if (same_drawing(kept, drawing)) {
            merge_into(kept, drawing);
            merged = true;
            break;
          }
        }
        if (!merged) mine.push_back(drawing);
      }
    }
    for (nlohmann::json& drawing : mine) {
      // Tagged after merging, so that each mark carries the entry it came from.
      if (drawing.is_object()) drawing["node"] = t;
      drawings.push_back(std::move(drawing));
    }
  }
  // Appended last, which keeps the notes behind the drawings of all entries.
  for (nlohmann::json& line : notes) drawings.push_back(std::move(line));
  return std::make_pair(result.id, std::move(drawings));
}

bool same_placement(const Image& a, const Image& b) {
  return a.frame.width() == b.frame.width() && a.frame.height() == b.frame.height() &&
         a.transform == b.transform;
}

}  // namespace velmor::cli

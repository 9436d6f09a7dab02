/*
 * Reads a layout file into positions and routes, writes it back, and collects from the pipeline
 * the node ids and arrows that a layout is matched against. Layout files go through the
 * working-copy calls with the caller's `through` flag, while the pipeline is read directly.
 * Writing rebuilds the whole file from the given node ids, so entries of boxes not among them, and
 * anything else the file held, are left out. For that reason rename_in_layout has to run after the
 * pipeline has been written with the new id.
 */
#include "cli/edit/layout_sidecar.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/edit/working_copy.hpp"
#include "toml/document.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Ends by opening the position table, so layout_text can add position lines directly after it. The
// table is written even when no box has a position.
constexpr std::string_view kLayoutFileHeader =
    "# Where the boxes sit on the flowchart, and where its arrows bend, written by the editor\n"
    "# when one is moved. Not part of the inspection: it is not signed and changes nothing that\n"
    "# runs. Delete it to have the chart laid out again.\n"
    "\n"
    "[position]\n";

// The text of a file parsed as TOML; both failures name the file.
Result<toml::Value> parse_toml_file(const std::string& text, const fs::path& path) {
  Result<toml::Value> root = toml::parse_value(text);
  if (!root.ok()) {
    return toml::to_error(text, root.error(), ErrorKind::TomlRecord)
        .context("reading " + path_utf8(path));
  }
  return root;
}

// A point written as an array of exactly two integers.
std::optional<LayoutPoint> read_layout_point(const toml::Value& value) {
  if (!value.is_array()) return std::nullopt;
  const toml::Array& items = value.as_array();
  if (items.size() != 2 || !items[0].is_integer() || !items[1].is_integer()) return std::nullopt;
  return LayoutPoint{items[0].as_integer(), items[1].as_integer()};
}

// One bad bend refuses the whole route. An empty `via` is accepted here, although the command line
// asks for at least one point.
std::optional<ArrowRoute> read_route(const toml::Value& value) {
  if (!value.is_table()) return std::nullopt;
  const toml::Value* to = value.as_table().find("to");
  const toml::Value* via = value.as_table().find("via");
  if (to == nullptr || !to->is_string() || via == nullptr || !via->is_array()) return std::nullopt;
  ArrowRoute route{to->as_string(), {}};
  for (const toml::Value& bend : via->as_array()) {
    std::optional<LayoutPoint> point = read_layout_point(bend);
    if (!point) return std::nullopt;
    route.via.push_back(*point);
  }
  return route;
}

// Writes "[120, 80]", the form that read_layout_point takes back.
void append_point(std::string& out, const LayoutPoint& point) {
  out += '[';
  out += std::to_string(point.x);
  out += ", ";
  out += std::to_string(point.y);
  out += ']';
}

}  // namespace

// "recipe.true" gives "recipe"; without a dot, find returns npos and the whole name comes back.
// The result is a view into the argument and must not outlive it.
std::string_view arrow_source(std::string_view arrow) {
  return arrow.substr(0, arrow.find('.'));
}

Result<Layout> layout_read(const fs::path& path, bool through) {
  const std::string reading = "reading " + path_utf8(path);
  Result<std::string> text = read_working_copy(path, through);
  if (!text.ok()) {
    // A missing file is an empty layout and not an error, so the first edit can start from
    // nothing.
    if (is_not_found(text.error())) return Layout{};
    Error failure = std::move(text).error();
    // The failure may already carry this context; adding it again would name the file twice.
    if (failure.contexts().empty() || failure.contexts().front() != reading)
      failure.context(reading);
    return failure;
  }
  VELMOR_TRY_ASSIGN(const toml::Value root, parse_toml_file(*text, path));

  Layout layout;
  const toml::Table& top = root.as_table();
  // A "position" that is absent or not a table is passed over, but a bad entry inside the table
  // fails the whole read. An edit therefore stops there and does not write the file back without
  // that entry.
  if (const toml::Value* positions = top.find("position");
      positions != nullptr && positions->is_table()) {
    const toml::Table& table = positions->as_table();
    for (std::size_t i : table.sorted()) {
      const std::string& key = table.key(i);
      std::optional<LayoutPoint> point = read_layout_point(table.value(i));
      if (!point) {
        return Error(
            fmt::format("{}: position.\"{}\" should be two whole numbers, as in \"{}\" = [120, 80]",
                        path_utf8(path), key, key));
      }
      layout.positions.emplace(key, *point);
    }
  }
  if (const toml::Value* routes = top.find("route"); routes != nullptr && routes->is_table()) {
    const toml::Table& table = routes->as_table();
    for (std::size_t i : table.sorted()) {
      const std::string& key = table.key(i);
      std::optional<ArrowRoute> route = read_route(table.value(i));
      if (!route) {
        return Error(fmt::format(
            "{}: route.\"{}\" should name the arrow's target and its bends, as in \"{}\" = "
            "{{ to = \"b\", via = [[120, 80], [120, 240]] }}",
            path_utf8(path), key, key));
      }
      layout.routes.emplace(key, std::move(*route));
    }
  }
  return layout;
}

// The order of the file follows `node_ids`, not the layout. Positions and routes whose box is
// neither the start marker nor in `node_ids` are not written.
std::string layout_text(const std::vector<std::string>& node_ids, const Layout& layout) {
  // The boxes in the order they are written: the start marker, then the nodes; an id listed twice
  // is written once, so the file never holds a key twice.
  std::vector<std::string_view> boxes;
  boxes.reserve(node_ids.size() + 1);
  std::unordered_set<std::string_view> seen;
  seen.reserve(node_ids.size() + 1);
  boxes.push_back(kStartBox);
  seen.insert(kStartBox);
  for (const std::string& id : node_ids) {
    if (seen.insert(id).second) boxes.push_back(id);
  }

  std::string out(kLayoutFileHeader);
  // Every name is written as a TOML string, so an id holding a quote or a backslash still reads
  // back as itself.
  for (std::string_view box : boxes) {
    auto found = layout.positions.find(std::string(box));
    if (found == layout.positions.end()) continue;
    out += toml::quote_string(box);
    out += " = ";
    append_point(out, found->second);
    out += '\n';
  }
  // Without routes the file ends after the positions, with no [route] heading.
  if (layout.routes.empty()) return out;

  out += "\n[route]\n";
  // The routes of each source box, already in key order within it.
  std::unordered_map<std::string_view, std::vector<const decltype(layout.routes)::value_type*>>
      by_source;
  // Grouping first spares a search through all routes for each box: "cam", "recipe.false" and
  // "recipe.true" become one group for "cam" and one of two for "recipe". The keys are views into
  // the layout's own names and the values point at its entries, so the layout must not change
  // meanwhile.
  for (const auto& entry : layout.routes) by_source[arrow_source(entry.first)].push_back(&entry);
  for (std::string_view box : boxes) {
    auto found = by_source.find(box);
    if (found == by_source.end()) continue;
    for (const auto* entry : found->second) {
      // A finished line reads "recipe.true" = { to = "b", via = [[120, 80], [120, 240]] }, the
      // form read_route expects.
      out += toml::quote_string(entry->first);
      out += " = { to = ";
      out += toml::quote_string(entry->second.to);
      out += ", via = [";
      bool first = true;
      for (const LayoutPoint& bend : entry->second.via) {
        if (!first) out += ", ";
        first = false;
        append_point(out, bend);
      }
      out += "] }\n";
    }
  }
  return out;
}

Status layout_write(const fs::path& path, bool through, const std::vector<std::string>& node_ids,
                    const Layout& layout) {
  return write_working_copy(path, through, layout_text(node_ids, layout));
}

// Fails only when the file can't be read or is not TOML; parts of another shape than expected are
// skipped, so a half-finished pipeline still gives its boxes. A node "cam" with next = "recipe"
// gives the arrow "cam" to "recipe", and a node "recipe" with next = { true = "a", false = "b" }
// gives "recipe.false" to "b" and "recipe.true" to "a".
Result<FlowLinks> read_flow_links(const fs::path& pipeline) {
  VELMOR_TRY_ASSIGN(const std::string text, read_text_file(pipeline));
  VELMOR_TRY_ASSIGN(const toml::Value root, parse_toml_file(text, pipeline));

  FlowLinks links;
  const toml::Table& top = root.as_table();
  if (const toml::Value* flow = top.find("flow"); flow != nullptr && flow->is_table()) {
    const toml::Value* start = flow->as_table().find("start");
    if (start != nullptr && start->is_string())
      links.arrows.emplace_back(std::string(kStartBox), start->as_string());
  }
  const toml::Value* nodes = top.find("node");
  if (nodes == nullptr || !nodes->is_array()) return links;
  for (const toml::Value& node : nodes->as_array()) {
    if (!node.is_table()) continue;
    const toml::Value* id = node.as_table().find("id");
    if (id == nullptr || !id->is_string()) continue;
    const std::string& name = id->as_string();
    // Recorded before `next` is looked at, so a node that no arrow leaves still counts as a box.
    links.node_ids.push_back(name);
    const toml::Value* next = node.as_table().find("next");
    if (next == nullptr) continue;
    if (next->is_string()) {
      links.arrows.emplace_back(name, next->as_string());
    } else if (next->is_table()) {
      const toml::Table& branches = next->as_table();
      for (std::size_t i : branches.sorted()) {
        if (branches.value(i).is_string())
          links.arrows.emplace_back(name + "." + branches.key(i), branches.value(i).as_string());
      }
    }
  }
  return links;
}

// Carries a node's new id into its position, the names of the arrows that leave it and the targets
// of those that reach it. The pipeline must already hold the new id: with the old ids still in it,
// layout_text would drop the renamed entries.
Status rename_in_layout(const fs::path& pipeline, std::string_view old_id,
                        std::string_view new_id) {
  const fs::path path = layout_path(pipeline);
  const bool through = is_draft_pipeline_name(utf8_lossy(path_utf8(pipeline.filename())));
  VELMOR_TRY_ASSIGN(Layout layout, layout_read(path, through));

  bool changed = false;
  if (auto found = layout.positions.find(std::string(old_id)); found != layout.positions.end()) {
    // Copied first, because erasing the entry destroys the point. A position already stored under
    // the new id is overwritten.
    const LayoutPoint point = found->second;
    layout.positions.erase(found);
    layout.positions.insert_or_assign(std::string(new_id), point);
    changed = true;
  }
  // Map keys can't be changed in place, so the routes are moved one by one into a new map.
  std::map<std::string, ArrowRoute> routes;
  for (auto& [name, route] : layout.routes) {
    std::string renamed = name;
    const std::size_t dot = name.find('.');
    // The whole part before the dot is compared, so renaming "recipe" to "mix" turns "recipe.true"
    // into "mix.true" and leaves "recipe2" alone.
    if (std::string_view(name).substr(0, dot) == old_id) {
      renamed = std::string(new_id) + (dot == std::string::npos ? "" : name.substr(dot));
      changed = true;
    }
    if (route.to == old_id) {
      route.to = std::string(new_id);
      changed = true;
    }
    routes.insert_or_assign(std::move(renamed), std::move(route));
  }
  // A node without any entry causes no write, so a rename does not create a layout file. The
  // routes have been moved out of `layout` by now, which is harmless because it is a local copy.
  if (!changed) return ok();
  layout.routes = std::move(routes);
  VELMOR_TRY_ASSIGN(const FlowLinks links, read_flow_links(pipeline));
  return layout_write(path, through, links.node_ids, layout);
}

}  // namespace velmor::cli

/*
 * Runs a pipeline up to one node, finds blobs in the picture that node stands for and prints them,
 * largest first. locate_command parses the words, loads and runs the pipeline, and lets
 * preview_picture_of turn the target into a value. locate_blobs then segments that picture with a
 * node of its own, and blobs_from_list turns the answer into LocatedBlob entries. Filtering comes
 * first, then sorting, then the cut to twenty, and the result leaves through blob_line as text or
 * blob_json as JSON.
 */
#include "cli/run/locate_command.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "cli/run/node_picture.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "geometry/region_geometry.hpp"
#include "graph/node.hpp"
#include "pipeline/pipeline.hpp"
#include "toml/parse.hpp"
#include "value/units.hpp"

namespace velmor::cli {

namespace {

// The buffer holds 63 characters and snprintf cuts longer text instead of writing past it. With
// two decimals that limit is reached at about 1e60.
std::string fixed_decimals(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// The first field of that name wins. The pointer leads into the record, so the record must outlive
// it; null means there is no such field.
const Value* field_of(const Record& record, std::string_view name) {
  for (const RecordField& field : record.fields) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

// Units and box appear only when the blob has them. An area of 1234.5 without units, a centroid of
// (10.5, 7) and a box of 5, 2, 25, 13 give `area=1234.50 centroid=(10.5,7.0) box=(5,2)-(25,13)`
// after the prefix and a tab. The second corner is the exclusive end, as in LocatedBlob.
std::string blob_line(const std::string& prefix, const LocatedBlob& blob) {
  std::string line = prefix + "\tarea=" + fixed_decimals(blob.area, 2);
  if (blob.area_units) line += " " + *blob.area_units;
  line += " centroid=(" + fixed_decimals(blob.centroid_x, 1) + "," +
          fixed_decimals(blob.centroid_y, 1) + ")";
  if (blob.box) {
    const auto& b = *blob.box;
    line += " box=(" + std::to_string(b[0]) + "," + std::to_string(b[1]) + ")-(" +
            std::to_string(b[2]) + "," + std::to_string(b[3]) + ")";
  }
  return line + "\n";
}

// Runs the command's own blob analysis on the picture and gives its `blobs` list.
Result<Array> locate_blobs(const Image& picture) {
  Result<NodeRegistry> registry = builtin_types_registry();
  // Creating and configuring sit in one lambda so that each failure on the way, from the registry
  // to the settings, comes out with the same context text.
  auto configured = [&]() -> Result<std::unique_ptr<Node>> {
    if (!registry.ok()) return registry.error();
    VELMOR_TRY_ASSIGN(std::unique_ptr<Node> node, registry_create_node(*registry, "blob_analysis"));
    Result<toml::Value> params = toml::parse_value(locator_params);
    if (!params.ok()) return Error("the locator's settings do not parse");
    VELMOR_CHECK(node->configure(*params));
    return node;
  };
  VELMOR_TRY_ASSIGN(
      std::unique_ptr<Node> node,
      with_fixed_context(configured(), "configuring the locator's own blob_analysis"));
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture)});
  VELMOR_TRY_ASSIGN(const NodeAnswer answer, with_fixed_context(node->run(inputs), "locating"));
  // The port is looked up by name and must also hold a list, because std::get<Array> would throw
  // on another kind.
  for (const NamedValue& output : answer) {
    if (output.name == "blobs" && output.value.kind() == ValueKind::Array) {
      return std::get<Array>(output.value.variant());
    }
  }
  return Error("blob_analysis's own `blobs` port was not a list — a bug in `locate`");
}

}  // namespace

// A blob needs a scalar area and a point centroid; the units and the box are extras whose absence
// leaves the optional empty and keeps the blob. The area stays in the units the scalar came with,
// with no conversion here.
std::vector<LocatedBlob> blobs_from_list(const Array& blobs) {
  std::vector<LocatedBlob> out;
  for (const Value& item : blobs.items) {
    if (item.kind() != ValueKind::Record) continue;
    const Record& record = std::get<Record>(item.variant());
    const Value* area = field_of(record, "area");
    const Value* centroid = field_of(record, "centroid");
    if (area == nullptr || area->kind() != ValueKind::Scalar) continue;
    if (centroid == nullptr || centroid->kind() != ValueKind::Point) continue;
    const Scalar& scalar = std::get<Scalar>(area->variant());
    const Point& point = std::get<PointValue>(centroid->variant()).point;
    LocatedBlob blob;
    blob.area = scalar.value;
    blob.area_units = scalar_units_text(scalar);
    blob.centroid_x = point.x;
    blob.centroid_y = point.y;
    if (const Value* box = field_of(record, "bounding_box");
        box != nullptr && box->kind() == ValueKind::Region) {
      const Region& region = value_get<Region>(box->variant());
      // A region without shapes has no extent, so it is not asked for a rectangle and the blob
      // goes on without a box.
      if (!region.shapes.empty()) {
        if (std::optional<PixelRect> rect = region_pixel_rect(region)) {
          blob.box = std::array<std::int64_t, 4>{rect->x0, rect->y0, rect->x1, rect->y1};
        }
      }
    }
    out.push_back(std::move(blob));
  }
  return out;
}

// Missing units and a missing box are written as null, so a reader finds the same keys on each
// blob. The exclusive corners become a size: 5, 2, 25, 13 gives x 5, y 2, w 20, h 11. Area and
// centroid keep their full precision here, unlike in blob_line.
nlohmann::json blob_json(const LocatedBlob& blob) {
  nlohmann::json object = nlohmann::json::object();
  object["area"] = blob.area;
  object["area_units"] = blob.area_units ? nlohmann::json(*blob.area_units) : nlohmann::json();
  if (blob.box) {
    const auto& b = *blob.box;
    object["bounding_box"] = {{"h", b[3] - b[1]}, {"w", b[2] - b[0]}, {"x", b[0]}, {"y", b[1]}};
  } else {
    object["bounding_box"] = nullptr;
  }
  object["centroid"] = {{"x", blob.centroid_x}, {"y", blob.centroid_y}};
  return object;
}

// An absent picture and an empty result are both answers, not failures: they print something and
// return 0. Bad arguments, a pipeline that does not load or run, and a port of another type come
// back as errors.
Result<int> locate_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  std::optional<double> min_area;
  std::vector<std::string> positional;
  // Words that are not part of `--min-area` are gathered in order, so the option may stand before,
  // between or after the pipeline and the node. If it is given twice, the last number counts.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--min-area") {
      positional.push_back(words[i]);
      continue;
    }
    if (i + 1 >= words.size()) return usage_error_str("--min-area needs a number");
    // Stepping the index here consumes the number, which would otherwise be taken as a positional
    // word in the next round.
    const std::string& text = words[++i];
    std::optional<double> number = parse_number(text);
    if (!number) return usage_error("`" + text + "` is not an area");
    min_area = number;
  }
  if (positional.empty()) return usage_error_str("locate needs <pipeline> <node>[.<port>]");
  if (positional.size() == 1) {
    return usage_error_str("locate needs a node to look at: `locate <pipeline> <node>[.<port>]`");
  }
  VELMOR_CHECK(reject_extra_args_from(positional, 2));

  RunOptions options;
  VELMOR_TRY_ASSIGN(options.pipeline, pipeline_arg(positional[0]));
  options.json = json;
  options.accumulate = false;
  const std::string target = positional[1];

  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  // The command looks and keeps nothing: its store and folder positions are never saved.
  if (context.state) context.state->path.reset();
  attach_folder_positions(context, options.pipeline, true);
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(options.pipeline));
  // The text gathered here is what the load below receives, so the two calls must stay in this
  // order.
  VELMOR_TRY_ASSIGN(const DeclaredParams all_outputs,
                    collect_declared_params(options.pipeline, registry));
  VELMOR_TRY_ASSIGN(Pipeline pipeline,
                    load_for_run_with_registry(options, context, registry, all_outputs.text));
  // These outputs are passed on so that a bare node name does not resolve to one of them as the
  // node's own picture.
  const std::vector<WorkingPicture>& working = all_outputs.reopened;

  // For `find.image` this is `find`. Without a dot, find gives npos and substr keeps the whole
  // target.
  const std::string node = target.substr(0, target.find('.'));
  VELMOR_TRY_ASSIGN(const FrameResult frame,
                    with_fixed_context(run_frame_until(pipeline, node), "running pipeline"));
  VELMOR_TRY_ASSIGN(const PreviewPicture chosen,
                    preview_picture_of(pipeline, frame, working, target));
  // Built from the chosen picture and not from the target, because a node without a picture of its
  // own can stand for another node's. A target `check` may therefore be reported as
  // `camera.image`.
  const std::string prefix = chosen.node + "." + chosen.port;

  // Only a target that names a port can arrive here with something other than an image; a bare
  // node name resolves to an image output or has already failed.
  if (chosen.value.is_absent()) {
    const std::string text = recorded_value_text(chosen.value);
    if (json) {
      nlohmann::json object = {{"absent", text},
                               {"blobs", nlohmann::json::array()},
                               {"node", chosen.node},
                               {"port", chosen.port}};
      print_stdout(json_text(object) + "\n");
    } else {
      print_stdout(prefix + "\t" + text + "\n");
    }
    return 0;
  }
  if (chosen.value.kind() != ValueKind::Image) {
    return Error("`" + prefix + "` produced " + value_display(chosen.value) +
                 ", which is not an image. `locate` needs a port of type image.");
  }
  VELMOR_TRY_ASSIGN(const Array list, locate_blobs(value_get<Image>(chosen.value.variant())));
  std::vector<LocatedBlob> blobs = blobs_from_list(list);
  if (min_area) {
    // The limit is inclusive: with 50, an area of 50 stays and 49.9 goes. The negated comparison
    // also removes an area that is not a number, which a plain `<` would keep.
    blobs.erase(std::remove_if(blobs.begin(), blobs.end(),
                               [&](const LocatedBlob& b) { return !(b.area >= *min_area); }),
                blobs.end());
  }
  // Stable, so blobs of equal area keep the order in which the analysis listed them.
  std::stable_sort(blobs.begin(), blobs.end(),
                   [](const LocatedBlob& a, const LocatedBlob& b) { return a.area > b.area; });
  // Cutting after the sort keeps the twenty largest; cutting before it would keep the first twenty
  // found, whatever their size.
  if (blobs.size() > 20) blobs.resize(20);

  if (json) {
    nlohmann::json array = nlohmann::json::array();
    for (const LocatedBlob& blob : blobs) array.push_back(blob_json(blob));
    nlohmann::json object = {{"blobs", array}, {"node", chosen.node}, {"port", chosen.port}};
    print_stdout(json_text(object) + "\n");
    return 0;
  }
  // The JSON form shows the same case as an empty `blobs` list, so only the text form needs a line
  // of its own.
  if (blobs.empty()) {
    print_stdout(prefix + "\tnothing found\n");
    return 0;
  }
  std::string out;
  for (const LocatedBlob& blob : blobs) out += blob_line(prefix, blob);
  print_stdout(out);
  return 0;
}

}  // namespace velmor::cli

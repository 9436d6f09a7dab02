/*
 * Writes tuning results to where they are kept: node settings into a pipeline file, packet
 * settings into the camera registry. For a pipeline, one function picks the camera source node,
 * another refuses when parameters are placed in sensor pixels, and a third edits the text under a
 * lock and writes it once. The first two parse the file and change nothing, so they can run before
 * any tuning. Selection failures list the camera sources found, so that the user can name one with
 * --node.
 */
#include "cli/tune/tune_keep.hpp"

#include <cmath>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/write_back.hpp"
#include "cli/tune/tune_trial.hpp"
#include "edit/edit_params.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace {

// A `camera_source` node; `camera` stays empty when the node has no string parameter of that name.
struct CameraSource {
  std::string id;
  std::optional<std::string> camera;
};

// The `node` tables of a parsed document, in file order.
std::vector<const toml::Table*> node_tables(const toml::Value& document) {
  // Any other shape, such as a missing or non-array `node`, gives an empty list instead of an
  // error. The pointers lead into `document`, which has to outlive them.
  std::vector<const toml::Table*> tables;
  if (!document.is_table()) return tables;
  const toml::Value* nodes = document.as_table().find("node");
  if (nodes == nullptr || !nodes->is_array()) return tables;
  for (const toml::Value& node : nodes->as_array())
    if (node.is_table()) tables.push_back(&node.as_table());
  return tables;
}

// A key that is missing and one that holds another type both give nullptr. The pointer belongs to
// the table.
const std::string* string_at(const toml::Table& table, std::string_view key) {
  const toml::Value* value = table.find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

std::vector<CameraSource> camera_sources(const toml::Value& document) {
  std::vector<CameraSource> sources;
  for (const toml::Table* node : node_tables(document)) {
    const std::string* type = string_at(*node, "type");
    const std::string* id = string_at(*node, "id");
    // A source without a string id is left out, as --node would have no way to name it.
    if (type == nullptr || *type != "camera_source" || id == nullptr) continue;
    CameraSource source{*id, std::nullopt};
    if (const toml::Value* params = node->find("params"); params != nullptr && params->is_table())
      if (const std::string* camera = string_at(params->as_table(), "camera"))
        source.camera = *camera;
    sources.push_back(std::move(source));
  }
  return sources;
}

// Reads like "left (camera cam1), right", the second being a source that names no camera.
std::string sources_text(const std::vector<CameraSource>& sources) {
  if (sources.empty()) return "none";
  std::string text;
  for (const CameraSource& source : sources) {
    if (!text.empty()) text += ", ";
    text += source.camera ? source.id + " (camera " + *source.camera + ")" : source.id;
  }
  return text;
}

// The pipeline text parsed as TOML, failures under "reading {}".
Result<toml::Value> parsed_pipeline(const std::filesystem::path& path, const std::string& text) {
  Result<toml::Value> parsed = toml::parse_value(text);
  if (!parsed.ok()) return std::move(parsed).error().context("reading " + display_path(path));
  return parsed;
}

}  // namespace

// An explicit node decides alone, and the camera name is then not looked at. Without one, exactly
// one source has to read the named camera; none or several is an error, not a guess.
Result<KeepTarget> find_keep_node(const std::optional<std::string>& pipeline,
                                  const std::optional<std::string>& node,
                                  const std::optional<std::string>& camera_name) {
  VELMOR_TRY_ASSIGN(const auto opened, open_pipeline_document(pipeline));
  const std::filesystem::path& path = opened.first;
  VELMOR_TRY_ASSIGN(const toml::Value document, parsed_pipeline(path, opened.second));
  const std::vector<CameraSource> sources = camera_sources(document);
  const std::string shown = display_path(path);
  if (node) {
    for (const CameraSource& source : sources)
      if (source.id == *node) return KeepTarget{path, source.id};
    return Error("`" + *node + "` is not a camera_source in " + shown +
                 ". Its camera sources are: " + sources_text(sources));
  }
  if (!camera_name)
    return Error(
        "the camera was named by its address, and an inspection names cameras by name, so which "
        "source to keep this in has to be said: --node <id>. The camera sources in " +
        shown + " are: " + sources_text(sources));
  std::vector<std::string> matching;
  // A source with an empty `camera` compares unequal to any name, so it does not match here.
  for (const CameraSource& source : sources)
    if (source.camera == *camera_name) matching.push_back(source.id);
  if (matching.size() == 1) return KeepTarget{path, matching.front()};
  if (matching.empty())
    return Error("no camera_source in " + shown + " reads `" + *camera_name +
                 "`. Its camera sources are: " + sources_text(sources) +
                 ". Name one with --node <id>.");
  return Error(std::to_string(matching.size()) + " camera sources in " + shown + " read `" +
               *camera_name + "` (" + join_texts(matching, ", ") +
               "), so which one is meant has to be said: --node <id>");
}

// Succeeds when no node in the file sets a region or calibration parameter. Otherwise the error
// lists them as node.path, because a changed window would shift the pixels they refer to.
Status sensor_pixel_guard(const std::filesystem::path& pipeline) {
  const std::string shown = display_path(pipeline);
  Result<NodeRegistry> registry = node_registry_for(pipeline);
  if (!registry.ok()) return std::move(registry).error().context("reading " + shown);
  Result<std::string> text = read_file(pipeline);
  if (!text.ok()) return std::move(text).error().context("reading " + shown);
  VELMOR_TRY_ASSIGN(const toml::Value document, parsed_pipeline(pipeline, *text));
  std::vector<std::string> notes;
  for (const toml::Table* node : node_tables(document)) {
    const std::string* id = string_at(*node, "id");
    const std::string* type = string_at(*node, "type");
    if (id == nullptr || type == nullptr) continue;
    const Manifest* manifest = manifest_registry_get(registry->manifests, *type);
    // Nodes whose type has no manifest are passed over, since nothing says which of their
    // parameters are placed in pixels.
    if (manifest == nullptr) continue;
    const toml::Value* params = node->find("params");
    for (const ParamDecl& decl : manifest->param) {
      if (decl.type != "region" && !decl.calibration) continue;
      const toml::Value* at = params;
      std::string_view rest = decl.path;
      // Follows the dotted path down from `params`. For "a.b" it looks up "a", then "b", and then
      // `rest` is empty and ends the loop. A missing key, or a value on the way that is no table,
      // turns `at` into nullptr.
      while (at != nullptr && !rest.empty()) {
        const std::size_t dot = rest.find('.');
        at = at->is_table() ? at->as_table().find(rest.substr(0, dot)) : nullptr;
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
      }
      // Just parameters written in the file count; one left at its default is not noted.
      if (at != nullptr) notes.push_back(*id + "." + decl.path);
    }
  }
  if (notes.empty()) return {};
  return Error(shown + " places things in the sensor's pixels (" + join_texts(notes, ", ") +
               "), and a cut-down or binned picture moves every one of them. Keep the window by "
               "hand once they are redrawn on it, or tune without --keep to see the rate it "
               "would give.");
}

Result<KeepTarget> keep_settings_in_pipeline(const std::filesystem::path& pipeline,
                                             const std::string& node,
                                             const std::vector<KeptSetting>& settings) {
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(pipeline));
  // Taken before the file is read and held to the end of the function, so the text being edited is
  // the one that gets replaced. Reading before locking could overwrite a change made in between.
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_pipeline_inspection(pipeline));
  Result<std::string> read = read_file(pipeline);
  if (!read.ok()) return std::move(read).error().context("reading " + display_path(pipeline));
  std::string text = std::move(*read);
  std::vector<std::string> described;
  for (const KeptSetting& setting : settings) {
    // Each edit starts from the text the last one produced, so all settings end up together. A
    // failing edit returns before the write below, and the file stays as it was.
    VELMOR_TRY_ASSIGN(SetParamOutcome edited, edit_set_param(text, node, setting.first,
                                                             setting.second, registry.manifests));
    text = std::move(edited.text);
    described.push_back(node + "." + setting.first + " = " + setting.second);
  }
  // One write for the whole list, so the file does not pass through a state with some of the
  // settings in it.
  VELMOR_CHECK(
      write_pipeline_checked(pipeline, text, "`" + join_texts(described, ", ") + "`", registry));
  return KeepTarget{pipeline, node};
}

// Rounds to two decimals and drops the fraction when it is zero: 1234.567 gives 1234.57, and
// 5000.001 gives 5000. The finite test is needed because infinity equals its own floor.
std::string kept_real_text(double value) {
  const double rounded = std::round(value * 100) / 100;
  if (std::floor(rounded) == rounded && std::isfinite(rounded)) return fixed_text(rounded, 0);
  return number_text(rounded);
}

// The exposure goes under "exposure_us" whatever feature it was tuned through. A gain goes under
// "gain" when the feature is the standard one, otherwise under "features." and the feature's name.
// Without a gain the list has one entry.
std::vector<KeptSetting> exposure_answer_settings(double exposure, std::optional<double> gain,
                                                  const TuneArgs& args) {
  std::vector<KeptSetting> settings{{"exposure_us", kept_real_text(exposure)}};
  if (gain)
    settings.emplace_back(args.gain_is_standard ? "gain" : "features." + args.gain_feature,
                          kept_real_text(*gain));
  return settings;
}

Result<KeepTarget> keep_exposure_answer(const KeepTarget& target, double exposure,
                                        std::optional<double> gain, const TuneArgs& args) {
  return keep_settings_in_pipeline(target.pipeline, target.node,
                                   exposure_answer_settings(exposure, gain, args));
}

// An entry already registered under the name is copied and just its two packet fields are
// replaced, so its stored address stays even if `address` differs. The address passed in is used
// when the name is new.
Status keep_link_answer(const std::string& name, gige::Ipv4 address, std::uint16_t packet_size,
                        std::uint32_t packet_delay) {
  return register_camera(name, [&](const gige::CameraEntry* registered) {
    gige::CameraEntry entry{name, gige::ipv4_text(address), std::nullopt, std::nullopt};
    if (registered != nullptr) entry = *registered;
    entry.packet_delay = packet_delay;
    entry.packet_size = packet_size;
    return entry;
  });
}

std::optional<KeptSetting> keep_pair_from_json(const nlohmann::json& element) {
  // The size test stands before the indexing, so short arrays are turned away without being read
  // past their end. Elements after the second are ignored.
  if (!element.is_array() || element.size() < 2 || !element[0].is_string() ||
      !element[1].is_string())
    return std::nullopt;
  return KeptSetting{element[0].get<std::string>(), element[1].get<std::string>()};
}

}  // namespace velmor::cli

// `velmor node try`: one plug-in node run on one picture with the settings of the command line,
// its answers printed, and with `--save` kept as a truth case.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/node/absent_answers.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/try_options.hpp"
#include "cli/run/overlay.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "imaging/preview_encoding.hpp"
#include "manifest/manifest_defaults.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/truth_judge.hpp"
#include "node_host/truth_run.hpp"
#include "package/paths.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The picture as typed when it is absolute or no `--relative-to` is given; otherwise joined to
// the folder of the pipeline that `--relative-to` names.
Result<fs::path> picture_path(const std::string& picture, const TryOptions& options) {
  const fs::path typed(utf8_path(picture));
  if (typed.is_absolute() || !options.relative_to) return typed;
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(options.relative_to));
  return pipeline_folder(pipeline) / typed;
}

// The captions the manifest declares: the ports' by port name, then the fields' by
// "{port}.{field}", each in manifest order.
Captions manifest_captions(const Manifest& manifest) {
  Captions captions;
  for (const PortSpec& port : manifest.port) {
    if (port.caption) captions.emplace_back(port.name, *port.caption);
  }
  for (const FieldDecl& field : manifest.field) {
    if (field.caption) captions.emplace_back(field.of + "." + field.name, *field.caption);
  }
  return captions;
}

bool any_absent(const node_host::TruthRun& run) {
  for (const NamedValue& answer : run.answers) {
    if (answer.value.is_absent()) return true;
  }
  return false;
}

std::string answer_lines(const node_host::TruthRun& run) {
  std::string text;
  for (const NamedValue& answer : run.answers) {
    text += fmt::format("{} = {}\n", answer.name, value_display(answer.value));
  }
  if (run.fault) text += fmt::format("fault: {}\n", *run.fault);
  return text;
}

// The JSON answer; the manifest is read again for the node's id, its captions and its regions.
Result<std::string> answer_json(const fs::path& folder, const node_host::TruthRun& run,
                                const TryOptions& options,
                                const std::optional<std::string>& saved) {
  VELMOR_TRY_ASSIGN(const std::string text, read_text_file(folder / utf8_path(kNodeManifestFile)));
  VELMOR_TRY_ASSIGN(const Manifest manifest, manifest_load(text));

  nlohmann::json absent_because;
  if (!run.fault && any_absent(run)) {
    toml::Value ran_with = manifest_default_settings(manifest);
    node_host::overlay_settings(ran_with, options.settings);
    absent_because = explain_absent_answers(manifest, ran_with, run.picture.frame.width(),
                                            run.picture.frame.height());
  }
  // A picture that gives no preview (none to show, or a width of 0) is null.
  nlohmann::json frame;
  if (Result<nlohmann::json> preview = imaging::preview_to_json(run.picture, options.width);
      preview.ok()) {
    frame = std::move(*preview);
  }
  nlohmann::json outputs = nlohmann::json::array();
  for (const NamedValue& answer : run.answers) {
    outputs.push_back({{"absent", answer.value.is_absent()},
                       {"port", answer.name},
                       {"text", value_display(answer.value)}});
  }
  NodeResult result;
  result.type_id = manifest.type.id;
  result.outputs = run.answers;
  const nlohmann::json out = {
      {"absent_because", std::move(absent_because)},
      {"fault", run.fault ? nlohmann::json(*run.fault) : nlohmann::json()},
      {"frame", std::move(frame)},
      {"node", manifest.type.id},
      {"outputs", std::move(outputs)},
      {"saved", saved ? nlohmann::json(*saved) : nlohmann::json()},
      {"vectors", overlay_json(result, manifest_captions(manifest))},
  };
  return json_text(out) + "\n";
}

}  // namespace

Result<int> node_try(const std::string& node_folder, const std::string& picture,
                     const std::vector<std::string>& further, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path folder, resolve_node_dir(node_folder));
  VELMOR_TRY_ASSIGN(const TryOptions options, read_try_options(further));
  VELMOR_TRY_ASSIGN(const fs::path path, picture_path(picture, options));
  VELMOR_TRY_ASSIGN(Image frame, node_host::load_case_picture(path, options.mm_per_px));
  VELMOR_TRY_ASSIGN(const node_host::TruthRun run,
                    node_host::run_truth_case_for_try(folder, std::move(frame), options.settings,
                                                      toml::Value::table({})));
  if (run.refused) return Error(*run.fault);

  std::optional<std::string> saved;
  if (options.save) {
    if (run.fault) {
      return Error(
          fmt::format("not saved: the node faulted, and a fault is a bug to fix rather "
                      "than an answer to keep. {}",
                      *run.fault));
    }
    VELMOR_TRY_ASSIGN(const fs::path file,
                      node_host::save_truth_case(folder, *options.save, path, options.settings,
                                                 node_host::expectations_from_answers(run),
                                                 options.note, options.mm_per_px));
    saved = node_host::node_dir_display(file);
  }

  if (json) {
    VELMOR_TRY_ASSIGN(const std::string line, answer_json(folder, run, options, saved));
    print_stdout(line);
  } else {
    print_stdout(answer_lines(run));
    if (saved) print_stderr(fmt::format("saved {}\n", *saved));
  }
  return run.fault ? 2 : 0;
}

}  // namespace velmor::cli

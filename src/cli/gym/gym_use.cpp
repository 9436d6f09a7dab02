// `velmor gym use <run folder> --node <id> [--threshold t] [--pipeline <file>] [--check]`: puts a
// finished run's model into a cnn node of the inspection that holds the run. Everything is worked
// out and checked first; only then is the model copied into `models/` and the pipeline written,
// and a pipeline the engine could not load puts the model folder back as it was.
#include <array>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_use.hpp"
#include "cli/package/lock_contents.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/write_back.hpp"
#include "edit/edit_params.hpp"
#include "gym/gym_paths.hpp"
#include "gym/model_uses.hpp"
#include "gym/run_model.hpp"
#include "os/file_system.hpp"
#include "package/paths.hpp"
#include "pipeline/lockfile.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

std::string joined_or_none(const std::vector<std::string>& names) {
  return names.empty() ? std::string("(none)") : comma_joined(names);
}

Result<fs::path> absolute_of(const std::string& typed) {
  std::error_code code;
  fs::path path = typed.empty() ? fs::path() : fs::absolute(utf8_path(typed), code);
  if (typed.empty() || code) return Error(fmt::format("{} is not a path", typed));
  return path;
}

// The folder above `path`, when it has one.
std::optional<fs::path> parent_of(const fs::path& path) {
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code code_a;
  std::error_code code_b;
  const fs::path ca = os::canonical(a, code_a);
  const fs::path cb = os::canonical(b, code_b);
  return !code_a && !code_b && ca == cb;
}

// The document `--pipeline` names: an existing file beside the inspection's pipeline.
Result<fs::path> chosen_pipeline(const std::optional<std::string>& typed,
                                 const fs::path& inspection_pipeline) {
  if (!typed) return inspection_pipeline;
  VELMOR_TRY_ASSIGN(const fs::path path, absolute_of(*typed));
  std::error_code code;
  const bool file = os::exists(path, code) && !os::is_directory(path, code);
  if (!file || !same_folder(pipeline_folder(path), pipeline_folder(inspection_pipeline))) {
    return Error(fmt::format(
        "--pipeline {} is not a pipeline beside this run's inspection ({}). A run goes into the "
        "inspection whose gym/ holds it, or into that inspection's draft.",
        path_utf8(path), path_utf8(inspection_pipeline)));
  }
  return path;
}

// Copies the model over the destination through a temporary file beside it, so that a copy that
// stops part-way leaves the destination as it was.
Status copy_model(const fs::path& from, const fs::path& to) {
  const std::string context = fmt::format("copying the model to {}", path_utf8(to));
  Result<AtomicFile> out = AtomicFile::open(to);
  if (!out.ok()) return Error(out.error()).context(context);
  std::array<char, 1 << 16> buffer{};
  Status copied = read_file_pieces(from, buffer, context,
                                   [&](std::string_view piece) { return out->write(piece); });
  if (!copied.ok()) return copied;
  Status committed = out->commit();
  if (!committed.ok()) return Error(committed.error()).context(context);
  return ok();
}

// Puts the destination back as it was before the copy: its old bytes, or no file when it was new.
// A destination that existed but could not be read is left with the copied model.
Status undo_copy(const fs::path& to, bool existed, const std::optional<std::string>& kept) {
  if (kept) return write_file_atomic(to, *kept);
  if (existed) return ok();
  std::error_code code;
  os::remove(to, code);
  if (code) return Error(code.message()).context(fmt::format("removing {}", path_utf8(to)));
  return ok();
}

void report_lock(const fs::path& pipeline) {
  Result<Lockfile> now = lockfile_contents(pipeline);
  if (!now.ok()) {
    print_stderr(
        fmt::format("the lockfile cannot be resolved until the pipeline loads to run: {}\n",
                    now.error().text()));
    return;
  }
  Result<Lockfile> stored = lockfile_load(pipeline_folder(pipeline) / "pipeline.lock");
  if (!stored.ok()) {
    print_stderr("no pipeline.lock yet; `velmor lock` writes one\n");
    return;
  }
  std::string lines;
  for (const LockChange& change : lockfile_check(*stored, *now)) {
    lines += "lock\t" + lock_change_text(change) + "\n";
  }
  print_stdout(lines);
  print_stderr("`velmor lock` pins it\n");
}

// The digest of a file the node named before; none when it cannot be read.
std::optional<std::string> digest_if_readable(const fs::path& file) {
  Result<std::string> digest = file_sha256(file);
  return digest.ok() ? std::optional<std::string>(*digest) : std::nullopt;
}

nlohmann::json json_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}
nlohmann::json json_or_null(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

Result<int> gym_use(const std::string& run_word, const std::vector<std::string>& rest, bool json) {
  VELMOR_TRY_ASSIGN(const UseOptions options, read_use_options(rest));

  VELMOR_TRY_ASSIGN(fs::path run_folder, absolute_of(run_word));
  if (run_folder.filename().empty()) run_folder = run_folder.parent_path();
  VELMOR_TRY_ASSIGN(const gym::RunModel run, gym::check_run_model(run_folder));

  const fs::path normal = run_folder.lexically_normal();
  std::optional<fs::path> runs = parent_of(normal);
  std::optional<fs::path> project_folder = runs ? parent_of(*runs) : std::nullopt;
  if (!project_folder) return Error("a run folder sits in a project's runs/");
  VELMOR_TRY_ASSIGN(const gym::GymProject project,
                    gym::GymProject::load(path_utf8(*project_folder)));
  std::optional<fs::path> gym_folder = parent_of(*project_folder);
  std::optional<fs::path> inspection = gym_folder ? parent_of(*gym_folder) : std::nullopt;
  if (!inspection) return Error("a project sits in an inspection's gym/");
  VELMOR_TRY_ASSIGN(const fs::path inspection_pipeline, pipeline_arg(path_utf8(*inspection)));
  VELMOR_TRY_ASSIGN(const fs::path pipeline,
                    chosen_pipeline(options.pipeline, inspection_pipeline));
  const fs::path folder = pipeline_folder(pipeline);

  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_pipeline_inspection(pipeline));
  VELMOR_TRY_ASSIGN(const std::string text, read_text_file(pipeline));
  Result<toml::Document> doc = toml::parse_document(text);
  if (!doc.ok()) return Error::caused_by("the pipeline is not TOML", doc.error());
  VELMOR_TRY_ASSIGN(NodeRewrite node, rewrite_cnn_node(*doc, options.node, project, run.record));

  const std::optional<std::string> was_hash =
      node.before.file ? digest_if_readable(resolve_path(folder, utf8_path(*node.before.file)))
                       : std::nullopt;
  VELMOR_TRY_ASSIGN(const std::string hash, file_sha256(run.model));
  const bool in_use = was_hash == hash && node.before.classes == node.classes;

  std::vector<std::string> lines = {
      fmt::format("{}.model.file\t{} -> {}", options.node, node.before.file.value_or("(none)"),
                  node.file),
      fmt::format("model\t{} -> {} (run {})",
                  was_hash ? short_digest(*was_hash) : std::string("(none)"), short_digest(hash),
                  gym::path_last_component(run_folder)),
      fmt::format("{}.class\t{} -> {}", options.node, joined_or_none(node.before.classes),
                  comma_joined(node.classes)),
  };
  lines.insert(lines.end(), node.lines.begin(), node.lines.end());

  std::string edited_text = doc->render();
  std::optional<NodeRegistry> registry;
  if (options.threshold) {
    VELMOR_TRY_ASSIGN(registry, node_registry_for(pipeline));
    VELMOR_TRY_ASSIGN(SetParamOutcome set,
                      edit_set_param(edited_text, options.node, "run.score_threshold",
                                     threshold_text(*options.threshold), registry->manifests));
    edited_text = std::move(set.text);
    lines.push_back(fmt::format("{}.run.score_threshold\t{} -> {}", options.node,
                                set.old_value.value_or("(default)"), set.new_value));
  }
  Result<toml::Document> edited = toml::parse_document(edited_text);
  if (!edited.ok()) return Error::caused_by("the edited pipeline is not TOML", edited.error());
  if (!registry) {
    VELMOR_TRY_ASSIGN(registry, node_registry_for(pipeline));
  }
  const std::vector<std::string> still = still_needed(*edited, options.node, *registry);
  std::vector<std::string> gone;
  for (const std::string& name : node.before.classes) {
    if (std::find(node.classes.begin(), node.classes.end(), name) == node.classes.end()) {
      gone.push_back(name);
    }
  }
  const std::vector<std::string> left = gym::gone_class_uses(*edited, folder, options.node, gone);
  for (const std::string& item : still) {
    lines.push_back(fmt::format("still\t{} needs {} before it can run", options.node, item));
  }
  for (const std::string& warning : left) lines.push_back("left\t" + warning);
  std::string report;
  for (const std::string& line : lines) report += line + "\n";

  if (options.check) {
    if (json) {
      nlohmann::json out = {
          {"classes", node.classes},
          {"file", node.file},
          {"hash", hash},
          {"in_use", in_use},
          {"left", left},
          {"pipeline", gym::absolute_slash_path(pipeline)},
          {"still", still},
          {"threshold",
           json_or_null(options.threshold ? options.threshold : node.before.threshold)},
          {"was_classes", node.before.classes},
          {"was_file", json_or_null(node.before.file)},
          {"was_hash", json_or_null(was_hash)},
          {"was_threshold", json_or_null(node.before.threshold)},
      };
      print_stdout(json_text(out) + "\n");
    } else {
      print_stdout(report);
      print_stderr("nothing written: without --check this puts the model in\n");
    }
    return 0;
  }

  const fs::path destination = folder / utf8_path(node.file);
  std::error_code code;
  os::create_directories(destination.parent_path(), code);
  if (code) return Error(code.message());
  const bool existed = os::exists(os::symlink_status(destination, code));
  std::optional<std::string> kept;
  if (existed) {
    Result<std::string> bytes = read_file(destination);
    if (bytes.ok()) kept = std::move(*bytes);
  }
  VELMOR_CHECK(copy_model(run.model, destination));
  const std::string action =
      fmt::format("using {} in `{}`", gym::gym_dir_display(run_folder), options.node);
  Status written = write_pipeline_checked(pipeline, edited_text, action, *registry);
  if (!written.ok()) {
    VELMOR_CHECK(undo_copy(destination, existed, kept));
    return written.error();
  }
  print_stdout(report);
  report_lock(pipeline);
  return 0;
}

}  // namespace velmor::cli

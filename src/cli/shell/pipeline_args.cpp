#include "cli/shell/pipeline_args.hpp"

#include <algorithm>
#include <system_error>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/usage_errors.hpp"
#include "deploy/registries.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "package/paths.hpp"
#include "toml/document.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

std::string current_command() {
  return command_word().empty() ? std::string("this command") : command_word();
}

// Whether the status of the path itself (a link, not what it leads to) can be read.
bool symlink_status_ok(const fs::path& path) {
  std::error_code error;
  (void)os::symlink_status(path, error);
  return !error;
}

}  // namespace

Result<fs::path> pipeline_arg(const std::optional<std::string>& arg) {
  if (arg && !arg->empty() && arg->front() == '-' && !symlink_status_ok(utf8_path(*arg))) {
    std::string message = "`";
    message += *arg;
    message += "` is not an option `velmor " + current_command() +
               "` takes, and no file here is called that";
    return usage_error(std::move(message));
  }
  std::optional<fs::path> given;
  if (arg) given = utf8_path(*arg);
  return find_pipeline_file(given);
}

std::optional<fs::path> try_resolve_pipeline(const std::optional<std::string>& arg) {
  std::optional<fs::path> given;
  if (arg) given = utf8_path(*arg);
  Result<fs::path> found = find_pipeline_file(given);
  if (!found.ok()) return std::nullopt;
  std::error_code error;
  if (!os::exists(*found, error)) return std::nullopt;
  return *found;
}

Result<std::pair<fs::path, std::string>> open_pipeline_document(
    const std::optional<std::string>& arg) {
  VELMOR_TRY_ASSIGN(fs::path path, pipeline_arg(arg));
  VELMOR_TRY_ASSIGN(std::string text, read_text_file(path, toml::kMaxDocumentBytes));
  return std::make_pair(std::move(path), std::move(text));
}

Result<InspectionLock> lock_pipeline_inspection(const fs::path& pipeline) {
  // A name with nothing behind it fails its read as before, and leaves no lock file behind.
  if (os::FileStatus found; os::status_of(pipeline, found, true) != 0) return InspectionLock();
  return lock_inspection(pipeline_folder(pipeline));
}

Result<LockedPipeline> open_pipeline_for_edit(const std::optional<std::string>& arg) {
  VELMOR_TRY_ASSIGN(fs::path path, pipeline_arg(arg));
  LockedPipeline opened;
  VELMOR_TRY_ASSIGN(opened.lock, lock_pipeline_inspection(path));
  VELMOR_TRY_ASSIGN(opened.text, read_text_file(path, toml::kMaxDocumentBytes));
  opened.path = std::move(path);
  return opened;
}

fs::path pipeline_draft_path(const fs::path& pipeline) {
  std::string stem = pipeline.has_filename() ? path_utf8(pipeline.stem()) : std::string();
  if (!pipeline.has_filename()) stem = "pipeline";
  return pipeline_folder(pipeline) / (utf8_path("." + stem + ".draft.toml"));
}

Result<NodeRegistry> registry_from_pipeline_flag(std::vector<std::string>& words) {
  auto flag = std::find(words.begin(), words.end(), "--pipeline");
  if (flag == words.end()) return builtin_types_registry();
  if (flag + 1 == words.end()) return usage_error("--pipeline needs a path");
  const std::string value = *(flag + 1);
  words.erase(flag, flag + 2);
  VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(value));
  return node_registry_for(path);
}

Result<fs::path> parse_target_arg(std::string_view arg) {
  const fs::path path(utf8_path(find_registry_entry("target", arg)));
  if (!arg.empty() && arg.front() == '-' && !symlink_status_ok(path)) {
    std::string message = "`";
    message += arg;
    message += "` is not an option `velmor " + current_command() +
               "` takes, and no target or folder is called that";
    return usage_error(std::move(message));
  }
  std::error_code error;
  if (os::is_regular_file(path / "agent.toml", error)) {
    const std::string a(arg);
    std::string message = "`";
    message += a;
    return Error(message +
                 "` is a machine reached through its agent, and its line folder is on that "
                 "machine, where the agent runs it. From here: velmor deploy <pipeline> " +
                 a + ", velmor status " + a + ", velmor rollback " + a + ".");
  }
  return path;
}

std::optional<std::string> clean_deploy_name(std::string_view text) {
  const std::string name = trim(text);
  if (name.empty()) return std::nullopt;
  std::size_t at = 0;
  std::size_t count = 0;
  std::size_t cut = name.size();
  while (at < name.size()) {
    if (count == 80 && cut == name.size()) cut = at;
    const char32_t cp = utf8_next(name, at);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == U'/' || cp == U'\\') return std::nullopt;
    ++count;
  }
  return name.substr(0, cut);
}

}  // namespace velmor::cli

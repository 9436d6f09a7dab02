#include "cli/node/node_source.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/inspect/describe_command.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "node_host/buildable_manifest.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/file_system.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNodeBindingsFile = "src/manifest.rs";

// Where a path truly leads: a symbolic link at its end followed (even one that leads nowhere
// yet, since writing through it would make its target), then every link on the way resolved as
// far as the path exists.
fs::path where_it_leads(fs::path path) {
  std::error_code error;
  // As many hops as the system itself follows before it gives up on a loop.
  for (int hops = 0; hops < 40; ++hops) {
    if (!os::is_symlink(os::symlink_status(path, error))) break;
    fs::path target = os::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? std::move(target) : path.parent_path() / target;
  }
  fs::path real = os::weakly_canonical(path, error);
  if (error) return fs::absolute(path, error).lexically_normal();
  return real;
}

// The refusal of a file that is not one of the node's own, with the command's usage lines.
Error not_own_file(const std::string& typed, bool to_write) {
  return usage_error_of(
      "node", fmt::format("`{}` is not a file of a node that can be {}. A node's own files are "
                          "`node.toml` and the `.rs` files under `src/`{}.",
                          typed, to_write ? "written" : "read",
                          to_write ? ", except `src/manifest.rs`, which every build writes from "
                                     "node.toml"
                                   : ""));
}

// The check's JSON object: `ok` with the manifest, or not `ok` with the problem on one line (the
// failure, then each of its causes, after ": ").
nlohmann::json check_object(const Result<node_host::BuildableManifest>& checked,
                            nlohmann::json manifest) {
  if (!checked.ok()) return {{"ok", false}, {"problem", on_one_line(checked.error().text())}};
  return {{"manifest", std::move(manifest)}, {"ok", true}};
}

// Holds a new node.toml to what a build takes. A problem is printed (as JSON with the flag) and
// answered as exit 3; a good manifest prints its JSON object with the flag, nothing without.
Result<int> check_manifest_text(std::string_view text, bool json) {
  const Result<node_host::BuildableManifest> checked = node_host::load_buildable_manifest(text);
  if (!checked.ok()) {
    if (json) {
      print_stdout(json_text(check_object(checked, nullptr)) + "\n");
    } else {
      print_stderr(terminal_safe_lines(on_one_line(checked.error().text())) + "\n");
    }
    return 3;
  }
  if (json) {
    VELMOR_TRY_ASSIGN(nlohmann::json manifest, manifest_json_with_status(checked->manifest));
    print_stdout(json_text(check_object(checked, std::move(manifest))) + "\n");
  }
  return 0;
}

// The new text from standard input; nothing but white space leaves the file alone.
Result<std::string> new_text_from_stdin(const fs::path& path) {
  Result<std::string> text = read_standard_input_text(toml::kMaxDocumentBytes);
  if (!text.ok())
    return std::move(text).error().context("reading the new text from standard input");
  if (trim(*text).empty()) {
    return Error(
        fmt::format("nothing arrived on standard input, so {} was left alone", path_utf8(path)));
  }
  return text;
}

}  // namespace

bool is_node_own_file(std::string_view name, bool to_write) {
  if (name == kNodeManifestFile) return true;
  if (!name.starts_with("src/") || !name.ends_with(".rs")) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return !(to_write && name == kNodeBindingsFile);
}

Result<fs::path> node_own_file_path(const fs::path& node_folder, std::string_view name) {
  const fs::path path = node_folder / utf8_path(name);
  std::error_code error;
  fs::path root = os::canonical(node_folder, error);
  if (error) root = fs::absolute(node_folder, error).lexically_normal();
  const fs::path real = where_it_leads(path);
  if (lies_under(real, root)) return path;
  return Error(fmt::format(
      "{} leads out of {}: a symbolic link takes it to {}. A node's source is read and written "
      "only inside its own folder.",
      name, node_host::node_dir_display(node_folder), path_utf8(real)));
}

Result<int> node_source(const std::string& node_folder, const std::string& file,
                        NodeSourceMode mode, bool draft, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path folder, resolve_node_dir(node_folder));
  std::string name = file;
  std::replace(name.begin(), name.end(), '\\', '/');
  const bool to_write = mode != NodeSourceMode::Print;
  if (!is_node_own_file(name, to_write)) return not_own_file(file, to_write);
  VELMOR_TRY_ASSIGN(const fs::path path, node_own_file_path(folder, name));

  if (mode == NodeSourceMode::Print) {
    Result<std::string> text = read_working_copy(path, draft);
    if (!text.ok()) return std::move(text).error().context("reading " + path_utf8(path));
    print_stdout(*text);
    return 0;
  }

  VELMOR_TRY_ASSIGN(const std::string text, new_text_from_stdin(path));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_node_folder(folder));
  // The editor's draft takes the text as it came, good or not: the draft is where it is mended.
  if (mode == NodeSourceMode::Write && draft) VELMOR_CHECK(write_working_copy(path, true, text));
  if (name == kNodeManifestFile) {
    VELMOR_TRY_ASSIGN(const int checked, check_manifest_text(text, json));
    if (checked != 0) return checked;
  }
  if (mode == NodeSourceMode::Write && !draft) {
    // Replaced atomically: a reader sees the old text or the new, never a torn file.
    Status written = write_working_copy(path, false, text);
    if (!written.ok()) return std::move(written).error().context("writing " + path_utf8(path));
  }
  return 0;
}

}  // namespace velmor::cli

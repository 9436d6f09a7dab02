/*
 * Settles which pipeline file and folder are meant, and checks paths and node names. The search
 * takes a given path or climbs from the working directory; the file it returns can then be turned
 * into its pipeline's folder. Only that search looks at the disk, while the other functions work
 * on the text of their arguments.
 */
#include "package/paths.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "os/file_system.hpp"

namespace velmor {
namespace fs = std::filesystem;

Result<fs::path> find_pipeline_file(const std::optional<fs::path>& given) {
  std::error_code ec;
  if (given) {
    // Anything but a directory goes back unchecked, even a path where nothing exists, so callers
    // must be ready for a file that will not open.
    if (!os::is_directory(*given, ec)) return *given;
    fs::path joined = *given / utf8_path(kPipelineFileName);
    ec.clear();
    (void)os::status(joined, ec);
    if (ec) {
      return Error(fmt::format(
          "{} is a directory with no {} in it. A pipeline is a directory, and that is the file "
          "that makes it one: name the folder that holds it, or the {} itself.",
          path_utf8(*given), kPipelineFileName, kPipelineFileName));
    }
    return joined;
  }
  const fs::path start = fs::current_path(ec);
  if (ec) return os_error(ec.value()).context("finding the working directory");
  fs::path folder = start;
  for (;;) {
    fs::path joined = folder / utf8_path(kPipelineFileName);
    // A link counts when it leads to something, as a file or folder would.
    ec.clear();
    if (os::exists(joined, ec)) return joined;
    const fs::path parent = folder.parent_path();
    // The root is its own parent, so without this test the climb would never end.
    if (parent.empty() || parent == folder) break;
    folder = parent;
  }
  return Error(fmt::format(
      "no {} here or in any parent of {}. Name one explicitly, or run from inside a pipeline "
      "directory.",
      kPipelineFileName, path_utf8(start)));
}

fs::path pipeline_folder(const fs::path& pipeline_file) {
  fs::path folder = pipeline_file.parent_path();
  // `line/nodes/.bench/p.toml` gives `line`, but `line/.bench/p.toml` keeps `line/.bench`.
  if (folder.filename() == ".bench") {
    const fs::path nodes = folder.parent_path();
    if (!nodes.empty() && nodes.filename() == "nodes") folder = nodes.parent_path();
  }
  // A bare file name, or `nodes/.bench/p.toml`, leaves an empty path here.
  if (folder.empty()) return ".";
  return folder;
}

// make_preferred() writes every `/` as `\` on Windows and changes nothing elsewhere.
// A path that begins with two separators is a network path (\\server\share), absolute on Windows,
// which the standard library there does not always see.
fs::path resolve_path(const fs::path& base, const fs::path& path) {
  const auto separator = [](fs::path::value_type c) {
    return c == '/' || c == fs::path::preferred_separator;
  };
  const fs::path::string_type& name = path.native();
  const bool network = name.size() > 2 && separator(name[0]) && separator(name[1]);
  fs::path resolved = path.is_absolute() || network ? path : base / path;
  resolved.make_preferred();
  return resolved;
}

// Links are not followed: `a/../../b` normalises to `../b` and climbs out, `a/../b` to `b` and
// does not. An absolute path gives false, so callers must test for one separately.
bool path_climbs_out(const fs::path& relative) {
  if (relative.is_absolute()) return false;
  const fs::path normal = relative.lexically_normal();
  return !normal.empty() && *normal.begin() == "..";
}

namespace {

bool is_id_part(std::string_view part) {
  if (part.empty() || part.front() < 'a' || part.front() > 'z') return false;
  for (char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Status parse_type_id(std::string_view text) {
  const std::size_t slash = text.find('/');
  // The split is at the first slash, so `a/b/c` is refused because its second part, `b/c`, holds a
  // character no part may have.
  if (slash != std::string_view::npos && is_id_part(text.substr(0, slash)) &&
      is_id_part(text.substr(slash + 1))) {
    return ok();
  }
  return Error(fmt::format(
      "a node of your own is named `<publisher>/<name>`, such as `acme/hole_gauge`, in lower "
      "case with underscores; `{}` is not. The publisher keeps it apart from every built-in, "
      "which have no `/`.",
      text));
}

}  // namespace velmor

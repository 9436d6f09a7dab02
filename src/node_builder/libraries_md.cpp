#include "node_builder/libraries_md.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "node_builder/nodes_folder.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHead =
    "# Libraries in this node\n\nWritten by `velmor node lib`; it is rewritten at every build, so "
    "do not edit it.\n\nThis node is built with the libraries below. Each is the work of its own "
    "authors, used under the licence named, and the licence texts follow the table. This file "
    "travels with the node wherever it is deployed.\n\n| Library | Version | Licence |\n|---|---|"
    "---|\n";

// The beginnings of the names of the files that carry a library's licence, in any ASCII case.
constexpr std::array<std::string_view, 6> kLicenceFilePrefixes = {
    "license", "licence", "copying", "notice", "unlicense", "copyright"};

constexpr std::string_view kFence = "```";

bool is_licence_file_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return std::any_of(kLicenceFilePrefixes.begin(), kLicenceFilePrefixes.end(),
                     [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

// A table cell keeps the row's three cells: a `|` is escaped and a line break becomes a space.
std::string table_cell(std::string_view text) {
  std::string cell = replace_all(std::string(text), "\r\n", " ");
  cell = replace_all(std::move(cell), "\r", " ");
  cell = replace_all(std::move(cell), "\n", " ");
  return replace_all(std::move(cell), "|", "\\|");
}

// The licence files lying directly in the library's folder, by name in byte order. Links are
// not followed, so a link cannot bring a file from elsewhere into the node's LIBRARIES.md.
std::vector<fs::path> licence_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code code;
  os::FolderIterator entries(folder, code);
  for (const os::FolderIterator end; !code && entries != end; entries.increment(code)) {
    std::error_code kind_code;
    const fs::file_status status = entries->symlink_status(kind_code);
    if (kind_code || !os::is_regular_file(status)) continue;
    if (is_licence_file_name(path_utf8(entries->path().filename())))
      files.push_back(entries->path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  return files;
}

struct LicenceGroup {
  std::string text;  // normalised
  std::vector<std::string> labels;
};

}  // namespace

std::string libraries_md_text(const fs::path& node_folder,
                              const std::vector<ResolvedLibrary>& libraries) {
  std::string text(kHead);
  for (const ResolvedLibrary& library : libraries) {
    text += "| " + table_cell(library.name) + " | " + table_cell(library.version) + " | " +
            (library.licence ? table_cell(*library.licence) : std::string("not stated")) + " |\n";
  }
  std::vector<LicenceGroup> groups;
  for (const ResolvedLibrary& library : libraries) {
    const fs::path folder =
        node_folder / "vendor" / (utf8_path(library.name + "-" + library.version));
    for (const fs::path& file : licence_files(folder)) {
      Result<std::string> read = read_text_file(file);
      if (!read.ok()) continue;
      std::string normalised = trim(replace_all(std::move(*read), "\r\n", "\n"));
      const std::string label =
          library.name + " " + library.version + " (" + path_utf8(file.filename()) + ")";
      const auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const LicenceGroup& g) { return g.text == normalised; });
      if (group != groups.end())
        group->labels.push_back(label);
      else
        groups.push_back({std::move(normalised), {label}});
    }
  }
  for (const LicenceGroup& group : groups) {
    text += "\n## " + join_texts(group.labels, ", ") + "\n\n";
    text += std::string(kFence) + "text\n" + replace_all(group.text, kFence, "'''") + "\n" +
            std::string(kFence) + "\n";
  }
  return text;
}

Status write_libraries_md(const fs::path& node_folder,
                          const std::vector<ResolvedLibrary>& libraries) {
  const fs::path path = node_folder / "LIBRARIES.md";
  if (libraries.empty()) {
    std::error_code ignored;
    os::remove(path, ignored);
    return ok();
  }
  return write_if_changed(path, libraries_md_text(node_folder, libraries));
}

}  // namespace velmor::node_builder

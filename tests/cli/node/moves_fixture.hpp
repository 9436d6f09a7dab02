// What the tests of node export, import, rm and rename share: a manifest that loads, the files of
// a folder as a table, and the program run in a folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli::moves {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The smallest manifest of a plug-in node that loads, with `comment` after the id's value.
inline std::string node_manifest(const std::string& id, const std::string& version = "0.1.0",
                                 const std::string& comment = "") {
  return "manifest_version = 1\n[type]\nid = \"" + id + "\"" + comment + "\nname = \"Gauge\"\n" +
         "plugin = \"" + id + "\"\nversion = \"" + version +
         "\"\ncategory = \"Measurements\"\nsummary = \"Measures a hole.\"\n";
}

// A `[[node]]` block.
inline std::string node_block(const std::string& id, const std::string& type) {
  return "[[node]]\nid = \"" + id + "\"\ntype = \"" + type + "\"\n";
}

// Every regular file below `folder` (links followed), by its path relative to it. The lock file
// a writer keeps in `.velmor` is the program's own, not a file of the inspection or the node.
inline std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    if (it->path().filename() == "inspection.lock" &&
        it->path().parent_path().filename() == ".velmor") {
      continue;
    }
    files[it->path().lexically_relative(folder).generic_string()] =
        test::read_whole_file(it->path().string());
  }
  return files;
}

inline test::ProgramOutput run_in(const test::TempFolder& folder, const Words& words) {
  return test::run_program_in(folder.path().string(), words);
}

}  // namespace velmor::cli::moves

// The editor's table of the lines it runs itself: one tethered line per deploy folder (by its
// canonical path), behind one mutex, stepped every 500 ms by a thread of its own. A line whose
// folder was marked stopped, by this process or any other, is ended by its step and forgotten.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>

#include "agent/line_runtime.hpp"

namespace velmor::cli {

struct LineTable {
  std::mutex lock;
  std::map<std::filesystem::path, Line> lines;
};

// The folder as the table keys it and its runs name it: canonical, or as given when it cannot be
// made so.
std::filesystem::path canonical_line_folder(const std::filesystem::path& folder);

// The process's table, made on first use; making it starts its supervisor thread, which runs for
// the life of the process.
LineTable& line_table();

}  // namespace velmor::cli

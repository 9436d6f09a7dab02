// The operator screens of an inspection as files: which views its `hmi` folder holds (through the
// working copy when the pipeline named is a draft), and following a renamed node into them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The names of the views in the inspection's `hmi` folder (file names less `.view.toml`), in byte
// order. With `draft` on, a view that exists only as its draft counts, and a view marked deleted
// does not unless its draft stands beside it. A missing or unreadable folder has no views.
std::vector<std::string> list_view_files(const std::filesystem::path& inspection, bool draft);

// What following a rename into the screens did.
struct ViewRenameCounts {
  std::size_t bindings = 0;  // values rewritten, over all views
  std::size_t views = 0;     // view files written
};

// Rewrites every element value of the inspection's views that names the node `old_id`: `bind`,
// the values of `diagnosis` and the `target` of `action` when they are the id or begin with it and
// a dot, and `annotation` when it is the id. Views that cannot be read or are not TOML are passed
// over; a changed view is written back (to its draft when the pipeline named is a draft). The
// first failed write ends it; views written before it stay written.
Result<ViewRenameCounts> rename_in_views(const std::filesystem::path& pipeline,
                                         std::string_view old_id, std::string_view new_id);

}  // namespace velmor::cli

// The line of a deploy folder on this computer. The editor runs such a line itself, as a tethered
// line kept in its own table and stepped every 500 ms, so it ends when the editor ends; `start` and
// `stop` asked of the editor are answered here, in its own process. Any process can read the state
// of such a line or stop it, through the folder's files (runtime.pid and the stopped marker).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/line_runtime.hpp"
#include "base/result.hpp"
#include "server/verb_children.hpp"

namespace velmor::cli {

// `start <target>` or `stop <target>` (with `--json` anywhere) asked of the editor whose folder is
// `root`, answered in this process when the target is a folder on this computer; none for any
// other argument list, for a machine reached through its agent, and for a target that is no
// existing folder (the editor then runs the verb as a child).
std::optional<server::ChildOutput> local_stop_start(std::span<const std::string> argv,
                                                    const std::filesystem::path& root);

// Starts the editor's line on `folder` (canonical), `target` being the target as typed.
server::ChildOutput local_start(const std::filesystem::path& folder, std::string_view target,
                                bool json);

// A verb's answer: the two texts as they are, or with `json` the standard output replaced by
// {"running":<running>} and a line feed.
server::ChildOutput local_verb_answer(int exit, bool json, bool running, std::string out,
                                      std::string err);

// {"running":<running>} and a line feed: what `stop` and `start` print with `--json`.
std::string running_json_line(bool running);

// The state of the folder's line as any process on this computer sees it: running while
// runtime.pid names a line run (since = that file's modification time), else why not. last_exit is
// never set.
LineState local_line_status(const std::filesystem::path& folder);

// Marks the folder stopped and waits (200 ms polls, 10 s at most) until nothing runs its line.
// True when a line ran and has ended; false when nothing ran (nothing is written then). Ends no
// process itself.
Result<bool> stop_local_line(const std::filesystem::path& folder);

}  // namespace velmor::cli

// What the verb route is handed besides the server's state: what runs its children, and the
// in-process answer for starting and stopping a line on this computer. Either may be left empty:
// children are then this program's own (serve_run_child), and every verb runs as a child.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "server/verb_children.hpp"

namespace velmor::server {

// `start <target>` or `stop <target>` of a deploy folder on this computer, answered inside this
// process (exit code and outputs); none for every other argument list.
using LocalStopStart = std::function<std::optional<ChildOutput>(std::span<const std::string> argv,
                                                                const std::filesystem::path& root)>;

struct VerbRouteServices {
  VerbChildRunner run_child;
  LocalStopStart local_stop_start;
};

}  // namespace velmor::server

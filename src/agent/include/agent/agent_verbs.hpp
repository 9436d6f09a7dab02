// POST /verb: what a paired desk may run on the line PC. The agent's line rows (stop and start
// answered here, the others run as children on the agent's line folder), camera verbs that leave
// nothing behind at a path the request chose, and comms verbs that need no inspection; everything
// else refused with a sentence that says what to do instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_answers.hpp"
#include "agent/agent_connection.hpp"

namespace velmor {

// The answer to a POST of /verb with the request's text: 200 with {"exit","stderr","stdout"},
// or 400, 403 or 500 with the agent's error body. It blocks until the child has ended.
RouteAnswer agent_run_verb(std::string_view body, const AgentContext& context);

// The verb's words with every word that is exactly "@" replaced by the text of `path`, the file a
// request carried; every other word as it was.
std::vector<std::string> substitute_at_argument(std::vector<std::string> words,
                                                const std::filesystem::path& path);

// True when some word "--goal" is directly followed by the word "link" (one word that joins the
// two with "=" does not count).
bool tune_goal_is_link(const std::vector<std::string>& words);

}  // namespace velmor

// The goal routines of the link, frame-rate and white-balance goals, as the goal table runs them.
#pragma once

#include "base/result.hpp"
#include "cli/tune/tune_goal.hpp"

namespace velmor::cli {

Result<GoalAnswer> link_goal(GoalRun& run);
Result<GoalAnswer> frame_rate_goal(GoalRun& run);
Result<GoalAnswer> white_balance_goal(GoalRun& run);

}  // namespace velmor::cli

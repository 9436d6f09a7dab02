/*
 * Adapts three tuning routines to one shape. Each goal does its measuring at once and returns a
 * GoalAnswer whose `finish` closure holds the answer, so that reporting and keeping happen later,
 * when the keep target and the resolved camera are passed in.
 */
#include "cli/tune/tune_setting_goals.hpp"

#include "cli/tune/tune_frame_rate.hpp"
#include "cli/tune/tune_link.hpp"
#include "cli/tune/tune_setting_goal.hpp"
#include "cli/tune/tune_white_balance.hpp"

namespace velmor::cli {

Result<GoalAnswer> link_goal(GoalRun& run) {
  VELMOR_TRY_ASSIGN(const LinkAnswer answer, tune_link(run.camera, run.args));
  GoalAnswer goal;
  // The answer is copied into the closure but `args` is held by reference, so the run's arguments
  // must outlive the GoalAnswer. The keep target is ignored: this goal only reports.
  goal.finish = [answer, &args = run.args](const std::optional<KeepTarget>&,
                                           const gige::ResolvedCamera& camera) {
    return report_link_answer(args, answer, camera.name, camera.address);
  };
  return goal;
}

Result<GoalAnswer> frame_rate_goal(GoalRun& run) {
  VELMOR_TRY_ASSIGN(FrameRateAnswer answer,
                    tune_frame_rate(run.camera, run.args, run.has_keep_target));
  GoalAnswer goal;
  // Owns the answer and a copy of the JSON flag, so it needs nothing from `run` afterwards.
  goal.finish = [answer = std::move(answer), json = run.args.json](
                    const std::optional<KeepTarget>& target, const gige::ResolvedCamera& camera) {
    return finish_setting_goal(json, camera.address, target, frame_rate_kept_settings(answer),
                               frame_rate_result(answer));
  };
  return goal;
}

Result<GoalAnswer> white_balance_goal(GoalRun& run) {
  VELMOR_TRY_ASSIGN(BalanceAnswer answer,
                    tune_white_balance(run.camera, run.args, run.has_keep_target));
  GoalAnswer goal;
  goal.finish = [answer = std::move(answer), json = run.args.json](
                    const std::optional<KeepTarget>& target, const gige::ResolvedCamera& camera) {
    return finish_setting_goal(json, camera.address, target, balance_kept_settings(answer),
                               balance_result(answer));
  };
  return goal;
}

}  // namespace velmor::cli

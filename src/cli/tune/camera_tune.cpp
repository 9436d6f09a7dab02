/*
 * Carries one `camera tune` command from its typed words to its exit code. Whatever can be refused
 * without the camera is checked first: the options, the place to keep the answer, the scoring
 * inspection. Then the camera is opened, its settings are remembered, and the routine from the
 * matching row of the goal table runs its trials. The parts a routine fills in its answer decide
 * how that answer is kept and reported, while a failure puts the settings back where the row asks
 * for it. The routines work on references to the command's own locals, so none of those may be
 * kept after the routine returns.
 */
#include "cli/tune/camera_tune.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/not_built.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/tune/tune_score_search.hpp"
#include "cli/tune/tune_search.hpp"
#include "cli/tune/tune_separation.hpp"
#include "cli/tune/tune_setting_goals.hpp"
#include "expr/expr_rewrite.hpp"
#include "genapi/feature.hpp"
#include "gige/settings.hpp"
#include "os/process.hpp"
#include "platform/private_folder.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// Shared by the rows whose settings the command restores; the rows that put back their own changes
// each have their own sentence.
constexpr const char* kPutBack =
    "Nothing was changed: the camera is back at its settings from before.";

// Filling only `trial` is what leads camera_tune to keep and report the answer as an exposure and
// gain.
Result<GoalAnswer> brightness_goal(GoalRun& run) {
  VELMOR_TRY_ASSIGN(TrialRecord answer,
                    seek_brightness(run.camera, run.args, run.before, run.trials));
  return GoalAnswer{std::move(answer)};
}

Result<GoalAnswer> highest_goal(GoalRun& run) {
  VELMOR_TRY_ASSIGN(TrialRecord answer, seek_highest(run.camera, run.args, run.before, run.trials));
  return GoalAnswer{std::move(answer), std::nullopt};
}

// Reads `run.score` without a check: camera_tune fills it for the Score and Separation goals, so a
// new row using this routine for another goal would need that condition widened.
Result<GoalAnswer> score_goal(GoalRun& run) {
  VELMOR_TRY_ASSIGN(TrialRecord answer,
                    seek_score(run.camera, run.args, run.before.exposure, *run.score, run.trials));
  return GoalAnswer{std::move(answer), std::nullopt};
}

// Leaves `trial` empty. The exposure may be empty too, when there is nothing to keep yet, and
// camera_tune then returns 0 without a report of its own.
Result<GoalAnswer> separation_goal(GoalRun& run) {
  VELMOR_TRY_ASSIGN(const ExposureRange range, exposure_range(run.camera, run.args));
  VELMOR_TRY_ASSIGN(
      const std::optional<double> exposure,
      tune_separation(run.camera, run.args, run.before, *run.score, range, run.trials));
  return GoalAnswer{std::nullopt, exposure};
}

// The goals; a routine of null is a goal this build does not have yet.
const GoalEntry kGoals[] = {
    {TuneGoal::WhiteBalance, false, white_balance_goal,
     "Nothing was changed: the camera is back at its own balance.", false},
    {TuneGoal::FrameRate, false, frame_rate_goal,
     "Nothing was changed: the camera is back at the picture it had.", false},
    {TuneGoal::Link, false, link_goal,
     "Nothing was changed: these are the stream's settings, sent at each start.", false},
    {TuneGoal::Separation, false, separation_goal, kPutBack, true},
    {TuneGoal::Score, false, score_goal, kPutBack, true},
    {TuneGoal::Exposure, true, highest_goal, kPutBack, true},
    {TuneGoal::LowNoise, true, highest_goal, kPutBack, true},
    {TuneGoal::Exposure, false, brightness_goal, kPutBack, true},
    {TuneGoal::LowNoise, false, brightness_goal, kPutBack, true},
};

bool exposure_goal(TuneGoal goal) {
  return goal == TuneGoal::Exposure || goal == TuneGoal::LowNoise;
}

// The goal as typed, for the refusal of one not in this build.
std::string goal_typed(const TuneArgs& args) {
  // The preset and repeatability are tested before the goal, because the goal's own word would not
  // show that they were typed.
  if (args.preset) return "--goal " + *args.preset;
  if (args.repeatability) return "--goal repeatability";
  if (args.goal == TuneGoal::Score) return "--score";
  if (args.highest) return "--goal " + std::string(tune_goal_word(args.goal)) + " --target highest";
  return "--goal " + std::string(tune_goal_word(args.goal));
}

// Standard output is usually fully buffered when it goes to a pipe, so without the flush a program
// reading the events would get them late and in bursts.
void print_json_line_flushed(const nlohmann::json& event) {
  print_stdout(json_text(event) + "\n");
  std::fflush(stdout);
}

// The kept line, or the note that the answer was not kept.
void report_kept(const std::optional<KeepTarget>& kept) {
  if (kept) {
    print_stdout("Kept in " + display_path(kept->pipeline) + " as " + kept->node +
                 "'s settings.\n");
  } else {
    // Flushed first so that the answer already printed to standard output comes before this note
    // when both streams end up in the same place.
    std::fflush(stdout);
    print_stderr(
        "The camera is set to this until it is next opened by a run, which applies the "
        "inspection's own settings. --keep <pipeline> writes it there.\n");
  }
}

// The score expression of a preset goal: the one port in the inspection that tunes for it.
Result<std::string> preset_expression(const std::string& word, const Pipeline& pipeline,
                                      const NodeRegistry& registry, const std::string& shown) {
  // Holds at most one entry per node: the break takes the first matching port in manifest order. A
  // node `a` whose port `p` is marked with the word gives `a.p`, even if a later port of `a` is
  // marked as well.
  std::vector<std::string> candidates;
  for (const NodeEntry& node : pipeline.graph.nodes) {
    const Manifest* manifest = manifest_registry_get(registry.manifests, node.type_id);
    // A node whose type has no manifest has no ports to look through, so it is passed over here
    // and is not an error.
    if (manifest == nullptr) continue;
    for (const PortSpec& port : manifest->port) {
      if (port.tune == word) {
        candidates.push_back(node.id + "." + port.name);
        break;
      }
    }
  }
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) {
    // Searched over the whole registry and not just this inspection, so the message can name node
    // types that could be added.
    std::vector<std::string> types;
    for (const auto& [id, manifest] : registry.manifests)
      for (const PortSpec& port : manifest.port)
        if (port.tune == word) {
          types.push_back(id);
          break;
        }
    return Error("--goal " + word + " tunes for a node that scores it (" + join_texts(types, ", ") +
                 "), and " + shown +
                 " has none. Add one, or name the number with --score <node>.<port>.");
  }
  // With two or more candidates nothing is picked, since the choice would silently decide what the
  // camera is tuned for.
  return Error(shown + " has " + std::to_string(candidates.size()) + " nodes that score " + word +
               ", so which one is meant has to be said: " + join_texts(candidates, ", "));
}

}  // namespace

fs::path scratch_picture(const fs::path& folder) {
  return folder / (utf8_path("velmor-tune-" + std::to_string(os::this_process_id()) + ".png"));
}

// `highest` counts only for the exposure and low-noise goals. For the others it is taken as false,
// so a Link goal with the flag set still finds its row. A goal without a row gets the last one, so
// the order of the table matters there. The reference points into a static table and stays valid.
const GoalEntry& goal_entry(const TuneArgs& args) {
  const bool highest = exposure_goal(args.goal) && args.highest;
  for (const GoalEntry& entry : kGoals)
    if (entry.goal == args.goal && entry.highest == highest) return entry;
  return kGoals[std::size(kGoals) - 1];
}

// The inspection is loaded only for the checks here; the returned context carries its path, the
// registry and the parsed expression, not the loaded graph.
Result<ScoreContext> prepare_scoring(const TuneArgs& args, const fs::path& scratch) {
  // The inspection named by `in` wins, and the one to keep the answer in serves when there is no
  // other.
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(args.in ? args.in : args.keep));
  VELMOR_TRY_ASSIGN(NodeRegistry registry, node_registry_for(pipeline));
  VELMOR_TRY_ASSIGN(const Pipeline loaded, load_scoring_pipeline(pipeline, registry, scratch));
  const std::string shown = display_path(pipeline);

  std::string text;
  // A preset takes precedence over a typed score, and its `node.port` text goes through the same
  // parser and checks.
  if (args.preset) {
    VELMOR_TRY_ASSIGN(text, preset_expression(*args.preset, loaded, registry, shown));
  } else {
    text = args.score.value_or(std::string());
  }
  Result<Expression> parsed = expr_parse(text);
  // Handled by hand and not with the macro, so that the failure becomes a usage error quoting the
  // text.
  if (!parsed.ok())
    return usage_error("--score `" + text + "` is not an expression: " + parsed.error().text());

  // One parameter marked `input_path`, on any node, is enough: it is where a trial's picture file
  // can be handed in.
  bool has_source = false;
  for (const NodeEntry& node : loaded.graph.nodes) {
    const Manifest* manifest = manifest_registry_get(registry.manifests, node.type_id);
    if (manifest == nullptr) continue;
    has_source = has_source || std::any_of(manifest->param.begin(), manifest->param.end(),
                                           [](const ParamDecl& decl) { return decl.input_path; });
  }
  if (!has_source)
    return Error(shown +
                 " has no source a picture can be handed to, so it cannot be run on each trial's "
                 "picture. --score needs an inspection that starts from a camera_source.");

  std::vector<std::string> ids;
  for (const NodeEntry& node : loaded.graph.nodes) ids.push_back(node.id);
  // Checks only the part before the dot. `blob.area` needs a node with the id `blob`, but whether
  // that node has a port `area` is not looked at here; `var` names no node and is let through.
  for (const ExprReference& reference : expression_references(*parsed)) {
    if (reference.head == "var") continue;
    if (std::find(ids.begin(), ids.end(), reference.head) == ids.end())
      return Error("--score reads `" + reference.head + "`, and " + shown +
                   " has no node with that id. Its nodes are: " + join_texts(ids, ", "));
  }
  return ScoreContext{pipeline, std::move(registry), std::move(*parsed), scratch,
                      display_path(scratch)};
}

// With `json` set this prints one event and returns early, so neither the kept line nor the
// not-kept note is mixed into the event stream.
void report_exposure_answer(bool repeatability, bool json, const TrialRecord& answer,
                            const std::optional<KeepTarget>& kept, gige::Ipv4 address) {
  if (json) {
    // An absent number is written as null, not left out, so a reader finds the key in each result
    // event.
    const auto optional = [](const std::optional<double>& v) {
      return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
    };
    nlohmann::json event = {{"bright", answer.bright},
                            {"dark", answer.dark},
                            {"event", "result"},
                            {"exposure_us", answer.exposure_us},
                            {"focus", optional(answer.focus)},
                            {"gain", optional(answer.gain)},
                            {"ip", gige::ipv4_text(address)},
                            {"kept", nullptr},
                            {"mean", answer.mean},
                            {"noise", answer.noise}};
    // Replaces the null set above. nlohmann's json turns a braced list of pairs that start with a
    // string into an object, so `kept` becomes an object with two keys.
    if (kept) event["kept"] = {{"node", kept->node}, {"pipeline", display_path(kept->pipeline)}};
    put_score_keys(event, answer);
    print_json_line_flushed(event);
    return;
  }
  print_stdout(exposure_answer_line(answer, repeatability) + "\n");
  report_kept(kept);
}

// The gain is always null because this goal chooses an exposure alone. In text form only the kept
// line or the note is printed here, not the exposure.
void report_separation_answer(bool json, double exposure_us, const std::optional<KeepTarget>& kept,
                              gige::Ipv4 address) {
  if (json) {
    nlohmann::json event = {{"event", "result"},
                            {"exposure_us", exposure_us},
                            {"gain", nullptr},
                            {"ip", gige::ipv4_text(address)},
                            {"kept", nullptr}};
    if (kept) event["kept"] = {{"node", kept->node}, {"pipeline", display_path(kept->pipeline)}};
    print_json_line_flushed(event);
    return;
  }
  report_kept(kept);
}

Result<int> camera_tune(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(TuneArgs args, parse_tune_options(std::move(words)));
  VELMOR_TRY_ASSIGN(const gige::ResolvedCamera resolved, resolve_camera_address(args.camera));
  const std::string address_text = gige::ipv4_text(resolved.address);

  // Looked up before any trial, so a wrong inspection or node is refused before time is spent on
  // the search. It stays empty for the Link goal even with --keep, because link settings belong to
  // the registered camera and not to a node.
  std::optional<KeepTarget> keep_target;
  if (args.keep) {
    if (args.goal == TuneGoal::Link) {
      if (!resolved.name)
        return Error(address_text +
                     " is not registered on this machine, and link settings are kept with a "
                     "registered camera. Name it first: velmor camera add <name> " +
                     address_text);
    } else {
      VELMOR_TRY_ASSIGN(keep_target, find_keep_node(args.keep, args.node, resolved.name));
      if (args.goal == TuneGoal::FrameRate) VELMOR_CHECK(sensor_pixel_guard(keep_target->pipeline));
    }
  }

  const GoalEntry& entry = goal_entry(args);
  // Declared outside the block below because the picture path inside `score` points into this
  // folder, which therefore has to last until the routine is done.
  std::optional<platform::PrivateFolder> scratch;
  std::optional<ScoreContext> score;
  if (args.goal == TuneGoal::Score || args.goal == TuneGoal::Separation) {
    Result<platform::PrivateFolder> made = platform::PrivateFolder::make("velmor-tune-");
    if (!made.ok()) return std::move(made).error();
    scratch.emplace(std::move(*made));
    VELMOR_TRY_ASSIGN(score, prepare_scoring(args, scratch_picture(scratch->path())));
  }
  // --reset forgets the parts measured so far; on its own it never opens the camera.
  if (args.reset) {
    // Relies on `score` being filled above, so --reset may only get this far with the Score or
    // Separation goal.
    VELMOR_CHECK(reset_separation(score->pipeline, args.camera, args.json));
    if (args.part == TunePart::None) return 0;
  }
  // A goal this build does not have stops here, before the camera is touched.
  if (entry.routine == nullptr) return pending::not_built("camera tune " + goal_typed(args));

  VELMOR_TRY_ASSIGN(gige::Camera camera, open_camera(resolved.address));
  const std::optional<std::string> exposure_name =
      gige::resolve_feature_alias(camera.features(), "ExposureTime");
  if (!exposure_name)
    return Error(
        "this camera has neither `ExposureTime` nor `ExposureTimeAbs`, the features "
        "`camera_source` writes `exposure_us` to -- an answer found on another feature could not "
        "be kept");
  // Must be set before remember_camera and the routines, which use the feature names held in
  // `args`.
  args.exposure_feature = *exposure_name;
  // A gain feature other than the standard one stays as it was given, and so does the standard
  // name when the camera has no match for it.
  if (args.gain_is_standard)
    if (std::optional<std::string> gain = gige::resolve_feature_alias(camera.features(), "Gain"))
      args.gain_feature = std::move(*gain);

  // Taken before the routine writes anything; this is the state a refused goal is restored to.
  VELMOR_TRY_ASSIGN(const CameraBefore before, remember_camera(camera, args));
  if (args.json)
    print_json_line_flushed(
        {{"event", "before"},
         {"exposure_feature", args.exposure_feature},
         {"exposure_us", before.exposure},
         {"gain", before.gain ? nlohmann::json(*before.gain) : nlohmann::json(nullptr)},
         {"gain_feature", args.gain_feature}});

  std::uint64_t trials = 0;
  // Holds references and a pointer to locals of this function, `trials` among them, which lets a
  // routine's count be seen here.
  GoalRun run{camera, args, before, score ? &*score : nullptr, keep_target.has_value(), trials};
  Result<GoalAnswer> answer = entry.routine(run);
  // Done before the answer is looked at, so success and refusal both let the folder go. The
  // picture path in `score` must not be used after this.
  scratch.reset();
  if (!answer.ok()) {
    // Comes before the refusal is printed, because its closing sentence speaks of the camera as
    // already back. Rows without this flag have routines that undo their own changes.
    if (entry.command_restores) restore_camera(camera, before, args);
    const std::string why = answer.error().text();
    // The event carries the bare reason; the returned error adds the closing sentence after an
    // empty line.
    if (args.json) print_json_line_flushed({{"event", "refused"}, {"why", why}});
    return Error(why + "\n\n" + entry.closing);
  }

  if (answer->trial) {
    const TrialRecord& record = *answer->trial;
    std::optional<KeepTarget> kept;
    if (keep_target) {
      const std::optional<double> gain =
          args.goal == TuneGoal::Separation ? std::nullopt : record.gain;
      // Keeping comes before reporting, because the report names where the answer was kept. If
      // keeping fails, no result is printed.
      VELMOR_TRY_ASSIGN(kept, keep_exposure_answer(*keep_target, record.exposure_us, gain, args));
    }
    report_exposure_answer(args.repeatability, args.json, record, kept, resolved.address);
  } else if (answer->separation_exposure) {
    std::optional<KeepTarget> kept;
    if (keep_target) {
      // No gain is passed on, since the separation goal only settled the exposure.
      VELMOR_TRY_ASSIGN(kept, keep_exposure_answer(*keep_target, *answer->separation_exposure,
                                                   std::nullopt, args));
    }
    report_separation_answer(args.json, *answer->separation_exposure, kept, resolved.address);
  }
  // Runs apart from the two branches above, for goals that keep and report for themselves. It is
  // handed the keep target even when that is empty, so the callback has to cope with having
  // nowhere to keep.
  if (answer->finish) VELMOR_CHECK(answer->finish(keep_target, resolved));
  return 0;
}

}  // namespace velmor::cli

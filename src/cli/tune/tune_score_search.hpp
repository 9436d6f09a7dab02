// The exposure searches that look past the brightness target: the brightest picture with almost
// nothing white (`--target highest`), and the exposure where the inspection's number is best or
// steadiest (`--score` and the goals edge, match, read-rate and repeatability).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/tune/tune_options.hpp"
#include "cli/tune/tune_search.hpp"
#include "cli/tune/tune_trial.hpp"
#include "gige/camera.hpp"

namespace velmor::cli {

// The share of the region pure white, or pure black, above which a trial's picture is too washed
// out or too dark for its score to count.
inline constexpr double kWashedOut = 0.05;

// An exposure moved onto a whole number of flicker periods (at least one) when --mains is given,
// then into the range and onto its grid: the one fit every exposure these searches try goes
// through.
double fit_tune_exposure(const TuneArgs& args, const ExposureRange& range, double exposure);

// A search's answer and the note that goes with it, if any.
struct SearchAnswer {
  TrialRecord record;
  std::optional<std::string> note;
};

// The brightest-without-white search on a trial function. `least_gain` is the gain every trial of
// the low-noise goal sets (none for the exposure goal); `gain_settable` is whether the camera's
// gain could be written before the tune.
Result<SearchAnswer> search_highest(const TuneArgs& args, const ExposureRange& range,
                                    bool gain_settable, std::optional<double> least_gain,
                                    double exposure_before, const TrialFn& trial);

// The same on a camera, every trial printed, the note printed.
Result<TrialRecord> seek_highest(gige::Camera& camera, const TuneArgs& args,
                                 const CameraBefore& before, std::uint64_t& trials);

// What a trial counts for in the score search: its score (repeatability: minus its spread, only
// when the picture is neither washed out nor black), or none.
std::optional<double> trial_value(const TrialRecord& record, bool repeatability);
// The largest value of the trials, none when no trial has one.
std::optional<double> best_value(const std::vector<TrialRecord>& trials, bool repeatability);
// The index of the trial among the best nearest the middle of their exposures on a log scale, the
// earlier on a tie; none when no trial has a value.
std::optional<std::size_t> best_trial(const std::vector<TrialRecord>& trials, bool repeatability);

// The score search on a trial function; `expression` is the score's text as the messages quote it.
Result<SearchAnswer> search_score(const TuneArgs& args, const ExposureRange& range,
                                  double exposure_before, const std::string& expression,
                                  const TrialFn& trial);

// The same on a camera, every trial scored and printed, the note printed.
Result<TrialRecord> seek_score(gige::Camera& camera, const TuneArgs& args, double exposure_before,
                               const ScoreContext& score, std::uint64_t& trials);

// Prints a search's note: the note event with --json, else "Note: {}." on standard error.
void print_search_note(bool json, const std::string& why);

// The answer line of an exposure-changing goal: the score lines for a record with a number score,
// the brightness line otherwise.
std::string exposure_answer_line(const TrialRecord& record, bool repeatability);

}  // namespace velmor::cli

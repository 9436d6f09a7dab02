/*
 * Finds an exposure by taking trial pictures: either the brightest one that keeps white within the
 * allowed share, or the one where an inspection's score is best or steadiest. The search_
 * functions choose the exposures and reach the camera only through the TrialFn they are given,
 * while the seek_ functions build that function around run_trial, read the exposure range and
 * print the note. Trials are held in local variables, so nothing carries over between searches.
 * The picked exposure is measured once more, and that second record is the answer; a search that
 * finds none returns an Error worded for the user.
 */
#include "cli/tune/tune_score_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/shell/text_helpers.hpp"
#include "genapi/feature.hpp"

namespace velmor::cli {

namespace {

// Counts the pictures before the confirming one, so a search that uses them all takes sixteen.
constexpr int kMostHighestTrials = 15;
// Tested with <= before another extension, so the list can reach eleven trials. A full ladder of
// seven leaves four, shared by both directions.
constexpr std::size_t kMostExtendedTrials = 10;

// The comparison is strict: a share exactly equal to args.clip still counts as unclipped.
bool clips(const TrialRecord& record, const TuneArgs& args) {
  return record.bright > args.clip;
}

Error shortest_clips(const TuneArgs& args, const ExposureRange& range) {
  return Error("the region clips " + share_text(args.clip) + " to white even at " +
               fixed_text(range.shortest, 0) +
               " us, the shortest exposure there is: there is more light than the sensor can "
               "take. Close the aperture or dim the light.");
}

// A region that is nearly all white or black gives the same result every time, so its tiny spread
// would win the repeatability search without this check.
bool steady_usable(const TrialRecord& record) {
  return record.bright <= kWashedOut && record.dark <= kWashedOut &&
         record.score.kind == TrialScore::Kind::Number && record.spread.has_value();
}

// Slack for treating two values as equal: relative for large values, absolute below 1. A best of
// 0.5 allows 1e-9, a best of 2000 allows 2e-6.
double tolerance_of(double best) {
  return 1e-9 * std::max(std::abs(best), 1.0);
}

std::string score4(const TrialRecord& record, const char* otherwise) {
  return record.score.kind == TrialScore::Kind::Number ? fixed_text(record.score.value, 4)
                                                       : std::string(otherwise);
}

struct Tried {
  double least;
  double greatest;
};

// Needs at least one trial, because it starts from front().
Tried tried_span(const std::vector<TrialRecord>& trials) {
  Tried span{trials.front().exposure_us, trials.front().exposure_us};
  for (const TrialRecord& record : trials) {
    span.least = std::min(span.least, record.exposure_us);
    span.greatest = std::max(span.greatest, record.exposure_us);
  }
  return span;
}

// Called when no trial had a usable value. In a repeatability search, a number in some trial means
// the pictures were disqualified rather than the score missing, and that gets its own message.
Error no_value(const TuneArgs& args, const std::vector<TrialRecord>& trials,
               const std::string& expression) {
  const Tried span = tried_span(trials);
  const std::string between = fixed_text(span.least, 0) + " to " + fixed_text(span.greatest, 0);
  const bool some_number = std::any_of(trials.begin(), trials.end(), [](const TrialRecord& r) {
    return r.score.kind == TrialScore::Kind::Number;
  });
  if (args.repeatability && some_number)
    return Error("`" + expression + "` was measured only where more than " +
                 fixed_text(kWashedOut * 100, 0) + "% of the region was pure white or black, " +
                 between +
                 " us -- steady because it shows nothing. Choose the region with --crop, or set "
                 "the light so the part is neither.");
  // Each non-empty reason overwrites the one before, so the message quotes the latest.
  std::string last;
  for (const TrialRecord& record : trials)
    if (record.score.kind == TrialScore::Kind::Absent && !record.score.absent.empty())
      last = " (the last: " + record.score.absent + ")";
  return Error("`" + expression + "` was absent at every exposure tried, " + between + " us" +
               last +
               ". The inspection did not find what it measures in any of them: check the part is "
               "in view and the inspection finds it in a picture taken now (`velmor camera "
               "save`, then `velmor replay`).");
}

}  // namespace

double fit_tune_exposure(const TuneArgs& args, const ExposureRange& range, double exposure) {
  if (args.flicker_period) {
    const double period = *args.flicker_period;
    // With a period of 10000 us, 14000 rounds to one period and 3000 would round to zero, so the
    // lower bound of 1 lifts it to 10000. Snapping comes before fit_exposure, which has the last
    // word on range and grid.
    exposure = std::max(std::round(exposure / period), 1.0) * period;
  }
  return fit_exposure(exposure, range);
}

// Brackets the clipping point, then narrows the bracket. It halves the exposure until a picture is
// unclipped or doubles it until one clips, and from then on tries the geometric middle of the two.
// Once both ends exist, the unclipped exposure is below the clipped one, and each new trial
// replaces one of them.
Result<SearchAnswer> search_highest(const TuneArgs& args, const ExposureRange& range,
                                    bool gain_settable, std::optional<double> least_gain,
                                    double exposure_before, const TrialFn& trial) {
  if (args.goal == TuneGoal::LowNoise && !gain_settable)
    return Error("--goal low-noise trades gain for exposure, and `" + args.gain_feature +
                 "` cannot be set on this camera as the inspection would set it. Name the gain "
                 "the inspection uses with --gain-feature.");
  // An empty gain means the trial is asked for no particular gain; only the low-noise goal pins
  // one, at its least value.
  const std::optional<double> gain = args.goal == TuneGoal::LowNoise
                                         ? std::optional<double>(least_gain.value_or(0))
                                         : std::nullopt;
  const auto fit = [&](double x) { return fit_tune_exposure(args, range, x); };

  // The latest unclipped record and the latest clipped exposure are the two ends of the bracket.
  // `clipped` also decides at the end whether the note is due.
  std::optional<TrialRecord> good;
  std::optional<double> too_bright;
  bool clipped = false;
  const auto take = [&](TrialRecord record) {
    if (clips(record, args)) {
      too_bright = record.exposure_us;
      clipped = true;
    } else {
      good = std::move(record);
    }
  };
  VELMOR_TRY_ASSIGN(TrialRecord first, trial(fit(exposure_before), gain));
  take(std::move(first));
  for (int run = 1;; ++run) {
    if (run >= kMostHighestTrials) {
      if (!good) return shortest_clips(args, range);
      break;
    }
    double x = 0;
    if (!good) {
      x = fit(*too_bright * 0.5);
      // The fit could not go meaningfully lower, so another trial would repeat the same clipped
      // exposure.
      if (x >= *too_bright * 0.999) return shortest_clips(args, range);
    } else if (too_bright) {
      const double lit = good->exposure_us;
      // Stops within 6%. From a bracket of 2 to 1 the ratio goes 1.41, 1.19, 1.09, 1.04, so four
      // middle trials are enough.
      if (*too_bright / lit <= 1.06) break;
      x = fit(std::sqrt(*too_bright * lit));
      // Grid or flicker fitting can push the middle back onto an end. With a 10000 us period
      // between 10000 and 20000, the middle 14142 fits to 10000, and without this test the loop
      // would repeat it until the trials ran out.
      if (x <= lit * 1.001 || x >= *too_bright * 0.999) break;
    } else {
      const double lit = good->exposure_us;
      x = fit(2 * lit);
      if (x <= lit * 1.001) break;
    }
    VELMOR_TRY_ASSIGN(TrialRecord next, trial(x, gain));
    take(std::move(next));
  }

  // Every break above happens with `good` set, so the dereference holds. The second picture
  // catches a scene that clips only some of the time.
  VELMOR_TRY_ASSIGN(TrialRecord confirm, trial(good->exposure_us, gain));
  if (clips(confirm, args))
    return Error("at " + fixed_text(confirm.exposure_us, 0) + " us the region clipped " +
                 share_text(confirm.bright) +
                 " to white once and not the other time: something bright in it is moving or "
                 "flickering. Choose a region without it, or allow more with --clip.");
  SearchAnswer answer{std::move(confirm), std::nullopt};
  if (!clipped)
    answer.note =
        "nothing went white even at the longest exposure allowed: more light, or a longer "
        "--max-exposure, would make it brighter";
  return answer;
}

Result<TrialRecord> seek_highest(gige::Camera& camera, const TuneArgs& args,
                                 const CameraBefore& before, std::uint64_t& trials) {
  VELMOR_TRY_ASSIGN(const ExposureRange range, exposure_range(camera, args));
  std::optional<double> least;
  if (args.goal == TuneGoal::LowNoise && before.gain) {
    // Drops a selector suffix before the limits are read: `Gain[GainSelector=All]` becomes `Gain`.
    // Without a bracket, find gives npos and the whole name is kept.
    const std::string name = args.gain_feature.substr(0, args.gain_feature.find('['));
    VELMOR_TRY_ASSIGN(const genapi::Limits read,
                      genapi::read_feature_limits(camera.features(), camera.control(), name));
    least = read.min.value_or(0);
  }
  // A null score context goes to run_trial here, since this search judges pictures by their white
  // share alone.
  const TrialFn trial = [&](double exposure, std::optional<double> gain) {
    return run_trial(camera, args, nullptr, exposure, gain, trials);
  };
  VELMOR_TRY_ASSIGN(SearchAnswer answer, search_highest(args, range, before.gain.has_value(), least,
                                                        before.exposure, trial));
  if (answer.note) print_search_note(args.json, *answer.note);
  // A member of a local is not moved implicitly on return, so without std::move the record would
  // be copied.
  return std::move(answer.record);
}

std::optional<double> trial_value(const TrialRecord& record, bool repeatability) {
  if (!repeatability)
    return record.score.kind == TrialScore::Kind::Number ? std::optional(record.score.value)
                                                         : std::nullopt;
  if (!steady_usable(record)) return std::nullopt;
  // Negated so that larger is better in both modes and the same comparisons serve them: a spread
  // of 0.01 gives -0.01, which beats -0.05. steady_usable has already ensured that a spread
  // exists.
  return -*record.spread;
}

std::optional<double> best_value(const std::vector<TrialRecord>& trials, bool repeatability) {
  std::optional<double> best;
  for (const TrialRecord& record : trials)
    if (const std::optional<double> value = trial_value(record, repeatability))
      if (!best || *value > *best) best = value;
  return best;
}

// Picks the centre of a plateau instead of its first trial, which leaves room on both sides if the
// light drifts.
std::optional<std::size_t> best_trial(const std::vector<TrialRecord>& trials, bool repeatability) {
  const std::optional<double> best = best_value(trials, repeatability);
  if (!best) return std::nullopt;
  const double floor = *best - tolerance_of(*best);
  std::vector<std::size_t> among;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    const std::optional<double> value = trial_value(trials[i], repeatability);
    if (value && *value >= floor) among.push_back(i);
  }
  double least = trials[among.front()].exposure_us;
  double greatest = least;
  for (const std::size_t i : among) {
    least = std::min(least, trials[i].exposure_us);
    greatest = std::max(greatest, trials[i].exposure_us);
  }
  // Geometric middle, since the trials are spaced by ratios. Ties at 1000, 2000 and 4000 us give
  // 2000, so that trial is chosen. Exposures must be above zero for the logarithms.
  const double middle = std::sqrt(least * greatest);
  std::size_t chosen = among.front();
  double nearest = std::abs(std::log(trials[chosen].exposure_us / middle));
  for (const std::size_t i : among) {
    const double distance = std::abs(std::log(trials[i].exposure_us / middle));
    // Equally near ones keep the earlier: only a clearly nearer trial replaces it.
    if (distance < nearest - 1e-12) {
      nearest = distance;
      chosen = i;
    }
  }
  return chosen;
}

// Works in four stages on one list of trials: a ladder around the starting exposure, extension
// past an end that is still best, refinement beside the best, and a repeat of the winner. Later
// stages depend on the earlier ones having filled the list.
Result<SearchAnswer> search_score(const TuneArgs& args, const ExposureRange& range,
                                  double exposure_before, const std::string& expression,
                                  const TrialFn& trial) {
  const bool steady = args.repeatability;
  const auto fit = [&](double x) { return fit_tune_exposure(args, range, x); };
  std::vector<TrialRecord> trials;
  // Exposures within 0.5% count as the same, so fitted values that collapse onto one another cost
  // a single picture.
  const auto tried = [&](double x) {
    return std::any_of(trials.begin(), trials.end(), [x](const TrialRecord& record) {
      return std::abs(record.exposure_us - x) <= 0.005 * x;
    });
  };
  const auto run = [&](double x) -> Status {
    VELMOR_TRY_ASSIGN(TrialRecord record, trial(x, std::nullopt));
    trials.push_back(std::move(record));
    return {};
  };

  const double centre = fit(exposure_before);
  // Steps by doublings: a centre of 1000 us tries 125, 250, 500, 1000, 2000, 4000 and 8000. Range
  // limits can merge some, but the first is always run, so the list is never empty afterwards.
  for (int k = -3; k <= 3; ++k) {
    const double x = fit(std::ldexp(centre, k));
    if (!tried(x)) VELMOR_CHECK(run(x));
  }

  for (const double factor : {2.0, 0.5}) {
    while (trials.size() <= kMostExtendedTrials) {
      const std::optional<double> best = best_value(trials, steady);
      if (!best) break;
      // Looked up again on every pass, because run() appends to the vector and may invalidate the
      // iterator.
      const auto edge =
          factor > 1
              ? std::max_element(
                    trials.begin(), trials.end(),
                    [](const auto& a, const auto& b) { return a.exposure_us < b.exposure_us; })
              : std::min_element(trials.begin(), trials.end(), [](const auto& a, const auto& b) {
                  return a.exposure_us < b.exposure_us;
                });
      const std::optional<double> value = trial_value(*edge, steady);
      // Going further is only worth a picture while the outermost trial ties with the best; once
      // it scores less, the peak lies inside.
      if (!value || *value < *best - tolerance_of(*best)) break;
      // A mean this close to full white or full black leaves no picture to gain from in that
      // direction.
      if (factor > 1 ? edge->mean > 0.98 : edge->mean < 0.02) break;
      const double from = edge->exposure_us;
      const double x = fit(from * factor);
      if (std::abs(x - from) <= 0.005 * from || tried(x)) break;
      VELMOR_CHECK(run(x));
    }
  }

  // Each round tries the geometric middles between the best and its nearest neighbours. With the
  // best at 1000 and neighbours at 500 and 2000, that is 707 and 1414. The second round starts
  // from whichever trial is best by then.
  for (int round = 0; round < 2; ++round) {
    const std::optional<std::size_t> best = best_trial(trials, steady);
    if (!best) break;
    const double at = trials[*best].exposure_us;
    std::optional<double> below;
    std::optional<double> above;
    for (const TrialRecord& record : trials) {
      const double e = record.exposure_us;
      if (e < at && (!below || e > *below)) below = e;
      if (e > at && (!above || e < *above)) above = e;
    }
    for (const std::optional<double>& neighbour : {below, above}) {
      if (!neighbour) continue;
      const double x = fit(std::sqrt(*neighbour * at));
      if (!tried(x)) VELMOR_CHECK(run(x));
    }
  }

  const std::optional<std::size_t> chosen = best_trial(trials, steady);
  if (!chosen) return no_value(args, trials, expression);
  const TrialRecord best = trials[*chosen];
  // best_trial returns only trials that have a value, so this dereference holds.
  const double top = *trial_value(best, steady);
  // A single trial without a value makes this false, since the exposure then does make a
  // difference.
  const bool flat = std::all_of(trials.begin(), trials.end(), [&](const TrialRecord& record) {
    const std::optional<double> value = trial_value(record, steady);
    return value && std::abs(*value - top) <= tolerance_of(top);
  });
  if (trials.size() >= 3 && flat) {
    const Tried span = tried_span(trials);
    const bool nothing_read = top == 0 && args.preset == std::optional<std::string>("read-rate");
    return Error("`" + expression + "` was " + score4(best, "the same") +
                 " at every exposure tried, " + fixed_text(span.least, 0) + " to " +
                 fixed_text(span.greatest, 0) +
                 " us: the exposure does not change it, so there is nothing to tune it by." +
                 (nothing_read ? " Nothing was read at any of them: check the code is in view and "
                                 "the reader reads it in a picture taken now."
                               : ""));
  }

  const Tried span = tried_span(trials);
  VELMOR_TRY_ASSIGN(TrialRecord repeat, trial(best.exposure_us, std::nullopt));
  // The repeat only has to give a usable value; it is not compared with the first score. The
  // repeatability conditions match steady_usable.
  const bool holds = repeat.score.kind == TrialScore::Kind::Number &&
                     (!steady || (repeat.bright <= kWashedOut && repeat.dark <= kWashedOut &&
                                  repeat.spread.has_value()));
  if (!holds)
    return Error("the best, " + score4(best, "?") + " at " + fixed_text(best.exposure_us, 0) +
                 " us, did not repeat: a second picture at that exposure scored absent (" +
                 (repeat.score.kind == TrialScore::Kind::Absent ? repeat.score.absent
                                                                : std::string("no number")) +
                 "). The part or the light moved, or the inspection is on the edge of finding it "
                 "-- the exposure is not what to fix.");

  SearchAnswer answer{std::move(repeat), std::nullopt};
  const double a = answer.record.exposure_us;
  // Both parts are needed: the answer sits at the longest exposure tried, and doubling it fits
  // back to the same place. An end reached only because the trials ran out gets no note.
  if (a >= 0.995 * span.greatest && fit(2 * a) <= 1.005 * a)
    answer.note =
        "the score was still rising at the longest exposure allowed: more light, or a longer "
        "--max-exposure if the line allows it, may score higher";
  else if (a <= 1.005 * span.least && fit(0.5 * a) >= 0.995 * a)
    answer.note =
        "the score was still rising at the shortest exposure this camera takes: less light may "
        "score higher";
  return answer;
}

Result<TrialRecord> seek_score(gige::Camera& camera, const TuneArgs& args, double exposure_before,
                               const ScoreContext& score, std::uint64_t& trials) {
  VELMOR_TRY_ASSIGN(const ExposureRange range, exposure_range(camera, args));
  const TrialFn trial = [&](double exposure, std::optional<double> gain) {
    return run_trial(camera, args, &score, exposure, gain, trials);
  };
  VELMOR_TRY_ASSIGN(SearchAnswer answer,
                    search_score(args, range, exposure_before, score.expression.text, trial));
  if (answer.note) print_search_note(args.json, *answer.note);
  return std::move(answer.record);
}

void print_search_note(bool json, const std::string& why) {
  if (json) {
    print_stdout(json_text(nlohmann::json{{"event", "note"}, {"why", why}}) + "\n");
    // Flushed at once so that a program reading the events through a pipe gets the note without
    // waiting for the buffer to fill.
    std::fflush(stdout);
    return;
  }
  // Pushes out buffered standard output first, so earlier lines come before the note when both
  // streams share a terminal.
  std::fflush(stdout);
  print_stderr("Note: " + why + ".\n");
}

// A missing spread drops the `+-` part, and that case is handled first because the lines below
// dereference it.
std::string exposure_answer_line(const TrialRecord& record, bool repeatability) {
  if (record.score.kind != TrialScore::Kind::Number) return answer_line(record);
  const std::string gain = record.gain ? " and gain " + fixed_text(*record.gain, 2) : "";
  const std::string score = fixed_text(record.score.value, 4);
  const std::string exposure = fixed_text(record.exposure_us, 1) + " us";
  const std::string brightness = fixed_text(record.mean * 100, 1) + "%";
  if (!record.spread)
    return "Best score " + score + " at " + exposure + gain + " (brightness " + brightness +
           ", noise " + fixed_text(record.noise, 2) + " grey levels).";
  const std::string spread = fixed_text(*record.spread, 4);
  if (repeatability)
    return "Steadiest at " + exposure + gain + ": " + score + " +- " + spread + " (brightness " +
           brightness + ").";
  return "Best score " + score + " +- " + spread + " at " + exposure + gain + " (brightness " +
         brightness + ").";
}

}  // namespace velmor::cli

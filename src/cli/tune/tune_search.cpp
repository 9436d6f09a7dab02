/*
 * Brings the mean brightness of a region to a target by correcting exposure and gain after each
 * trial picture. search_brightness scales the exposure first and turns to gain when the exposure
 * can move no further; when the picture must get darker, gain added during the search is taken
 * back before the exposure is cut. If a flicker period is given, the settled answer goes on to
 * mains_step, which moves it to whole periods and makes up the difference with gain.
 * seek_brightness supplies the camera's limits and a trial function, so the search itself needs no
 * camera.
 */
#include "cli/tune/tune_search.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/number_text.hpp"
#include "genapi/feature.hpp"

namespace velmor::cli {

namespace {

constexpr int kMostTrials = 12;

bool meets(const TrialRecord& record, const TuneArgs& args) {
  return std::abs(record.mean - args.target) <= args.tolerance && record.bright <= args.clip;
}

std::string percent0(double share) {
  return fixed_text(share * 100, 0);
}

// The ratio is the correction still wanted: above 1 the picture is too dark at the upper limits,
// otherwise it is too bright at the lower ones.
Error limits_message(const TrialRecord& record, double ratio, const TuneArgs& args) {
  const std::string setting = record.gain ? fixed_text(record.exposure_us, 0) + " us and gain " +
                                                fixed_text(*record.gain, 2)
                                          : fixed_text(record.exposure_us, 0) + " us";
  if (ratio > 1)
    return Error("even at " + setting + ", the most the limits allow, the region reaches " +
                 fixed_text(record.mean * 100, 1) + "% against a target of " +
                 percent0(args.target) +
                 "%. More light is the fix: a brighter lamp, a wider aperture, or a longer "
                 "--max-exposure if the line allows it.");
  return Error("even at " + setting + ", the least the camera allows, the region is " +
               fixed_text(record.mean * 100, 1) + "% against a target of " + percent0(args.target) +
               "%: there is more light than the sensor can take. Close the aperture or dim the "
               "light.");
}

// A gain scaled by `factor`: as a multiplier with a gain increment, in decibels without one.
double scaled_gain(double gain, double factor, const GainLimits& limits) {
  // Moves by at least one increment, so a small factor cannot round back to the same gain: 4 times
  // 1.1 with increment 1 gives 5, not 4.4. Raising starts from at least one increment, because a
  // gain of 0 would stay 0 when multiplied. The result may lie outside the limits, so callers
  // clamp it.
  if (limits.increment) {
    const double inc = *limits.increment;
    return factor >= 1 ? std::max(std::max(gain, inc) * factor, gain + inc)
                       : std::min(gain * factor, gain - inc);
  }
  // Twenty times the base-10 logarithm, so doubling the brightness adds about 6.02 dB.
  return gain + 20 * std::log10(factor);
}

// Steps are counted from the minimum, not from zero: with minimum 1 and increment 4, a gain of 6
// becomes 5. Without an increment the gain comes back unchanged and unclamped.
double on_gain_grid(double gain, const GainLimits& limits) {
  if (!limits.increment) return gain;
  const double inc = *limits.increment;
  return std::clamp(std::round((gain - limits.min) / inc) * inc + limits.min, limits.min,
                    limits.max);
}

// The previous gain trial, kept so that the next one can work out how strongly brightness follows
// gain.
struct GainStep {
  double mean;
  double gain;
  double exposure;
};

// Tries the whole periods on either side of the settled exposure, the shorter first, and returns
// the first that still meets the target. For 25000 us and a 10000 us period these are 20000 with
// the gain scaled by 1.25, then 30000 with it scaled by 0.83.
Result<TrialRecord> mains_step(const TuneArgs& args, const ExposureRange& range,
                               const std::optional<GainLimits>& limits, const TrialRecord& answer,
                               const TrialFn& trial) {
  const double period = *args.flicker_period;
  const double e = answer.exposure_us;
  const double q = std::max(e / period, 1.0);
  std::vector<double> candidates{std::max(std::floor(q), 1.0) * period, std::ceil(q) * period};
  for (double v : candidates) {
    if (range.increment) v = std::round(v / *range.increment) * *range.increment;
    if (v < range.shortest || v > range.longest) continue;
    std::optional<double> gain;
    if (answer.gain && limits) {
      const double g = scaled_gain(*answer.gain, e / v, *limits);
      // The 0.01 margin lets through a gain that is outside only by rounding; the clamp below then
      // brings it back in.
      if (g < limits->min - 0.01 || g > limits->max + 0.01) continue;
      gain = on_gain_grid(std::clamp(g, limits->min, limits->max), *limits);
    } else if (std::abs(v - e) > 0.02 * e) {
      continue;
    }
    VELMOR_TRY_ASSIGN(TrialRecord record, trial(v, gain));
    if (meets(record, args)) return record;
  }
  if (e < period) {
    // Predicts the brightness at one period by proportion: 0.5 at 4000 us with a 10000 us period
    // gives 1.25, reported as 125%. The suggested --target is capped at 95%.
    const double f = period * answer.mean / e;
    const bool least = answer.gain && limits && *answer.gain <= limits->min + 0.01;
    return Error("the answer, " + fixed_text(e, 0) + " us, is shorter than one of the light's " +
                 fixed_text(period, 0) +
                 " us flicker periods, and one whole period would put the region near " +
                 percent0(f) + "% against a target of " + percent0(args.target) + "%" +
                 (least ? " with the gain already at its least" : "") +
                 ". Dim the light or close the aperture, or aim for about " +
                 percent0(std::min(f, 0.95)) + "% with --target.");
  }
  return Error("the answer is " + fixed_text(e, 0) + " us, and no whole number of the light's " +
               fixed_text(period, 0) + " us flicker periods reaches " + percent0(args.target) +
               "% " +
               (answer.gain ? "within the gain and exposure limits"
                            : "with no gain to make up the difference (name it with "
                              "--gain-feature)"));
}

}  // namespace

Result<GainLimits> gain_limits(std::optional<double> min, std::optional<double> max,
                               std::optional<double> increment, const TuneArgs& args) {
  GainLimits limits;
  limits.min = min.value_or(0);
  // Without a reported maximum the gain is pinned to its minimum.
  limits.max = max.value_or(limits.min);
  // --max-gain can lower the maximum but never below the minimum: for a range of 1 to 16, 8 gives
  // 8 and 0.5 gives 1.
  if (args.max_gain) limits.max = std::min(limits.max, std::max(*args.max_gain, limits.min));
  // A zero or negative increment is left out, since on_gain_grid divides by it; the gain is then
  // scaled in decibels.
  if (increment && *increment > 0) limits.increment = increment;
  if (limits.max < limits.min)
    return Error("this camera gives `" + args.gain_feature + "` no value between " +
                 number_text(limits.min) + " and " + number_text(limits.max) +
                 ", so there is nothing to try");
  return limits;
}

Result<TrialRecord> search_brightness(const TuneArgs& args, const ExposureRange& range,
                                      const std::optional<GainLimits>& limits,
                                      const CameraBefore& before, const TrialFn& trial) {
  const bool low_noise = args.goal == TuneGoal::LowNoise;
  if (low_noise && !limits)
    return Error("--goal low-noise trades gain for exposure, and `" + args.gain_feature +
                 "` cannot be set on this camera as the inspection would set it. Name the gain "
                 "the inspection uses with --gain-feature, for example --gain-feature "
                 "'Gain[GainSelector=All]'.");
  double exposure = fit_exposure(before.exposure, range);
  std::optional<double> gain;
  if (limits) {
    gain = low_noise ? limits->min
                     : std::clamp(before.gain.value_or(limits->min), limits->min, limits->max);
  }
  // The starting gain, and the level to which added gain is taken back before the exposure is
  // shortened.
  const double base = gain.value_or(0);
  std::optional<GainStep> previous;

  for (int n = 1;; ++n) {
    VELMOR_TRY_ASSIGN(const TrialRecord record, trial(exposure, gain));
    if (meets(record, args)) {
      if (!args.flicker_period) return record;
      return mains_step(args, range, limits, record, trial);
    }
    const double m = record.mean;
    const double w = record.bright;
    // Treats brightness as proportional to exposure: a mean of 0.2 against a target of 0.5 asks
    // for 2.5 times as much. The floor of 1/255 keeps a black picture from dividing by zero.
    double r = args.target / std::max(m, 1.0 / 255);
    if (w > args.clip) {
      // More light would clip more and less would lower the mean, so no correction is tried.
      if (m <= args.target + args.tolerance)
        return Error("the region clips " + share_text(w) + " to white before it reaches " +
                     percent0(args.target) + "% (it is at " + fixed_text(m * 100, 1) +
                     "%): a glint or a bright part of the scene saturates first. Lower --target, "
                     "allow more with --clip, or choose a region without it.");
      // Saturated pixels hide how much light there really is, so the ratio alone steps too little.
      // A mean of 0.99 against a target of 0.9 gives 0.91, and this forces 0.8.
      r = std::min(r, 0.8);
    } else if (m > 0.98) {
      r = std::min(r, 0.8);
    }

    const bool lower_gain_first = r < 1 && record.gain && *record.gain > base + 0.000001;
    double v = r;
    bool exposure_moved = false;
    if (!lower_gain_first) {
      const double s = exposure * r;
      const double u = fit_exposure(s, range);
      if (std::abs(u - exposure) > exposure * 0.001) {
        exposure = u;
        exposure_moved = true;
      } else {
        // What the exposure could not supply is left for the gain: at a longest exposure of 10000
        // us, a wanted 15000 leaves 1.5.
        v = s / u;
        if (!limits || !record.gain) return limits_message(record, v, args);
      }
    }
    if (!exposure_moved) {
      const double g = *record.gain;
      std::optional<double> next;
      if (previous && previous->exposure == exposure && m > 0 && previous->mean > 0 &&
          std::abs(g - previous->gain) > 0.000001) {
        // Fits the slope of log brightness against gain through the last two trials at the same
        // exposure, which works whatever the gain's unit. Means of 0.1 at gain 0 and 0.2 at gain 6
        // lead to gain 12 for a target of 0.4. A flat or falling slope is ignored and scaled_gain
        // is used instead.
        const double k = (std::log(m) - std::log(previous->mean)) / (g - previous->gain);
        if (k > 0.000001) next = std::log(args.target / m) / k + g;
      }
      if (!next) next = scaled_gain(g, v, *limits);
      // When taking gain back, it stops at the starting value and leaves the rest to the exposure.
      const double floor = lower_gain_first ? base : limits->min;
      double held = std::clamp(*next, std::min(floor, limits->max), limits->max);
      held = on_gain_grid(held, *limits);
      // The gain has nowhere left to go, so another trial would repeat this one.
      if (std::abs(held - g) < 0.01) return limits_message(record, v, args);
      previous = GainStep{m, g, exposure};
      gain = held;
    }
    // Checked after the correction is worked out, so the twelfth picture is judged but no
    // thirteenth is taken.
    if (n >= kMostTrials)
      return Error("the brightness did not settle at " + percent0(args.target) + "% within " +
                   std::to_string(kMostTrials) +
                   " trials -- the light or the scene is changing between frames");
  }
}

Result<TrialRecord> seek_brightness(gige::Camera& camera, const TuneArgs& args,
                                    const CameraBefore& before, std::uint64_t& trials) {
  VELMOR_TRY_ASSIGN(const ExposureRange range, exposure_range(camera, args));
  std::optional<GainLimits> limits;
  // Without a gain reading the limits stay empty, so the search works with exposure alone and
  // refuses the low-noise goal.
  if (before.gain) {
    const std::string name = args.gain_feature.substr(0, args.gain_feature.find('['));
    VELMOR_TRY_ASSIGN(const genapi::Limits read,
                      genapi::read_feature_limits(camera.features(), camera.control(), name));
    VELMOR_TRY_ASSIGN(limits, gain_limits(read.min, read.max, read.inc, args));
  }
  const TrialFn trial = [&](double exposure, std::optional<double> gain) {
    return run_trial(camera, args, nullptr, exposure, gain, trials);
  };
  return search_brightness(args, range, limits, before, trial);
}

std::string answer_line(const TrialRecord& record) {
  return "Reached " + fixed_text(record.mean * 100, 1) + "% at " +
         fixed_text(record.exposure_us, 1) + " us" +
         (record.gain ? " and gain " + fixed_text(*record.gain, 2) : std::string()) + ", noise " +
         fixed_text(record.noise, 2) + " grey levels.";
}

}  // namespace velmor::cli

// The brightness-target search of the exposure and low-noise goals: trials until the region's
// mean brightness is the target with almost nothing white, then moved onto whole flicker periods
// of mains lights when asked.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "cli/tune/tune_options.hpp"
#include "cli/tune/tune_trial.hpp"
#include "gige/camera.hpp"

namespace velmor::cli {

// One trial at an exposure and an optional gain; the search never sees the camera.
using TrialFn = std::function<Result<TrialRecord>(double exposure_us, std::optional<double> gain)>;

// The gain feature's limits as the search uses them.
struct GainLimits {
  double min = 0;
  double max = 0;
  std::optional<double> increment;
};

// The gain limits from the feature's own (each optional) and --max-gain; refused when the camera
// leaves no value between them.
Result<GainLimits> gain_limits(std::optional<double> min, std::optional<double> max,
                               std::optional<double> increment, const TuneArgs& args);

// The search itself, given the range, the gain limits (none when the gain cannot be set) and the
// camera's settings from before.
Result<TrialRecord> search_brightness(const TuneArgs& args, const ExposureRange& range,
                                      const std::optional<GainLimits>& gain,
                                      const CameraBefore& before, const TrialFn& trial);

// The search on a camera: its range and gain limits read, every trial run and printed.
Result<TrialRecord> seek_brightness(gige::Camera& camera, const TuneArgs& args,
                                    const CameraBefore& before, std::uint64_t& trials);

// "Reached {:.1}% at {:.1} us{}, noise {:.2} grey levels."
std::string answer_line(const TrialRecord& record);

}  // namespace velmor::cli

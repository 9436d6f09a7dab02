// The frame-rate goal: a window on the sensor around the crop, and binning only when the window
// alone does not reach --fps; the picture is put back unless the window is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/tune/tune_keep.hpp"
#include "cli/tune/tune_options.hpp"
#include "gige/camera.hpp"

namespace velmor::cli {

// A picture window in the camera's own units (pixels at that binning).
struct Window {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t offset_x = 0;
  std::int64_t offset_y = 0;
  std::int64_t binning_h = 1;
  std::int64_t binning_v = 1;
};

struct FrameRateMeasurement {
  double fps = 0;
  std::uint64_t lost = 0;
};

struct FrameRateAnswer {
  std::vector<std::pair<std::string, std::int64_t>> settings;  // the window settings list
  double fps = 0;
};

// The window as the features the camera has: binnings and offsets only where it has them.
std::vector<std::pair<std::string, std::int64_t>> window_settings(gige::Camera& camera,
                                                                  const Window& window);
Status apply_window(gige::Camera& camera, const Window& window);

// One axis of a window, (offset, size): sensor start p and length s at binning k, within the
// maximum M, the size on multiples of e and the offset on multiples of g.
std::pair<std::int64_t, std::int64_t> window_axis(std::int64_t k, std::int64_t p, std::int64_t s,
                                                  std::int64_t maximum, std::int64_t e,
                                                  std::int64_t g);
// The same with the increments read from the size and offset features.
std::pair<std::int64_t, std::int64_t> feature_step_value(std::int64_t binning, gige::Camera& camera,
                                                         std::int64_t start, std::int64_t length,
                                                         std::int64_t maximum,
                                                         const std::string& size_feature,
                                                         const std::string& offset_feature);

// The rate of max(--frames, 3) pictures between the first and the last arrival.
Result<FrameRateMeasurement> measure_frame_rate(gige::Camera& camera, const TuneArgs& args);

std::string window_trial_text(bool json, std::uint64_t number, const Window& window,
                              const FrameRateMeasurement& measured);
std::string frame_rate_answer_line(const Window& window, const FrameRateMeasurement& measured,
                                   const FrameRateMeasurement& baseline);

Result<FrameRateAnswer> tune_frame_rate(gige::Camera& camera, const TuneArgs& args,
                                        bool keep_given);

// The settings --keep writes for a window, and the result event's `fps` and `window`.
std::vector<KeptSetting> frame_rate_kept_settings(const FrameRateAnswer& answer);
nlohmann::json frame_rate_result(const FrameRateAnswer& answer);

}  // namespace velmor::cli

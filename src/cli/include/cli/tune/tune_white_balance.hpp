// The white-balance goal: the camera's red and blue ratios set, trial by trial, until a grey
// reference reads grey; the camera's own balance is put back unless the answer is kept.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/tune/tune_keep.hpp"
#include "cli/tune/tune_options.hpp"
#include "gige/camera.hpp"
#include "gige/gvsp.hpp"

namespace velmor::cli {

// Red, green and blue over the region: samples, their sum, and those at 255.
struct BalanceStats {
  std::array<double, 3> count{};
  std::array<double, 3> sum{};
  std::array<double, 3> clipped{};
};

// The statistics of one picture over the crop (clamped; the whole picture when the crop is
// missing, outside or empty); Bayer pixels count for their colour, RGB and YUV pixels for all
// three. Mono and unknown formats are refused.
Result<BalanceStats> balance_statistics(const gige::StreamFrame& picture,
                                        const std::optional<imaging::CropRect>& crop);

struct BalanceRange {
  double minimum = 0;
  double maximum = std::numeric_limits<double>::max();
};

// What the trials need from the camera: the two ratios written, read back (none when a read
// fails), and one picture taken.
struct BalanceCameraIo {
  std::function<Status(double red, double blue)> write;
  std::function<std::pair<std::optional<double>, std::optional<double>>()> read;
  std::function<Result<gige::StreamFrame>()> picture;
};

// Up to 8 trials from the starting ratios; gives the ratios read back in the trial that read
// grey. Prints the trial lines and the answer line.
Result<std::pair<double, double>> balance_trials(const BalanceCameraIo& io,
                                                 std::pair<double, double> start,
                                                 const BalanceRange& range, const TuneArgs& args);

// A ratio path's value as a number.
Result<double> read_balance_ratio(gige::Camera& camera, const std::string& name,
                                  const std::string& entry);

struct BalanceAnswer {
  std::vector<std::pair<std::string, double>> settings;  // (red path, red), (blue path, blue)
};

Result<BalanceAnswer> tune_white_balance(gige::Camera& camera, const TuneArgs& args,
                                         bool keep_given);

// A trial's text line, without a line end: the ratios read back and the red, green and blue
// means.
std::string balance_trial_line(std::uint64_t number, double red_ratio, double blue_ratio,
                               const std::array<double, 3>& mean);
std::vector<KeptSetting> balance_kept_settings(const BalanceAnswer& answer);
nlohmann::json balance_result(const BalanceAnswer& answer);

}  // namespace velmor::cli

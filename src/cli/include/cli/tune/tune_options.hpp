// The options of `velmor camera tune`: what every goal reads, parsed and checked once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "imaging/preview_encoding.hpp"

namespace velmor::cli {

// The goals, in the order the command lists them.
enum class TuneGoal { Exposure, LowNoise, Score, Separation, Link, FrameRate, WhiteBalance };

enum class TunePart { None, Good, Bad };

struct TuneArgs {
  std::optional<double> max_exposure;  // µs
  std::optional<double> max_gain;
  std::optional<double> flicker_period;  // µs: half a period of the mains supply
  std::optional<double> fps;
  std::string camera;  // a registered name or an IPv4 address
  std::string gain_feature = "Gain";
  std::string exposure_feature = "ExposureTime";
  std::optional<std::string> keep;  // empty: --keep without a pipeline
  std::optional<std::string> node;
  std::optional<std::string> score;
  std::optional<std::string> in;
  std::optional<std::string> preset;  // edge, match or read-rate
  std::chrono::milliseconds timeout{2000};
  double target = 0.5;  // share of full scale
  double tolerance = 0.02;
  double clip = 0.001;
  std::uint64_t frames = 1;
  std::optional<imaging::CropRect> crop;
  bool highest = false;
  bool gain_is_standard = true;
  bool repeatability = false;
  bool reset = false;
  bool json = false;
  TunePart part = TunePart::None;
  TuneGoal goal = TuneGoal::Exposure;
};

// The words after `tune`; every refusal is a usage error except those of the crop text.
Result<TuneArgs> parse_tune_options(std::vector<std::string> words);

// The goal word as the command line spells it ("score" for every scored goal).
std::string_view tune_goal_word(TuneGoal goal);

}  // namespace velmor::cli

// One trial of `camera tune`: the camera set to one exposure (and gain), a few pictures taken and
// measured (brightness, black and white shares, noise, focus, and the inspection's score when the
// tune scores one), reported at once as a line or a JSON event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/number_text.hpp"
#include "base/result.hpp"
#include "cli/tune/tune_options.hpp"
#include "expr/expr_parse.hpp"
#include "gige/camera.hpp"
#include "manifest/registry.hpp"
#include "pipeline/pipeline.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"

namespace velmor::cli {

// What the camera was set to before the tune.
struct CameraBefore {
  double exposure = 0;                                         // µs
  std::optional<double> gain;                                  // only when it could be written back
  std::vector<std::pair<std::string, std::string>> automatic;  // ExposureAuto, GainAuto entries
};

struct TrialScore {
  enum class Kind { None, Number, Absent };
  Kind kind = Kind::None;
  double value = 0;
  std::string absent;  // why, for Absent

  friend bool operator==(const TrialScore&, const TrialScore&) = default;
};

struct TrialRecord {
  std::optional<double> gain;  // as read back; absent when the trial set no gain
  std::optional<double> focus;
  std::optional<double> spread;
  std::vector<double> scores;
  TrialScore score;
  double exposure_us = 0;  // as read back
  double mean = 0;         // share of full scale
  double bright = 0;
  double dark = 0;
  double noise = 0;  // grey levels

  friend bool operator==(const TrialRecord&, const TrialRecord&) = default;
};

// The inspection a scored trial runs on every picture.
struct ScoreContext {
  std::filesystem::path pipeline;
  NodeRegistry registry;
  Expression expression;
  std::filesystem::path picture;  // the scratch picture each scored picture is written to
  std::string picture_text;
};

// The exposure every search works in, µs.
struct ExposureRange {
  double shortest = 1;
  double longest = 1'000'000;
  std::optional<double> increment;
};

// "0%", "{:.1}%" of the hundredfold, or "<0.1%".
std::string share_text(double share);
// The trial's text line, without a line end.
std::string trial_line(const TrialRecord& record, std::uint64_t number);
// The trial event as one compact JSON object.
std::string trial_event(const TrialRecord& record, std::uint64_t number);
// The record a trial event describes (the scores list stays empty).
TrialRecord trial_from_event(const nlohmann::json& event);
// The score keys of a trial or result event: "score", "score_absent", "spread".
void put_score_keys(nlohmann::json& event, const TrialRecord& record);

// The measured region on a width x height picture: the crop clamped to it, or the whole picture
// when the crop is missing, outside or empty.
Region trial_region(const std::optional<imaging::CropRect>& crop, std::uint32_t width,
                    std::uint32_t height);
// The noise of one picture in grey levels, from the trimmed differences of two over the region.
double measure_noise(const Frame& a, const Frame& b, const Region& region);

// The trial's score from the per-picture ones: (score, scores list, spread).
struct ScoreSummary {
  TrialScore score;
  std::vector<double> scores;
  std::optional<double> spread;
};
ScoreSummary summarise_scores(const std::vector<TrialScore>& pictures);

// A feature's value as a real: integers converted, reals taken, anything else none.
std::optional<double> read_number_feature(gige::Camera& camera, const std::string& feature);

// The exposure limits of the tune, from the camera and --max-exposure / --mains.
Result<ExposureRange> exposure_range(gige::Camera& camera, const TuneArgs& args);
// The range's refusals: shortest above longest, no exposure on the grid, a flicker period longer
// than the longest exposure.
Result<ExposureRange> check_exposure_range(const ExposureRange& range, const TuneArgs& args);
// An exposure moved into the range and onto its grid.
double fit_exposure(double exposure, const ExposureRange& range);

// Loads the inspection strictly with `picture` as its input picture.
Result<Pipeline> load_scoring_pipeline(const std::filesystem::path& pipeline,
                                       const NodeRegistry& registry,
                                       const std::filesystem::path& picture);

// One trial at `exposure_us` (and `gain`), counted in `trials` and printed as it ends. The camera
// is not streaming before and after.
Result<TrialRecord> run_trial(gige::Camera& camera, const TuneArgs& args, const ScoreContext* score,
                              double exposure_us, std::optional<double> gain,
                              std::uint64_t& trials);

// The numbers of the picture pairs of a trial, without the camera: picture B measured against its
// clip picture, the noise between A and B. Fails when the region holds no pixel.
Status measure_trial(const Frame& a, const Frame& b, const Frame& clip,
                     const std::optional<imaging::CropRect>& crop, TrialRecord& record);

// Classifies one evaluated score value.
Result<TrialScore> classify_score(const Value& value, const Expression& expression);

// Scores one picture: written to the scratch file, the inspection loaded and run on it, the
// expression evaluated over its record.
Result<TrialScore> score_picture(const ScoreContext& score, const Frame& picture);

// The camera's settings before any goal runs; the feature names in `args` are the camera's own.
Result<CameraBefore> remember_camera(gige::Camera& camera, const TuneArgs& args);
// Puts the exposure, the gain and the automatic modes back, each write's failure ignored.
void restore_camera(gige::Camera& camera, const CameraBefore& before, const TuneArgs& args);

}  // namespace velmor::cli

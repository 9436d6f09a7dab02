// The separation goal: one part measured a run at a fixed set of exposures, the scores kept in a
// record beside the inspection, and once good and bad parts are both recorded, the exposure that
// tells them apart best chosen and set.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cli/tune/tune_options.hpp"
#include "cli/tune/tune_search.hpp"
#include "cli/tune/tune_trial.hpp"
#include "gige/camera.hpp"

namespace velmor::cli {

// One part's scores: per grid exposure the trial's per-picture scores, or none when the score was
// absent or the region washed out there.
struct MeasuredPart {
  std::vector<std::optional<std::vector<double>>> values;
  bool bad = false;
};

struct SeparationRecord {
  std::string score;
  std::vector<double> grid;  // µs, ascending
  std::vector<MeasuredPart> parts;
};

// The comparison at one grid exposure; the numbers are none when some part has no value there.
struct SeparationRow {
  double exposure = 0;
  struct Numbers {
    double separation;
    double good;
    double bad;
  };
  std::optional<Numbers> numbers;
};

// "{folder}/.velmor/{stem}.separation-{camera}.json", the camera word made safe for a file name.
std::filesystem::path separation_record_path(const std::filesystem::path& pipeline,
                                             std::string_view camera);

// Forgets the parts measured so far; a record that is not there is no error.
Status reset_separation(const std::filesystem::path& pipeline, std::string_view camera, bool json);

// An exposure moved to one the camera and the light allow.
double snap_exposure(const TuneArgs& args, const ExposureRange& range, double exposure);

// The nine exposures around `centre` a factor of √2 apart, snapped, near-equal ones dropped.
std::vector<double> separation_grid(const TuneArgs& args, const ExposureRange& range,
                                    double exposure_before);

// The record at `path`; an unreadable file gives an empty record.
Result<SeparationRecord> read_separation_record(const std::filesystem::path& path);
// The record's file text: two-space indentation, keys in order, no final line end.
std::string separation_record_text(const SeparationRecord& record);

std::vector<SeparationRow> separation_rows(const SeparationRecord& record);

// The best-separating row: its index and the best separation; none when no row has numbers.
struct SeparationChoice {
  std::size_t row;
  double best;
};
std::optional<SeparationChoice> choose_separation(const std::vector<SeparationRow>& rows);

// What a run of the goal needs besides the trials: the record's path, the score's text, the
// camera's exposure before the tune, putting the camera back and setting the chosen exposure.
struct SeparationRun {
  std::filesystem::path record;
  std::string score;
  double exposure_before = 0;
  std::function<void()> restore;
  std::function<Status(double exposure_us)> set_exposure;
};

// One run of the goal: the chosen exposure, or none when good or bad parts are still missing.
Result<std::optional<double>> measure_separation(const TuneArgs& args, const ExposureRange& range,
                                                 const SeparationRun& run, const TrialFn& trial);

// The goal on a camera.
Result<std::optional<double>> tune_separation(gige::Camera& camera, const TuneArgs& args,
                                              const CameraBefore& before, const ScoreContext& score,
                                              const ExposureRange& range, std::uint64_t& trials);

}  // namespace velmor::cli

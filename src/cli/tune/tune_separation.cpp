/*
 * Finds the exposure at which a pipeline's score best tells good parts from bad ones, measuring
 * one part per run. A run tries the part at a list of exposures and adds its scores to a JSON
 * record kept beside the pipeline, so parts measured in separate runs can be compared. Once the
 * record holds both kinds, it becomes rows of means and separations, and the winning exposure is
 * set on the camera. The first part fixes the list of exposures, because scores are matched by
 * their index in it. The measuring reaches the camera only through callbacks, which
 * tune_separation binds to a real one.
 */
#include "cli/tune/tune_separation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/support/support_json.hpp"
#include "cli/tune/tune_score_search.hpp"
#include "cli/tune/tune_trial.hpp"
#include "gige/settings.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStartAgain = ": --reset starts again";

bool safe_in_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Each character that is not an ASCII letter, digit or "-" becomes one "_": the bytes that
// continue a UTF-8 character add nothing.
std::string safe_camera_word(std::string_view camera) {
  std::string out;
  bool in_character = false;
  for (const char c : camera) {
    const auto byte = static_cast<unsigned char>(c);
    // Only a continuation byte that follows another non-ASCII byte is dropped, so "é" (C3 A9)
    // gives one "_", while a stray one at the start or after an ASCII character still gets its
    // own.
    if ((byte & 0xC0) == 0x80 && in_character) continue;
    in_character = byte >= 0x80;
    out += safe_in_name(c) ? c : '_';
  }
  return out;
}

const char* kind_word(bool bad) {
  return bad ? "bad" : "good";
}

// Turns a JSON array of numbers into a list, and anything else, including an array with one
// non-number in it, into nullopt. The null that separation_record_text writes for an unusable
// exposure comes back this way; for the grid the same result is an error.
std::optional<std::vector<double>> read_values(const nlohmann::json& entry) {
  if (!entry.is_array()) return std::nullopt;
  std::vector<double> values;
  values.reserve(entry.size());
  for (const nlohmann::json& number : entry) {
    if (!number.is_number()) return std::nullopt;
    values.push_back(number.get<double>());
  }
  return values;
}

Result<SeparationRecord> record_from_json(const nlohmann::json& document) {
  SeparationRecord record;
  const auto member = [&](const char* key) -> const nlohmann::json* {
    if (!document.is_object()) return nullptr;
    const auto found = document.find(key);
    return found == document.end() ? nullptr : &*found;
  };
  const nlohmann::json* parts = member("parts");
  if (parts == nullptr || !parts->is_array()) return Error("no parts");
  for (const nlohmann::json& part : *parts) {
    const auto kind = part.is_object() ? part.find("part") : part.end();
    const auto values = part.is_object() ? part.find("values") : part.end();
    if (kind == part.end() || !kind->is_string() || values == part.end() || !values->is_array())
      return Error("a part that is not a good or bad part's scores");
    const std::string& word = kind->get_ref<const std::string&>();
    if (word != "good" && word != "bad")
      return Error("a part that is not a good or bad part's scores");
    MeasuredPart measured;
    measured.bad = word == "bad";
    // An entry that is not a list of numbers is kept as an empty slot, not skipped: its position
    // is the grid index, and dropping it would shift the later scores to the wrong exposures.
    for (const nlohmann::json& entry : *values) measured.values.push_back(read_values(entry));
    record.parts.push_back(std::move(measured));
  }
  const nlohmann::json* score = member("score");
  if (score == nullptr || !score->is_string()) return Error("no score");
  record.score = score->get<std::string>();
  const nlohmann::json* grid = member("grid");
  const std::optional<std::vector<double>> exposures =
      grid == nullptr ? std::nullopt : read_values(*grid);
  if (!exposures) return Error("no exposures");
  record.grid = *exposures;
  return record;
}

double mean_of(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// Population standard deviation: the squares are divided by n, not n - 1, so a single value has a
// spread of 0. Scores 2 and 4 around their mean 3 give 1.
double spread_of(const std::vector<double>& values, double mean) {
  double squares = 0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size()));
}

// The scores of every part of one kind at grid index n, one after another; none when a part of
// that kind has no value there.
bool gather(const SeparationRecord& record, std::size_t n, bool bad, std::vector<double>& out) {
  out.clear();
  for (const MeasuredPart& part : record.parts) {
    if (part.bad != bad) continue;
    // One part without a value here rules out this exposure for its whole kind, so the rows that
    // do have numbers all compare the same parts.
    if (n >= part.values.size() || !part.values[n]) return false;
    out.insert(out.end(), part.values[n]->begin(), part.values[n]->end());
  }
  return true;
}

std::string right_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

void print_line_flushed(const std::string& line) {
  print_stdout(line + "\n");
  std::fflush(stdout);
}

}  // namespace

// The record lies in a `.velmor` folder beside the pipeline and is named for both pipeline and
// camera: `jobs/lid.json` with camera `Cam 1` gives `jobs/.velmor/lid.separation-Cam_1.json`.
fs::path separation_record_path(const fs::path& pipeline, std::string_view camera) {
  const fs::path folder = pipeline.has_parent_path() ? pipeline.parent_path() : fs::path(".");
  const std::string stem =
      pipeline.has_filename() ? utf8_lossy(path_utf8(pipeline.stem())) : std::string("pipeline");
  return folder / ".velmor" /
         (utf8_path(stem + ".separation-" + safe_camera_word(camera) + ".json"));
}

Status reset_separation(const fs::path& pipeline, std::string_view camera, bool json) {
  const fs::path path = separation_record_path(pipeline, camera);
  std::error_code error;
  os::remove(path, error);
  // A record that is not there is already reset, so a missing file counts as success and --reset
  // can be repeated.
  if (error && error != std::errc::no_such_file_or_directory)
    return os_error(error.value()).context("removing " + display_path(path));
  print_line_flushed(json ? json_text(nlohmann::json{{"event", "reset"}})
                          : "No parts measured: the next --part starts again.");
  return {};
}

double snap_exposure(const TuneArgs& args, const ExposureRange& range, double exposure) {
  return fit_tune_exposure(args, range, exposure);
}

// Nine steps of a factor of sqrt(2), from a quarter of the fitted centre to four times it: a
// centre of 1000 us asks for 250, 353.6, 500, 707.1, 1000, 1414.2, 2000, 2828.4 and 4000 before
// fitting.
std::vector<double> separation_grid(const TuneArgs& args, const ExposureRange& range,
                                    double exposure_before) {
  const double centre = snap_exposure(args, range, exposure_before);
  std::vector<double> grid;
  for (int k = -4; k <= 4; ++k) {
    const double v = snap_exposure(args, range, centre * std::pow(2.0, k / 2.0));
    // Several steps can fit to one value. A step within 0.5% of the last one kept is dropped, so
    // the part is not measured twice at nearly the same exposure.
    if (grid.empty() || std::abs(v - grid.back()) > 0.005 * grid.back()) grid.push_back(v);
  }
  // choose_separation relies on ascending order, to find the two ends of a tie and to let the
  // shorter of two equal choices win.
  std::sort(grid.begin(), grid.end());
  return grid;
}

Result<SeparationRecord> read_separation_record(const fs::path& path) {
  Result<std::string> text = read_file(path);
  if (!text.ok()) return SeparationRecord{};
  const std::string shown = display_path(path);
  // This parse reports bad JSON by a discarded value, not an exception. The text is then parsed
  // again with exceptions on, only to get the parser's own account of what went wrong.
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded()) {
    std::string why = "the record is empty";
    try {
      const nlohmann::json again = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
      why = e.what();
    }
    return Error(why).context("reading " + shown);
  }
  Result<SeparationRecord> record = record_from_json(document);
  if (!record.ok()) return std::move(record).error().context("reading " + shown + kStartAgain);
  return record;
}

std::string separation_record_text(const SeparationRecord& record) {
  nlohmann::json parts = nlohmann::json::array();
  for (const MeasuredPart& part : record.parts) {
    nlohmann::json values = nlohmann::json::array();
    for (const std::optional<std::vector<double>>& value : part.values)
      values.push_back(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
    parts.push_back({{"part", kind_word(part.bad)}, {"values", std::move(values)}});
  }
  return support_json_pretty(
      {{"grid", record.grid}, {"parts", std::move(parts)}, {"score", record.score}});
}

// Gives one row per grid exposure, with or without numbers, so a row's index is also its grid
// index. Separation is the distance between the two means over the sum of the two spreads: good 10
// with spread 1 and bad 13 with spread 2 give 3 / 3 = 1.
std::vector<SeparationRow> separation_rows(const SeparationRecord& record) {
  std::vector<SeparationRow> rows;
  rows.reserve(record.grid.size());
  std::vector<double> good;
  std::vector<double> bad;
  for (std::size_t n = 0; n < record.grid.size(); ++n) {
    SeparationRow row{record.grid[n], std::nullopt};
    if (gather(record, n, false, good) && gather(record, n, true, bad)) {
      const double mg = mean_of(good);
      const double mb = mean_of(bad);
      const double sg = spread_of(good, mg);
      const double sb = spread_of(bad, mb);
      // Keeps the division finite when both spreads are 0, as with a single score of each kind,
      // and grows with the means so that it stays above their rounding error. Means of 10 and 20
      // without spread give 10 / 2e-8, or 5e8.
      const double steady = 1e-9 * std::max({1.0, std::abs(mg), std::abs(mb)});
      row.numbers = SeparationRow::Numbers{std::abs(mg - mb) / (sb + sg + steady), mg, mb};
    }
    rows.push_back(row);
  }
  return rows;
}

// Takes the best separation, gathers the rows that tie with it and picks the one nearest the
// middle of the tied exposures, so a plateau is answered from its middle and not its edge. Ties at
// 1000, 2000 and 4000 us have their middle at sqrt(1000 * 4000) = 2000, so 2000 wins. Nullopt when
// no row has a separation that is a number.
std::optional<SeparationChoice> choose_separation(const std::vector<SeparationRow>& rows) {
  std::optional<double> best;
  for (const SeparationRow& row : rows)
    if (row.numbers && !std::isnan(row.numbers->separation) &&
        (!best || row.numbers->separation > *best))
      best = row.numbers->separation;
  if (!best) return std::nullopt;
  // The margin grows with a best value above 1, so separations that differ only by rounding still
  // count as tied when they are large.
  const double floor = *best - 1e-9 * std::max(1.0, std::abs(*best));
  std::vector<std::size_t> tied;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].numbers && rows[i].numbers->separation >= floor) tied.push_back(i);
  // The middle is geometric and the distances are logarithmic because the grid steps by a factor:
  // half and twice an exposure are equally far from it.
  const double middle = std::sqrt(rows[tied.front()].exposure * rows[tied.back()].exposure);
  std::size_t chosen = tied.front();
  double nearest = std::abs(std::log(rows[chosen].exposure / middle));
  for (const std::size_t i : tied) {
    const double distance = std::abs(std::log(rows[i].exposure / middle));
    // Of two equally near the lower wins: the grid ascends, so only a clearly nearer one replaces.
    if (distance < nearest - 1e-12) {
      nearest = distance;
      chosen = i;
    }
  }
  return SeparationChoice{chosen, *best};
}

// Measures the part under the camera at each exposure of the record's grid, saves it, and gives a
// verdict when both kinds are there. An empty optional means that more parts are needed; a value
// is the exposure now set on the camera.
Result<std::optional<double>> measure_separation(const TuneArgs& args, const ExposureRange& range,
                                                 const SeparationRun& run, const TrialFn& trial) {
  VELMOR_TRY_ASSIGN(SeparationRecord record, read_separation_record(run.record));
  if (!record.parts.empty() && record.score != run.score)
    return Error("the parts measured so far were scored by `" + record.score +
                 "`, and this one would be scored by `" + run.score +
                 "`: two numbers cannot be compared. Score it by `" + record.score +
                 "`, or start again with --reset.");
  // Only an empty grid is filled. Later parts reuse the first one's exposures even if the camera
  // now stands at another, because gather matches scores by index.
  if (record.grid.empty()) record.grid = separation_grid(args, range, run.exposure_before);
  // With no parts yet nothing was scored by the recorded text, so this run's text is the one.
  if (record.parts.empty()) record.score = run.score;

  MeasuredPart part;
  part.bad = args.part == TunePart::Bad;
  for (const double exposure : record.grid) {
    // A failed trial returns before anything is saved, so a part cut short is not recorded.
    VELMOR_TRY_ASSIGN(TrialRecord measured, trial(exposure, std::nullopt));
    // Too much white or black makes a picture's score unusable even when there is one, and an
    // absent score leaves the list empty. Either way nullopt holds the exposure's place.
    const bool usable =
        measured.bright <= kWashedOut && measured.dark <= kWashedOut && !measured.scores.empty();
    part.values.push_back(usable ? std::optional(std::move(measured.scores)) : std::nullopt);
  }
  record.parts.push_back(std::move(part));

  const fs::path folder = run.record.parent_path();
  std::error_code error;
  os::create_directories(folder, error);
  if (error) return os_error(error.value()).context("creating " + display_path(folder));
  // Saved before the verdict, so that a part already measured counts in the next run even if this
  // one ends in an error below.
  VELMOR_CHECK(write_file_atomic(run.record, separation_record_text(record)));

  const auto bad_count = static_cast<std::size_t>(std::count_if(
      record.parts.begin(), record.parts.end(), [](const MeasuredPart& p) { return p.bad; }));
  const std::size_t good_count = record.parts.size() - bad_count;
  const char* kind = kind_word(args.part == TunePart::Bad);
  if (args.json)
    print_line_flushed(json_text(nlohmann::json{{"bad", bad_count},
                                                {"event", "part"},
                                                {"good", good_count},
                                                {"part", kind},
                                                {"record", display_path(run.record)}}));
  if (good_count == 0 || bad_count == 0) {
    run.restore();
    if (!args.json) {
      const std::string missing = good_count == 0 ? "good" : "bad";
      print_line_flushed(std::string("Measured a ") + kind + " part (" +
                         std::to_string(good_count) + " good, " + std::to_string(bad_count) +
                         " bad so far). Put a " + missing +
                         " part under the camera and run again with --part " + missing + ".");
    }
    return std::optional<double>();
  }

  const std::vector<SeparationRow> rows = separation_rows(record);
  if (std::none_of(rows.begin(), rows.end(),
                   [](const SeparationRow& row) { return row.numbers.has_value(); }))
    return Error("`" + run.score + "` was absent, or the region more than " +
                 fixed_text(kWashedOut * 100, 0) +
                 "% white or black, for some part at every exposure, so no exposure could measure "
                 "how far apart good and bad are. Check the inspection finds what it measures on "
                 "both.");
  if (!args.json)
    for (const SeparationRow& row : rows) {
      const std::string head =
          "      exposure " + right_aligned(fixed_text(row.exposure, 1), 9) + " us  ";
      print_line_flushed(row.numbers ? head + "good " + fixed_text(row.numbers->good, 4) +
                                           "  bad " + fixed_text(row.numbers->bad, 4) +
                                           "  separation " + fixed_text(row.numbers->separation, 2)
                                     : head + "absent or washed out for a part");
    }

  const std::optional<SeparationChoice> choice = choose_separation(rows);
  if (!choice)
    return Error("`" + run.score +
                 "` gave no separation that is a number at any exposure, so no exposure tells "
                 "good and bad apart. Check the inspection finds what it measures on both.");
  const SeparationRow& row = rows[choice->row];
  // Below 1 the means lie closer than the two spreads added together. Good 10 with spread 1 and
  // bad 12 with spread 2 give 2 / 3 = 0.67, so the camera is restored and no exposure is chosen.
  if (choice->best < 1) {
    run.restore();
    // The row does not keep the spreads, so the message gets their sum back by dividing the
    // distance by the separation: 2 / 0.67 is about 3. The lower bound there avoids dividing by 0
    // when the means are equal.
    const double apart = std::abs(row.numbers->good - row.numbers->bad);
    return Error("good and bad overlap at every exposure: the best, at " +
                 fixed_text(row.exposure, 0) + " us, puts their means " + fixed_text(apart, 4) +
                 " apart against spreads summing to " +
                 fixed_text(apart / std::max(choice->best, 1e-12), 4) + " (a separation of " +
                 fixed_text(choice->best, 2) + "; 1 is where they stop touching). `" + run.score +
                 "` does not tell these parts apart -- a different measurement, a different "
                 "region, or the light is what to change.");
  }
  // The last trial left the camera at the last exposure of the grid, so the winner has to be set
  // before it is reported.
  VELMOR_CHECK(run.set_exposure(row.exposure));
  if (args.json)
    print_line_flushed(
        json_text(nlohmann::json{{"bad", row.numbers->bad},
                                 {"event", "separation"},
                                 {"exposure_us", row.exposure},
                                 {"good", row.numbers->good},
                                 {"parts", {{"bad", bad_count}, {"good", good_count}}},
                                 {"separation", choice->best}}));
  else
    print_line_flushed("Best told apart at " + fixed_text(row.exposure, 1) + " us: good " +
                       fixed_text(row.numbers->good, 4) + ", bad " +
                       fixed_text(row.numbers->bad, 4) + ", a separation of " +
                       fixed_text(choice->best, 2) + " (" + std::to_string(good_count) + " good, " +
                       std::to_string(bad_count) + " bad parts).");
  return std::optional<double>(row.exposure);
}

// Binds measure_separation to a real camera. The lambdas hold references to this function's
// arguments, which works because they are used before this call returns.
Result<std::optional<double>> tune_separation(gige::Camera& camera, const TuneArgs& args,
                                              const CameraBefore& before, const ScoreContext& score,
                                              const ExposureRange& range, std::uint64_t& trials) {
  SeparationRun run;
  run.record = separation_record_path(score.pipeline, args.camera);
  run.score = score.expression.text;
  run.exposure_before = before.exposure;
  run.restore = [&] { restore_camera(camera, before, args); };
  run.set_exposure = [&](double exposure) {
    const std::vector<gige::FeatureSetting> settings{{args.exposure_feature, exposure}};
    return camera.apply_settings(settings);
  };
  const TrialFn trial = [&](double exposure, std::optional<double> gain) {
    return run_trial(camera, args, &score, exposure, gain, trials);
  };
  return measure_separation(args, range, run, trial);
}

}  // namespace velmor::cli

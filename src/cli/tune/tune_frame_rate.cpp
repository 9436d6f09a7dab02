/*
 * Searches for a camera window that covers the crop and delivers the wanted frame rate. The
 * current window is read first, the sensor's size limits are taken with that window opened up, and
 * a baseline rate is measured. Then windows at rising binning are applied and measured until one
 * is fast enough. All steps work on the same camera and change its settings, so the order of
 * applying, reading limits and measuring matters. Window positions are carried in unbinned sensor
 * pixels and turned into the camera's units for each binning factor.
 */
#include "cli/tune/tune_frame_rate.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/tune/tune_setting_goal.hpp"
#include "cli/tune/tune_trial.hpp"
#include "genapi/feature.hpp"

namespace velmor::cli {

namespace {

// The presence test comes first, so access is asked about just for features the camera has. A
// failed access query counts as not readable.
bool readable(gige::Camera& camera, const char* feature) {
  if (!camera.features().has_feature(feature)) return false;
  Result<genapi::Access> access =
      genapi::feature_access(camera.features(), camera.control(), feature);
  return access.ok() && genapi::can_read(*access);
}

// The increment of a feature's limits as a whole number, 1 when it gives none below 2.
std::int64_t increment_of(gige::Camera& camera, const std::string& feature) {
  Result<genapi::Limits> limits =
      genapi::read_feature_limits(camera.features(), camera.control(), feature);
  // The comparison is written negated so that a NaN increment also ends up as 1. The result is
  // therefore at least 1, which `lowered` and `raised` need because they divide by it.
  if (!limits.ok() || !limits->inc || !(*limits->inc >= 2)) return 1;
  return static_cast<std::int64_t>(*limits->inc);
}

// Rounds down to a multiple of `step`, which must not be zero. Integer division cuts toward zero,
// so a negative value with a remainder needs one step more: -5 with step 4 gives whole -1, then
// -2, and so -8.
std::int64_t lowered(std::int64_t value, std::int64_t step) {
  const std::int64_t whole = value / step;
  return (value % step != 0 && value < 0 ? whole - 1 : whole) * step;
}

// Rounding up is rounding down mirrored at zero: 5 with step 4 becomes -lowered(-5, 4), which is
// 8.
std::int64_t raised(std::int64_t value, std::int64_t step) {
  return -lowered(-value, step);
}

std::string binned_text(std::int64_t h, std::int64_t v) {
  return h >= 2 ? " binned " + std::to_string(h) + "x" + std::to_string(v) : std::string();
}

Result<Window> read_window(gige::Camera& camera) {
  Window window;
  const std::pair<const char*, std::int64_t*> fields[] = {{"Width", &window.width},
                                                          {"Height", &window.height},
                                                          {"OffsetX", &window.offset_x},
                                                          {"OffsetY", &window.offset_y},
                                                          {"BinningHorizontal", &window.binning_h},
                                                          {"BinningVertical", &window.binning_v}};
  for (const auto& [feature, field] : fields) {
    // A feature that cannot be read leaves its field at the struct's default, offset 0 or binning
    // 1, which later arithmetic can use as it stands. A readable feature whose value then fails to
    // come back ends the reading.
    if (!readable(camera, feature)) continue;
    Result<std::int64_t> value =
        genapi::read_int_feature(camera.features(), camera.control(), feature);
    if (!value.ok()) return std::move(value).error().context(std::string("reading ") + feature);
    *field = *value;
  }
  return window;
}

// Unlike the binning limit, a missing maximum is an error here: without it a window could not be
// kept inside the sensor.
Result<std::int64_t> size_maximum(gige::Camera& camera, const char* feature) {
  VELMOR_TRY_ASSIGN(const genapi::Limits limits,
                    genapi::read_feature_limits(camera.features(), camera.control(), feature));
  if (!limits.max)
    return Error(std::string("this camera does not say how large `") + feature + "` can be");
  return static_cast<std::int64_t>(*limits.max);
}

std::int64_t binning_maximum(gige::Camera& camera) {
  Result<genapi::Limits> limits =
      genapi::read_feature_limits(camera.features(), camera.control(), "BinningHorizontal");
  // Unreadable or missing limits count as a maximum of 1, which leaves just the unbinned trial.
  if (!limits.ok() || !limits->max) return 1;
  return static_cast<std::int64_t>(*limits->max);
}

// Why --fps was not reached: the exposure when it is what holds the rate back.
std::string not_reached_reason(gige::Camera& camera, const TuneArgs& args, double best) {
  const std::optional<double> exposure = read_number_feature(camera, args.exposure_feature);
  if (exposure && *exposure > 0) {
    // The exposure is taken in microseconds, so 20000 us allows at most 50 pictures a second. It
    // is named as the cause when that ceiling lies below the goal, or when the best rate came to
    // 85% of it, here 42.5.
    const double most = 1'000'000.0 / *exposure;
    if (most < *args.fps || best >= 0.85 * most)
      return " The exposure, " + fixed_text(*exposure, 0) + " us, allows at most " +
             fixed_text(most, 1) +
             " a second whatever the window: a shorter exposure, with more light, is what goes "
             "faster.";
  }
  return " The link or the camera's readout is the limit; --goal link says whether packets are "
         "being lost.";
}

// A measured candidate, held so that the failure message can describe the fastest one.
struct Trial {
  Window window;
  FrameRateMeasurement measured;
  std::int64_t factor = 1;
};

Result<FrameRateAnswer> search_window(gige::Camera& camera, const TuneArgs& args,
                                      const Window& start) {
  if (!args.crop) return Error("--goal frame-rate needs --crop: the part of the picture to keep");
  const imaging::CropRect& crop = *args.crop;
  const bool binning = readable(camera, "BinningHorizontal") && readable(camera, "BinningVertical");

  // Opens the window to unbinned size at offset zero, so that the maxima read next are in sensor
  // pixels and not narrowed by an offset. A start of 640 wide at binning 2 asks for 1280. If the
  // camera refuses that, the start's own size is used at binning 1 and offset zero.
  const Window whole{start.width * start.binning_h, start.height * start.binning_v, 0, 0, 1, 1};
  if (!apply_window(camera, whole).ok()) {
    VELMOR_CHECK(apply_window(camera, Window{start.width, start.height, 0, 0, 1, 1}));
  }
  VELMOR_TRY_ASSIGN(const std::int64_t max_width, size_maximum(camera, "Width"));
  VELMOR_TRY_ASSIGN(const std::int64_t max_height, size_maximum(camera, "Height"));

  // The starting window goes back on before the baseline is measured, since the answer line
  // compares against the picture as it was.
  VELMOR_CHECK(apply_window(camera, start));
  VELMOR_TRY_ASSIGN(const FrameRateMeasurement baseline, measure_frame_rate(camera, args));
  std::uint64_t number = 1;
  print_stdout(window_trial_text(args.json, number, start, baseline) + "\n");
  std::fflush(stdout);

  // The crop is counted in pixels of the starting picture, so the window's offset is added before
  // scaling to sensor pixels. With offset 100, crop.x 20 and binning 2 the sensor start is 240.
  const std::int64_t x = (start.offset_x + crop.x) * start.binning_h;
  const std::int64_t y = (start.offset_y + crop.y) * start.binning_v;
  const std::int64_t width = static_cast<std::int64_t>(crop.width) * start.binning_h;
  const std::int64_t height = static_cast<std::int64_t>(crop.height) * start.binning_v;

  std::vector<std::int64_t> factors{1};
  if (binning) {
    const std::int64_t most = binning_maximum(camera);
    // Past this check factor 1 is sure to be in the list, so the loop below runs at least once and
    // `best` is set if it ends without an answer.
    if (most < 1)
      return Error("this camera says `BinningHorizontal` goes up to " + std::to_string(most) +
                   ", so no window can be tried");
    factors.clear();
    // Factors rise, so the least binning that reaches the goal wins. Above 1 they are tried just
    // with --fps, because without a goal the first window is the answer. A maximum of 3 gives 1
    // and 2.
    for (const std::int64_t k : {1, 2, 4})
      if (k <= most && (k == 1 || args.fps)) factors.push_back(k);
  }

  std::optional<Trial> best;
  for (const std::int64_t k : factors) {
    const auto [offset_x, size_x] =
        feature_step_value(k, camera, x, width, max_width, "Width", "OffsetX");
    const auto [offset_y, size_y] =
        feature_step_value(k, camera, y, height, max_height, "Height", "OffsetY");
    const Window window{size_x, size_y, offset_x, offset_y, k, k};
    VELMOR_CHECK(apply_window(camera, window));
    VELMOR_TRY_ASSIGN(const FrameRateMeasurement measured, measure_frame_rate(camera, args));
    print_stdout(window_trial_text(args.json, ++number, window, measured) + "\n");
    std::fflush(stdout);
    // Returning here leaves the window applied on the camera; the caller decides whether it stays.
    if (!args.fps || measured.fps >= *args.fps) {
      if (!args.json) print_stdout(frame_rate_answer_line(window, measured, baseline) + "\n");
      std::vector<std::pair<std::string, std::int64_t>> settings = window_settings(camera, window);
      return FrameRateAnswer{std::move(settings), measured.fps};
    }
    // A tie keeps the earlier trial, which is the one with less binning.
    if (!best || measured.fps > best->measured.fps) best = Trial{window, measured, k};
  }
  // Reached just with --fps given, since without it the first trial returns. That is why
  // `args.fps` can be dereferenced here and in `not_reached_reason`.
  return Error(number_text(*args.fps) + " frames a second is not reached: the fastest was " +
               fixed_text(best->measured.fps, 1) + ", a " + std::to_string(best->window.width) +
               "x" + std::to_string(best->window.height) + " window" +
               binned_text(best->factor, best->factor) + "." +
               not_reached_reason(camera, args, best->measured.fps));
}

}  // namespace

// Binning comes first in the list because sizes and offsets are counted in pixels at that binning.
// Width and Height are listed without asking whether they are readable.
std::vector<std::pair<std::string, std::int64_t>> window_settings(gige::Camera& camera,
                                                                  const Window& window) {
  std::vector<std::pair<std::string, std::int64_t>> settings;
  if (readable(camera, "BinningHorizontal"))
    settings.emplace_back("BinningHorizontal", window.binning_h);
  if (readable(camera, "BinningVertical"))
    settings.emplace_back("BinningVertical", window.binning_v);
  settings.emplace_back("Width", window.width);
  settings.emplace_back("Height", window.height);
  if (readable(camera, "OffsetX")) settings.emplace_back("OffsetX", window.offset_x);
  if (readable(camera, "OffsetY")) settings.emplace_back("OffsetY", window.offset_y);
  return settings;
}

Status apply_window(gige::Camera& camera, const Window& window) {
  std::vector<gige::FeatureSetting> settings;
  for (const auto& [feature, value] : window_settings(camera, window))
    settings.push_back({feature, value});
  return camera.apply_settings(settings);
}

// Example with k 2, p 101, s 50, maximum 1000, e 8 and g 4: the start is 50 lowered to 48, the end
// is 152 / 2 = 76, and the size is 28 raised to 32. The result is (48, 32), sensor pixels 96 to
// 160, which holds the wanted 101 to 151.
std::pair<std::int64_t, std::int64_t> window_axis(std::int64_t k, std::int64_t p, std::int64_t s,
                                                  std::int64_t maximum, std::int64_t e,
                                                  std::int64_t g) {
  // The start rounds down and the end rounds up, so neither the division by k nor the increments
  // cut into the wanted part.
  const std::int64_t start = lowered(p / k, g);
  const std::int64_t end = (p + s + k - 1) / k;
  std::int64_t size = raised(end - start, e);
  // Limited to what fits at this binning, then held to at least one increment so that the size
  // does not become zero.
  size = std::min(size, lowered(maximum / k, e));
  size = std::max(size, e);
  // A window grown past the sensor's edge slides back. With k 1, p 990, s 10, maximum 1000, e 16
  // and g 4 the start 988 and size 16 would end at 1004, so the offset becomes 984. A negative
  // result is set to 0.
  std::int64_t offset = std::min(start, lowered(maximum / k - size, g));
  if (offset < 1) offset = 0;
  return {offset, size};
}

// The pair comes back as (offset, size), although the size feature is passed before the offset
// feature. Increments are read from the camera on each call, after the preceding window was
// applied.
std::pair<std::int64_t, std::int64_t> feature_step_value(std::int64_t binning, gige::Camera& camera,
                                                         std::int64_t start, std::int64_t length,
                                                         std::int64_t maximum,
                                                         const std::string& size_feature,
                                                         const std::string& offset_feature) {
  return window_axis(binning, start, length, maximum, increment_of(camera, size_feature),
                     increment_of(camera, offset_feature));
}

Result<FrameRateMeasurement> measure_frame_rate(gige::Camera& camera, const TuneArgs& args) {
  if (Status started = camera.start(); !started.ok())
    return std::move(started).error().context("starting acquisition");
  // The packet size found at the first start holds for the later ones.
  if (!camera.packet_size) camera.packet_size = camera.packet_size_used();
  // Counts grabs, not pictures: a timeout uses one up. The floor of 3 leaves room for one to time
  // out and still have the two arrivals a rate needs.
  const std::uint64_t wanted = std::max<std::uint64_t>(args.frames, 3);
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  std::uint64_t timeouts = 0;
  for (std::uint64_t i = 0; i < wanted; ++i) {
    Result<std::optional<gige::StreamFrame>> grabbed = camera.grab(args.timeout);
    if (!grabbed.ok()) {
      // Acquisition is stopped before the error leaves, as on the other ways out after a
      // successful start.
      camera.stop();
      return std::move(grabbed).error();
    }
    if (*grabbed) {
      // The timeout count goes up on each empty grab, but the early exit applies just while
      // nothing has arrived. Two timeouts at the start end the wait; later ones add to the losses.
      arrivals.push_back(std::chrono::steady_clock::now());
    } else if (++timeouts >= 2 && arrivals.empty()) {
      break;
    }
  }
  const std::uint64_t lost = timeouts + camera.stream_counts().second;
  camera.stop();
  if (arrivals.size() < 2)
    return Error("no frames came through at this window -- `--goal link` says why frames are lost");
  // N arrivals span N - 1 intervals, so 31 arrivals over 1.5 s are 20 a second. The lower bound
  // keeps the division finite when the arrivals share one clock reading.
  const double seconds =
      std::max(std::chrono::duration<double>(arrivals.back() - arrivals.front()).count(), 1e-6);
  return FrameRateMeasurement{static_cast<double>(arrivals.size() - 1) / seconds, lost};
}

std::string window_trial_text(bool json, std::uint64_t number, const Window& window,
                              const FrameRateMeasurement& measured) {
  // The JSON form carries the rate unrounded and the loss count even when it is zero; the text
  // form rounds to one decimal and mentions losses just when there are some.
  if (json)
    return json_text(nlohmann::json{{"binning", window.binning_h},
                                    {"event", "trial"},
                                    {"fps", measured.fps},
                                    {"height", window.height},
                                    {"lost", measured.lost},
                                    {"n", number},
                                    {"offset_x", window.offset_x},
                                    {"offset_y", window.offset_y},
                                    {"width", window.width}});
  return pad_left(std::to_string(number), 3) + "  window " +
         pad_left(std::to_string(window.width), 5) + "x" +
         pad_right(std::to_string(window.height), 5) + " at " +
         pad_left(std::to_string(window.offset_x), 4) + "," +
         pad_right(std::to_string(window.offset_y), 4) + " binning " +
         std::to_string(window.binning_h) + "  " + fixed_text(measured.fps, 1) +
         " frames a second" +
         (measured.lost > 0 ? ", " + std::to_string(measured.lost) + " lost" : std::string());
}

std::string frame_rate_answer_line(const Window& window, const FrameRateMeasurement& measured,
                                   const FrameRateMeasurement& baseline) {
  return fixed_text(measured.fps, 1) + " frames a second with a " + std::to_string(window.width) +
         "x" + std::to_string(window.height) + " window" +
         binned_text(window.binning_h, window.binning_v) + ", from " + fixed_text(baseline.fps, 1) +
         " with the picture as it was.";
}

Result<FrameRateAnswer> tune_frame_rate(gige::Camera& camera, const TuneArgs& args,
                                        bool keep_given) {
  // Read before the search changes anything, because this is the window that gets applied again
  // afterwards.
  VELMOR_TRY_ASSIGN(const Window start, read_window(camera));
  Result<FrameRateAnswer> answer = search_window(camera, args, start);
  // The found window stays just when the search succeeded and keeping was asked for. After a
  // failed search the start is applied again too, since trials may have changed the camera before
  // the error.
  if (answer.ok() && keep_given) return answer;
  (void)apply_window(camera, start);
  if (answer.ok() && !args.json) {
    // Flushing stdout first keeps the answer line ahead of this note when both streams go to the
    // same terminal.
    std::fflush(stdout);
    print_stderr(
        "The camera is back at its whole picture: a window left in the camera would be "
        "configuration the inspection does not know about.\n");
  }
  return answer;
}

// Feature names get the prefix "features.", so a Width of 640 becomes the pair "features.Width"
// and "640".
std::vector<KeptSetting> frame_rate_kept_settings(const FrameRateAnswer& answer) {
  std::vector<KeptSetting> settings;
  for (const auto& [feature, value] : answer.settings)
    settings.emplace_back("features." + feature, std::to_string(value));
  return settings;
}

nlohmann::json frame_rate_result(const FrameRateAnswer& answer) {
  nlohmann::json window = nlohmann::json::object();
  for (const auto& [feature, value] : answer.settings) window[feature] = value;
  return {{"fps", answer.fps}, {"window", window}};
}

}  // namespace velmor::cli

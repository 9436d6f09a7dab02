/*
 * Runs one trial of a tune: it sets the exposure and perhaps the gain, grabs pictures, measures
 * brightness, clipping, focus and noise, scores the pictures by running the inspection on them,
 * and prints the outcome as a text line or a JSON event. It also works out which exposures the
 * camera can take, fits a wanted exposure to them, and saves and puts back the camera's settings.
 * remember_camera has to run before the first trial, which overwrites the values it reads. A range
 * has to pass check_exposure_range before fit_exposure can use it.
 */
#include "cli/tune/tune_trial.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fd_io.hpp"
#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "base/parallel_rows.hpp"
#include "base/path_text.hpp"
#include "cli/inspect/check_resolvers.hpp"
#include "cli/run/run_answer.hpp"
#include "cli/shell/text_helpers.hpp"
#include "expr/eval.hpp"
#include "genapi/feature.hpp"
#include "geometry/region_walk.hpp"
#include "gige/settings.hpp"
#include "imaging/mono_from_camera.hpp"
#include "imaging/pixel_format.hpp"
#include "imaging/preview_encoding.hpp"
#include "imaging/region_stats.hpp"
#include "nodes/camera_acquisition.hpp"
#include "os/file.hpp"

namespace velmor::cli {

namespace {

std::string right(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Only integer and float features count as numbers; a failed read or any other kind gives nullopt,
// so callers can fall back with value_or.
std::optional<double> readout_number(const Result<genapi::FeatureReadout>& read) {
  if (!read.ok()) return std::nullopt;
  if (read->kind == genapi::FeatureReadout::Kind::Int) return static_cast<double>(read->int_value);
  if (read->kind == genapi::FeatureReadout::Kind::Float) return read->float_value;
  return std::nullopt;
}

// Grey values by the luma rule, straight from the bytes.
struct Grey {
  // Borrows the frame's bytes without copying them, so the frame must outlive this object.
  explicit Grey(const Frame& frame)
      : bytes(frame.data().data()),
        width(frame.width()),
        rgb(frame.pixel_format() == FrameFormat::Rgb8) {}
  unsigned at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t index = std::size_t{y} * width + x;
    if (!rgb) return bytes[index];
    const std::uint8_t* p = bytes + index * 3;
    // The weights add up to 1000, so white stays 255, and the division rounds down: (200, 100, 50)
    // gives 124200 / 1000 = 124.
    return (299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u;
  }
  const std::uint8_t* bytes;
  std::uint32_t width;
  bool rgb;
};

std::string crop_text(const std::optional<imaging::CropRect>& crop) {
  if (!crop) return "(the whole frame)";
  return std::to_string(crop->x) + "," + std::to_string(crop->y) + "," +
         std::to_string(crop->width) + "," + std::to_string(crop->height);
}

imaging::RawCameraFrame raw_of(const gige::StreamFrame& frame) {
  return {frame.data, frame.width, frame.height, frame.pixel_format};
}

// Writes the bytes to a file in the tune's private folder, never through a link.
Status write_scratch(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const os::Opened opened = os::open_file(path,
                                          os::OpenFlags::write | os::OpenFlags::create |
                                              os::OpenFlags::truncate | os::OpenFlags::no_follow,
                                          0600);
  if (opened.fd < 0) return os_error(opened.error);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The descriptor is closed on this path too, and the write's own error is the one reported.
  if (const int code = write_all_fd(opened.fd, text); code != 0) {
    os::close(opened.fd);
    return os_error(code);
  }
  // A delayed write error may only show up at close, so its result counts as part of the write.
  if (const int code = os::close(opened.fd); code != 0) return os_error(code);
  return {};
}

}  // namespace

// Keeps a tiny share apart from none at all: 0 gives "0%", 0.0005 gives "<0.1%" where one decimal
// could hide it, and 0.023 gives "2.3%".
std::string share_text(double share) {
  if (share == 0) return "0%";
  if (share * 100 >= 0.1) return fixed_text(share * 100, 1) + "%";
  return "<0.1%";
}

std::string trial_line(const TrialRecord& record, std::uint64_t number) {
  std::string line = right(std::to_string(number), 3) + "  exposure " +
                     right(fixed_text(record.exposure_us, 1), 9) + " us  gain " +
                     (record.gain ? right(fixed_text(*record.gain, 2), 5) : std::string("--")) +
                     "  brightness " + right(fixed_text(record.mean * 100, 1), 5) + "%  white " +
                     share_text(record.bright) + "  noise " + fixed_text(record.noise, 2);
  switch (record.score.kind) {
    case TrialScore::Kind::None:
      break;
    case TrialScore::Kind::Absent:
      line += "  score absent";
      break;
    case TrialScore::Kind::Number:
      line += "  score " + fixed_text(record.score.value, 4);
      if (record.spread) line += " +- " + fixed_text(*record.spread, 4);
      break;
  }
  return line;
}

// The keys tell three cases apart: no `score` key when nothing was scored, a null `score` with the
// reason in `score_absent` when the score was absent, and a number otherwise. trial_from_event
// depends on this.
void put_score_keys(nlohmann::json& event, const TrialRecord& record) {
  switch (record.score.kind) {
    case TrialScore::Kind::None:
      break;
    case TrialScore::Kind::Absent:
      event["score"] = nullptr;
      event["score_absent"] = record.score.absent;
      break;
    case TrialScore::Kind::Number:
      event["score"] = record.score.value;
      break;
  }
  if (record.spread) event["spread"] = *record.spread;
}

std::string trial_event(const TrialRecord& record, std::uint64_t number) {
  const auto optional = [](const std::optional<double>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
  };
  nlohmann::json event = {{"bright", record.bright},
                          {"dark", record.dark},
                          {"event", "trial"},
                          {"exposure_us", record.exposure_us},
                          {"focus", optional(record.focus)},
                          {"gain", optional(record.gain)},
                          {"mean", record.mean},
                          {"n", number},
                          {"noise", record.noise}};
  put_score_keys(event, record);
  return json_text(event);
}

// Reads back what trial_event wrote. Missing or mistyped measurements become 0, while gain, focus
// and spread stay empty. The event carries only the mean score and its spread, so the list of
// single scores in the record stays empty.
TrialRecord trial_from_event(const nlohmann::json& event) {
  const auto number = [&](const char* key) -> std::optional<double> {
    if (!event.is_object()) return std::nullopt;
    const auto at = event.find(key);
    if (at == event.end() || !at->is_number()) return std::nullopt;
    return at->get<double>();
  };
  TrialRecord record;
  record.exposure_us = number("exposure_us").value_or(0);
  record.mean = number("mean").value_or(0);
  record.bright = number("bright").value_or(0);
  record.dark = number("dark").value_or(0);
  record.noise = number("noise").value_or(0);
  record.gain = number("gain");
  record.focus = number("focus");
  record.spread = number("spread");
  if (const std::optional<double> score = number("score")) {
    record.score = {TrialScore::Kind::Number, *score, {}};
  } else if (event.is_object() && event.contains("score_absent") &&
             event["score_absent"].is_string()) {
    record.score = {TrialScore::Kind::Absent, 0, event["score_absent"].get<std::string>()};
  }
  return record;
}

// Cuts the crop down to the picture; a crop that is empty or starts outside it gives the whole
// frame. A 100x100 crop at (600, 400) in a 640x480 picture becomes 40x80, and since Rect takes its
// centre, it is placed at (620, 440).
Region trial_region(const std::optional<imaging::CropRect>& crop, std::uint32_t width,
                    std::uint32_t height) {
  double x = 0, y = 0, w = width, h = height;
  if (crop) {
    const std::uint32_t cx = width == 0 ? 0 : std::min(crop->x, width - 1);
    const std::uint32_t cy = height == 0 ? 0 : std::min(crop->y, height - 1);
    const std::uint32_t cw = std::min(width - cx, crop->width);
    const std::uint32_t ch = std::min(height - cy, crop->height);
    if (crop->x < width && crop->y < height && cw > 0 && ch > 0) {
      x = cx;
      y = cy;
      w = cw;
      h = ch;
    }
  }
  Region region;
  region.shapes.emplace_back(ShapeOp::Add, Rect{Point{x + w / 2, y + h / 2}, w, h, 0});
  return region;
}

// Estimates the noise of one picture from the differences between two of the same scene. The
// absolute differences are counted in a histogram, the largest tenth is left out so that a few
// pixels changed by something else do not dominate, and the root mean square of the rest is scaled
// to a standard deviation. Only the area both pictures have is used, and a region without pixels
// gives 0.
double measure_noise(const Frame& a, const Frame& b, const Region& region) {
  const std::uint32_t width = std::min(a.width(), b.width());
  const std::uint32_t height = std::min(a.height(), b.height());
  const Grey ga(a), gb(b);
  const bool mono = !ga.rgb && !gb.rgb;
  struct Span {
    std::uint32_t y, x0, x1;
  };
  std::vector<Span> spans;
  region_for_each_span(region, width, height,
                       [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                         spans.push_back({y, x0, x1});
                       });
  // Bands of spans counted on the pixel threads, each into histograms of its own (four taken in
  // turn, so that neighbouring pixels with the same difference do not wait on each other's
  // count), added together at the end: whole numbers, so the sum never depends on the split.
  using Counts = std::array<std::array<std::uint64_t, 256>, 4>;
  // The differences of the first n bytes of two rows, counted into counts[0] where SSE2 allows:
  // those under 8 sixteen at a time in byte counters, the rare larger ones one by one.
  const auto count_small_differences = [](const std::uint8_t* pa, const std::uint8_t* pb,
                                          std::uint32_t n, Counts& counts) -> std::uint32_t {
    std::uint32_t x = 0;
#if defined(__SSE2__)
    constexpr int kSmall = 8;
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi8(kSmall - 1);
    while (x + 16 <= n) {
      // Byte counters: 255 steps at most before they are added up.
      const std::uint32_t end = x + std::min<std::uint32_t>((n - x) / 16, 255) * 16;
      __m128i small[kSmall];
      for (__m128i& counter : small) counter = zero;
      for (; x < end; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + x));
        // Unsigned subtraction that stops at 0 leaves one of the two directions at 0, so the OR is
        // the absolute difference: for 5 and 9 it is 0 | 4 = 4.
        const __m128i d = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
        // An equal lane compares as 0xFF, which is -1, so subtracting the comparison adds one to
        // that lane's counter.
        for (int k = 0; k < kSmall; ++k)
          small[k] = _mm_sub_epi8(small[k], _mm_cmpeq_epi8(d, _mm_set1_epi8(static_cast<char>(k))));
        // Taking 7 away leaves 0 just for differences up to 7, so after the XOR the set bits mark
        // the lanes with 8 or more, which the byte counters do not cover.
        const int large = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(d, top), zero)) ^ 0xFFFF;
        if (large == 0) continue;
        alignas(16) std::uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), d);
        for (int bits = large; bits != 0; bits &= bits - 1) ++counts[0][lanes[__builtin_ctz(bits)]];
      }
      for (int k = 0; k < kSmall; ++k) {
        alignas(16) std::uint64_t sums[2];
        // The sum of absolute differences against zero adds up the sixteen byte counters as two
        // 64-bit halves, which cannot overflow.
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(small[k], zero));
        counts[0][k] += sums[0] + sums[1];
      }
    }
#else
    (void)pa, (void)pb, (void)n, (void)counts;
#endif
    return x;
  };
  std::array<std::uint64_t, 256> histogram{};
  std::uint64_t count = 0;
  std::mutex merge;
  parallel_rows(spans.size(), 64, [&](std::size_t begin, std::size_t end) {
    Counts counts{};
    std::uint64_t pixels = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const auto [y, x0, x1] = spans[i];
      if (mono) {
        const std::uint8_t* pa = ga.bytes + std::size_t{y} * ga.width;
        const std::uint8_t* pb = gb.bytes + std::size_t{y} * gb.width;
        // The vector part returns how many pixels it counted, and the loops below finish the rest.
        // A span of 43 pixels takes 32 there, 8 in fours and 3 singly; without SSE2 it returns 0
        // and the loops do it all.
        std::uint32_t x = x0 + count_small_differences(pa + x0, pb + x0, x1 - x0, counts);
        for (; x + 4 <= x1; x += 4)
          for (std::size_t k = 0; k < 4; ++k) {
            const int d = pa[x + k] - pb[x + k];
            ++counts[k][static_cast<std::size_t>(d < 0 ? -d : d)];
          }
        for (; x < x1; ++x) {
          const int d = pa[x] - pb[x];
          ++counts[0][static_cast<std::size_t>(d < 0 ? -d : d)];
        }
      } else {
        for (std::uint32_t x = x0; x < x1; ++x) {
          const int d = static_cast<int>(ga.at(x, y)) - static_cast<int>(gb.at(x, y));
          ++counts[0][static_cast<std::size_t>(d < 0 ? -d : d)];
        }
      }
      pixels += x1 - x0;
    }
    // Bands may finish at the same time on different threads, so each takes the lock once to add
    // its totals.
    const std::lock_guard<std::mutex> hold(merge);
    for (std::size_t d = 0; d < histogram.size(); ++d)
      histogram[d] += counts[0][d] + counts[1][d] + counts[2][d] + counts[3][d];
    count += pixels;
  });
  if (count == 0) return 0;
  // Walking the histogram upwards takes the smallest 90% of the differences without sorting. With
  // eight 1s, one 2 and one 50, keep is 9: the 50 is left out, the squares add up to 12, and the
  // result is sqrt(12 / 9) / 0.789 / 1.414, about 1.03.
  const auto keep = static_cast<std::uint64_t>(std::ceil(0.9 * static_cast<double>(count)));
  std::uint64_t taken = 0;
  double squares = 0;
  for (std::size_t d = 0; d < histogram.size() && taken < keep; ++d) {
    const std::uint64_t n = std::min(histogram[d], keep - taken);
    squares += static_cast<double>(n) * static_cast<double>(d * d);
    taken += n;
  }
  // For normally distributed noise, the smallest 90% of the magnitudes have a root mean square of
  // 0.789 standard deviations, so dividing by it makes up for the tenth left out. The square root
  // of 2 is there because a difference carries the noise of both pictures.
  const double mean_square = squares / static_cast<double>(keep);
  return std::sqrt(mean_square) / 0.789 / 1.4142135623730951;
}

// Brightness, clipping and focus come from `b` alone, with `clip` as the mono picture of the same
// frame; `a` serves only the noise. The mean is scaled from 0..255 to 0..1.
Status measure_trial(const Frame& a, const Frame& b, const Frame& clip,
                     const std::optional<imaging::CropRect>& crop, TrialRecord& record) {
  const Region region = trial_region(crop, b.width(), b.height());
  const std::optional<PictureStats> stats = region_stats(b, clip, region);
  if (!stats)
    return Error("the region " + crop_text(crop) + " holds no pixel of a " +
                 std::to_string(b.width()) + "x" + std::to_string(b.height()) + " picture");
  record.mean = stats->mean / 255;
  record.dark = stats->dark;
  record.bright = stats->bright;
  record.focus = stats->focus;
  record.noise = measure_noise(a, b, region);
  return {};
}

// A single absent picture makes the whole score absent, so a mean is not taken over only the
// pictures that worked. Two absent out of five give "absent on 2 of 5 pictures: " and the first
// reason, with no scores and no spread.
ScoreSummary summarise_scores(const std::vector<TrialScore>& pictures) {
  ScoreSummary summary;
  std::size_t absent = 0;
  const TrialScore* first_absent = nullptr;
  for (const TrialScore& score : pictures) {
    if (score.kind != TrialScore::Kind::Absent) continue;
    if (first_absent == nullptr) first_absent = &score;
    ++absent;
  }
  if (first_absent != nullptr) {
    summary.score.kind = TrialScore::Kind::Absent;
    summary.score.absent = pictures.size() == 1 ? first_absent->absent
                                                : "absent on " + std::to_string(absent) + " of " +
                                                      std::to_string(pictures.size()) +
                                                      " pictures: " + first_absent->absent;
    return summary;
  }
  if (pictures.empty()) return summary;
  double sum = 0;
  for (const TrialScore& score : pictures) {
    summary.scores.push_back(score.value);
    sum += score.value;
  }
  const double n = static_cast<double>(pictures.size());
  const double mean = sum / n;
  summary.score = {TrialScore::Kind::Number, mean, {}};
  // One picture says nothing about variation, so the spread stays empty instead of reading as 0.
  if (pictures.size() >= 2) {
    double squares = 0;
    for (const double v : summary.scores) squares += (v - mean) * (v - mean);
    summary.spread = std::sqrt(squares / n);
  }
  return summary;
}

Result<TrialScore> classify_score(const Value& value, const Expression& expression) {
  switch (value.kind()) {
    case ValueKind::Absent:
      return TrialScore{TrialScore::Kind::Absent, 0, absence_text(std::get<Absence>(value))};
    case ValueKind::Bool:
      return TrialScore{TrialScore::Kind::Number, std::get<bool>(value) ? 1.0 : 0.0, {}};
    case ValueKind::Int:
      return TrialScore{
          TrialScore::Kind::Number, static_cast<double>(std::get<std::int64_t>(value)), {}};
    case ValueKind::Scalar:
      return TrialScore{TrialScore::Kind::Number, std::get<Scalar>(value).value, {}};
    default:
      break;
  }
  return Error("--score `" + expression.text + "` came out as " + value_display(value) +
               ", not a number: name a number the inspection produces, such as edge.strength or "
               "blobs.count");
}

Result<Pipeline> load_scoring_pipeline(const std::filesystem::path& pipeline,
                                       const NodeRegistry& registry,
                                       const std::filesystem::path& picture) {
  PipelineLoadOptions options;
  options.context = NodeContext::create();
  options.input_picture = path_utf8(picture);
  options.tolerant = false;
  return pipeline_load(PipelineSource::file(pipeline), registry, std::move(options));
}

// Scores a picture by a full run of the inspection. The picture has to be on disk before the
// pipeline is loaded, because the load names that file as its input. Each call overwrites the same
// scratch file, so calls sharing a ScoreContext must not overlap.
Result<TrialScore> score_picture(const ScoreContext& score, const Frame& picture) {
  Image image{picture, Transform::identity(), std::nullopt, std::nullopt};
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    imaging::build_preview_image(image, 4294967295u, std::nullopt));
  if (Status written = write_scratch(score.picture, png); !written.ok())
    return std::move(written).error().context("writing the trial's picture to " +
                                              score.picture_text);
  VELMOR_TRY_ASSIGN(Pipeline pipeline,
                    load_scoring_pipeline(score.pipeline, score.registry, score.picture));
  Result<FrameResult> frame = run_frame(pipeline);
  if (!frame.ok())
    return std::move(frame).error().context("running the inspection on the trial's picture");
  const RunRecord record = last_run_record(score.pipeline, *frame, std::nullopt);
  const LastRunResolver resolver({}, record, nullptr);
  VELMOR_TRY_ASSIGN(const Value value, expression_eval(score.expression, resolver));
  return classify_score(value, score.expression);
}

std::optional<double> read_number_feature(gige::Camera& camera, const std::string& feature) {
  return readout_number(genapi::read_feature(camera.features(), camera.control(), feature));
}

Result<ExposureRange> exposure_range(gige::Camera& camera, const TuneArgs& args) {
  const std::string& feature = args.exposure_feature;
  VELMOR_TRY_ASSIGN(const genapi::Limits limits,
                    genapi::read_feature_limits(camera.features(), camera.control(), feature));
  ExposureRange range;
  range.shortest = limits.min ? std::max(*limits.min, 1.0) : 1.0;
  if (limits.max) {
    range.longest = args.max_exposure ? std::min(*limits.max, *args.max_exposure) : *limits.max;
  } else {
    range.longest = args.max_exposure.value_or(1'000'000.0);
  }
  if (limits.inc && *limits.inc > 0) {
    range.increment = limits.inc;
  } else if (feature.size() > 3 && feature.ends_with("Abs")) {
    // Without a step of its own, an "...Abs" feature borrows the one of its "...Raw" twin, counted
    // in units of the time base: a raw step of 2 and a base of 20 give an increment of 40. A base
    // that cannot be read counts as 1.
    const std::string raw = feature.substr(0, feature.size() - 3) + "Raw";
    Result<genapi::Limits> raw_limits =
        genapi::read_feature_limits(camera.features(), camera.control(), raw);
    if (raw_limits.ok() && raw_limits->inc && *raw_limits->inc > 0) {
      const double base = read_number_feature(camera, "ExposureTimeBaseAbs").value_or(1.0);
      range.increment = *raw_limits->inc * base;
    }
  }
  return check_exposure_range(range, args);
}

// Rejects a range in which no trial could work. Shortest 10 and longest 15 with a step of 20 round
// inwards to 20 and 0, so no multiple of the step lies between them.
Result<ExposureRange> check_exposure_range(const ExposureRange& range, const TuneArgs& args) {
  if (range.shortest > range.longest)
    return Error("--max-exposure " + number_text(range.longest) +
                 " us is shorter than this camera's shortest, " + number_text(range.shortest) +
                 " us");
  if (range.increment) {
    const double inc = *range.increment;
    if (std::ceil(range.shortest / inc) * inc > std::floor(range.longest / inc) * inc)
      return Error("this camera gives `" + args.exposure_feature + "` no value between " +
                   number_text(range.shortest) + " and " + number_text(range.longest) +
                   ", so there is nothing to try");
  }
  // An exposure shorter than the flicker period catches only part of it, so the range must have
  // room for at least one whole period.
  if (args.flicker_period && *args.flicker_period > range.longest) {
    const std::string period = fixed_text(*args.flicker_period, 0);
    return Error("the light flickers every " + period +
                 " us, and the longest exposure allowed is " + fixed_text(range.longest, 0) +
                 " us: no exposure fits a whole period, so every frame would catch a different "
                 "part of the flicker. Allow at least " +
                 period +
                 " us with --max-exposure, or leave out --mains if the light is not on "
                 "mains.");
  }
  return range;
}

// Clamps to the range, then rounds to a multiple of the increment counted from 0. Rounding can
// step outside the range, hence the second clamp: with 10 to 1000 and a step of 35, 1000 rounds to
// 1015 and comes back to 980. That clamp needs lo <= hi, which check_exposure_range ensures.
double fit_exposure(double exposure, const ExposureRange& range) {
  double fitted = std::clamp(exposure, range.shortest, range.longest);
  if (range.increment) {
    const double inc = *range.increment;
    const double lo = std::ceil(range.shortest / inc) * inc;
    const double hi = std::floor(range.longest / inc) * inc;
    fitted = std::clamp(std::round(fitted / inc) * inc, lo, hi);
  }
  return fitted;
}

Result<TrialRecord> run_trial(gige::Camera& camera, const TuneArgs& args, const ScoreContext* score,
                              double exposure_us, std::optional<double> gain,
                              std::uint64_t& trials) {
  std::vector<gige::FeatureSetting> settings{{args.exposure_feature, exposure_us}};
  if (gain) settings.push_back({args.gain_feature, *gain});
  VELMOR_CHECK(camera.apply_settings(settings));

  TrialRecord record;
  // The camera may have settled on a nearby value, so the record holds what it reads back and
  // falls back on the requested one.
  record.exposure_us = read_number_feature(camera, args.exposure_feature).value_or(exposure_us);
  if (gain) record.gain = read_number_feature(camera, args.gain_feature).value_or(*gain);

  const gige::TriggerSetting trigger = gige::read_trigger_setting(camera);
  if (Status started = camera.start(); !started.ok())
    return std::move(started).error().context("starting acquisition");
  // The packet size found at the first start holds for every later trial of this tune, so the
  // search for it is not repeated at each start.
  if (!camera.packet_size) camera.packet_size = camera.packet_size_used();
  // Noise needs two pictures, so two are grabbed even for --frames 1. More are taken only when
  // there is a score to average: 5 frames give 5 pictures with a score and 2 without.
  const std::uint64_t wanted = score != nullptr && args.frames >= 3 ? args.frames : 2;
  std::vector<gige::StreamFrame> raw;
  // A failed grab is held here until the camera has been stopped, so an error does not leave
  // acquisition running.
  std::optional<Error> grab_error;
  for (std::uint64_t i = 0; i < wanted; ++i) {
    const std::uint32_t skip =
        i == 0 && trigger.kind == gige::TriggerSetting::Kind::FreeRunning ? 1 : 0;
    Result<gige::StreamFrame> grabbed =
        nodes::grab_picture_with_trigger(camera, trigger, args.timeout, skip);
    if (!grabbed.ok()) {
      grab_error = std::move(grabbed).error();
      break;
    }
    raw.push_back(std::move(*grabbed));
  }
  camera.stop();
  if (grab_error) return std::move(*grab_error);

  // Index 1 exists, since at least two pictures were wanted and a failed grab has already
  // returned. It is the same frame that measure_trial gets as `b`, so clipping and brightness
  // describe one picture.
  VELMOR_TRY_ASSIGN(const Frame clip, imaging::mono_picture_from_camera_pixels(raw_of(raw[1])));
  std::vector<Frame> pictures;
  pictures.reserve(raw.size());
  for (const gige::StreamFrame& frame : raw) {
    VELMOR_TRY_ASSIGN(Frame picture, imaging::picture_from_camera_pixels(raw_of(frame)));
    pictures.push_back(std::move(picture));
  }
  VELMOR_CHECK(measure_trial(pictures[0], pictures[1], clip, args.crop, record));

  if (score != nullptr) {
    // For --frames 1 only the second picture is scored, the one the other measurements describe;
    // otherwise all of them are.
    const std::size_t scored = args.frames == 1 ? 1 : pictures.size();
    std::vector<TrialScore> scores;
    for (std::size_t i = pictures.size() - scored; i < pictures.size(); ++i) {
      VELMOR_TRY_ASSIGN(TrialScore one, score_picture(*score, pictures[i]));
      scores.push_back(std::move(one));
    }
    ScoreSummary summary = summarise_scores(scores);
    record.score = std::move(summary.score);
    record.scores = std::move(summary.scores);
    record.spread = summary.spread;
  }

  ++trials;
  print_stdout((args.json ? trial_event(record, trials) : trial_line(record, trials)) + "\n");
  std::fflush(stdout);
  return record;
}

Result<CameraBefore> remember_camera(gige::Camera& camera, const TuneArgs& args) {
  CameraBefore before;
  const std::optional<double> exposure = read_number_feature(camera, args.exposure_feature);
  if (!exposure) return Error("reading the exposure");
  before.exposure = *exposure;
  if (const std::optional<double> gain = read_number_feature(camera, args.gain_feature)) {
    // Writing the gain back unchanged tests whether it can be written at all. A camera that
    // refuses leaves `before.gain` empty, and restore_camera then does not touch the gain.
    const Status written =
        genapi::write_feature(camera.features(), camera.control(), args.gain_feature, *gain);
    if (written.ok()) before.gain = gain;
  }
  // A camera without these features, or with one that is not an enumeration, is not an error: that
  // mode is just not remembered.
  for (const char* feature : {"ExposureAuto", "GainAuto"}) {
    Result<genapi::FeatureReadout> mode =
        genapi::read_feature(camera.features(), camera.control(), feature);
    if (mode.ok() && mode->kind == genapi::FeatureReadout::Kind::Entry)
      before.automatic.emplace_back(feature, mode->text);
  }
  return before;
}

// Puts back what remember_camera saved, as far as the camera allows: write errors are dropped, so
// one refused value does not stop the others. The automatic modes come last, so that no exposure
// or gain is written after the camera has gone back to controlling them itself.
void restore_camera(gige::Camera& camera, const CameraBefore& before, const TuneArgs& args) {
  const genapi::NodeMap& tree = camera.features();
  (void)genapi::write_feature(tree, camera.control(), args.exposure_feature, before.exposure);
  if (before.gain)
    (void)genapi::write_feature(tree, camera.control(), args.gain_feature, *before.gain);
  for (const auto& [feature, entry] : before.automatic)
    (void)genapi::write_feature(tree, camera.control(), feature, entry);
}

}  // namespace velmor::cli

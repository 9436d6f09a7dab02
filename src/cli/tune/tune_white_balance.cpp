/*
 * Finds the red and blue balance ratios at which a grey reference averages the same in all three
 * colours. `tune_white_balance` reads the camera's present ratios and limits, then gives
 * `balance_trials` three callbacks to write ratios, read them back and take a picture. Each trial
 * measures its picture with `balance_statistics` and scales red and blue towards green, whose
 * ratio stays untouched. Unless a successful result is to be kept, the starting ratios are written
 * back afterwards. The last functions turn the answer into a progress line, settings entries and
 * JSON.
 */
#include "cli/tune/tune_white_balance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/tune/tune_setting_goal.hpp"
#include "cli/tune/tune_trial.hpp"
#include "genapi/feature.hpp"
#include "gige/settings.hpp"
#include "imaging/mono_from_camera.hpp"
#include "imaging/pixel_format.hpp"
#include "nodes/camera_acquisition.hpp"

namespace velmor::cli {

namespace {

constexpr const char* kSelector = "BalanceRatioSelector";
constexpr std::uint64_t kWhiteBalanceMostTrials = 8;
// The order is shared with the arrays in `BalanceStats` and with `mean` and `share` in
// `balance_trials`: 0 is red, 1 is green, 2 is blue. Changing it here alone would put the wrong
// colour in the clipping error.
constexpr const char* kColours[] = {"red", "green", "blue"};

// Builds the path that addresses one colour's ratio through its selector: "BalanceRatio" and "Red"
// give "BalanceRatio[BalanceRatioSelector=Red]".
std::string ratio_path(const std::string& name, const char* entry) {
  return name + "[" + kSelector + "=" + entry + "]";
}

// Fills the text from the right, one hex digit per four bits, so short codes keep their leading
// zeros: 0x2a becomes "0000002a".
std::string hex8(std::uint32_t code) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, code >>= 4) text[static_cast<std::size_t>(i)] = kDigits[code & 15];
  return text;
}

struct BalanceRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Cuts the crop down to the part inside the picture. At width 640, a crop at x 600 with width 100
// keeps 40 columns. A missing crop, an empty one, or one that starts outside the picture falls
// back to the whole picture instead of failing. Subtracting from the picture size, after checking
// the origin, avoids the overflow that `crop->x + crop->width` could have.
BalanceRect balance_rect(const std::optional<imaging::CropRect>& crop, std::uint32_t width,
                         std::uint32_t height) {
  if (crop && crop->x < width && crop->y < height) {
    const std::uint32_t w = std::min(crop->width, width - crop->x);
    const std::uint32_t h = std::min(crop->height, height - crop->y);
    if (w > 0 && h > 0) return {crop->x, crop->y, w, h};
  }
  return {0, 0, width, height};
}

void count(BalanceStats& stats, std::size_t colour, std::uint8_t sample) {
  stats.count[colour] += 1;
  stats.sum[colour] += sample;
  if (sample == 255) stats.clipped[colour] += 1;
}

// The sums of one row's samples from `begin` to `end`, alternately in the two phases: phase 0
// holds `begin`, `begin` + 2, ...
struct RowSums {
  std::array<std::uint64_t, 2> count{};
  std::array<std::uint64_t, 2> sum{};
  std::array<std::uint64_t, 2> clipped{};
};

// Walks the row in pairs because the two colours of a Bayer row alternate. From `begin` 3 to `end`
// 8 there are two pairs: phase 0 takes columns 3, 5 and 7, phase 1 takes 4 and 6. An odd sample
// left over lies an even distance from `begin`, so it belongs to phase 0. Phases are relative to
// `begin`, and the caller must map them to colours.
RowSums bayer_row(const std::uint8_t* row, std::uint32_t begin, std::uint32_t end) {
  RowSums sums;
  const std::uint32_t pairs = (end - begin) / 2;
  const std::uint8_t* at = row + begin;
  // 32-bit sums: a row of up to 2^24 samples cannot overflow them.
  std::uint32_t sum0 = 0, sum1 = 0, clip0 = 0, clip1 = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::uint8_t a = at[2 * i], b = at[2 * i + 1];
    sum0 += a;
    sum1 += b;
    clip0 += a == 255 ? 1u : 0u;
    clip1 += b == 255 ? 1u : 0u;
  }
  sums.count = {pairs, pairs};
  if ((end - begin) % 2 == 1) {
    const std::uint8_t last = row[end - 1];
    sum0 += last;
    clip0 += last == 255 ? 1u : 0u;
    sums.count[0] += 1;
  }
  sums.sum = {sum0, sum1};
  sums.clipped = {clip0, clip1};
  return sums;
}

}  // namespace

Result<BalanceStats> balance_statistics(const gige::StreamFrame& picture,
                                        const std::optional<imaging::CropRect>& crop) {
  const std::optional<imaging::PixelFormat> format =
      imaging::pixel_format_name(picture.pixel_format);
  if (!format || format->family == imaging::PixelFamily::Mono)
    return Error(
        "this camera is sending a picture with no colour in it (" +
        (format ? std::string(format->name) : "pixel format 0x" + hex8(picture.pixel_format)) +
        "), so there is nothing to balance. Set `PixelFormat` to a Bayer, RGB or YUV "
        "format to tune it.");
  const BalanceRect rect = balance_rect(crop, picture.width, picture.height);
  BalanceStats stats;
  if (format->family == imaging::PixelFamily::Bayer) {
    // 8-bit samples are summed where they arrived; wider ones are first brought to 8 bits.
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    // Declared outside the branch below because `bytes` may point into it for the whole loop. A
    // buffer shorter than one byte per pixel also takes the conversion path, so the direct path
    // does not read past its end.
    std::optional<Frame> mono;
    const std::uint8_t* bytes = picture.data.data();
    if (format->packing != imaging::SamplePacking::Bits8 || picture.data.size() < pixels) {
      const imaging::RawCameraFrame raw{picture.data, picture.width, picture.height,
                                        picture.pixel_format};
      VELMOR_TRY_ASSIGN(mono, imaging::mono_picture_from_camera_pixels(raw));
      bytes = mono->data().data();
    }
    for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
      const RowSums sums =
          bayer_row(bytes + std::size_t{y} * picture.width, rect.x, rect.x + rect.width);
      for (std::size_t phase = 0; phase < 2; ++phase) {
        // The phase of column rect.x + phase within the 2x2 block.
        const std::size_t at = std::size_t{y % 2} * 2 + (rect.x + phase) % 2;
        const auto colour = static_cast<std::size_t>(format->pattern[at]);
        stats.count[colour] += static_cast<double>(sums.count[phase]);
        stats.sum[colour] += static_cast<double>(sums.sum[phase]);
        stats.clipped[colour] += static_cast<double>(sums.clipped[phase]);
      }
    }
  } else {
    const imaging::RawCameraFrame raw{picture.data, picture.width, picture.height,
                                      picture.pixel_format};
    VELMOR_TRY_ASSIGN(const Frame frame, imaging::picture_from_camera_pixels(raw));
    const std::span<const std::uint8_t> bytes = frame.data();
    for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
      const std::uint8_t* row =
          bytes.data() + static_cast<std::size_t>(y) * frame.width() * frame.channels();
      for (std::uint32_t x = rect.x; x < rect.x + rect.width; ++x)
        for (std::size_t c = 0; c < 3; ++c) count(stats, c, row[std::size_t{x} * 3 + c]);
    }
  }
  // Callers divide by these counts, so a zero must not get out. A Bayer region one pixel wide or
  // high misses at least one colour, while any 2x2 region covers the whole pattern wherever it
  // starts.
  if (std::any_of(stats.count.begin(), stats.count.end(), [](double n) { return n == 0; }))
    return Error(
        "the region is too small to hold every colour of the sensor's pattern: make it at least "
        "2x2");
  return stats;
}

Result<std::pair<double, double>> balance_trials(const BalanceCameraIo& io,
                                                 std::pair<double, double> start,
                                                 const BalanceRange& range, const TuneArgs& args) {
  // Even with `args.clip` at 0, one sample in a thousand may sit at 255, so a few hot pixels do
  // not end the run.
  const double allowance = std::max(args.clip, 0.001);
  auto [red, blue] = start;
  for (std::uint64_t n = 1; n <= kWhiteBalanceMostTrials; ++n) {
    VELMOR_CHECK(io.write(red, blue));
    // The next step is computed from what the camera reports, which may differ from what was
    // written if it rounds. Where a ratio cannot be read back, the written value stands in for it.
    const auto [red_read, blue_read] = io.read();
    const double red_back = red_read.value_or(red);
    const double blue_back = blue_read.value_or(blue);
    VELMOR_TRY_ASSIGN(const gige::StreamFrame picture, io.picture());
    VELMOR_TRY_ASSIGN(const BalanceStats stats, balance_statistics(picture, args.crop));
    std::array<double, 3> mean{}, share{};
    for (std::size_t c = 0; c < 3; ++c) {
      mean[c] = stats.sum[c] / stats.count[c];
      share[c] = stats.clipped[c] / stats.count[c];
    }
    if (args.json) {
      // Here "bright" is the largest clipped share of the three colours, not an average level. The
      // trial is printed before the checks below, so a trial that ends in an error still shows its
      // numbers.
      print_event_line({{"blue", mean[2]},
                        {"bright", std::max({share[0], share[1], share[2], 0.0})},
                        {"event", "trial"},
                        {"green", mean[1]},
                        {"n", n},
                        {"ratio_blue", blue_back},
                        {"ratio_red", red_back},
                        {"red", mean[0]}});
    } else {
      print_stdout(balance_trial_line(n, red_back, blue_back, mean) + "\n");
      std::fflush(stdout);
    }
    // This must come before the grey test: a picture fully at 255 averages the same in every
    // colour and would pass as balanced.
    for (std::size_t c = 0; c < 3; ++c)
      if (share[c] > allowance)
        return Error(std::string("the reference clips in ") + kColours[c] + " (" +
                     share_text(share[c]) + " of its " + kColours[c] +
                     " samples at 255): a clipped channel reads as a colour it is not. Lower the "
                     "exposure on it first -- --goal exposure with the same --crop -- then "
                     "balance.");
    // Besides rejecting a dark reference, this keeps the divisions by the green average below away
    // from zero.
    if (mean[1] < 10)
      return Error("the reference is too dark to balance (green averages " +
                   fixed_text(mean[1], 1) + " of 255): give it more light or exposure first");
    // Red and blue must each be within one percent of green: with green at 100, from about 99 to
    // 101. The answer is the ratios this picture was taken with, not a further step.
    if (std::abs(mean[0] / mean[1] - 1) <= 0.01 && std::abs(mean[2] / mean[1] - 1) <= 0.01) {
      if (!args.json)
        print_stdout("Grey at ratio red " + fixed_text(red_back, 3) + ", blue " +
                     fixed_text(blue_back, 3) + ".\n");
      return std::pair{red_back, blue_back};
    }
    // Assumes a colour's average grows in proportion to its ratio. With red at ratio 1.5 averaging
    // 100 and green averaging 120, the next red ratio is 1.5 * 120 / 100 = 1.8. The floor of 0.5
    // prevents division by zero when a colour is absent; the ratio then becomes large and is
    // normally caught by the range check, which runs before anything is written.
    red = red_back * mean[1] / std::max(mean[0], 0.5);
    blue = blue_back * mean[1] / std::max(mean[2], 0.5);
    for (const auto& [colour, ratio] : {std::pair{"red", red}, std::pair{"blue", blue}})
      if (ratio < range.minimum || ratio > range.maximum)
        return Error(std::string("the ") + colour + " ratio would have to be " +
                     fixed_text(ratio, 2) + ", outside this camera's " +
                     number_text(range.minimum) + " to " + number_text(range.maximum) +
                     ": the light is too far from white to balance. A whiter lamp, or a filter, "
                     "is the fix.");
  }
  return Error("the balance did not settle within " + std::to_string(kWhiteBalanceMostTrials) +
               " trials -- the light or the reference is changing");
}

Result<double> read_balance_ratio(gige::Camera& camera, const std::string& name,
                                  const std::string& entry) {
  const std::string path = ratio_path(name, entry.c_str());
  VELMOR_TRY_ASSIGN(const genapi::FeatureReadout read,
                    genapi::read_feature(camera.features(), camera.control(), path));
  // Both number kinds are accepted, so a camera that keeps its ratio as an integer works in its
  // own units; the trials multiply by a quotient of averages and need no particular scale.
  if (read.kind == genapi::FeatureReadout::Kind::Int) return static_cast<double>(read.int_value);
  if (read.kind == genapi::FeatureReadout::Kind::Float) return read.float_value;
  return Error("`" + path + "` read as " + genapi::readout_text(read) + ", not a number");
}

Result<BalanceAnswer> tune_white_balance(gige::Camera& camera, const TuneArgs& args,
                                         bool keep_given) {
  const std::optional<std::string> name =
      gige::resolve_feature_alias(camera.features(), "BalanceRatio");
  if (!name)
    return Error(
        "this camera has neither `BalanceRatio` nor `BalanceRatioAbs`: it cannot balance colour, "
        "or does it under a name this does not know");
  if (!camera.features().has_feature(kSelector))
    return Error("this camera has `" + *name + "` but no `" + kSelector +
                 "` to choose the colour it applies to");
  VELMOR_TRY_ASSIGN(const double start_red, read_balance_ratio(camera, *name, "Red"));
  VELMOR_TRY_ASSIGN(const double start_blue, read_balance_ratio(camera, *name, "Blue"));
  std::optional<std::string> automatic;
  Result<genapi::FeatureReadout> mode =
      genapi::read_feature(camera.features(), camera.control(), "BalanceWhiteAuto");
  // Remembered before the first write so it can be put back at the end. A camera where this cannot
  // be read is still tuned, and its mode is then left alone.
  if (mode.ok() && mode->kind == genapi::FeatureReadout::Kind::Entry) automatic = mode->text;

  // The selector's limits are read on the ratio itself: the same range serves both colours.
  BalanceRange range;
  Result<genapi::Limits> limits =
      genapi::read_feature_limits(camera.features(), camera.control(), *name);
  // Limits are optional: if the read fails, or one end is missing, the default in `BalanceRange`
  // stays for that end.
  if (limits.ok()) {
    range.minimum = limits->min.value_or(range.minimum);
    range.maximum = limits->max.value_or(range.maximum);
  }

  const std::string red_path = ratio_path(*name, "Red");
  const std::string blue_path = ratio_path(*name, "Blue");
  const auto write = [&](double red, double blue) {
    const gige::FeatureSetting settings[] = {{red_path, red}, {blue_path, blue}};
    return camera.apply_settings(settings);
  };
  BalanceCameraIo io;
  io.write = write;
  io.read = [&]() -> std::pair<std::optional<double>, std::optional<double>> {
    Result<double> red = read_balance_ratio(camera, *name, "Red");
    Result<double> blue = read_balance_ratio(camera, *name, "Blue");
    return {red.ok() ? std::optional(*red) : std::nullopt,
            blue.ok() ? std::optional(*blue) : std::nullopt};
  };
  io.picture = [&]() -> Result<gige::StreamFrame> {
    // Acquisition starts anew for every trial, after its ratios were written, and stops again
    // whether or not the grab succeeded, before the next write.
    if (Status started = camera.start(); !started.ok())
      return std::move(started).error().context("starting acquisition");
    if (!camera.packet_size) camera.packet_size = camera.packet_size_used();
    Result<gige::StreamFrame> grabbed = nodes::grab_picture_free_running(camera, args.timeout, 1);
    camera.stop();
    return grabbed;
  };

  Result<std::pair<double, double>> found =
      balance_trials(io, {start_red, start_blue}, range, args);
  // Success with `keep_given` is the one ending that leaves the found ratios in the camera. Failed
  // trials pass on to the restore below before their error is returned, so returning early on an
  // error here would leave trial ratios behind.
  if (found.ok() && keep_given)
    return BalanceAnswer{{{red_path, found->first}, {blue_path, found->second}}};
  (void)write(start_red, start_blue);
  // The mode goes back after the ratios, so it is the last setting written.
  if (automatic)
    (void)genapi::write_feature(camera.features(), camera.control(), "BalanceWhiteAuto",
                                *automatic);
  if (!found.ok()) return std::move(found).error();
  if (!args.json) {
    std::fflush(stdout);
    print_stderr(
        "The camera is back at its own balance: one left in the camera would change the grey "
        "every run reads, and no inspection would say so.\n");
  }
  return BalanceAnswer{{{red_path, found->first}, {blue_path, found->second}}};
}

std::string balance_trial_line(std::uint64_t number, double red_ratio, double blue_ratio,
                               const std::array<double, 3>& mean) {
  return pad_left(std::to_string(number), 3) + "  ratio red " + fixed_text(red_ratio, 3) +
         " blue " + fixed_text(blue_ratio, 3) + "  reads red " + fixed_text(mean[0], 1) +
         " green " + fixed_text(mean[1], 1) + " blue " + fixed_text(mean[2], 1);
}

// Each key is the ratio's path under "features.", for example
// "features.BalanceRatio[BalanceRatioSelector=Red]", in the answer's order, red then blue.
std::vector<KeptSetting> balance_kept_settings(const BalanceAnswer& answer) {
  std::vector<KeptSetting> settings;
  for (const auto& [path, ratio] : answer.settings)
    settings.emplace_back("features." + path, kept_real_text(ratio));
  return settings;
}

// JSON has no way to write infinity or NaN, so such a ratio becomes null and its key stays
// present.
nlohmann::json balance_result(const BalanceAnswer& answer) {
  nlohmann::json balance = nlohmann::json::object();
  for (const auto& [path, ratio] : answer.settings)
    balance[path] = std::isfinite(ratio) ? nlohmann::json(ratio) : nlohmann::json(nullptr);
  return {{"balance", balance}};
}

}  // namespace velmor::cli

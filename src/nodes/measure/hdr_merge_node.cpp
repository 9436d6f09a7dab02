/*
 * Merges pictures of one scene taken at different exposures into a single grey picture.
 * Configuring checks the settings and stores them, and a run needs them stored. The run pairs each
 * wired image with the exposure at the same position and checks that the sizes agree. The merge
 * then turns grey levels into radiance, averages them per pixel with weights that favour mid-grey
 * and long exposures, and maps the result onto a logarithmic grey scale. The share of pixels with
 * enough weight goes out as the coverage.
 */
#include "nodes/measure/hdr_merge_node.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "base/number_text.hpp"
#include "geometry/region_geometry.hpp"
#include "nodes/imaging/hdr_merge_params.hpp"
#include "nodes/measure/measure_values.hpp"
#include "nodes/node_params.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes::hdr_merge {
namespace {

// What the merge needs of one picture: a weight and a scaled radiance per grey level, and the
// factor r² of its exposure.
struct Exposure {
  std::array<double, 256> weight{};    // h at each grey level
  std::array<double, 256> radiance{};  // v / e at each grey level
  double r2 = 0.0;                     // (e / e_max)²
};

// The grey levels of a frame, one byte per pixel: its grey plane when it has one, otherwise
// (299 R + 587 G + 114 B) / 1000 of each pixel.
std::span<const std::uint8_t> grey_levels(const Frame& frame, std::vector<std::uint8_t>& storage) {
  if (const Frame* plane = frame.grey_plane()) return plane->data();
  const std::span<const std::uint8_t> rgb = frame.data();
  storage.resize(rgb.size() / 3);
  for (std::size_t i = 0; i < storage.size(); ++i) {
    // The weights add up to 1000, so white gives 255 and the result fits a byte. The division
    // rounds down: pure red gives 76245 / 1000 = 76.
    storage[i] = static_cast<std::uint8_t>(
        (299u * rgb[3 * i] + 587u * rgb[3 * i + 1] + 114u * rgb[3 * i + 2]) / 1000u);
  }
  return storage;
}

Result<NodePorts> hdr_merge_ports() {
  std::vector<PortDecl> inputs = {
      make_named_record_c("image", ValueType::of(ValueTypeKind::Image))};
  std::vector<PortDecl> outputs = {
      output_port("image", ValueType::of(ValueTypeKind::Image)),
      output_port("coverage", ValueType::f32()),
      output_port("region", ValueType::of(ValueTypeKind::Region)),
  };
  return node_check_ports(std::move(inputs), std::move(outputs));
}

}  // namespace

Result<Params> Params::deserialize(const toml::Value& value, toml::Source source) {
  static const auto reader = toml::RecordReader<Params>("Params")
                                 .required("exposure", &Params::exposure, number_list)
                                 .optional("spread", &Params::spread, toml::read_f64)
                                 .optional("gamma", &Params::gamma, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Params> configure_hdr_merge(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(
      Params settings,
      read_node_params("hdr_merge", params, [](const toml::Value& value, toml::Source source) {
        return Params::deserialize(value, source);
      }));
  const std::vector<double>& e = settings.exposure;
  if (e.size() < 2) {
    return Error(
        "hdr_merge needs at least two exposures; with one there is nothing to merge and the node "
        "is a copy. Got " +
        std::to_string(e.size()) + ".");
  }
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (!(std::isfinite(e[i]) && e[i] > 0)) {
      return Error("exposure[" + std::to_string(i) + "] is " + number_text(e[i]) +
                   "; every exposure is a positive ratio, because it is what divides its frame "
                   "onto the common scale");
    }
  }
  // Looks for two neighbours that differ; finding none means that all the exposures are equal. [4,
  // 4, 1] passes at its second pair.
  if (std::adjacent_find(e.begin(), e.end(), std::not_equal_to<>()) == e.end()) {
    return Error("every exposure is " + number_text(e.front()) +
                 ", so these frames all clip and bury in the same places. HDR needs a *range* of "
                 "exposures -- try `[4.0, 1.0]` for two stops.");
  }
  // Written as a negated test so that a NaN, which fails both comparisons, is refused too.
  if (!(settings.spread > 0 && settings.spread <= 1)) {
    return Error("spread is a fraction of the intensity range, so it lies in (0, 1]; got " +
                 number_text(settings.spread));
  }
  if (!(std::isfinite(settings.gamma) && settings.gamma > 0)) {
    return Error("gamma must be positive; got " + number_text(settings.gamma));
  }
  return settings;
}

namespace {

// The logarithmic scale from `lo` to `hi`, its logarithms taken once.
struct GreyScale {
  // Needs 0 < lo < hi, so that both logarithms exist and the span is above 0.
  double lo = 0, log_lo = 0, log_span = 1;
  double gamma = 1;

  GreyScale(double lo_, double hi, double gamma_)
      : lo(lo_), log_lo(std::log(lo_)), log_span(std::log(hi) - std::log(lo_)), gamma(gamma_) {}

  std::uint8_t grey(double radiance) const {
    double t = 0.0;
    // At or below `lo` the level stays 0, so no logarithm of 0 is taken. For exposures 4 and 1 the
    // scale runs from 0.00049 to 1: radiance 0.125 gives t = 5.541 / 7.621 = 0.727, which is grey
    // 185 with gamma 1.
    if (radiance > lo) t = std::clamp((std::log(radiance) - log_lo) / log_span, 0.0, 1.0);
    const double level = std::round((gamma == 1.0 ? t : std::pow(t, gamma)) * 255.0);
    return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
  }
};

}  // namespace

std::uint8_t radiance_grey(double radiance, double lo, double hi, double gamma) {
  return GreyScale(lo, hi, gamma).grey(radiance);
}

// Expects at least one frame, all of one size, and an exposure for each; HdrMergeNode::run checks
// this before the call. A pixel's radiance is the sum of r² h v / e over the sum of r² h.
Result<Merged> merge_exposures(std::span<const Frame* const> frames, const Params& params) {
  const std::size_t n = frames.size();
  const double e_max = *std::max_element(params.exposure.begin(), params.exposure.end());
  const double e_min = *std::min_element(params.exposure.begin(), params.exposure.end());
  const double sigma2 = 2.0 * params.spread * params.spread;
  std::vector<Exposure> exposures(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double e = params.exposure[i];
    // The longest exposure gets the factor 1 and shorter ones the square of their share of it:
    // exposures 4 and 1 get 1 and 0.0625.
    exposures[i].r2 = (e / e_max) * (e / e_max);
    for (int g = 0; g < 256; ++g) {
      const double v = g / 255.0;
      const double d = v - 0.5;
      // Levels 0 and 255 may be clipped and so weigh nothing. The others follow a bell round the
      // middle: with spread 0.2, level 64 lies 0.249 below it and weighs exp(-0.0620 / 0.08),
      // about 0.46.
      exposures[i].weight[static_cast<std::size_t>(g)] =
          v <= 0.0 || v >= 1.0 ? 0.0 : std::exp(-(d * d) / sigma2);
      // Dividing by the exposure puts the frames on one scale: level 128 at exposure 4 and level
      // 32 at exposure 1 both give 0.1255.
      exposures[i].radiance[static_cast<std::size_t>(g)] = v / e;
    }
  }
  // One buffer per frame, kept until the merge is done, because the views in `greys` may point
  // into them.
  std::vector<std::vector<std::uint8_t>> storage(n);
  std::vector<std::span<const std::uint8_t>> greys(n);
  for (std::size_t i = 0; i < n; ++i) greys[i] = grey_levels(*frames[i], storage[i]);

  // The scale runs from half a grey level in the longest exposure to white in the shortest, so it
  // spans what the frames can hold together.
  const GreyScale scale((0.5 / 255.0) / e_max, 1.0 / e_min, params.gamma);
  const std::size_t pixels = std::size_t{frames[0]->width()} * frames[0]->height();
  std::vector<std::uint8_t> out(pixels);
  std::uint64_t covered = 0;
  // A pixel whose samples are those of the pixel before it merges the same way: its grey and
  // whether it counts are taken over, as flat parts of a scene have many such runs.
  std::vector<std::uint8_t> last(n, 0);
  std::uint8_t last_grey = 0;
  bool last_covered = false;
  for (std::size_t p = 0; p < pixels; ++p) {
    bool same = p > 0;
    for (std::size_t i = 0; i < n && same; ++i) same = greys[i][p] == last[i];
    if (same) {
      out[p] = last_grey;
      covered += last_covered ? 1 : 0;
      continue;
    }
    double w = 0, a = 0, b = 0, brightest = 0;
    bool white = false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t g = greys[i][p];
      last[i] = g;
      const Exposure& x = exposures[i];
      const double h = x.weight[g];
      w += h;
      a += x.radiance[g] * x.r2 * h;
      b += x.r2 * h;
      white = white || g == 255;
      brightest = std::max(brightest, x.radiance[g]);
    }
    double radiance = 0;
    // A pixel counts as measured only if its samples carry enough weight in total. The test of b
    // also keeps the division below from dividing by 0.
    last_covered = w > 0.01 && b > 0;
    if (last_covered) {
      radiance = a / b;
      ++covered;
    } else if (white) {
      // Without a usable average, a pixel that is white in some frame takes its largest radiance,
      // and any other stays at 0 and comes out black. Level 255 in both frames at exposures 4 and
      // 1 gives 0.25 and 1, so the pixel becomes 1, which is grey 255.
      radiance = brightest;
    }
    last_grey = scale.grey(radiance);
    out[p] = last_grey;
  }
  VELMOR_TRY_ASSIGN(Frame frame, Frame::create(frames[0]->width(), frames[0]->height(),
                                               FrameFormat::Mono8, std::move(out)));
  // A picture without pixels has nothing measured in it, rather than a share that is no number.
  const double coverage =
      pixels == 0 ? 0.0 : static_cast<double>(covered) / static_cast<double>(pixels);
  return Merged{frame, coverage};
}

Result<NodePorts> HdrMergeNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(Params settings, configure_hdr_merge(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(NodePorts ports, hdr_merge_ports());
  // Stored only once both steps above have succeeded, so a refused configuration leaves the
  // previous settings in place.
  params_ = std::move(settings);
  return ports;
}

Result<NodeAnswer> HdrMergeNode::run(const NodeInputs& inputs) {
  if (!params_) return Error("hdr_merge ran without being configured");
  // Held for the whole run, because the image and frame pointers collected below point into it.
  const Value wired = input_value(inputs, "image");
  const auto* list = std::get_if<Array>(&wired.variant());
  if (list == nullptr) return Error("hdr_merge's exposures must arrive as an array");
  std::vector<const Image*> images;
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    const auto* image = value_get_if<Image>(&list->items[i].variant());
    if (image == nullptr) {
      return Error("exposure " + std::to_string(i + 1) + " is " +
                   value_type_name(value_type(list->items[i])) + ", not an image");
    }
    images.push_back(image);
  }
  const std::size_t exposures = params_->exposure.size();
  // Configuring demands at least two exposures, so past this check images[0] exists.
  if (images.size() != exposures) {
    return Error(std::to_string(images.size()) + " images are wired but " +
                 std::to_string(exposures) +
                 " exposures are written. Each frame needs the exposure it was taken at, in the "
                 "same order, or the merge is scaling frames by numbers belonging to other "
                 "frames.");
  }
  std::vector<const Frame*> frames;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Frame& f = images[i]->frame;
    const Frame& first = images[0]->frame;
    if (f.width() != first.width() || f.height() != first.height()) {
      return Error("exposure " + std::to_string(i + 1) + " is " + std::to_string(f.width()) + "x" +
                   std::to_string(f.height()) + " and the first is " +
                   std::to_string(first.width()) + "x" + std::to_string(first.height()) +
                   ". These have to be the same scene pixel for pixel -- a resize or a crop "
                   "between them belongs upstream, where it is visible.");
    }
    frames.push_back(&f);
  }
  VELMOR_TRY_ASSIGN(Merged merged, merge_exposures(frames, *params_));
  const double width = merged.frame.width(), height = merged.frame.height();
  Image picture;
  picture.frame = merged.frame;
  picture.transform = images[0]->transform;
  NodeAnswer answer;
  answer.push_back({"image", Value(std::move(picture))});
  answer.push_back({"coverage", plain_number(merged.coverage)});
  // An unturned rectangle about the middle that covers the whole picture: 640 by 480 gives the
  // centre (320, 240).
  answer.push_back(
      {"region", Value(region_from_shape(Rect{{width / 2, height / 2}, width, height, 0.0}))});
  return answer;
}

std::unique_ptr<Node> new_hdr_merge_node() {
  return std::make_unique<HdrMergeNode>();
}

}  // namespace velmor::nodes::hdr_merge

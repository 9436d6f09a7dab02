#include "nodes/color/color_match_node.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number_text.hpp"
#include "base/parallel_rows.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "graph/node_inputs.hpp"
#include "imaging/label_map_mask.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "nodes/node_params.hpp"
#include "nodes/region_pixels.hpp"

namespace velmor::nodes {
namespace {

using color_match::ColorSpace;
using color_match::ColorTask;
using color_match::RegionSource;

// Step 1: a sample taken from a photograph, refused on the table as written.
Status refuse_photographed_samples(const toml::Value& raw) {
  if (!raw.is_table()) return ok();
  const toml::Value* samples = raw.as_table().find("sample");
  if (samples == nullptr || !samples->is_array()) return ok();
  for (const toml::Value& sample : samples->as_array()) {
    if (!sample.is_table()) continue;
    const toml::Value* from = sample.as_table().find("from");
    if (from == nullptr || !from->is_string()) continue;
    return Error(
        "`from = \"" + from->as_string() +
        "\"` is not built. Give the colour directly: `color = [176.0, 32.0, 40.0]`. A sample "
        "estimated from a photograph needs a mask saying which pixels to ignore, and that mask "
        "is not built yet: without it the estimate averages in the highlight, the shadow and "
        "whatever was behind the part.");
  }
  return ok();
}

// Steps 3 to 5: at least one sample, a usable max_distance, each sample checked and converted.
Result<std::vector<ReferenceColour>> make_references(const color_match::Params& p) {
  if (p.sample.empty()) {
    return Error(
        "color_match needs at least one `[[sample]]` to match against. A matcher with no "
        "samples reports absence on every region, which is a working pipeline that inspects "
        "nothing.");
  }
  if (!(p.max_distance > 0)) {
    return Error("max_distance is how far a colour may be from its nearest sample; " +
                 number_text(p.max_distance) + " admits nothing.");
  }
  static constexpr const char* kChannels[] = {"red", "green", "blue"};
  std::vector<ReferenceColour> references;
  for (const color_match::Sample& s : p.sample) {
    if (s.op && *s.op != "color") {
      return Error("sample '" + s.name + "' is a `" + *s.op +
                   "` sample, and `color` is the only kind built: give the colour as three "
                   "values, `op = \"color\", color = [176.0, 32.0, 40.0]`.");
    }
    for (const ReferenceColour& earlier : references) {
      if (earlier.name == s.name) {
        return Error("two samples are called '" + s.name +
                     "'. The name is what a downstream condition compares against, so two of "
                     "them would make `best` ambiguous.");
      }
    }
    for (std::size_t c = 0; c < 3; ++c) {
      const double v = s.color[c];
      if (!(v >= 0 && v <= 255)) {
        return Error("sample '" + s.name + "' has " + kChannels[c] + " = " + number_text(v) +
                     " in its colour, and a channel is 0..255.");
      }
    }
    const ColourCoords coords =
        p.mode.space == ColorSpace::lab ? rgb_to_lab(s.color[0], s.color[1], s.color[2]) : s.color;
    references.push_back({s.name, coords});
  }
  return references;
}

NodePorts declared_ports(RegionSource source, const std::optional<Region>& region) {
  NodePorts ports;
  ports.inputs.push_back(input_port("image", ValueType::of(ValueTypeKind::Image)));
  if (source == RegionSource::label_map) {
    ports.inputs.push_back(input_port("label_map", ValueType::of(ValueTypeKind::LabelMap)));
  }
  if (source == RegionSource::region && region && region->relative_to) {
    PortDecl fixture = input_port("region.relative_to", ValueType::of(ValueTypeKind::Fixture));
    fixture.region_param = "region";
    ports.inputs.push_back(std::move(fixture));
  }
  const ValueType text = ValueType::of(ValueTypeKind::String);
  ports.outputs = {
      output_port("best", text),
      output_port("distance", ratio_type()),
      output_port("count", count_type()),
      output_port("matched", count_type()),
      output_port("regions",
                  ValueType::array(ValueType::record(
                      {TypeField{"label", text}, TypeField{"best", text},
                       TypeField{"distance", ratio_type()}, TypeField{"pixels", count_type()},
                       TypeField{"proportions", ValueType::record()},
                       TypeField{"outline", ValueType::of(ValueTypeKind::Region)}}))),
  };
  return ports;
}

// The pixels of one match region as indices y * width + x into the picture, in their order; the
// whole picture is held as its pixel count alone.
struct PixelList {
  std::optional<std::uint64_t> whole;
  std::vector<std::uint64_t> indices;

  std::uint64_t size() const { return whole ? *whole : indices.size(); }
  std::uint64_t at(std::uint64_t i) const { return whole ? i : indices[i]; }
};

struct MatchRegion {
  std::string label;
  PixelList pixels;
  Region outline;
};

Region box_outline(double cx, double cy, double w, double h, const Transform& pose) {
  Region outline = region_from_shape(Rect{Point{cx, cy}, w, h, 0.0});
  outline.pose = pose;
  return outline;
}

// One region per class of the label map, in rising class index.
Result<std::vector<MatchRegion>> label_map_regions(const Value& input, const Frame& picture) {
  const auto* map = std::get_if<LabelMap>(&input.variant());
  if (map == nullptr) return Error("color_match's `label_map` input was not a label map");
  const Transform& t = map->transform();
  const bool identity = transform_is_identity(t);
  if (identity && (map->width() != picture.width() || map->height() != picture.height())) {
    return Error("the label map is " + std::to_string(map->width()) + "x" +
                 std::to_string(map->height()) + " and the image is " +
                 std::to_string(picture.width()) + "x" + std::to_string(picture.height()) +
                 ". Every match region is read at the image's own pixels, so the two have to be "
                 "the same size -- a `crop` between them is what usually makes them differ.");
  }
  std::vector<imaging::ClassPixels> classes =
      imaging::label_map_class_pixels(*map, picture.width(), picture.height());
  std::vector<MatchRegion> regions;
  const std::vector<std::string>& names = map->names();
  for (std::size_t index = 1; index < classes.size(); ++index) {
    imaging::ClassPixels& c = classes[index];
    if (c.pixels.empty()) continue;
    const double w = static_cast<double>(c.max_x) + 1 - c.min_x;
    const double h = static_cast<double>(c.max_y) + 1 - c.min_y;
    MatchRegion region;
    region.label = index < names.size() ? names[index] : "class" + std::to_string(index);
    region.pixels.indices = std::move(c.pixels);
    region.outline = box_outline(c.min_x + w / 2, c.min_y + h / 2, w, h, t);
    regions.push_back(std::move(region));
  }
  return regions;
}

// Reads the colour of picture pixels in the configured space.
class ColourReader {
 public:
  ColourReader(const Frame& picture, ColorSpace space)
      : bytes_(picture.pixel_source().data().data()),
        grey_lab_(grey_lab_table().data()),
        rgb_(picture.pixel_source().pixel_format() == FrameFormat::Rgb8),
        lab_(space == ColorSpace::lab) {}

  // Whether a pixel's colour takes more than a table look-up: CIELAB of a colour picture.
  bool costly() const { return rgb_ && lab_; }

  ColourCoords operator()(std::uint64_t index) const {
    if (!rgb_) {
      const std::uint8_t v = bytes_[index];
      if (lab_) return grey_lab_[v];
      const auto level = static_cast<double>(v);
      return {level, level, level};
    }
    const std::uint8_t* p = bytes_ + index * 3;
    if (lab_) return rgb_bytes_to_lab(p[0], p[1], p[2]);
    return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
  }

 private:
  const std::uint8_t* bytes_;
  const ColourCoords* grey_lab_;
  bool rgb_;
  bool lab_;
};

// Works `compute(pixel index)` for every pixel of the list, split over threads a block at a time
// when `split`, and hands the results to `consume` in the list's order, so that every sum is
// taken in that order whatever the thread count.
template <typename T, typename Compute, typename Consume>
void in_list_order(const PixelList& list, bool split, const Compute& compute,
                   const Consume& consume) {
  const std::uint64_t n = list.size();
  if (!split) {
    for (std::uint64_t i = 0; i < n; ++i) consume(compute(list.at(i)));
    return;
  }
  constexpr std::uint64_t kBlock = 16384;
  constexpr std::uint64_t kRound = kBlock * 32;
  std::vector<T> buffer(std::min(n, kRound));
  for (std::uint64_t start = 0; start < n; start += kRound) {
    const std::uint64_t count = std::min(kRound, n - start);
    const std::uint64_t blocks = (count + kBlock - 1) / kBlock;
    parallel_rows(blocks, 1, [&](std::size_t b0, std::size_t b1) {
      const std::uint64_t end = std::min<std::uint64_t>(b1 * kBlock, count);
      for (std::uint64_t i = b0 * kBlock; i < end; ++i) buffer[i] = compute(list.at(start + i));
    });
    for (std::uint64_t i = 0; i < count; ++i) consume(buffer[i]);
  }
}

struct Nearest {
  std::size_t index = 0;
  double distance = 0;
};

Nearest nearest_reference(const std::vector<ReferenceColour>& refs, const ColourCoords& c) {
  Nearest best{0, colour_distance(c, refs[0].coords)};
  for (std::size_t k = 1; k < refs.size(); ++k) {
    const double d = colour_distance(c, refs[k].coords);
    if (d < best.distance) best = {k, d};
  }
  return best;
}

constexpr const char* kNoPixels = "this match region held no pixels";

Record judge(const MatchRegion& region, const Frame& picture, const color_match::Params& p,
             const std::vector<ReferenceColour>& refs) {
  Record record;
  const std::uint64_t n = region.pixels.size();
  Value best = absent_none(kNoPixels);
  Value distance = absent_none(kNoPixels);
  Record proportions;
  if (n > 0) {
    const ColourReader colour(picture, p.mode.space);
    std::optional<std::size_t> candidate;
    std::optional<std::string> reason;
    double d = 0;
    if (p.mode.task == ColorTask::identify) {
      ColourCoords sum{0, 0, 0};
      in_list_order<ColourCoords>(region.pixels, colour.costly(), colour,
                                  [&](const ColourCoords& c) {
                                    sum[0] += c[0];
                                    sum[1] += c[1];
                                    sum[2] += c[2];
                                  });
      const auto count = static_cast<double>(n);
      const Nearest nearest =
          nearest_reference(refs, {sum[0] / count, sum[1] / count, sum[2] / count});
      candidate = nearest.index;
      d = nearest.distance;
    } else {
      std::vector<std::uint64_t> votes(refs.size(), 0);
      std::uint64_t unmatched = 0;
      double sum = 0;
      const double max_distance = p.max_distance;
      in_list_order<Nearest>(
          region.pixels, true, [&](std::uint64_t i) { return nearest_reference(refs, colour(i)); },
          [&](const Nearest& v) {
            if (v.distance <= max_distance) {
              ++votes[v.index];
              sum += v.distance;
            } else {
              ++unmatched;
            }
          });
      const auto count = static_cast<double>(n);
      std::uint64_t voted = 0;
      std::size_t leader = 0;
      for (std::size_t k = 0; k < refs.size(); ++k) {
        proportions.fields.push_back(
            {refs[k].name, ratio_value(static_cast<double>(votes[k]) / count)});
        voted += votes[k];
        if (votes[k] >= votes[leader]) leader = k;
      }
      proportions.fields.push_back(
          {"unmatched", ratio_value(static_cast<double>(unmatched) / count)});
      const std::uint64_t lead = votes[leader];
      if (lead >= 1 && lead <= unmatched) {
        reason = "more of this region is none of the samples (" +
                 number_text(static_cast<double>(unmatched) * 100 / count) + "%) than is " +
                 refs[leader].name + " (" + number_text(static_cast<double>(lead) * 100 / count) +
                 "%)";
      }
      if (lead > unmatched) candidate = leader;
      d = voted > 0 ? sum / static_cast<double>(voted) : std::numeric_limits<double>::infinity();
    }
    if (candidate && std::isfinite(d) && d <= p.max_distance) {
      best = Value(refs[*candidate].name);
    } else if (reason) {
      best = absent_none(*reason);
    } else {
      best = absent_none("nothing within max_distance " + fixed_text(p.max_distance, 1) +
                         "; the nearest sample is " + fixed_text(d, 1) + " away");
    }
    distance = std::isfinite(d) ? ratio_value(d)
                                : absent_none("no pixel was within max_distance of any sample");
  }
  record.fields = {{"label", Value(region.label)},
                   {"best", std::move(best)},
                   {"distance", std::move(distance)},
                   {"pixels", count_value(n)},
                   {"proportions", Value(std::move(proportions))},
                   {"outline", Value(region.outline)}};
  return record;
}

}  // namespace

Result<NodePorts> ColorMatchNode::configure(const toml::Value& raw) {
  VELMOR_CHECK(refuse_photographed_samples(raw));
  VELMOR_TRY_ASSIGN(color_match::Params p, color_match::Params::deserialize(
                                               params_without_inputs(raw, {"image", "label_map"})));
  VELMOR_TRY_ASSIGN(std::vector<ReferenceColour> references, make_references(p));
  std::optional<Region> region;
  if (p.region) {
    VELMOR_TRY_ASSIGN(region,
                      with_fixed_context(region_parse(*p.region), "parsing color_match region"));
  } else if (p.regions.source == RegionSource::region) {
    return Error(
        "regions.source = \"region\" and no `region` is set, so there is nowhere to look. Set "
        "one, or use \"whole_image\".");
  }
  NodePorts declared = declared_ports(p.regions.source, region);
  VELMOR_TRY_ASSIGN(NodePorts ports,
                    node_check_ports(std::move(declared.inputs), std::move(declared.outputs)));
  params_ = std::move(p);
  references_ = std::move(references);
  region_ = std::move(region);
  return ports;
}

Result<NodeAnswer> ColorMatchNode::run(const NodeInputs& inputs) {
  VELMOR_TRY_ASSIGN(const Image* image, input_image(inputs, "image"));
  if (!params_ || references_.empty()) return Error("the color_match node is not configured");
  const color_match::Params& p = *params_;
  const Frame& picture = image->frame;
  std::vector<MatchRegion> regions;
  switch (p.regions.source) {
    case RegionSource::whole_image: {
      const double w = picture.width();
      const double h = picture.height();
      MatchRegion whole{"image", {}, box_outline(w / 2, h / 2, w, h, Transform{})};
      whole.pixels.whole = std::uint64_t{picture.width()} * picture.height();
      regions.push_back(std::move(whole));
      break;
    }
    case RegionSource::region: {
      if (!region_) return Error("the color_match node is not configured");
      Region placed = *region_;
      const Value fixture = input_value(inputs, "region.relative_to");
      if (const auto* f = std::get_if<Fixture>(&fixture.variant())) {
        placed = region_place(*region_, *f);
      }
      MatchRegion one{"region", {}, placed};
      for (const PixelPosition& at :
           pixel_positions_in_region(placed, picture.width(), picture.height())) {
        one.pixels.indices.push_back(std::uint64_t{at.y} * picture.width() + at.x);
      }
      regions.push_back(std::move(one));
      break;
    }
    case RegionSource::label_map: {
      VELMOR_TRY_ASSIGN(regions, label_map_regions(input_value(inputs, "label_map"), picture));
      break;
    }
  }
  Array records;
  std::uint64_t matched = 0;
  for (const MatchRegion& region : regions) {
    Record record = judge(region, picture, p, references_);
    if (!value_member(Value(record), "best").is_absent()) ++matched;
    records.items.emplace_back(std::move(record));
  }
  Value best = absent_none("no match regions");
  Value distance = absent_none("no match regions");
  if (!records.items.empty()) {
    const Value first = records.items.front();
    best = value_member(first, "best");
    distance = value_member(first, "distance");
  }
  return NodeAnswer{{"best", std::move(best)},
                    {"distance", std::move(distance)},
                    {"count", count_value(regions.size())},
                    {"matched", count_value(matched)},
                    {"regions", Value(std::move(records))}};
}

std::unique_ptr<Node> new_color_match_node() {
  return std::make_unique<ColorMatchNode>();
}

}  // namespace velmor::nodes

#include "nodes/code/code_reader_node.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/number_text.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "geometry/region_walk.hpp"
#include "graph/node_inputs.hpp"
#include "imaging/row_kernels.hpp"
#include "imaging/threshold.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "nodes/code/data_matrix_decode.hpp"
#include "nodes/code/data_matrix_finder.hpp"
#include "nodes/code/module_sampler.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::code_reader {
namespace {

enum class ReadStatus : unsigned char { ok, not_found, crc_failed, unknown_encoding, too_small };

std::string_view status_word(ReadStatus status) {
  switch (status) {
    case ReadStatus::ok:
      return "ok";
    case ReadStatus::not_found:
      return "not_found";
    case ReadStatus::crc_failed:
      return "crc_failed";
    case ReadStatus::unknown_encoding:
      return "unknown_encoding";
    case ReadStatus::too_small:
      return "too_small";
  }
  return "not_found";
}

using Geometry = SymbolPlacement;

struct ReadOutcome {
  ReadStatus status = ReadStatus::not_found;
  std::string reason;
  std::optional<Geometry> geometry;
  std::string text;
};

ReadOutcome not_found(std::string reason) {
  return ReadOutcome{ReadStatus::not_found, std::move(reason), std::nullopt, {}};
}

// Configure's first step: what the raw table asks for that is not built.
Status refuse_unbuilt(const toml::Value& raw) {
  if (!raw.is_table()) return ok();
  const toml::Table& table = raw.as_table();
  if (const toml::Value* code = table.find("code"); code != nullptr && code->is_table()) {
    const toml::Value* list = code->as_table().find("symbology");
    if (list != nullptr && list->is_array()) {
      for (const toml::Value& entry : list->as_array()) {
        if (!entry.is_string() || entry.as_string() == "data_matrix") continue;
        return Error(
            "`" + entry.as_string() +
            "` is not built. This reader does Data Matrix (ECC200), which comes first because it "
            "is the direct-part-marking standard and has the hardest read conditions: write "
            "`code.symbology = ['data_matrix']`. QR, Code 128, Code 39 and EAN/UPC are a decoder "
            "each rather than a further value here, and they arrive as customers need them; the "
            "setting is a list so that adding one changes no existing file.");
      }
    }
  }
  if (const toml::Value* read = table.find("read"); read != nullptr && read->is_table()) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kUnbuilt = {{
        {"presearch",
         "presearch sweeps the frame for symbols outside the region. This reader searches the "
         "region it is given, which is what a fixtured part needs; sweeping is the same work as "
         "pattern matching and is not built here. Fixture the region to the part instead."},
        {"distortion",
         "perspective correction inside the reader is `image_correct`'s `unwarp`, one node "
         "upstream, measured from a target rather than guessed from the symbol. One correction, "
         "one place."},
        {"timeout_ms",
         "a per-node time budget needs the executor to be able to stop a node mid-frame, which "
         "nothing in the engine does yet. `read_status` reserves `timeout` for when it can."},
    }};
    for (const auto& [key, reason] : kUnbuilt) {
      if (read->as_table().find(key) != nullptr) {
        return Error("`read." + std::string(key) + "` is not built: " + std::string(reason));
      }
    }
  }
  if (table.find("grid") != nullptr) {
    return Error(
        "`grid` is not built; remove it. Its parameters (cell counts, cell size bounds, dot "
        "spacing) are hints for a search this reader does not do: the grid size comes from the "
        "symbol's own clock track, which is what it is there for. Dot-peen support, including "
        "negative dot spacing for merged dots, is not built yet.");
  }
  return ok();
}

Result<NodePorts> declared_ports(const Params& params, const Region& region) {
  const auto of = [](ValueTypeKind kind) { return ValueType::of(kind); };
  std::vector<PortDecl> inputs = {input_port("image", of(ValueTypeKind::Image))};
  if (region.relative_to) {
    PortDecl fixture = input_port("region.relative_to", of(ValueTypeKind::Fixture));
    fixture.region_param = "region";
    fixture.reference = *region.relative_to;
    inputs.push_back(std::move(fixture));
  }
  const ValueType text = of(ValueTypeKind::String);
  std::vector<PortDecl> outputs = {
      output_port("read_status", ValueType::enumeration("read_status")),
      output_port("verdict", of(ValueTypeKind::Status)),
      output_port("found", of(ValueTypeKind::Bool)),
      output_port("text", text),
      output_port("symbology", text),
      output_port("position", of(ValueTypeKind::Point)),
      output_port("angle", ValueType::f32(Dimension{.angle = 1})),
      output_port("fixture", of(ValueTypeKind::Fixture)),
      output_port("cell_size", ValueType::f32(Dimension{.length = 1})),
      output_port("cells", ValueType::f32(Dimension{.count = 1})),
      output_port("outline", of(ValueTypeKind::Region)),
      output_port("diagnosis", text),
      output_port("region", of(ValueTypeKind::Region)),
  };
  if (params.parse.gs1) {
    for (const char* name : {"gs1_gtin", "gs1_lot", "gs1_expiry", "gs1_serial"}) {
      outputs.push_back(output_port(name, text));
    }
  }
  return node_check_ports(std::move(inputs), std::move(outputs));
}

// How many collected grey levels fall in each of the 256 bins.
using Histogram = std::array<std::uint64_t, 256>;

// Otsu's level of the collected grey levels: T = t + 1 of the best split, 128 when none scores.
double otsu_threshold(const Histogram& bins) {
  const std::optional<std::uint32_t> split = imaging::otsu_split(bins);
  return split ? static_cast<double>(*split) + 1.0 : 128.0;
}

Geometry geometry_of_found(const ModuleGrid& g) {
  Geometry out;
  const double turned = std::fmod(g.turn + 180.0, 360.0);
  out.angle = (turned < 0 ? turned + 360.0 : turned) - 180.0;
  const double radians = g.turn * kRadiansPerDegree;
  const double h = (static_cast<double>(g.modules) / 2.0 - 0.5) * g.pitch;
  out.corner_x = g.centre_x - h * std::cos(radians) + h * std::sin(radians);
  out.corner_y = g.centre_y + h * std::sin(radians) + h * std::cos(radians);
  out.modules = g.modules;
  out.centre_x = g.centre_x;
  out.centre_y = g.centre_y;
  out.cell = g.pitch;
  out.side = static_cast<double>(g.modules) * g.pitch;
  return out;
}

// The reading of a symbol found at `g`: too small under 2 px a module, otherwise its modules
// decoded into text.
ReadOutcome read_found(const ModuleGrid& g, const Frame& picture, CodeForeground foreground,
                       double threshold) {
  ReadOutcome outcome{ReadStatus::ok, {}, geometry_of_found(g), {}};
  if (g.pitch < 2.0) {
    outcome.status = ReadStatus::too_small;
    return outcome;
  }
  const std::vector<std::uint8_t> modules = sample_symbol(g, picture, foreground, threshold);
  const DecodeResult decoded = decode_data_matrix(modules, g.modules);
  if (const auto* failure = std::get_if<DecodeFailure>(&decoded)) {
    if (failure->kind == DecodeFailureKind::unreadable) {
      outcome.status = ReadStatus::crc_failed;
      outcome.reason =
          "error correction could not recover the codewords -- more modules are wrong than the "
          "symbol's own redundancy can carry";
    } else {
      outcome.status = ReadStatus::unknown_encoding;
      outcome.reason = failure->description;
    }
    return outcome;
  }
  const std::string& bytes = std::get<std::string>(decoded);
  if (std::optional<std::string> problem = utf8_problem(bytes)) {
    outcome.status = ReadStatus::unknown_encoding;
    outcome.reason = "the decoded bytes are not text: " + *problem;
    return outcome;
  }
  outcome.text = bytes;
  return outcome;
}

ReadOutcome read_code(const Params& params, const Region& placed, const Frame& picture) {
  const std::optional<PixelRect> rect = region_pixel_rect(placed);
  if (!rect) return not_found("the region is empty");
  const auto clamp = [](std::int64_t v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, limit));
  };
  const SearchBox box{clamp(rect->x0, picture.width()), clamp(rect->y0, picture.height()),
                      clamp(rect->x1, picture.width()), clamp(rect->y1, picture.height())};
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return not_found("the region is off the frame");

  // The spans of the region within the box, and the count of each grey level under them.
  BoxGrey rows(picture, box);
  std::vector<RowSpan> spans;
  std::array<std::uint32_t, std::size_t{4} * 256> tallies{};
  std::uint64_t count = 0;
  const imaging::RowKernels& kernels = imaging::row_kernels();
  region_for_each_span(placed, picture.width(), picture.height(),
                       [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                         if (y < box.y0 || y >= box.y1) return;
                         const std::uint32_t from = std::max(x0, box.x0);
                         const std::uint32_t to = std::min(x1, box.x1);
                         if (from >= to) return;
                         spans.push_back(RowSpan{y, from, to});
                         kernels.count_levels(tallies.data(), rows.row(y) + (from - box.x0),
                                              to - from);
                         count += to - from;
                       });
  // Each tally holds at most a quarter of the box's pixels and a few per row: well under 2^32.
  Histogram bins{};
  for (std::size_t v = 0; v < bins.size(); ++v) {
    bins[v] = std::uint64_t{tallies[v]} + tallies[256 + v] + tallies[512 + v] + tallies[768 + v];
  }
  if (count == 0) return not_found("the region held no pixels of this frame");
  std::size_t low = 0;
  while (bins[low] == 0) ++low;
  std::size_t high = bins.size() - 1;
  while (bins[high] == 0) --high;
  const auto smallest = static_cast<double>(low);
  const auto largest = static_cast<double>(high);
  const double span = largest - smallest;
  if (params.read.min_contrast > span) {
    return not_found(
        "the region spans " + fixed_text(span, 0) + " grey levels and `read.min_contrast` is " +
        fixed_text(params.read.min_contrast, 0) + ", so there is no module boundary here to find");
  }
  const double threshold = params.read.threshold == ReadThreshold::from_input
                               ? (smallest + largest) / 2.0
                               : otsu_threshold(bins);
  // The mean level of each side of the threshold (0 for a side with none).
  double upper_sum = 0.0;
  double lower_sum = 0.0;
  std::uint64_t upper_count = 0;
  for (std::size_t g = 0; g < bins.size(); ++g) {
    const double level_sum = static_cast<double>(g * bins[g]);
    if (static_cast<double>(g) >= threshold) {
      upper_sum += level_sum;
      upper_count += bins[g];
    } else {
      lower_sum += level_sum;
    }
  }
  const std::uint64_t lower_count = count - upper_count;
  const double upper = upper_count > 0 ? upper_sum / static_cast<double>(upper_count) : 0.0;
  const double lower = lower_count > 0 ? lower_sum / static_cast<double>(lower_count) : 0.0;
  const CodeForeground foreground = params.code.foreground;
  const bool white = foreground == CodeForeground::white;

  const SearchPicture search(picture, box, std::move(rows), std::move(spans), foreground, threshold,
                             white ? upper : lower, white ? lower : upper);
  const LocateOutcome located = find_symbol(search, params.read.check_quiet_zone);
  ReadOutcome outcome;
  if (located.kind == LocateOutcome::Kind::found) {
    outcome = read_found(located.geometry, picture, foreground, threshold);
  } else if (located.kind == LocateOutcome::Kind::too_small) {
    outcome = ReadOutcome{ReadStatus::too_small, {}, located.estimate, {}};
  } else {
    outcome = not_found(located.reason);
  }
  if (outcome.status == ReadStatus::ok) return outcome;
  // Not read at a right angle: a symbol turned a little off one. Its reading stands when it
  // reads, or when nothing was found at all.
  const std::optional<ModuleGrid> turned =
      locate_turned_symbol(search, params.read.check_quiet_zone);
  if (!turned) return outcome;
  ReadOutcome turned_outcome = read_found(*turned, picture, foreground, threshold);
  if (turned_outcome.status == ReadStatus::ok || outcome.status == ReadStatus::not_found) {
    return turned_outcome;
  }
  return outcome;
}

std::string diagnosis_of(const ReadOutcome& outcome) {
  switch (outcome.status) {
    case ReadStatus::not_found:
      return outcome.reason +
             ".\nNothing was decoded, so the question is whether the symbol is there at all. In "
             "order: check the part is present and the region is over it; then, if the mark is "
             "faint or unevenly lit, put an `image_processing` chain in front with "
             "`adaptive_binarize` and set `read.threshold = \"from_input\"`. Uneven lighting is "
             "the commonest cause of an erroneous read, and adaptive thresholding lives in that "
             "chain rather than here.";
    case ReadStatus::crc_failed:
      return outcome.reason +
             ". The symbol is there and the marking is not clean enough to read: check print or "
             "laser quality, and the contrast between mark and substrate.";
    case ReadStatus::unknown_encoding:
      return outcome.reason +
             ". The symbol decoded and its data is in an encodation this reader does not "
             "implement.";
    case ReadStatus::too_small: {
      const double cell = outcome.geometry ? outcome.geometry->cell : 0.0;
      return "cell size " + fixed_text(cell, 2) +
             " px, below the 2 px minimum for a reliable read. You need about " +
             fixed_text(2.0 / std::max(cell, 0.01), 1) +
             "x more magnification or a higher-resolution sensor -- no amount of preprocessing "
             "recovers a module the sensor did not resolve.";
    }
    case ReadStatus::ok:
      break;
  }
  return {};
}

NodeAnswer answer_of(const ReadOutcome& outcome, const Params& params, const Region& placed,
                     const Image& image) {
  const bool read = outcome.status == ReadStatus::ok;
  const std::string word(status_word(outcome.status));
  NodeAnswer answer;
  answer.push_back({"read_status", Value(read_status_payload(word))});
  answer.push_back({"verdict", Value(read ? Verdict::pass : Verdict::fail)});
  answer.push_back({"found", Value(read)});
  answer.push_back(
      {"text", read ? Value(outcome.text) : absent_none("the read status is `" + word + "`")});
  const bool located = outcome.status != ReadStatus::not_found && outcome.geometry;
  answer.push_back({"symbology", located ? Value(std::string("data_matrix"))
                                         : absent_none("nothing was found to name")});
  if (located) {
    const Geometry& g = *outcome.geometry;
    const Point corner{g.corner_x, g.corner_y};
    answer.push_back({"position", Value(PointValue{corner, image_view(image)})});
    answer.push_back({"angle", Value(Scalar{g.angle, Dimension{.angle = 1}, false})});
    answer.push_back({"fixture", Value(Fixture{g.corner_x, g.corner_y, g.angle, false, {}})});
    answer.push_back({"cell_size", Value(Scalar{g.cell, Dimension{.length = 1}, false})});
    answer.push_back({"cells", count_value(g.modules)});
    answer.push_back({"outline", Value(region_from_shape(Rect{Point{g.centre_x, g.centre_y}, g.side,
                                                              g.side, g.angle}))});
  } else {
    answer.push_back({"position", absent_none("nothing was found")});
    answer.push_back({"angle", absent_none("nothing was found")});
    answer.push_back({"fixture", absent_none("nothing was found")});
    answer.push_back(
        {"cell_size", absent_none("nothing was found, so there is no module pitch to report")});
    answer.push_back({"cells", absent_none("nothing was found")});
    answer.push_back({"outline", absent_none("nothing was found")});
  }
  answer.push_back(
      {"diagnosis",
       read ? Value(Absence{AbsentReason::not_applicable,
                            std::string("the read succeeded, so there is nothing to fix")})
            : Value(diagnosis_of(outcome))});
  answer.push_back({"region", Value(placed)});
  if (params.parse.gs1) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (read) fields = gs1_fields(outcome.text);
    static constexpr std::array<std::pair<const char*, const char*>, 4> kPorts = {
        {{"gs1_gtin", "01"}, {"gs1_lot", "10"}, {"gs1_expiry", "17"}, {"gs1_serial", "21"}}};
    for (const auto& entry : kPorts) {
      const char* port = entry.first;
      const std::string_view ai = entry.second;
      const auto field =
          std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == ai; });
      answer.push_back({port, field != fields.end()
                                  ? Value(field->second)
                                  : absent_none("the code carries no (" + std::string(ai) +
                                                ") application identifier")});
    }
  }
  return answer;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> gs1_fields(std::string_view text) {
  // Walked as characters: an identifier is two one-byte characters, and a value runs by whole
  // characters, so a fixed length counts characters rather than bytes.
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  const std::size_t count = starts.size();
  const auto byte_at = [&](std::size_t c) { return c < count ? starts[c] : text.size(); };
  const auto one_byte = [&](std::size_t c) {
    return static_cast<unsigned char>(text[starts[c]]) < 0x80;
  };
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t i = 0;
  while (i + 2 <= count) {
    if (!one_byte(i) || !one_byte(i + 1)) break;
    const std::string ai(text.substr(starts[i], 2));
    std::size_t end = 0;
    const std::size_t value = i + 2;
    if (ai == "01" || ai == "17") {
      end = std::min(count, value + (ai == "01" ? 14 : 6));
    } else if (ai == "10" || ai == "21") {
      end = value;
      while (end < count && text[starts[end]] != static_cast<char>(kGroupSeparator)) ++end;
    } else {
      break;
    }
    fields.emplace_back(ai,
                        std::string(text.substr(byte_at(value), byte_at(end) - byte_at(value))));
    i = end;
    if (i < count && text[starts[i]] == static_cast<char>(kGroupSeparator)) ++i;
  }
  return fields;
}

std::optional<std::string> utf8_problem(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto invalid = [](std::size_t length, std::size_t from) {
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
           std::to_string(from);
  };
  const auto incomplete = [](std::size_t from) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(from);
  };
  std::size_t i = 0;
  while (i < n) {
    const unsigned first = byte(i);
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t width = first >= 0xC2 && first <= 0xDF   ? 2
                              : first >= 0xE0 && first <= 0xEF ? 3
                              : first >= 0xF0 && first <= 0xF4 ? 4
                                                               : 0;
    if (width == 0) return invalid(1, i);
    // The second byte's range depends on the first, which rules out overlong forms, surrogates
    // and code points above U+10FFFF.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return incomplete(i);
      const unsigned next = byte(i + k);
      const bool fits = k == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
      if (!fits) return invalid(k, i);
    }
    i += width;
  }
  return std::nullopt;
}

Result<NodePorts> CodeReaderNode::configure(const toml::Value& raw) {
  VELMOR_CHECK(refuse_unbuilt(raw));
  const toml::Value table = params_without_inputs(raw, {"image"});
  VELMOR_TRY_ASSIGN(Params p, read_node_params("code_reader", table, &Params::deserialize));
  if (p.code.symbology.length == 0) return Error("code.symbology lists nothing to look for.");
  if (!(p.read.min_contrast > 0)) {
    return Error(
        "read.min_contrast is the intensity difference across a module boundary, in grey levels, "
        "and every pair of pixels differs by something. A threshold of " +
        number_text(p.read.min_contrast) + " makes `found` true on a blank frame.");
  }
  VELMOR_TRY_ASSIGN(Region region,
                    with_fixed_context(region_parse(p.region), "parsing code_reader region"));
  VELMOR_TRY_ASSIGN(NodePorts ports, declared_ports(p, region));
  params_ = std::move(p);
  region_ = std::move(region);
  return ports;
}

Result<NodeAnswer> CodeReaderNode::run(const NodeInputs& inputs) {
  VELMOR_TRY_ASSIGN(const Image* image, input_image(inputs, "image"));
  if (!params_ || !region_) return Error("the code_reader node is not configured");
  Region placed = *region_;
  const Value fixture = input_value(inputs, "region.relative_to");
  if (const auto* f = std::get_if<Fixture>(&fixture.variant())) placed = region_place(*region_, *f);
  const ReadOutcome outcome = read_code(*params_, placed, image->frame);
  return answer_of(outcome, *params_, placed, *image);
}

}  // namespace velmor::nodes::code_reader

namespace velmor::nodes {

std::unique_ptr<Node> new_code_reader_node() {
  return std::make_unique<code_reader::CodeReaderNode>();
}

}  // namespace velmor::nodes

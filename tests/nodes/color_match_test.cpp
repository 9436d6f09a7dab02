// The color_match node: its settings, its configure checks and references, its ports, and the
// answers of its runs on pictures and label maps drawn here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/parallel_rows.hpp"
#include "geometry/region_geometry.hpp"
#include "manifest/manifest_load.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/color/color_match_node.hpp"
#include "nodes/node_test_support.hpp"

namespace velmor::nodes {
namespace {

using color_match::ColorSpace;
using color_match::ColorTask;
using color_match::Params;
using color_match::RegionSource;

// A text that reads without error gives "(read)", which holds none of the expected fragments, so a
// missing refusal shows up in the failure message.
std::string colour_reading_error(std::string_view text) {
  Result<Params> r = Params::deserialize(params(text));
  return r.ok() ? std::string("(read)") : r.error().text();
}

TEST(ColorMatchParams, ReadsDefaultsAndEveryForm) {
  // An empty text reads without error even though it has no sample. That a sample is needed is
  // checked later, by the node's configure.
  Result<Params> none = Params::deserialize(params(""));
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_EQ(none->mode.task, ColorTask::identify);
  EXPECT_EQ(none->mode.space, ColorSpace::lab);
  EXPECT_EQ(none->regions.source, RegionSource::whole_image);
  EXPECT_FALSE(none->region);
  EXPECT_TRUE(none->sample.empty());
  EXPECT_EQ(none->max_distance, 40.0);

  // A partly filled `mode` keeps the default space, and an empty `regions` keeps its default
  // source. Two samples called red and the kind "grey" pass at this stage; configure is where a
  // repeated name or another kind is refused. `region` is kept as the bare TOML value 7, not yet
  // parsed as a shape.
  Result<Params> p = Params::deserialize(
      params("mode = {task = \"segment\"}\nregions = {}\nmax_distance = 25\nregion = 7\n"
             "[[sample]]\nname = \"red\"\ncolor = [176, 32, 40]\n"
             "[[sample]]\nop = \"grey\"\nname = \"red\"\ncolor = [1.5, 2, 3]"));
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p->mode.task, ColorTask::segment);
  EXPECT_EQ(p->mode.space, ColorSpace::lab);
  EXPECT_EQ(p->regions.source, RegionSource::whole_image);
  EXPECT_EQ(p->max_distance, 25.0);
  ASSERT_TRUE(p->region);
  EXPECT_EQ(*p->region, toml::Value::integer(7));
  ASSERT_EQ(p->sample.size(), 2U);
  // An `op` left out stays empty instead of being filled in with "color".
  EXPECT_FALSE(p->sample[0].op);
  EXPECT_EQ(p->sample[0].color, (ColourCoords{176.0, 32.0, 40.0}));
  EXPECT_EQ(p->sample[1].op, "grey");

  struct Choice {
    const char* text;
    ColorTask task;
    ColorSpace space;
    RegionSource source;
  };
  // A variant may be written as a table with one key holding an empty table or an empty array. An
  // array for a struct fills its fields in order, so ["segment", "rgb"] sets task and then space,
  // and ["label_map"] sets the source.
  for (const Choice& c : {
           Choice{"mode.task = {segment = {}}", ColorTask::segment, ColorSpace::lab,
                  RegionSource::whole_image},
           Choice{"mode.task = {segment = []}", ColorTask::segment, ColorSpace::lab,
                  RegionSource::whole_image},
           Choice{"mode = [\"segment\", \"rgb\"]", ColorTask::segment, ColorSpace::rgb,
                  RegionSource::whole_image},
           Choice{"regions = [\"label_map\"]", ColorTask::identify, ColorSpace::lab,
                  RegionSource::label_map},
           Choice{"regions.source = {region = {}}", ColorTask::identify, ColorSpace::lab,
                  RegionSource::region},
       }) {
    Result<Params> r = Params::deserialize(params(c.text));
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(r->mode.task, c.task) << c.text;
    EXPECT_EQ(r->mode.space, c.space) << c.text;
    EXPECT_EQ(r->regions.source, c.source) << c.text;
  }
  // A positional sample is op, name, color, in that order. One list may mix positional samples
  // with table ones.
  Result<Params> positional =
      Params::deserialize(params("sample = [[\"color\", \"a\", [1, 2, 3]], {name = \"b\", color "
                                 "= [4, 5, 6]}]"));
  ASSERT_TRUE(positional.ok()) << positional.error().text();
  EXPECT_EQ(positional->sample[0].op, "color");
  EXPECT_EQ(positional->sample[1].color, (ColourCoords{4, 5, 6}));
}

TEST(ColorMatchParams, RefusesNamingWhatIsWrong) {
  struct Row {
    const char* text;
    std::vector<std::string> named;  // each appears in the refusal
  };
  // The rows give fragments, not whole messages: the wrong value or its type, what was expected,
  // and the key in backquotes. An empty array for a sample already fails at position 1, where
  // `name` belongs, so a missing op is let through there.
  const std::vector<Row> rows = {
      {"sample = [{name = \"a\", color = [1, 2]}]", {"invalid length 2", "3", "`sample.color`"}},
      {"sample = [{name = \"a\", color = [1, 2, 3, 4]}]", {"invalid length 4", "`sample.color`"}},
      {"sample = [{name = \"a\", color = 5}]", {"integer", "array", "`sample.color`"}},
      {"sample = [{name = \"a\", color = [1, \"x\", 3]}]", {"string", "`sample.color`"}},
      {"mode.space = \"LAB\"", {"LAB", "`lab`", "`rgb`", "`mode.space`"}},
      {"mode.task = {}", {"`mode.task`"}},
      {"mode.task = {segment = 1}", {"`mode.task`"}},
      {"mode.task = {identify = {}, segment = {}}", {"`mode.task`"}},
      {"mode.task = 1", {"`mode.task`"}},
      {"mode = \"segment\"", {"string", "Mode", "`mode`"}},
      {"[[sample]]\nop = \"color\"", {"missing field `name`", "`sample`"}},
      {"[[sample]]\nname = \"a\"", {"missing field `color`", "`sample`"}},
      {"sample = [{name = \"a\", colour = [1, 2, 3]}]",
       {"`colour`", "`op`, `name`", "`color`", "`sample`"}},
      {"sample = [{name = \"a\", color = [1, 2, 3], from = 3}]", {"`from`", "`sample`"}},
      {"[sample]\nname = \"a\"\ncolor = [1, 2, 3]", {"map", "sequence", "`sample`"}},
      {"sample = [[]]", {"position 1", "3 elements", "`sample`"}},
      {"sample = [[\"color\"]]", {"position 1", "3 elements"}},
      {"sample = [[\"color\", \"a\"]]", {"position 2", "3 elements"}},
      {"sample = [[\"color\", \"a\", [1, 2, 3], 4]]", {"invalid length 4"}},
      {"hue = 3", {"`hue`", "`mode`, `regions`, `region`, `sample`, `max_distance`"}},
      {"regions.where = 3", {"`where`", "`source`"}},
      {"max_distance = \"far\"", {"string", "`max_distance`"}},
  };
  // Whatever the fault, the refusal also has to say that it arose while parsing the color_match
  // params.
  for (const Row& row : rows) {
    const std::string error = colour_reading_error(row.text);
    EXPECT_NE(error.find("parsing color_match params"), std::string::npos)
        << row.text << ": " << error;
    for (const std::string& n : row.named) {
      EXPECT_NE(error.find(n), std::string::npos) << row.text << ": " << error << " lacks " << n;
    }
  }
  // A TOML document is a table at its top level, so a positional Params can be had only as the
  // value of a key, here `p`. Six elements are one more than the five settings.
  Result<toml::Value> six = toml::parse_value("p = [[], [], 1, [], 40, 6]");
  ASSERT_TRUE(six.ok());
  // find gives a pointer into the parsed table, so `six` has to outlive this call.
  Result<Params> r = Params::deserialize(*six->as_table().find("p"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("invalid length 6"), std::string::npos) << r.error().text();
}

// The defaults exist twice, in the node's manifest and in the Params struct. This test ties the
// two together, so a default changed in one place has to be changed in the other.
TEST(ColorMatchParams, DefaultsAreTheManifests) {
  Result<Manifest> manifest = manifest_load(builtin_manifest_text("color_match"));
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();
  std::vector<std::string> paths;
  for (const ParamDecl& p : manifest->param) paths.push_back(p.path);
  // The comparison is by order as well as by name, so moving a declaration in the manifest fails
  // here too.
  EXPECT_EQ(paths, (std::vector<std::string>{"mode.task", "mode.space", "regions.source", "region",
                                             "region.relative_to", "sample", "max_distance"}));
  // Gives a readable string both for an unknown path and for a parameter without a default, so the
  // comparison fails with that text instead of dereferencing nothing.
  auto default_of = [&](std::string_view path) {
    for (const ParamDecl& p : manifest->param) {
      if (p.path == path && p.default_) return *p.default_;
    }
    return toml::Value::string("(no default)");
  };
  const Params defaults;
  // Built as a floating value, since the manifest has to declare 40.0 and not the integer 40.
  EXPECT_EQ(default_of("max_distance"), toml::Value::floating(defaults.max_distance));
  EXPECT_EQ(default_of("mode.task"), toml::Value::string("identify"));
  EXPECT_EQ(default_of("mode.space"), toml::Value::string("lab"));
  EXPECT_EQ(default_of("regions.source"), toml::Value::string("whole_image"));
  std::vector<std::string> inputs;
  for (const InputDecl& in : manifest->input) inputs.push_back(in.name);
  EXPECT_EQ(inputs, (std::vector<std::string>{"image", "label_map"}));
  std::vector<std::string> ports;
  for (const PortSpec& p : manifest->port) ports.push_back(p.name);
  EXPECT_EQ(ports, (std::vector<std::string>{"best", "distance", "count", "matched", "regions"}));
}

TEST(ColorMatchColour, LabAndDistances) {
  struct Row {
    double r, g, b;
    double l, a, bb;
    double tolerance;
  };
  // The white row has a much tighter tolerance than the others. It pins the tiny remainders the
  // conversion leaves, L* just above 100 and a* and b* just off 0, which rounder constants would
  // change.
  for (const Row& row : {
           Row{176, 32, 40, 38.5848, 56.0773, 33.5179, 5e-5},
           Row{40, 60, 180, 31.7543, 35.7868, -65.4753, 5e-5},
           Row{255, 255, 255, 100.0000039, -0.0000167, 0.0000067, 5e-8},
       }) {
    const ColourCoords lab = rgb_to_lab(row.r, row.g, row.b);
    EXPECT_NEAR(lab[0], row.l, row.tolerance) << row.r;
    EXPECT_NEAR(lab[1], row.a, row.tolerance) << row.r;
    EXPECT_NEAR(lab[2], row.bb, row.tolerance) << row.r;
  }
  // Black has to come out as exact zeros, hence equality and no tolerance.
  EXPECT_EQ(rgb_to_lab(0, 0, 0), (ColourCoords{0, 0, 0}));
  EXPECT_NEAR(colour_distance(rgb_to_lab(176, 32, 40), rgb_to_lab(40, 60, 180)), 101.2818, 5e-5);
  // The distance is the plain Euclidean one: the channels differ by 136, 28 and 140, the squares
  // add up to 38880, and the root is 197.1801.
  EXPECT_NEAR(colour_distance({176, 32, 40}, {40, 60, 180}), 197.1801, 5e-5);
  // The byte tables hold exactly what the conversion gives.
  for (int v = 0; v < 256; v += 5) {
    // Steps of 5 reach both ends, 0 and 255. The results are compared for equality, so a table
    // entry has to match the conversion to the last bit.
    const auto b = static_cast<std::uint8_t>(v);
    EXPECT_EQ(grey_to_lab(b), rgb_to_lab(v, v, v)) << v;
    EXPECT_EQ(rgb_bytes_to_lab(b, 3, 250), rgb_to_lab(v, 3, 250)) << v;
  }
}

// A smallest valid sample for settings that test something else. It opens a `[[sample]]` table,
// and TOML gives later keys to that table, so top-level settings have to be written in front of
// it.
const char* const kRed = "[[sample]]\nname = \"red\"\ncolor = [176, 32, 40]\n";

// Uses a new node for each text, so no earlier configuration can affect the answer. Success gives
// "(configured)", which lets accepted and refused texts share one table of rows.
std::string configure_error(const std::string& text) {
  ColorMatchNode node;
  Result<NodePorts> r = node.configure(params(text));
  return r.ok() ? std::string("(configured)") : r.error().text();
}

TEST(ColorMatchConfigure, RefusesWithItsOwnWords) {
  struct Row {
    std::string text;
    std::string error;  // the whole text, or a part of it when `part` is set
    bool part = false;
  };
  // The same text is expected whatever else is wrong with the settings.
  const std::string from =
      "`from = \"ref.png\"` is not built. Give the colour directly: `color = [176.0, 32.0, "
      "40.0]`. A sample estimated from a photograph needs a mask saying which pixels to ignore, "
      "and that mask is not built yet: without it the estimate averages in the highlight, the "
      "shadow and whatever was behind the part.";
  // The number is passed as text because the message spells it in its own way: 0 without a decimal
  // point, and NaN where TOML has nan.
  auto max_distance = [](const std::string& v) {
    return "max_distance is how far a colour may be from its nearest sample; " + v +
           " admits nothing.";
  };
  auto channel = [](const std::string& word, const std::string& v) {
    return "sample 'a' has " + word + " = " + v + " in its colour, and a channel is 0..255.";
  };
  auto sample = [](const std::string& colour) {
    return "[[sample]]\nname = \"a\"\ncolor = " + colour + "\n";
  };
  // Rows with several faults fix the order of the checks. The first has a bad max_distance and a
  // bad mode, yet is answered about `from`. An infinite max_distance is accepted while 0, negative
  // numbers and nan are refused. Names and kinds are case sensitive: "Red" may stand beside "red",
  // but the kind "Color" is refused. Of [0, -1, 300] only green, the first channel out of range,
  // is named. A bad region is refused even when the source does not use it.
  const std::vector<Row> rows = {
      {"max_distance = 0\nmode = 3\n[[sample]]\nname = \"a\"\nfrom = \"ref.png\"", from},
      {"",
       "color_match needs at least one `[[sample]]` to match against. A matcher with no "
       "samples reports absence on every region, which is a working pipeline that inspects "
       "nothing."},
      {"mode = 3\n" + std::string(kRed), "parsing color_match params", true},
      {"max_distance = 0\n" + std::string(kRed), max_distance("0")},
      {"max_distance = -2.5\n" + std::string(kRed), max_distance("-2.5")},
      {"max_distance = nan\n" + std::string(kRed), max_distance("NaN")},
      {"max_distance = inf\n" + std::string(kRed), "(configured)"},
      {"[[sample]]\nop = \"Color\"\nname = \"a\"\ncolor = [1, 2, 3]",
       "sample 'a' is a `Color` sample, and `color` is the only kind built: give the colour as "
       "three values, `op = \"color\", color = [176.0, 32.0, 40.0]`."},
      {std::string(kRed) + kRed,
       "two samples are called 'red'. The name is what a downstream condition compares against, "
       "so two of them would make `best` ambiguous."},
      {std::string(kRed) + "[[sample]]\nname = \"Red\"\nop = \"color\"\ncolor = [1, 2, 3]",
       "(configured)"},
      {sample("[255, 0, 0]"), "(configured)"},
      {sample("[255.5, 0, 0]"), channel("red", "255.5")},
      {sample("[0, -1, 300]"), channel("green", "-1")},
      {sample("[0, 0, nan]"), channel("blue", "NaN")},
      {"regions.source = \"region\"\n" + std::string(kRed),
       "regions.source = \"region\" and no `region` is set, so there is nowhere to look. Set "
       "one, or use \"whole_image\"."},
      {"region = 5\n" + std::string(kRed), "parsing color_match region", true},
      {"regions.source = \"label_map\"\nregion = {kind = \"nope\"}\n" + std::string(kRed),
       "parsing color_match region", true},
  };
  for (const Row& row : rows) {
    const std::string error = configure_error(row.text);
    if (row.part) {
      // rfind with position 0 can match only at the start, so this asks whether the message begins
      // with the expected words.
      EXPECT_EQ(error.rfind(row.error, 0), 0U) << row.text << ": " << error;
    } else {
      EXPECT_EQ(error, row.error) << row.text;
    }
  }
}

// Keeps the order of the ports, which the tests compare along with the names.
std::vector<std::string> input_names(const NodePorts& ports) {
  std::vector<std::string> names;
  for (const PortDecl& p : ports.inputs) names.push_back(p.name);
  return names;
}

TEST(ColorMatchConfigure, MakesReferencesAndPorts) {
  ColorMatchNode node;
  // `image` and `label_map` name links to other nodes' outputs. They stand among the settings, and
  // configure has to accept them although they are not settings of Params.
  Result<NodePorts> lab = node.configure(
      params("image = \"cam.image\"\nlabel_map = \"seg.label_map\"\n" + std::string(kRed) +
             "[[sample]]\nname = \"blue\"\ncolor = [40, 60, 180]"));
  ASSERT_TRUE(lab.ok()) << lab.error().text();
  ASSERT_EQ(node.references().size(), 2U);
  EXPECT_EQ(node.references()[0].name, "red");
  // In the default Lab space the written colour is converted once at configure time, so the stored
  // reference is already in the space the run compares in.
  EXPECT_EQ(node.references()[0].coords, rgb_to_lab(176, 32, 40));
  EXPECT_EQ(node.references()[1].coords, rgb_to_lab(40, 60, 180));
  EXPECT_FALSE(node.region());
  std::vector<std::string> outputs;
  for (const PortDecl& p : lab->outputs) {
    outputs.push_back(p.name);
    // No output is promised: a run may answer with an absence, as it does for a region without
    // pixels.
    EXPECT_FALSE(p.required);
    EXPECT_TRUE(p.worked_out);
  }
  EXPECT_EQ(outputs, (std::vector<std::string>{"best", "distance", "count", "matched", "regions"}));
  // The six fields of a region record are those the run tests read: label, best, distance, pixels,
  // proportions and outline.
  EXPECT_EQ(lab->outputs[4].port_type.element().fields.size(), 6U);

  // The closing brace is left off on purpose, so a row can either close the table or add
  // `relative_to` first.
  const std::string rect = "region = {kind = \"rect\", center = [5, 5], size = [4, 4]";
  struct Row {
    std::string text;
    std::vector<std::string> inputs;
  };
  // The ports follow the chosen source. `label_map` is an input only when regions come from it.
  // The fixture is an input only when the source is the region and the region names one; with a
  // label map as source, the same `relative_to` adds no port.
  for (const Row& row : {
           Row{"", {"image"}},
           Row{"mode.task = \"segment\"\nmode.space = \"rgb\"", {"image"}},
           Row{"regions.source = \"label_map\"", {"image", "label_map"}},
           Row{"regions.source = \"region\"\n" + rect + ", relative_to = \"fix.fixture\"}",
               {"image", "region.relative_to"}},
           Row{"regions.source = \"region\"\n" + rect + "}", {"image"}},
           Row{"regions.source = \"label_map\"\n" + rect + ", relative_to = \"fix.fixture\"}",
               {"image", "label_map"}},
       }) {
    ColorMatchNode n;
    Result<NodePorts> ports = n.configure(params(row.text + "\n" + kRed));
    ASSERT_TRUE(ports.ok()) << row.text << ": " << ports.error().text();
    EXPECT_EQ(input_names(*ports), row.inputs) << row.text;
    for (const PortDecl& p : ports->inputs) EXPECT_TRUE(p.required) << p.name;
  }

  // rgb keeps the written values; a later configure replaces everything, a refused one nothing.
  ASSERT_TRUE(node.configure(params("mode.space = \"rgb\"\n" + rect +
                                    "}\n[[sample]]\nname = \"x\"\ncolor = [176.5, 32, 40]"))
                  .ok());
  ASSERT_EQ(node.references().size(), 1U);
  // In rgb space the fraction in 176.5 survives, so nothing is rounded to bytes.
  EXPECT_EQ(node.references()[0].coords, (ColourCoords{176.5, 32, 40}));
  EXPECT_TRUE(node.region());
  // The repeated name is not a reading error: these settings read well and are refused by a later
  // check. The node must therefore not store anything before all checks have passed.
  EXPECT_FALSE(node.configure(params(std::string(kRed) + kRed)).ok());
  ASSERT_EQ(node.references().size(), 1U);
  EXPECT_EQ(node.references()[0].name, "x");
  EXPECT_EQ(node.params()->mode.space, ColorSpace::rgb);
  EXPECT_TRUE(node.region());
}

Image image_of(const Frame& frame) {
  Image image;
  image.frame = frame;
  return image;
}

// A picture of `w` x `h` pixels of one colour, with `paint` changing pixels.
Image rgb_picture(
    std::uint32_t w, std::uint32_t h, Colour fill,
    const std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Colour>>& paint = {}) {
  // Three bytes for each pixel, row by row. A size of 0 x 0 gives an empty buffer, which the test
  // of empty regions relies on.
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), fill.begin(), fill.end());
  for (const auto& [at, c] : paint) {
    // `at` is (x, y), so pixel (1, 1) of a picture 2 wide starts at byte (1 * 2 + 1) * 3 = 9.
    // Nothing checks the point, so it has to lie inside the picture.
    const std::size_t o = (std::size_t{at.second} * w + at.first) * 3;
    std::copy(c.begin(), c.end(), bytes.begin() + static_cast<std::ptrdiff_t>(o));
  }
  Result<Frame> frame = Frame::create(w, h, FrameFormat::Rgb8, std::move(bytes));
  EXPECT_TRUE(frame.ok());
  return image_of(frame.value_or(Frame()));
}

// The picture goes in under the name "image", followed by the extra inputs in the order given.
NodeInputs inputs_of(Value image, std::vector<NamedValue> more = {}) {
  NodeInputs inputs;
  inputs.values.push_back({"image", std::move(image)});
  for (NamedValue& v : more) inputs.values.push_back(std::move(v));
  return inputs;
}

// Configures a new node for each call, so runs share no state. The text after << is evaluated only
// when the expectation fails, so error() is not asked of a good result. A failed run gives an
// empty answer, and the lookups below cope with that.
NodeAnswer run_on(const std::string& settings, const NodeInputs& inputs) {
  ColorMatchNode node;
  Result<NodePorts> ports = node.configure(params(settings));
  EXPECT_TRUE(ports.ok()) << settings << ": " << ports.error().text();
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << settings << ": " << answer.error().text();
  return answer.value_or(NodeAnswer{});
}

// The reference points into `answer`, so the answer has to be kept in a variable while it is used.
// The fallback is static for the same reason. It is an absence with its own detail, so a misspelt
// name shows in the failure.
const Value& answer_of(const NodeAnswer& answer, std::string_view name) {
  static const Value missing = absent_none("(no such answer)");
  for (const NamedValue& v : answer) {
    if (v.name == name) return v.value;
  }
  return missing;
}

// Anything but a number becomes NaN, which equals nothing, so an EXPECT_EQ on it fails instead of
// passing by chance.
double colour_number(const Value& v) {
  const auto* s = std::get_if<Scalar>(&v.variant());
  return s ? s->value : std::numeric_limits<double>::quiet_NaN();
}

// Gives "(not absent)" for a present value and also for an absence that carries no detail.
std::string absence(const Value& v) {
  const auto* a = std::get_if<Absence>(&v.variant());
  return a && a->detail ? *a->detail : "(not absent)";
}

// If there is no `regions` array or the index is past its end, the result is an empty record, and
// its fields then read as missing. The reference points into `answer`, which has to outlive it.
const Record& record_at(const NodeAnswer& answer, std::size_t i) {
  static const Record none;
  const auto* items = std::get_if<Array>(&answer_of(answer, "regions").variant());
  if (items == nullptr || i >= items->items.size()) return none;
  return std::get<Record>(items->items[i].variant());
}

// As with answer_of, the result refers into the record passed in, or to a static absence if no
// field has that name.
const Value& field(const Record& r, std::string_view name) {
  static const Value missing = absent_none("(no such field)");
  for (const RecordField& f : r.fields) {
    if (f.name == name) return f.value;
  }
  return missing;
}

// A list of pairs, not a map, because order counts and a name may occur twice: a sample called
// "unmatched" stands beside the share of unmatched pixels. The field has to hold a record, as
// std::get throws otherwise.
std::vector<std::pair<std::string, double>> proportions(const Record& r) {
  std::vector<std::pair<std::string, double>> out;
  for (const RecordField& f : std::get<Record>(field(r, "proportions").variant()).fields) {
    out.emplace_back(f.name, colour_number(f.value));
  }
  return out;
}

TEST(ColorMatchRun, EmptyRegionsAndNoRegions) {
  auto rgb = [](const std::string& more) { return "mode.space = \"rgb\"\n" + more + "\n" + kRed; };
  // A picture without pixels still has its one whole-image region: count is 1, matched is 0, and
  // the absence says that the region was empty.
  NodeAnswer empty = run_on(rgb(""), inputs_of(rgb_picture(0, 0, {0, 0, 0})));
  EXPECT_EQ(absence(answer_of(empty, "best")), "this match region held no pixels");
  EXPECT_EQ(absence(answer_of(empty, "distance")), "this match region held no pixels");
  EXPECT_EQ(colour_number(answer_of(empty, "count")), 1);
  EXPECT_EQ(colour_number(answer_of(empty, "matched")), 0);
  EXPECT_EQ(colour_number(field(record_at(empty, 0), "pixels")), 0);
  EXPECT_EQ(field(record_at(empty, 0), "label"), Value(std::string("image")));

  // The rectangle lies wholly outside the 10 x 10 picture. The picture is filled with the sample's
  // own red, so any pixel read by mistake would turn up as a match.
  NodeAnswer off = run_on(rgb("regions.source = \"region\"\nregion = {kind = \"rect\", center "
                              "= [100, 100], size = [4, 4]}"),
                          inputs_of(rgb_picture(10, 10, {176, 32, 40})));
  EXPECT_EQ(field(record_at(off, 0), "label"), Value(std::string("region")));
  EXPECT_EQ(absence(answer_of(off, "best")), "this match region held no pixels");
  EXPECT_EQ(colour_number(field(record_at(off, 0), "pixels")), 0);
  EXPECT_TRUE(proportions(record_at(off, 0)).empty());

  // Index 0 is background and forms no region, so a map of zeros gives count 0 and an empty list.
  // The absence has a different detail from that of a region which exists but holds no pixels.
  Result<LabelMap> blank = LabelMap::create(4, 4, std::vector<std::uint16_t>(16, 0), {}, {});
  ASSERT_TRUE(blank.ok());
  NodeAnswer none = run_on(rgb("regions.source = \"label_map\""),
                           inputs_of(rgb_picture(4, 4, {0, 0, 0}), {{"label_map", *blank}}));
  EXPECT_EQ(absence(answer_of(none, "best")), "no match regions");
  EXPECT_EQ(absence(answer_of(none, "distance")), "no match regions");
  EXPECT_EQ(colour_number(answer_of(none, "count")), 0);
  EXPECT_EQ(colour_number(answer_of(none, "matched")), 0);
  EXPECT_EQ(answer_of(none, "regions"), Value(Array{}));
}

TEST(ColorMatchRun, FailsOnlyOnItsThreeInputs) {
  ColorMatchNode node;
  ASSERT_TRUE(node.configure(params("regions.source = \"label_map\"\n" + std::string(kRed))).ok());
  Result<NodeAnswer> not_a_picture = node.run(inputs_of(Value(std::string("x"))));
  ASSERT_FALSE(not_a_picture.ok());
  // Only the start of this message is fixed; the rest is shown if the check fails.
  EXPECT_EQ(not_a_picture.error().text().rfind("input 'image' is", 0), 0U)
      << not_a_picture.error().text();
  Result<NodeAnswer> not_a_map =
      node.run(inputs_of(rgb_picture(2, 2, {0, 0, 0}), {{"label_map", Value(true)}}));
  ASSERT_FALSE(not_a_map.ok());
  EXPECT_EQ(not_a_map.error().text(), "color_match's `label_map` input was not a label map");
  // The map and the picture differ in height alone, 480 against 400, which is enough to be refused
  // while the map has its default transform.
  Result<LabelMap> big =
      LabelMap::create(640, 480, std::vector<std::uint16_t>(640 * 480, 1), {}, {});
  ASSERT_TRUE(big.ok());
  Result<NodeAnswer> sizes =
      node.run(inputs_of(rgb_picture(640, 400, {0, 0, 0}), {{"label_map", *big}}));
  ASSERT_FALSE(sizes.ok());
  EXPECT_EQ(sizes.error().text(),
            "the label map is 640x480 and the image is 640x400. Every match region is read at "
            "the image's own pixels, so the two have to be the same size -- a `crop` between "
            "them is what usually makes them differ.");
  // Under any other transform the sizes are not compared.
  Transform half;
  // Halving both axes puts the 640 x 480 cells on the picture's first 320 x 240 pixels, so unequal
  // sizes are to be expected here.
  half.m[0][0] = 0.5;
  half.m[1][1] = 0.5;
  Result<LabelMap> scaled =
      LabelMap::create(640, 480, std::vector<std::uint16_t>(640 * 480, 1), {}, {}, half);
  ASSERT_TRUE(scaled.ok());
  EXPECT_TRUE(node.run(inputs_of(rgb_picture(640, 400, {0, 0, 0}), {{"label_map", *scaled}})).ok());
}

TEST(ColorMatchRun, LabelMapClassesInRisingIndex) {
  // Index 7 first in the scan, then 2; names for 0 to 2 only.
  std::vector<std::uint16_t> cells = {7, 7, 0, 0,  //
                                      0, 2, 2, 0,  //
                                      0, 2, 0, 0};
  Result<LabelMap> map = LabelMap::create(4, 3, cells, {"none", "one", "cap"}, {});
  ASSERT_TRUE(map.ok());
  // The two red pixels lie under the cells of index 7, and the blue fill lies under the three
  // cells of index 2.
  const Image picture =
      rgb_picture(4, 3, {40, 60, 180}, {{{0, 0}, {176, 32, 40}}, {{1, 0}, {176, 32, 40}}});
  NodeAnswer answer = run_on("regions.source = \"label_map\"\n" + std::string(kRed) +
                                 "[[sample]]\nname = \"blue\"\ncolor = [40, 60, 180]",
                             inputs_of(picture, {{"label_map", *map}}));
  // Two classes occur, 2 and 7. Index 2 comes first in the answer although 7 is met first in the
  // scan. It is called "cap" from the names, while 7 is past their end and becomes "class7".
  EXPECT_EQ(colour_number(answer_of(answer, "count")), 2);
  EXPECT_EQ(colour_number(answer_of(answer, "matched")), 2);
  EXPECT_EQ(field(record_at(answer, 0), "label"), Value(std::string("cap")));
  EXPECT_EQ(field(record_at(answer, 0), "best"), Value(std::string("blue")));
  EXPECT_EQ(colour_number(field(record_at(answer, 0), "pixels")), 3);
  EXPECT_EQ(field(record_at(answer, 1), "label"), Value(std::string("class7")));
  EXPECT_EQ(field(record_at(answer, 1), "best"), Value(std::string("red")));
  EXPECT_EQ(answer_of(answer, "best"), Value(std::string("blue")));
  // The outline is the box around the class's cells: columns 1..2, rows 1..2.
  Region box = region_from_shape(Rect{Point{2, 2}, 2, 2, 0});
  // The box runs from 1 to 3 on both axes, so its centre is (2, 2) and its size 2 x 2. It also
  // covers cell (2, 2), which is background, so the outline spans four cells while `pixels` counts
  // three.
  EXPECT_EQ(field(record_at(answer, 0), "outline"), Value(box));

  // A map at half the picture's resolution: each cell's centre lands on one picture pixel, and
  // the outline carries the map's transform.
  Transform twice;
  twice.m[0][0] = 2;
  twice.m[1][1] = 2;
  Result<LabelMap> coarse =
      LabelMap::create(2, 1, {0, 1}, {}, {}, twice);  // the cell (1, 0) lands on pixel (3, 1)
  ASSERT_TRUE(coarse.ok());
  // The cell's centre (1.5, 0.5) doubles to (3, 1). Only that pixel is red, so reading at the
  // cell's corner, (2, 0), would answer blue.
  const Image red_dot = rgb_picture(4, 2, {40, 60, 180}, {{{3, 1}, {176, 32, 40}}});
  NodeAnswer mapped = run_on("regions.source = \"label_map\"\n" + std::string(kRed) +
                                 "[[sample]]\nname = \"blue\"\ncolor = [40, 60, 180]",
                             inputs_of(red_dot, {{"label_map", *coarse}}));
  EXPECT_EQ(field(record_at(mapped, 0), "label"), Value(std::string("class1")));
  EXPECT_EQ(field(record_at(mapped, 0), "best"), Value(std::string("red")));
  // `pixels` counts the map's cells, 1 here, and not the four picture pixels which that cell
  // covers.
  EXPECT_EQ(colour_number(field(record_at(mapped, 0), "pixels")), 1);
  // The outline stays in the map's own coordinates, a unit square around (1.5, 0.5), and the pose
  // does the scaling.
  Region cell = region_from_shape(Rect{Point{1.5, 0.5}, 1, 1, 0});
  cell.pose = twice;
  EXPECT_EQ(field(record_at(mapped, 0), "outline"), Value(cell));
}

TEST(ColorMatchRun, IdentifiesTheNearestWithinMaxDistance) {
  // On a black picture in rgb space, a sample with one channel set is exactly that channel's value
  // away, so the distances can be read off the rows.
  const Image black = rgb_picture(3, 2, {0, 0, 0});
  struct Row {
    std::string samples;
    std::string best;  // a name, or the absence's detail
    double distance;
  };
  auto s = [](const std::string& name, const std::string& colour) {
    return "[[sample]]\nname = \"" + name + "\"\ncolor = " + colour + "\n";
  };
  // In the first row nothing is near enough: best is absent and its detail rounds to 52.3, yet
  // `distance` still answers the full 52.34. In the second both samples are 10 away and the one
  // written first wins. In the third a distance of exactly 40 still counts as within max_distance.
  for (const Row& row : {
           Row{s("far", "[52.34, 0, 0]"),
               "nothing within max_distance 40.0; the nearest sample is 52.3 away", 52.34},
           Row{s("a", "[10, 0, 0]") + s("b", "[0, 10, 0]"), "a", 10},
           Row{s("edge", "[0, 40, 0]") + s("farther", "[0, 0, 41]"), "edge", 40},
       }) {
    NodeAnswer answer = run_on("mode.space = \"rgb\"\n" + row.samples, inputs_of(black));
    const Value& best = answer_of(answer, "best");
    EXPECT_EQ(best.is_absent() ? absence(best) : std::get<std::string>(best.variant()), row.best);
    EXPECT_EQ(colour_number(answer_of(answer, "distance")), row.distance);
    EXPECT_EQ(colour_number(answer_of(answer, "matched")), best.is_absent() ? 0 : 1);
    // Proportions belong to the segment task; identify leaves the record empty.
    EXPECT_TRUE(proportions(record_at(answer, 0)).empty());
  }
  // The mean is taken of the pixels' L*, a*, b*, not of their bytes.
  const Image halves = rgb_picture(2, 1, {0, 0, 0}, {{{1, 0}, {255, 255, 255}}});
  // Averaging the bytes would give 127.5, almost the sample itself. Averaging in Lab gives an L*
  // of about 50 against the sample's 53.6, so the distance tells the two ways apart. The infinite
  // max_distance keeps the sample within reach.
  NodeAnswer lab = run_on("max_distance = inf\n" + s("grey", "[128, 128, 128]"), inputs_of(halves));
  const ColourCoords white = rgb_to_lab(255, 255, 255);
  const ColourCoords mean{white[0] / 2, white[1] / 2, white[2] / 2};
  // Equality holds only if the node adds and divides as this test does, so a reordered calculation
  // may fail by its last bit.
  EXPECT_EQ(colour_number(answer_of(lab, "distance")),
            colour_distance(mean, rgb_to_lab(128, 128, 128)));
}

TEST(ColorMatchRun, GreyPicturesReadAsEqualChannels) {
  Result<Frame> grey = Frame::create(2, 2, FrameFormat::Mono8, {100, 100, 100, 100});
  ASSERT_TRUE(grey.ok());
  // The first sample is slightly off grey, so that the distance compared is not zero, where two
  // different conversions could agree by accident: in rgb it is exactly 10.
  const std::string samples =
      "[[sample]]\nname = \"grey\"\ncolor = [110, 100, 100]\n"
      "[[sample]]\nname = \"red\"\ncolor = [176, 32, 40]\n";
  for (const char* space : {"lab", "rgb"}) {
    const std::string text = "mode.space = \"" + std::string(space) + "\"\n" + samples;
    NodeAnswer mono = run_on(text, inputs_of(image_of(*grey)));
    NodeAnswer rgb = run_on(text, inputs_of(rgb_picture(2, 2, {100, 100, 100})));
    EXPECT_EQ(answer_of(mono, "best"), Value(std::string("grey"))) << space;
    EXPECT_EQ(answer_of(mono, "distance"), answer_of(rgb, "distance")) << space;
  }
}

TEST(ColorMatchRun, SegmentVotes) {
  const std::string samples =
      "mode.task = \"segment\"\nmode.space = \"rgb\"\n"
      "[[sample]]\nname = \"cap_red\"\ncolor = [200, 0, 0]\n"
      "[[sample]]\nname = \"cap_blue\"\ncolor = [0, 0, 200]\n";
  // Green is more than 300 away from either sample, far beyond the default max_distance of 40, so
  // these pixels vote for none.
  const Colour green = {0, 255, 0};
  // One pixel 10 from cap_red, one 20 from cap_blue, two of neither.
  NodeAnswer tie = run_on(
      samples, inputs_of(rgb_picture(2, 2, green, {{{0, 0}, {190, 0, 0}}, {{1, 1}, {0, 0, 180}}})));
  const Record& r = record_at(tie, 0);
  // The shares are of all four pixels: one vote each gives 0.25, and the two green ones give 0.5.
  // They come in the order of the samples, with the unmatched share last.
  EXPECT_EQ(proportions(r), (std::vector<std::pair<std::string, double>>{
                                {"cap_red", 0.25}, {"cap_blue", 0.25}, {"unmatched", 0.5}}));
  // The unmatched share is larger than that of any sample, so there is no best. Of the two tied
  // samples the detail names the later one, cap_blue.
  EXPECT_EQ(absence(field(r, "best")),
            "more of this region is none of the samples (50%) than is cap_blue (25%)");
  // The mean over the pixels that voted, (10 + 20) / 2. It is answered although best is absent,
  // and the green pixels have no part in it.
  EXPECT_EQ(colour_number(field(r, "distance")), 15);
  EXPECT_EQ(colour_number(answer_of(tie, "matched")), 0);

  // Three votes for cap_red and one pixel of neither.
  NodeAnswer three = run_on(
      samples,
      inputs_of(rgb_picture(2, 2, {190, 0, 0},
                            {{{1, 0}, {180, 0, 0}}, {{0, 1}, {170, 0, 0}}, {{1, 1}, green}})));
  EXPECT_EQ(answer_of(three, "best"), Value(std::string("cap_red")));
  // The voting pixels are 10, 20 and 30 away from cap_red, which gives a mean of 20.
  EXPECT_EQ(colour_number(answer_of(three, "distance")), 20);
  EXPECT_EQ(colour_number(answer_of(three, "matched")), 1);

  // Nothing within max_distance.
  NodeAnswer none = run_on(samples, inputs_of(rgb_picture(3, 1, green)));
  // No pixel voted, so there is no distance to report: the detail says inf and not how far green
  // really is, and `distance` is absent as well.
  EXPECT_EQ(absence(answer_of(none, "best")),
            "nothing within max_distance 40.0; the nearest sample is inf away");
  EXPECT_EQ(absence(answer_of(none, "distance")), "no pixel was within max_distance of any sample");
  EXPECT_EQ(proportions(record_at(none, 0)),
            (std::vector<std::pair<std::string, double>>{
                {"cap_red", 0}, {"cap_blue", 0}, {"unmatched", 1}}));

  // A pixel exactly at max_distance votes; a sample called `unmatched` comes before the share of
  // the pixels matching none.
  NodeAnswer edge = run_on(
      "mode.task = \"segment\"\nmode.space = \"rgb\"\nmax_distance = 40\n"
      "[[sample]]\nname = \"unmatched\"\ncolor = [40, 0, 0]\n",
      inputs_of(rgb_picture(3, 1, green, {{{0, 0}, {0, 0, 0}}})));
  // The black pixel is exactly 40 from the sample and votes, while the two green ones do not. Both
  // entries carry the same name, so only their order tells the sample from the rest.
  EXPECT_EQ(proportions(record_at(edge, 0)), (std::vector<std::pair<std::string, double>>{
                                                 {"unmatched", 1.0 / 3}, {"unmatched", 2.0 / 3}}));
  // The shares are printed here at full precision, unlike the distance in the identify task's
  // detail, which has one decimal.
  EXPECT_EQ(absence(answer_of(edge, "best")),
            "more of this region is none of the samples (66.66666666666667%) than is unmatched "
            "(33.333333333333336%)");
  // As in the tie above, the distance of the one voting pixel is answered although there is no
  // best.
  EXPECT_EQ(colour_number(answer_of(edge, "distance")), 40);
}

// Sets the position alone; the fixture's other members keep their defaults.
Fixture fixture_at(double x, double y) {
  Fixture f;
  f.x = x;
  f.y = y;
  return f;
}

TEST(ColorMatchRun, RegionFollowsItsFixture) {
  // Red at pixels (5..6, 5..6); the region drawn at (2, 2) lands there on a fixture at (4, 4).
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Colour>> red;
  // The drawn rectangle covers 1 to 3 on both axes. Moved by the fixture's 4 it covers 5 to 7,
  // which are pixels 5 and 6, the red block.
  for (std::uint32_t y = 5; y < 7; ++y)
    for (std::uint32_t x = 5; x < 7; ++x) red.push_back({{x, y}, {176, 32, 40}});
  const Image picture = rgb_picture(10, 10, {40, 60, 180}, red);
  const std::string samples =
      std::string(kRed) + "[[sample]]\nname = \"blue\"\ncolor = [40, 60, 180]\n";
  const std::string on_fixture =
      "regions.source = \"region\"\nregion = {kind = \"rect\", center = [2, 2], size = [2, 2], "
      "relative_to = \"fix.fixture\"}\n" +
      samples;
  // The fixture arrives under the port's full dotted name, the one configure declared for it.
  NodeAnswer placed =
      run_on(on_fixture, inputs_of(picture, {{"region.relative_to", fixture_at(4, 4)}}));
  EXPECT_EQ(answer_of(placed, "best"), Value(std::string("red")));
  EXPECT_EQ(colour_number(field(record_at(placed, 0), "pixels")), 4);
  const auto* outline = value_get_if<Region>(&field(record_at(placed, 0), "outline").variant());
  ASSERT_NE(outline, nullptr);
  // The shift is carried by the outline's pose, in the last column of its matrix, so the pose is
  // what places the drawn shape on the picture.
  EXPECT_EQ(outline->pose.m[0][2], 4);
  EXPECT_EQ(outline->pose.m[1][2], 4);
  // The same rectangle without `relative_to` needs no fixture and stays at pixels 1 and 2, where
  // the picture is blue.
  NodeAnswer drawn = run_on(
      "regions.source = \"region\"\nregion = {kind = \"rect\", center = [2, 2], size = [2, "
      "2]}\n" +
          samples,
      inputs_of(picture));
  EXPECT_EQ(answer_of(drawn, "best"), Value(std::string("blue")));
  EXPECT_EQ(colour_number(field(record_at(drawn, 0), "pixels")), 4);
}

TEST(ColorMatchRun, SumsInPixelOrderWhateverTheThreads) {
  // More pixels than one conversion round, of random colours: the mean must be the sum taken
  // pixel by pixel in row order, on one thread and on many.
  const std::uint32_t w = 1000;
  const std::uint32_t h = 600;
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 3);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random() & 0xff);
  ColourCoords sum{0, 0, 0};
  // Floating-point addition depends on its order, so this loop adds in row order, which is the
  // order the node has to keep. Adding up partial sums from several threads could change the last
  // bits.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const ColourCoords c = rgb_to_lab(bytes[i], bytes[i + 1], bytes[i + 2]);
    for (int k = 0; k < 3; ++k) sum[k] += c[k];
  }
  // Braces refuse a narrowing conversion from an integer to a double unless the value is a
  // constant, so `w` has to stay a const with a fixed value.
  const double n = double{w} * h;
  const double expected =
      colour_distance({sum[0] / n, sum[1] / n, sum[2] / n}, rgb_to_lab(176, 32, 40));
  // The bytes are moved into the frame here, so the expected sum has to be worked out before this
  // line.
  Result<Frame> frame = Frame::create(w, h, FrameFormat::Rgb8, std::move(bytes));
  ASSERT_TRUE(frame.ok());
  for (std::uint32_t threads : {1U, 8U}) {
    // The override is a named local so that it stays alive through the run below.
    ThreadCountOverride hold(threads);
    NodeAnswer answer =
        run_on("max_distance = inf\n" + std::string(kRed), inputs_of(image_of(*frame)));
    // Compared for equality, not nearness, because a sum taken in another order may differ only in
    // its last bits.
    EXPECT_EQ(colour_number(answer_of(answer, "distance")), expected) << threads;
  }
}

}  // namespace
}  // namespace velmor::nodes

// The bindings source written from node.toml: the name and type rules, one golden text for the
// starting manifest, and every refusal.
#include <gtest/gtest.h>

#include <string>

#include "node_host/bindings.hpp"

namespace velmor::node_host {
namespace {
using namespace std::string_literals;

std::string manifest(const std::string& body) {
  return "manifest_version = 1\n[type]\nid = \"acme/dark_spots\"\nname = \"Dark spots\"\n"
         "plugin = \"acme\"\nversion = \"0.1.0\"\ncategory = \"Measurements\"\n"
         "summary = \"Finds dark spots.\"\n\n" +
         body;
}

std::string generated(const std::string& body) {
  auto text = bindings_from_manifest_text(manifest(body));
  EXPECT_TRUE(text.ok()) << text.error().text();
  return text.ok() ? *text : "";
}

std::string refusal(const std::string& body) {
  auto text = bindings_from_manifest_text(manifest(body));
  EXPECT_FALSE(text.ok());
  return text.ok() ? "" : text.error().text();
}

TEST(BindingsNames, FieldAndTypeNames) {
  const std::pair<const char*, const char*> fields[] = {
      {"Threshold", "threshold"},
      {"dark-area", "dark_area"},
      {"2nd", "_2nd"},
      {"type", "type_"},
      {"Type", "type_"},
      {"self", "self_"},
      {"gen", "gen_"},
      {"caf\xc3\xa9", "caf_"},
      {"", ""},
      {"types", "types"},
  };
  for (const auto& [identifier, name] : fields) {
    EXPECT_EQ(bindings_field_name(identifier), name) << identifier;
  }
  const std::pair<const char*, const char*> types[] = {
      {"edge_mode", "EdgeMode"},
      {"fast", "Fast"},
      {"RGB", "RGB"},
      {"mode2x", "Mode2x"},
      {"3d", "V3d"},
      {"__", "V"},
      {"a-b", "AB"},
      {"a_b", "AB"},
      {"x\xc3\xa9y", "XY"},
  };
  for (const auto& [identifier, name] : types) {
    EXPECT_EQ(bindings_type_name(identifier), name) << identifier;
  }
}

TEST(BindingsNames, Literals) {
  EXPECT_EQ(bindings_name_literal("a\"b\\c\td\r\n\0e\x7f"
                                  "\xc3\xa9"s),
            "\"a\\\"b\\\\c\\td\\r\\n\\0e\\u{7f}\xc3\xa9\"");
  const std::pair<double, const char*> floats[] = {
      {100, "100.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0, "0.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e15, "1000000000000000.0"},
      {1e-5, "1e-5"},
      {0.0001, "0.0001"},
      {-3.25e-7, "-3.25e-7"},
  };
  for (const auto& [value, literal] : floats) EXPECT_EQ(bindings_float_literal(value), literal);
}

TEST(BindingsTypes, ValueTypesOfInputsAndOutputs) {
  toml::Table area;
  area.add("length", toml::Value::integer(2));
  toml::Table speed;
  speed.add("length", toml::Value::integer(1));
  speed.add("time", toml::Value::integer(-1));
  const toml::Value length = toml::Value::string("length");
  const toml::Value area_value = toml::Value::table(area);
  const toml::Value speed_value = toml::Value::table(speed);
  EXPECT_EQ(bindings_value_type("f32", &length, true, "port `p`").value(), "Length");
  EXPECT_EQ(bindings_value_type("f64", &area_value, false, "input `i`").value(), "Area");
  EXPECT_EQ(bindings_value_type("f32", nullptr, true, "port `p`").value(), "Ratio");
  EXPECT_EQ(bindings_value_type("f32", &speed_value, true, "port `p`").value(),
            "Quantity<1, 0, -1, 0, 0>");
  EXPECT_EQ(bindings_value_type("image", nullptr, false, "input `i`").value(), "Image");
  EXPECT_EQ(bindings_value_type("image", nullptr, true, "port `p`").value(), "Picture");
  EXPECT_EQ(bindings_value_type("region", nullptr, true, "port `p`").value(), "Drawn");
  EXPECT_EQ(bindings_value_type("region", nullptr, false, "input `i`").error().text(),
            "input `i` is `region`, which a node of your own cannot take yet. It can take "
            "numbers, whole numbers, true or false, text, points, fixtures, verdicts, pictures.");
  EXPECT_EQ(bindings_value_type("transform", nullptr, true, "port `p`").error().text(),
            "port `p` is `transform`, which a node of your own cannot answer with yet. It can "
            "answer with numbers, whole numbers, true or false, text, points, fixtures, verdicts, "
            "pictures and regions to draw.");
  const toml::Value bad = toml::Value::boolean(true);
  EXPECT_FALSE(bindings_value_type("f32", &bad, true, "port `p`").ok());
}

TEST(Bindings, TheStartingManifest) {
  const std::string text = generated(R"(
[[input]]
name = "image"
types = ["image"]
required = true
hint = "The picture to look at."

[[param]]
path = "region"
type = "region"
hint = "Where to look."

[[param]]
path = "threshold"
type = "f32"
dimension = "intensity"
default = 100.0
hint = "Grey level below which a pixel is dark.\r\n\r\nIn grey levels."

[[port]]
name = "dark_fraction"
type = "f32"
dimension = "ratio"
guide = "The share of the region that is dark."

[[port]]
name = "dark_area"
type = "f32"
dimension = { length = 2 }
note = "Dark pixels times the pixel area."

[[port]]
name = "region"
type = "region"
)");
  EXPECT_EQ(
      text,
      R"(// Written by `velmor node build` from node.toml, on every build: edit node.toml, not this.
// `acme/dark_spots` 0.1.0
#![allow(dead_code)]

use velmor_node_sdk::*;

/// The node's settings, without its inputs: what `check` is handed when it is set up.
#[derive(Debug, Clone)]
pub struct Settings {
    /// Grey level below which a pixel is dark.
    /// 
    /// In grey levels.
    pub threshold: f64,
}

/// Everything `run` is handed for one part: the settings, the inputs and the regions.
#[derive(Debug, Clone)]
pub struct Params {
    /// The picture to look at.
    pub image: Image,
    /// Where to look.
    pub region: Region,
    /// Grey level below which a pixel is dark.
    /// 
    /// In grey levels.
    pub threshold: f64,
    /// Which frame this is and when it started; `None` when the node is checked outside an inspection.
    pub frame: Option<Frame>,
}

/// What the node answers. Leave a field `None` for nothing found: it is shown as absent.
#[derive(Debug, Clone, Default)]
pub struct Outputs {
    /// The share of the region that is dark.
    pub dark_fraction: Option<Ratio>,
    /// Dark pixels times the pixel area.
    pub dark_area: Option<Area>,
    pub region: Option<Drawn>,
}

impl FromRequest for Settings {
    fn from_request(r: &Request) -> Result<Self> {
        Ok(Settings {
            threshold: r.number("threshold", Some(100.0))?,
        })
    }
}

impl FromRequest for Params {
    fn from_request(r: &Request) -> Result<Self> {
        Ok(Params {
            image: r.input("image")?,
            region: r.region("region")?,
            threshold: r.number("threshold", Some(100.0))?,
            frame: r.frame(),
        })
    }
}

impl IntoAnswer for Outputs {
    fn into_answer(self, a: &mut Answer) {
        a.put("dark_fraction", self.dark_fraction);
        a.put("dark_area", self.dark_area);
        a.put("region", self.region);
    }
}
)");
}

TEST(Bindings, AnEmptyManifest) {
  const std::string text = generated("");
  EXPECT_NE(text.find("pub struct Settings {\n}\n"), std::string::npos);
  EXPECT_NE(text.find("fn from_request(_r: &Request) -> Result<Self> {\n        Ok(Settings {\n"
                      "        })"),
            std::string::npos);
  EXPECT_NE(text.find("pub struct Params {\n    /// Which frame"), std::string::npos);
  EXPECT_NE(text.find("pub struct Outputs {\n}\n"), std::string::npos);
  EXPECT_NE(text.find("fn into_answer(self, a: &mut Answer) {\n    }\n}\n"), std::string::npos);
}

TEST(Bindings, FieldsOfEveryKind) {
  const std::string text = generated(R"(
[[input]]
name = "parts"
types = ["point", "region"]
variadic = true
[[input]]
name = "Origin"
types = ["fixture"]
[[param]]
path = "mode"
type = "enum"
values = ["fast", "exact"]
default = "fast"
hint = "How hard to look."
[[param]]
path = "label"
type = "string"
default = "a \"b\""
[[param]]
path = "strict"
type = "bool"
default = true
[[param]]
path = "count"
type = "int"
dimension = "count"
default = -3
[[param]]
path = "scale"
type = "f64"
dimension = "ratio"
default = 100
[[param]]
path = "limit"
type = "f32"
dimension = "length"
[[port]]
name = "type"
type = "int"
)");
  EXPECT_NE(
      text.find("\n/// How hard to look.\n#[derive(Debug, Clone, Copy, PartialEq, Eq)]\n"
                "pub enum Mode {\n    /// `fast`\n    Fast,\n    /// `exact`\n    Exact,\n}\n"),
      std::string::npos);
  for (const char* line : {
           "            parts: r.list(\"parts\")?,\n",
           "            origin: r.optional(\"Origin\")?,\n",
           "            mode: match r.text(\"mode\", Some(\"fast\"))?.as_str() { \"fast\" => "
           "Mode::Fast, \"exact\" => Mode::Exact, other => refuse!(\"`mode` is {other:?}, which "
           "is not one of fast, exact\") },\n",
           "            label: r.text(\"label\", Some(\"a \\\"b\\\"\"))?,\n",
           "            strict: r.flag(\"strict\", Some(true))?,\n",
           "            count: r.whole(\"count\", Some(-3))?,\n",
           "            scale: r.number(\"scale\", Some(100.0))?,\n",
           "            limit: r.number(\"limit\", None)?,\n",
           "    pub parts: Vec<Named>,\n",
           "    pub origin: Option<Fixture>,\n",
           "    pub mode: Mode,\n",
           "    pub type_: Option<i64>,\n",
           "        a.put(\"type\", self.type_);\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(Bindings, AQuoteInAnEnumValueStaysInsideTheMessageLiteral) {
  const std::string text = generated(R"(
[[param]]
path = "mode"
type = "enum"
values = ['say "hi"', 'back\slash']
)");
  EXPECT_NE(text.find("other => refuse!(\"`mode` is {other:?}, which is not one of say \\\"hi\\\", "
                      "back\\\\slash\") }"),
            std::string::npos)
      << text;
}

TEST(Bindings, Refusals) {
  const std::string taken =
      "`; rename one of them in node.toml. `frame` is taken: it is which "
      "frame this is.";
  const std::pair<std::string, std::string> cases[] = {
      {"[[param]]\npath = \"frame\"\ntype = \"string\"",
       "two settings become the Rust field `frame" + taken},
      {"[[input]]\nname = \"frame\"\ntypes = [\"int\"]",
       "two settings become the Rust field `frame" + taken},
      {"[[param]]\npath = \"dark-area\"\ntype = \"bool\"\n[[param]]\npath = \"dark_area\"\n"
       "type = \"bool\"",
       "two settings become the Rust field `dark_area" + taken},
      {"[[input]]\nname = \"a\"\ntypes = [\"int\", \"f32\"]",
       "input `a` accepts 2 types, and a node of your own takes one"},
      {"[[input]]\nname = \"a\"\ntypes = [\"region\"]\nrequired = true",
       "input `a` is `region`, which a node of your own cannot take yet. It can take numbers, "
       "whole numbers, true or false, text, points, fixtures, verdicts, pictures."},
      {"[[param]]\npath = \"m\"\ntype = \"enum\"", "parameter `m` is an enum with no `values`"},
      {"[[param]]\npath = \"e\"\ntype = \"expression\"",
       "parameter `e` is `expression`, which a node of your own cannot take yet. A parameter is "
       "a number (f32), a whole number (int), true or false (bool), text (string), a choice "
       "(enum) or a region."},
      {"[[port]]\nname = \"edge_{n}\"\ntype = \"f32\"",
       "port `edge_{n}` is one port per entry of a list, which a node of your own cannot declare "
       "yet"},
      {"[[port]]\nname = \"found\"\ntype = \"array<point>\"",
       "port `found` is a array<point>, which a node of your own cannot answer with yet. Answer "
       "with one value per port; a list of found things is not built."},
      {"[[port]]\nname = \"r\"\ntype = \"record\"",
       "port `r` is a record, which a node of your own cannot answer with yet. Answer with one "
       "value per port; a list of found things is not built."},
      // Names that would not build: two ports, two enum types, two variants as one name.
      {"[[port]]\nname = \"a-b\"\ntype = \"int\"\n[[port]]\nname = \"a_b\"\ntype = \"int\"",
       "two ports become the Rust field `a_b`; rename one of them in node.toml."},
      {"[[param]]\npath = \"edge-mode\"\ntype = \"enum\"\nvalues = [\"x\"]\n[[param]]\n"
       "path = \"edgeMode\"\ntype = \"enum\"\nvalues = [\"y\"]",
       "two enum parameters become the Rust type `EdgeMode`; rename one of them in node.toml."},
      {"[[param]]\npath = \"m\"\ntype = \"enum\"\nvalues = [\"a-b\", \"a_b\"]",
       "two values of parameter `m` become the Rust variant `AB`; rename one of them in "
       "node.toml."},
  };
  for (const auto& [body, message] : cases) {
    EXPECT_EQ(refusal(body), "in node.toml: " + message) << body;
  }
  EXPECT_EQ(bindings_from_manifest_text(
                "manifest_version = 1\n[type]\nid = \"gauge\"\nname = \"N\"\nplugin = \"p\"\n"
                "version = \"1\"\ncategory = \"Measurements\"\nsummary = \"S.\"\n")
                .error()
                .contexts()
                .front(),
            "in node.toml");
}

}  // namespace
}  // namespace velmor::node_host

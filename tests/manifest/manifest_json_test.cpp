// The JSON form of a manifest: which keys are written, their order, and the values' forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "manifest/manifest_load.hpp"

namespace velmor {
namespace {

// Loads a manifest and gives back its JSON text, so a test can compare whole documents as strings.
// The checks are EXPECT rather than ASSERT because a fatal assertion returns without a value,
// which only a void function allows. A manifest that does not load is recorded as a failure here
// and then yields an empty string, so the result is not dereferenced.
std::string written(std::string_view text) {
  Result<Manifest> loaded = manifest_load(text);
  EXPECT_TRUE(loaded.ok()) << loaded.error().text();
  if (!loaded.ok()) return "";
  Result<nlohmann::json> json = loaded->serialize();
  EXPECT_TRUE(json.ok());
  return json_text(*json);
}

// The text ends inside the `[type]` table. A test that appends plain keys therefore extends the
// type, and one that appends a `[header]` starts a new table. The `hint` key is there to be
// dropped: loading accepts it and the JSON has no trace of it.
constexpr const char* kMinimal = R"(manifest_version = 1
[type]
id = "t"
name = "T"
plugin = "p"
version = "0.1.0"
category = "Measurements"
summary = "Measures."
hint = "not kept"
)";

TEST(ManifestJson, MinimalManifestWritesOnlyVersionAndType) {
  // Keys come out sorted by name at each level, not in the order of the manifest: `category` leads
  // the type although `id` is written first. Sections the manifest lacks leave no empty arrays
  // behind.
  EXPECT_EQ(written(kMinimal),
            R"({"manifest_version":1,"type":{"category":"Measurements","id":"t","name":"T",)"
            R"("plugin":"p","summary":"Measures.","version":"0.1.0"}})");
}

TEST(ManifestJson, CapabilitiesOnlyWhenTheyDeclareSomething) {
  // A capability that is switched off counts as not declared, so the table vanishes and the text
  // equals that of the manifest without it.
  EXPECT_EQ(written(std::string(kMinimal) + "[capabilities]\nsecrets = false\n"),
            written(kMinimal));
  // The closing brace in the searched text matters: it shows that `net` is the sole key, with
  // nothing written for `files` or `secrets`.
  const std::string net = written(std::string(kMinimal) + "[capabilities]\nnet = [\"tcp\"]\n");
  EXPECT_NE(net.find(R"("capabilities":{"net":["tcp"]})"), std::string::npos) << net;
}

TEST(ManifestJson, FullFeaturedManifest) {
  // The parts lean on each other to pass loading: `annotates` needs the variadic input `show`, the
  // first branch needs `out` to be a list, and the enum needs its `ok` value. The clause parameter
  // `level` is an int without a dimension, which loading refuses on a top-level parameter but
  // accepts here.
  const std::string text = std::string(kMinimal) + R"(aliases = ["Gauge"]
also_in = ["Locators"]
icon = '<circle cx="12" cy="12" r="4" />'
shows_its_input = true
annotates = "show"

[capabilities]
files = "write"
net = ["tcp"]
secrets = true

[[input]]
name = "show"
types = []
variadic = true
required = false

[[input]]
name = "value"
types = ["f32", "image"]
dimension = { length = 2 }
dimension_from = "units"
when = "params.mode != 'off'"
default_port = true
guide = "g"

[[param]]
path = "units"
type = "enum"
values = ["px", "mm"]
default = "px"

[[param]]
path = "limit"
type = "f32"
dimension = "length"
range = { min = 0.0 }
limit = true
preview = "default"
file = "read_dir"

[[param]]
path = "ops"
type = "chain"
clause_key = "kind"
binarizes = { key = "kind", values = ["binarize"] }
default = [{ op = "exclude", feature = "area", max = 20.0 }]
  [[param.clause]]
  op = "erode"
  name = "Erode"
  [[param.clause]]
  op = "binarize"
  name = "Threshold"
  guide = "cut"
    [[param.clause.param]]
    path = "level"
    type = "int"

[[param]]
path = "out"
type = "list"
entry = [{ name = "when", type = "expression", yields = "bool" }]

[[port]]
name = "blobs"
type = "array<record>"
nullable = false
fields = []
fields_are = "f32"
dimension = "ratio"

[[port]]
name = "shape{n}_position"
type = "point"
derived_from = "ops"
caption = "{score}%"

[[field]]
of = "blobs"
name = "area"
type = "f32"
dimension = { length = 2 }
tags = []
fix = { label = "Fix it", sets = { "z.b" = "x", "a.b" = 1 } }

[[check]]
id = "c"
severity = "warning"
when = "count(params.ops) < 2"
message = "m"
explain = "e"
source = "never written"

[[enum]]
name = "rs"
  [[enum.value]]
  name = "ok"
  guide = "fine"

[[requires_one_of]]
any = ["units", "limit"]

[[branch]]
from = "out"
[[branch]]
name = "other"
)";
  const std::string json = written(text);
  // Object keys are sorted, as `a.b` before `z.b` under `sets`, while arrays keep the manifest's
  // order. Values at their defaults are left out: `required = false`, `nullable = false`, and the
  // empty `fields` and `tags`. The empty `types` of an input stays, and so do floats as floats,
  // 0.0 and 20.0. The check's `source` is dropped.
  EXPECT_EQ(
      json,
      R"({"branch":[{"from":"out"},{"name":"other"}],)"
      R"("capabilities":{"files":"write","net":["tcp"],"secrets":true},)"
      R"("check":[{"explain":"e","id":"c","message":"m","severity":"warning","when":"count(params.ops) < 2"}],)"
      R"("enum":[{"name":"rs","value":[{"guide":"fine","name":"ok"}]}],)"
      R"("field":[{"dimension":{"length":2},"fix":{"label":"Fix it","sets":{"a.b":1,"z.b":"x"}},"name":"area","of":"blobs","type":"f32"}],)"
      R"("input":[{"name":"show","types":[],"variadic":true},)"
      R"({"default_port":true,"dimension":{"length":2},"dimension_from":"units","guide":"g","name":"value","types":["f32","image"],"when":"params.mode != 'off'"}],)"
      R"("manifest_version":1,)"
      R"("param":[{"default":"px","path":"units","type":"enum","values":["px","mm"]},)"
      R"({"dimension":"length","file":"read_dir","limit":true,"path":"limit","preview":"default","range":{"min":0.0},"type":"f32"},)"
      R"({"binarizes":{"key":"kind","values":["binarize"]},"clause":[{"name":"Erode","op":"erode"},)"
      R"({"guide":"cut","name":"Threshold","op":"binarize","param":[{"path":"level","type":"int"}]}],)"
      R"("clause_key":"kind","default":[{"feature":"area","max":20.0,"op":"exclude"}],"path":"ops","type":"chain"},)"
      R"({"entry":[{"name":"when","type":"expression","yields":"bool"}],"path":"out","type":"list"}],)"
      R"("port":[{"dimension":"ratio","fields_are":"f32","name":"blobs","type":"array<record>"},)"
      R"({"caption":"{score}%","derived_from":"ops","name":"shape{n}_position","type":"point"}],)"
      R"("requires_one_of":[{"any":["units","limit"]}],)"
      R"("type":{"aliases":["Gauge"],"also_in":["Locators"],"annotates":"show","category":"Measurements",)"
      R"("icon":"<circle cx=\"12\" cy=\"12\" r=\"4\" />","id":"t","name":"T","plugin":"p","shows_its_input":true,)"
      R"("summary":"Measures.","version":"0.1.0"}})");
  EXPECT_EQ(written(text), json);  // writing twice gives the same text
}

}  // namespace
}  // namespace velmor

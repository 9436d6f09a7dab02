// Building the node type registry from 40 manifests of the size and variety the built-in types
// have: the cost every run pays before it loads an inspection.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "manifest/manifest_load.hpp"
#include "manifest/registry.hpp"
#include "toml/parse.hpp"

namespace velmor {
class Node {
 public:
  // unique_ptr<Node> deletes through this type, so the destructor is virtual and the class is
  // complete before make_node constructs one.
  virtual ~Node() = default;
};
}  // namespace velmor

namespace {

using velmor::Node;

// Every manifest in BM_BuildRegistry is registered with this same factory, so the types differ by
// their text alone.
std::unique_ptr<Node> make_node() {
  return std::make_unique<Node>();
}

// manifest_text picks an entry with i % 8, so the number of entries and that divisor must change
// together. Over 40 manifests each category gets five types.
const char* const kCategories[] = {
    "Locators", "Analysis/Processing", "Measurements", "Readers",
    "Image",    "Flow Control",        "Utilities",    "Communication"};

// One manifest: a few inputs, parameters of several kinds (a chain with clauses, a list with
// entries, numbers with dimensions and ranges), ports with conditions and derived names, a field
// catalogue, an enum, checks and an icon.
std::string manifest_text(int i) {
  // The number keeps the ids distinct, type_0 to type_39, within one registry.
  const std::string id = "type_" + std::to_string(i);
  // Four parts vary with i: the id and name, the category, the alias and the icon's circle. For i
  // = 13 they are type_13, kCategories[5] (Flow Control), Tool13 and a radius of 2 + 3 = 5.
  std::string t = "manifest_version = 1\n\n[type]\nid = \"" + id + "\"\nname = \"Type " +
                  std::to_string(i) +
                  "\"\nplugin = \"velmor-nodes-builtin\"\nversion = \"0.2.0\"\ncategory = \"" +
                  kCategories[i % 8] +
                  "\"\nsummary = \"Finds and measures what the region holds.\"\n"
                  "hint = \"Connect a picture.\"\naliases = [\"Tool" +
                  std::to_string(i) +
                  "\"]\nicon = \"\"\"\n<g><path d=\"M4 4h16v16H4z\" "
                  "stroke=\"currentColor\" fill=\"none\"/>\n<circle cx=\"12\" cy=\"12\" r=\"" +
                  std::to_string(2 + i % 5) + "\"/></g>\n\"\"\"\n\n";
  t += "[[input]]\nname = \"image\"\ntypes = [\"image\", \"label_map\"]\nrequired = true\n"
       "default_port = true\ngroup = \"General\"\nhint = \"The picture to search.\"\n\n"
       "[[input]]\nname = \"fixture\"\ntypes = [\"fixture\"]\nwhen = \"params.mode != 'free'\"\n\n";
  // TOML attaches a nested [[param.clause]] to the latest [[param]], and [[param.clause.param]] to
  // the latest clause. The clauses must therefore stay directly after the ops keys, and level
  // under binarize; another [[param]] placed between them would take them over.
  t += "[[param]]\npath = \"mode\"\ntype = \"enum\"\nvalues = [\"free\", \"fixed\", \"three\"]\n"
       "default = \"free\"\ngroup = \"General\"\nhint = \"How the region follows the part.\"\n\n"
       "[[param]]\npath = \"region\"\ntype = \"region\"\nkinds = [\"rect\", \"polygon\"]\n"
       "scan = \"along\"\nrequired = true\n\n"
       "[[param]]\npath = \"threshold.level\"\ntype = \"f32\"\ndimension = \"intensity\"\n"
       "range = { min = 0.0, max = 255.0 }\ndefault = 128.0\n\n"
       "[[param]]\npath = \"fit.count\"\ntype = \"int\"\ndimension = \"count\"\n"
       "range = { min = 1, max = 8 }\ndefault = 2\n\n"
       "[[param]]\npath = \"ops\"\ntype = \"chain\"\nclause_key = \"kind\"\n"
       "binarizes = { key = \"kind\", values = [\"binarize\"] }\n"
       "  [[param.clause]]\n  op = \"binarize\"\n  name = \"Threshold\"\n"
       "    [[param.clause.param]]\n    path = \"level\"\n    type = \"int\"\n"
       "  [[param.clause]]\n  op = \"erode\"\n  name = \"Erode\"\n\n"
       "[[param]]\npath = \"out\"\ntype = \"list\"\nentry = [{ name = \"name\", type = \"string\", "
       "required = true }, { name = \"expression\", type = \"expression\", yields = \"bool\" }]\n\n"
       "[[param]]\npath = \"features.compute\"\ntype = \"list\"\nitem_type = \"field_name\"\n"
       "default = [\"area\"]\n\n";
  // Several ports refer to other blocks by name: fit.count and features.compute are parameter
  // paths above, and read_status is the enum appended below. Renaming one side means renaming the
  // other.
  t +=
      "[[port]]\nname = \"found\"\ntype = \"bool\"\nstarts_on = true\n\n"
      "[[port]]\nname = \"shape{n}_position\"\ntype = \"point\"\nderived_from = \"fit.count\"\n"
      "nullable = true\n\n"
      "[[port]]\nname = \"distance\"\ntype = \"f32\"\ndimension = { length = 1 }\n"
      "when = \"params.mode == 'three'\"\ntune = \"edge\"\n\n"
      "[[port]]\nname = \"blobs\"\ntype = \"array<record>\"\nfields_from = \"features.compute\"\n\n"
      "[[port]]\nname = \"read\"\ntype = \"enum<read_status>\"\n\n";
  // The third field belongs to blobs.axis, which the second declares as a record of blobs. In the
  // fix, the quotes round features.gray_source make it one key with a dot in it instead of a
  // nested table.
  t += "[[field]]\nof = \"blobs\"\nname = \"area\"\ntype = \"f32\"\ndimension = { length = 2 }\n"
       "cost = \"free\"\n\n"
       "[[field]]\nof = \"blobs\"\nname = \"axis\"\ntype = \"record\"\n\n"
       "[[field]]\nof = \"blobs.axis\"\nname = \"angle\"\ntype = \"f32\"\ndimension = \"angle\"\n"
       "fix = { label = \"Measure it\", sets = { \"features.gray_source\" = \"input\" } }\n\n";
  t += "[[enum]]\nname = \"read_status\"\n  [[enum.value]]\n  name = \"ok\"\n"
       "  [[enum.value]]\n  name = \"not_found\"\n\n";
  // The conditions use the parameter paths declared above. TOML drops the line break right after
  // the opening triple quotes, so the explanation starts at its first word.
  t += "[[check]]\nid = \"few_ops\"\nseverity = \"warning\"\nwhen = \"count(params.ops) < 2 and "
       "params.mode == 'fixed'\"\nmessage = \"{params.mode} needs two operations\"\n"
       "explain = \"\"\"\nA longer explanation.\n\"\"\"\n\n"
       "[[check]]\nid = \"no_region\"\nseverity = \"error\"\nwhen = \"params.region == none\"\n"
       "message = \"Draw a region.\"\n";
  // Ten of the 40 manifests, i = 0, 4, ... 36, also carry branches: one taken from the out list
  // and one with a fixed name. The leading line break sets them apart from the last check.
  if (i % 4 == 0) t += "\n[[branch]]\nfrom = \"out\"\n\n[[branch]]\nname = \"other\"\n";
  return t;
}

void BM_BuildRegistry(benchmark::State& state) {
  std::vector<std::string> texts;
  // The texts are assembled before the loop, so joining the strings is not part of the time.
  for (int i = 0; i < 40; ++i) texts.push_back(manifest_text(i));
  for (auto _ : state) {
    // Each iteration starts from an empty registry, because the same 40 ids are added again.
    // Creating and destroying it therefore count in the time.
    velmor::NodeRegistry registry = velmor::registry_new();
    for (const std::string& text : texts) {
      velmor::Status added = velmor::registry_add_builtin(registry, make_node, text);
      if (!added.ok()) {
        state.SkipWithError(added.error().text().c_str());
        // Returning leaves both loops at once; a break would only end the pass over the texts.
        return;
      }
    }
    benchmark::DoNotOptimize(registry);
  }
}
BENCHMARK(BM_BuildRegistry)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

std::vector<std::string> all_texts() {
  std::vector<std::string> texts;
  // The same 40 manifests as BM_BuildRegistry adds. Keep the two counts equal, or the times of the
  // parts can no longer be set against the whole build.
  for (int i = 0; i < 40; ++i) texts.push_back(manifest_text(i));
  return texts;
}

// The parts of one registry build, for finding where its time goes.
void BM_TomlParse(benchmark::State& state) {
  const std::vector<std::string> texts = all_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // One iteration parses all 40 texts, so the reported time is for the set and not for one
      // manifest; the two benchmarks below count the same way.
      benchmark::DoNotOptimize(velmor::toml::parse_value(text));
    }
  }
}
BENCHMARK(BM_TomlParse)->Unit(benchmark::kMillisecond);

void BM_ManifestParse(benchmark::State& state) {
  const std::vector<std::string> texts = all_texts();
  for (auto _ : state) {
    // Takes the raw text, like BM_TomlParse, so the two times can be compared directly.
    for (const std::string& text : texts) benchmark::DoNotOptimize(velmor::manifest_parse(text));
  }
}
BENCHMARK(BM_ManifestParse)->Unit(benchmark::kMillisecond);

void BM_ManifestLoad(benchmark::State& state) {
  const std::vector<std::string> texts = all_texts();
  for (auto _ : state) {
    // The result is only kept from being optimised away; BM_BuildRegistry is where a rejected
    // manifest stops the run with its error.
    for (const std::string& text : texts) benchmark::DoNotOptimize(velmor::manifest_load(text));
  }
}
BENCHMARK(BM_ManifestLoad)->Unit(benchmark::kMillisecond);

}  // namespace

// The cnn node: its settings, its configure against the network, its ports and facts, and the
// answers of its runs on networks whose outputs are fixed functions of the pixels.
#include <gtest/gtest.h>

#include "geometry/region_geometry.hpp"
#include "manifest/manifest_load.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/cnn/cnn_node.hpp"
#include "nodes/cnn_test_support.hpp"
#include "nodes/node_test_support.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nodes {
namespace {

using velmor::test::TempFolder;

using cnn_test::constant_model;
using cnn_test::conv_model;
using cnn_test::write_model;

// Runs the settings reader alone, without a node, so a refusal seen here can't come from
// configure. It gives the full rendered error, whose outer context and inner cause are both
// searched by the tests. On success it returns "(read)", which makes a wrongly accepted row fail
// with a readable message.
std::string reading_error(std::string_view text) {
  Result<cnn::Params> r = cnn::Params::deserialize(params(text));
  return r.ok() ? std::string("(read)") : r.error().text();
}

// The smallest settings the reader takes: without `run` they still read. The trailing newline lets
// a test append its own keys directly. No network is written for the tests that use it, so reading
// must not depend on `m.onnx` being there.
const char* const kBase =
    "model.file = \"m.onnx\"\nregion = {kind = \"rect\", center = [8, 8], size = [4, 4]}\n";

// Covers the reader's accepted spellings: dotted keys, tables written as arrays, an enum as text
// or as a one-key table, and an absent or empty `class`. Range checks are not made here; they
// belong to configure.
TEST(CnnParams, ReadsWhatTheSettingsSay) {
  Result<cnn::Params> p =
      cnn::Params::deserialize(params(std::string(kBase) + "run.timeout_ms = 200"));
  ASSERT_TRUE(p.ok()) << p.error().text();
  // `run` is optional, so this has to stop the test before the lines below dereference it.
  ASSERT_TRUE(p->run);
  // Just the budget was written, so the threshold and the overlap come from the defaults of the
  // struct.
  EXPECT_EQ(p->run->score_threshold, 0.6);
  EXPECT_EQ(p->run->timeout_ms, 200.0);
  EXPECT_EQ(p->run->overlap, 0.5);
  // This is 1/255: with the offset of 0, a grey level of 255 reaches the network as 1.0 and a
  // level of 0 as 0.0.
  EXPECT_EQ(p->input.scale, 0.00392156862745098);
  EXPECT_EQ(p->input.offset, 0.0);
  // An unwritten shrink stays unset in the params. Configure then treats it as 1, as its refusal
  // of a network trained at shrink 4 shows.
  EXPECT_FALSE(p->input.shrink);
  EXPECT_EQ(p->requires_.engine, cnn::CnnEngine::cpu_only);
  EXPECT_TRUE(p->classes.empty());

  // An array fills a table by position: in `[0.7, 200]` the threshold comes first and the budget
  // second, and the overlap may be left off the end. A shrink of 0 reads without complaint because
  // it is a valid unsigned number; configure is what refuses it.
  Result<cnn::Params> q = cnn::Params::deserialize(
      params(std::string(kBase) + "run = [0.7, 200]\ninput = {shrink = 0}\nrequires.engine = "
                                  "{gpu_preferred = []}\nclass = []"));
  ASSERT_TRUE(q.ok()) << q.error().text();
  EXPECT_EQ(q->run->score_threshold, 0.7);
  EXPECT_EQ(q->run->timeout_ms, 200.0);
  EXPECT_EQ(q->input.shrink, 0U);
  EXPECT_EQ(q->requires_.engine, cnn::CnnEngine::gpu_preferred);
  // A missing `run` is accepted by the reader and left empty, which lets configure answer with its
  // own longer explanation instead of a plain missing-field error.
  Result<cnn::Params> none = cnn::Params::deserialize(params(kBase));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->run);
  Result<cnn::Params> gpu =
      cnn::Params::deserialize(params(std::string(kBase) + "requires.engine = \"gpu_required\""));
  ASSERT_TRUE(gpu.ok());
  EXPECT_EQ(gpu->requires_.engine, cnn::CnnEngine::gpu_required);
  // The reader keeps repeated indexes as separate entries in the order written. Whether two
  // entries for one class agree is decided later, in configure.
  Result<cnn::Params> classes = cnn::Params::deserialize(
      params(std::string(kBase) + "[[class]]\nindex = 1\nname = \"a\"\n[[class]]\nindex = 1\nname "
                                  "= \"a\"\ncolour = \"#fff000\""));
  ASSERT_TRUE(classes.ok());
  ASSERT_EQ(classes->classes.size(), 2U);
  EXPECT_EQ(classes->classes[1].colour, "#fff000");
}

// Each refusal must name the key at fault and, where it helps, what would have been accepted.
// Fragments are compared rather than whole messages, so the wording around them may change.
TEST(CnnParams, RefusesNamingWhatIsWrong) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> named;  // each appears in the refusal
  };
  const std::string b = kBase;
  // Several rows pin which fault is reported when there is more than one. A bad `run.timeout_ms`
  // is named although `region` is missing too; with both `model` and `region` missing, `model` is
  // named; an empty class entry is told about `index` before `name`. Reordering the fields of the
  // params would change these answers.
  const std::vector<Row> rows = {
      {"run without its budget",
       b + "run.score_threshold = 0.7",
       {"missing field `timeout_ms`", "`run`"}},
      {"a float shrink", b + "input.shrink = 2.0", {"u64", "`input.shrink`"}},
      {"a negative shrink", b + "input.shrink = -1", {"-1", "u64", "`input.shrink`"}},
      {"an engine in capitals",
       b + "requires.engine = \"CPU_ONLY\"",
       {"CPU_ONLY", "`cpu_only`, `gpu_preferred`", "`gpu_required`", "requires.engine"}},
      {"model as text", "model = \"m.onnx\"\nregion = 1", {"ModelSpec", "`model`"}},
      {"a colour spelt color",
       b + "class = [{index = 0, name = \"a\", color = \"#000000\"}]",
       {"`color`", "`index`, `name`", "`colour`", "`class`"}},
      {"class as one table", b + "[class]\nindex = 0\nname = \"a\"", {"sequence", "`class`"}},
      {"run as an empty array", b + "run = []", {"invalid length 0", "`run`"}},
      {"run of the threshold alone", b + "run = [0.7]", {"invalid length 1", "`run`"}},
      {"seven values", "p = [{file = \"m\"}, 1, [0.6, 1], {}, {}, [], 7]", {}},
      {"an unknown key",
       b + "threshold = 0.5",
       {"`threshold`", "`model`, `region`, `run`, `input`, `requires`", "`class`"}},
      {"a bad value before a missing key",
       "model = {file = \"m\"}\nrun = {timeout_ms = \"x\"}",
       {"`run.timeout_ms`"}},
      {"model before region", "run.timeout_ms = 1", {"missing field `model`"}},
      {"index before name", b + "class = [{}]", {"missing field `index`"}},
  };
  for (const Row& row : rows) {
    std::string text = row.text;
    std::string error;
    // A TOML document is a table at its top level, so an array in place of the whole params can't
    // be given as plain settings text. The row wraps it in a key `p` and hands that value to the
    // reader. The params have six fields, so a seventh value must be refused, and the error must
    // mention the 7.
    if (row.name == std::string("seven values")) {
      Result<toml::Value> doc = toml::parse_value(text);
      ASSERT_TRUE(doc.ok());
      Result<cnn::Params> r = cnn::Params::deserialize(*doc->as_table().find("p"));
      ASSERT_FALSE(r.ok());
      error = r.error().text();
      EXPECT_NE(error.find("7"), std::string::npos) << error;
    } else {
      error = reading_error(text);
    }
    // Required of each row, whichever way it was read: the outer context says which reader
    // refused, and the fragments below say why.
    EXPECT_NE(error.find("parsing cnn params"), std::string::npos) << row.name << ": " << error;
    for (const std::string& n : row.named) {
      EXPECT_NE(error.find(n), std::string::npos) << row.name << ": " << error << " lacks " << n;
    }
  }
}

// The manifest text and the C++ structs state the same defaults separately. This test ties them
// together, so a default changed in one place and not in the other fails here.
TEST(CnnParams, DefaultsAreTheManifests) {
  Result<Manifest> manifest = manifest_load(builtin_manifest_text("cnn"));
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();
  std::vector<std::string> paths;
  for (const ParamDecl& p : manifest->param) paths.push_back(p.path);
  // Compared as an ordered list, so adding, removing or moving a parameter in the manifest needs
  // the same change here. `class[]` stands for each entry of the class array.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "model.file", "region", "region.relative_to", "input.scale", "input.offset",
                       "input.shrink", "run.score_threshold", "run.overlap", "run.timeout_ms",
                       "requires.engine", "class[].index", "class[].name", "class[].colour"}));
  const cnn::Params defaults;
  const cnn::Run run;
  // Looks a default up by its path. A path that isn't declared gives the same marker as one
  // without a default; the list compared above is what shows that the paths exist.
  auto default_of = [&](std::string_view path) {
    for (const ParamDecl& p : manifest->param) {
      if (p.path == path && p.default_) return *p.default_;
    }
    return toml::Value::string("(no default)");
  };
  EXPECT_EQ(default_of("input.scale"), toml::Value::floating(defaults.input.scale));
  EXPECT_EQ(default_of("input.offset"), toml::Value::floating(defaults.input.offset));
  EXPECT_EQ(default_of("run.score_threshold"), toml::Value::floating(run.score_threshold));
  EXPECT_EQ(default_of("run.overlap"), toml::Value::floating(run.overlap));
  EXPECT_EQ(default_of("requires.engine"), toml::Value::string("cpu_only"));
  EXPECT_EQ(defaults.requires_.engine, cnn::CnnEngine::cpu_only);
  // Having no default in the manifest matches the unset optional in the params: a shrink is either
  // written by the user or left out.
  EXPECT_EQ(default_of("input.shrink"), toml::Value::string("(no default)"));
  std::vector<std::string> ports;
  for (const PortSpec& p : manifest->port) ports.push_back(p.name);
  // The manifest lists the ports of all the tasks together. A configured node declares just the
  // part that fits its network, which `PortsFollowTheTask` checks.
  EXPECT_EQ(ports,
            (std::vector<std::string>{"read_status", "model_version", "engine", "unexplained",
                                      "best_class", "best_score", "scores", "label_map", "covered",
                                      "score", "objects", "count", "count_by_class", "region"}));
}

// A folder of networks for configure and run.
class CnnNodeTest : public ::testing::Test {
 protected:
  // Writes a network into the test's folder and returns its path for the settings. The name
  // becomes the file name, so networks used side by side in one test need different names.
  std::string model(const std::string& name, const test::onnx::ModelWriter& m) {
    return write_model(folder_ / (name + ".onnx"), m);
  }
  // A classifier of 3 classes taking 8x8 colour, scoring 0.2, 0.5, 0.3 whatever it sees.
  std::string classifier(std::vector<float> scores = {0.2F, 0.5F, 0.3F},
                         cnn_test::Metadata metadata = {}) {
    // The counter gives each call its own file, `classifier0`, `classifier1` and so on, so a test
    // can hold several classifiers at once. The output is 1 by the number of scores, which is how
    // the class count follows from the list passed in.
    return model(
        "classifier" + std::to_string(n_++),
        constant_model({1, 3, 8, 8}, {{{1, static_cast<std::int64_t>(scores.size())}, scores}},
                       metadata));
  }
  // Builds settings that configure, given a suitable network. `rest` goes last because it may open
  // a table such as `[requires]`, which would swallow any top-level key after it. It can add to
  // `run` with dotted keys but can't write `run = {...}`, since the budget has already started
  // that table. Single quotes make the path a TOML literal, so backslashes in it are not escapes.
  // The default region spans 4 to 12 on both axes.
  std::string settings(
      const std::string& path, const std::string& rest = "",
      const std::string& region = "{kind = \"rect\", center = [8, 8], size = [8, 8]}") {
    return "model.file = '" + path + "'\nregion = " + region + "\nrun.timeout_ms = 50\n" + rest;
  }

  // gtest builds a new fixture object for each test, so the folder and the counter start afresh
  // and no test sees another's networks.
  TempFolder folder_{"cnn-node"};
  int n_ = 0;
};

// Uses `message()`, which gives the outermost layer of the error, where `reading_error` takes the
// whole text. Rows compared with it therefore state how the refusal begins as the user meets it,
// and inner causes need `root()` or `contexts()`.
std::string configure_error(CnnNode& node, const std::string& text) {
  Result<NodePorts> r = node.configure(params(text));
  return r.ok() ? std::string("(configured)") : r.error().message();
}

// Keeps the declared order, so comparing the result also pins the order of the ports.
std::vector<std::string> output_names(const NodePorts& ports) {
  std::vector<std::string> names;
  for (const PortDecl& p : ports.outputs) names.push_back(p.name);
  return names;
}

TEST_F(CnnNodeTest, RefusesEachSettingThatCannotWork) {
  // Carries the names the network was trained with, which the rows about class names need: one of
  // them gives class 0 the trained name of class 2.
  const std::string c =
      classifier({0.2F, 0.5F, 0.3F}, {{"velmor.classes", R"(["ok","scratch","pit"])"}});
  const std::string shrunk = classifier({0.2F, 0.5F, 0.3F}, {{"velmor.shrink", "4"}});
  const std::string rg = "{kind = \"rect\", center = [8, 8], size = [8, 8]}";
  // Unlike `settings`, this writes no budget, so a row can leave `run` out, make it wrong or write
  // it as an inline table.
  auto with = [&](const std::string& path, const std::string& rest, const std::string& region) {
    return "model.file = '" + path + "'\nregion = " + region + "\n" + rest;
  };
  const std::string budget = "run.timeout_ms = 50\n";
  struct Row {
    const char* name;
    std::string text;
    std::string message;  // the start of the refusal
  };
  // The first rows hold several faults each and so pin the order of the checks: `model.expiry` is
  // reported before `engine`, and `engine` before the missing `run`. Names are checked after
  // defaults are filled in: an unnamed class 1 becomes `class_1` even though this network knows it
  // as `scratch`, so calling class 0 `class_1` collides. Region sizes are multiplied by the
  // shrink: an 8x8 input at shrink 2 needs 16x16. A scale of -0.0 counts as 0.
  const std::vector<Row> rows = {
      {"model.expiry first", "engine = \"cuda\"\nmodel = {file = \"m\", expiry = 3}\nregion = 1",
       "`model.expiry` is not built, and it is not going to be: remove it."},
      {"engine before run", "engine = \"cuda\"\n" + with(c, "", rg),
       "`engine` is not a parameter of this node. The prediction engine belongs to the "
       "**machine** the pipeline runs on"},
      {"task", "task = \"classify\"\n" + with(c, budget, rg),
       "`task` is not a parameter of this node. The task is the model's to say"},
      {"reader", with(c, "run.score_threshold = 0.5\n", rg), "parsing cnn params"},
      {"no run", with(c, "", rg),
       "this node has no `[node.params.run]`, and `run.timeout_ms` is required."},
      {"budget 0", with(c, "run.timeout_ms = 0\n", rg),
       "run.timeout_ms is how long this node may take, in milliseconds, and 0 is not a budget."},
      {"budget -5", with(c, "run.timeout_ms = -5\n", rg),
       "run.timeout_ms is how long this node may take, in milliseconds, and -5 is not"},
      {"budget NaN", with(c, "run.timeout_ms = nan\n", rg),
       "run.timeout_ms is how long this node may take, in milliseconds, and NaN is not"},
      {"threshold 1.01", with(c, "run = {timeout_ms = 5, score_threshold = 1.01}\n", rg),
       "run.score_threshold is a probability, 0 to 1, and 1.01 is outside it."},
      {"overlap -0.1", with(c, "run = {timeout_ms = 5, overlap = -0.1}\n", rg),
       "run.overlap is a share of two boxes' area, 0 to 1, and -0.1 is outside it."},
      {"scale 0", with(c, budget + "input.scale = -0.0\n", rg),
       "input.scale of 0 makes every pixel the same number"},
      {"gpu required", with(c, budget + "requires.engine = \"gpu_required\"\n", rg),
       "`requires.engine = \"gpu_required\"` cannot be honoured"},
      {"index 3", with(c, budget + "class = [{index = 3, name = \"x\"}]\n", rg),
       "class 'x' is index 3, and `" + c + "` has 3 class(es), 0 to 2."},
      {"two names",
       with(c, budget + "class = [{index = 1, name = \"a\"}, {index = 1, name = \"b\"}]\n", rg),
       "two names are given for class 1."},
      {"five hex digits",
       with(c, budget + "class = [{index = 1, name = \"a\", colour = \"#12345\"}]\n", rg),
       "class 'a' colour"},
      {"trained name elsewhere", with(c, budget + "class = [{index = 0, name = \"pit\"}]\n", rg),
       "class 0 is named 'pit' here, and 'pit' is class 2 in `" + c +
           "`, which was trained knowing its classes as: ok, scratch, pit."},
      {"one name twice", with(c, budget + "class = [{index = 0, name = \"class_1\"}]\n", rg),
       "classes 0 and 1 are both named 'class_1'."},
      {"region", with(c, budget, "{kind = \"rect\"}"), "parsing cnn region"},
      {"shrink 0", with(c, budget + "input.shrink = 0\n", rg),
       "input.shrink is how many times smaller"},
      {"shrink unlike the network's", with(shrunk, budget, rg),
       "`" + shrunk +
           "` was trained on pictures shrunk by 4 (its `velmor.shrink`), and this node says "
           "`input.shrink = 1`. A network sees exactly the scale it was trained at: write "
           "`input.shrink = 4`, with a region 4 times the network's input."},
      {"region of another size",
       with(c, budget, "{kind = \"rect\", center = [8, 8], size = [9, 8]}"),
       "the region is 9x8 px and `" + c + "` takes 8x8. A network sees"},
      {"region unshrunk", with(c, budget + "input.shrink = 2\n", rg),
       "the region is 8x8 px and `" + c +
           "` takes 8x8 shrunk by 2, so a region of 16x16. A network"},
  };
  // A new node for each row, so that no row depends on what an earlier configure left behind.
  for (const Row& row : rows) {
    CnnNode node;
    const std::string error = configure_error(node, row.text);
    // Compares only as many characters as the row gives, so a row may stop early. A shorter error,
    // such as "(configured)", simply differs.
    EXPECT_EQ(error.substr(0, row.message.size()), row.message) << row.name << ": " << error;
  }
  CnnNode node;
  // The row above sees just the outer context, which names the class. The cause beneath it, with
  // the accepted form, is checked here through `root()`.
  Result<NodePorts> colour_error = node.configure(
      params(with(c, budget + "class = [{index = 1, name = \"a\", colour = \"#12345\"}]\n", rg)));
  ASSERT_FALSE(colour_error.ok());
  EXPECT_EQ(colour_error.error().root(),
            "'#12345' is not a colour. Six hex digits, optionally with a leading `#`: `#ec3013`.");
  // Six characters long, so the length passes and the digits `zz` are what fail. This path adds a
  // second context quoting the text, and contexts are listed from the outermost inwards.
  Result<NodePorts> pair_error = node.configure(
      params(with(c, budget + "class = [{index = 1, name = \"a\", colour = \"ec30zz\"}]\n", rg)));
  ASSERT_FALSE(pair_error.ok());
  EXPECT_EQ(pair_error.error().contexts(),
            (std::vector<std::string>{"class 'a' colour", "'ec30zz'"}));
  // The refusal has to be of use to the person reading it: it says what this node runs on, whose
  // choice that is, and which setting to write instead.
  const std::string c10 =
      configure_error(node, with(c, budget + "requires.engine = \"gpu_required\"\n", rg));
  EXPECT_NE(c10.find("CPU"), std::string::npos);
  EXPECT_NE(c10.find("belongs to the machine"), std::string::npos);
  EXPECT_NE(c10.find("gpu_preferred"), std::string::npos);
}

TEST_F(CnnNodeTest, ConfiguresNamesColoursAndShrink) {
  const std::string c =
      classifier({0.2F, 0.5F, 0.3F}, {{"velmor.classes", R"(["ok","scratch","pit"])"}});
  CnnNode node;
  // Facts describe a configured network, so a node that has not been configured has none.
  EXPECT_TRUE(node.facts().empty());
  // Packs the accepted class entries into one text. Class 1 appears twice under the same name,
  // which is allowed, and the later colour, white, wins. `EC3013` shows that the `#` is optional
  // and capitals are fine: EC, 30 and 13 are 236, 48 and 19. `good` gives no colour and gets the
  // mid grey 128, 128, 128. Giving class 2 its own trained name is no conflict.
  const std::string text =
      settings(c,
               "class = [{index = 1, name = \"a\", colour = \"#000000\"}, "
               "{index = 1, name = \"a\", colour = \"#ffffff\"}, "
               "{index = 2, name = \"pit\", colour = \"EC3013\"}, {index = 0, name = \"good\"}]");
  Result<NodePorts> ports = node.configure(params(text));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  // Names and colours are ordered by class index, not by the order of the entries, where class 0
  // came last.
  EXPECT_EQ(node.class_names(), (std::vector<std::string>{"good", "a", "pit"}));
  EXPECT_EQ(node.class_colours(),
            (std::vector<Colour>{{128, 128, 128}, {255, 255, 255}, {236, 48, 19}}));
  EXPECT_EQ(output_names(ports.value()),
            (std::vector<std::string>{"read_status", "model_version", "engine", "unexplained",
                                      "best_class", "best_score", "scores", "region"}));
  // The region is not hung on a fixture, so the picture is the one input.
  ASSERT_EQ(ports->inputs.size(), 1U);
  EXPECT_EQ(ports->inputs[0].name, "image");

  // A failed configure keeps everything, facts included.
  const std::vector<NodeFact> before = node.facts();
  // The threshold of 2 is outside 0 to 1. Because the refused configure leaves the previous state
  // whole, a node keeps working with its last good settings.
  EXPECT_FALSE(node.configure(params(settings(c, "run.score_threshold = 2"))).ok());
  EXPECT_EQ(node.class_names(), (std::vector<std::string>{"good", "a", "pit"}));
  // Stops the test if the counts differ, since the loop below indexes both lists with the same
  // `i`.
  ASSERT_EQ(node.facts().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(node.facts()[i].value, before[i].value);

  // A network without a shrink of its own is fed at the node's.
  const std::string open = model("open", conv_model(3, 2, std::vector<float>(6, 1.0F), {0, 0}));
  CnnNode shrinking;
  // At shrink 2 the 8x8 region becomes a 4x4 crop, which is accepted because this network does not
  // fix its input size. The `[requires]` header works here because `rest` is the end of the text.
  ASSERT_TRUE(shrinking
                  .configure(params(
                      settings(open, "input.shrink = 2\n[requires]\nengine = \"gpu_preferred\"")))
                  .ok());
  EXPECT_EQ(shrinking.model()->shrink, 2U);
  // The network takes 8x8 at shrink 4, so the region must be 32x32, the four-fold size the refusal
  // test asks for. The node used is one already configured, so a second successful configure on
  // the same node is covered too.
  const std::string four = classifier({0.2F, 0.5F, 0.3F}, {{"velmor.shrink", "4"}});
  EXPECT_TRUE(
      node.configure(params(settings(four, "input.shrink = 4",
                                     "{kind = \"rect\", center = [16, 16], size = [32, 32]}")))
          .ok());
}

TEST_F(CnnNodeTest, PortsFollowTheTask) {
  // Has no `velmor.task` entry, yet it must get the ports of a segmenter: for this network, as for
  // the plain classifiers, the task follows from the network without being stated.
  const std::string seg = model("seg", conv_model(1, 2, {1, 0}, {0, 0}));
  // Two outputs: 2 boxes of 4 numbers, and 2 scores for each of the 2 boxes. The task and the box
  // format are stated in the metadata.
  const std::string det = model(
      "det", constant_model(
                 {1, 3, 8, 8},
                 {{{1, 2, 4}, std::vector<float>(8, 1.0F)}, {{1, 2, 2}, {0.1F, 0.1F, 0.1F, 0.1F}}},
                 {{"velmor.task", "detect"}, {"velmor.boxes", "1"}}));
  // One output channel and an explicit task. It shares `label_map` and `covered` with the
  // segmenter but adds `score` and has no `unexplained`.
  const std::string ano = model("ano", conv_model(1, 1, {1}, {0}, {{"velmor.task", "anomaly"}}));
  struct Row {
    std::string path;
    std::vector<std::string> outputs;
  };
  const std::vector<Row> rows = {
      {seg,
       {"read_status", "model_version", "engine", "unexplained", "label_map", "covered", "region"}},
      {det,
       {"read_status", "model_version", "engine", "objects", "count", "count_by_class", "region"}},
      {ano, {"read_status", "model_version", "engine", "label_map", "covered", "score", "region"}},
  };
  for (const Row& row : rows) {
    CnnNode node;
    Result<NodePorts> ports = node.configure(params(settings(row.path)));
    ASSERT_TRUE(ports.ok()) << ports.error().text();
    EXPECT_EQ(output_names(ports.value()), row.outputs) << row.path;
  }
  // Naming a fixture for the region adds a second input. Configure takes the reference as text;
  // the fixture itself arrives with each run.
  CnnNode fixed;
  Result<NodePorts> ports = fixed.configure(params(settings(
      seg, "",
      "{kind = \"rect\", center = [8, 8], size = [8, 8], relative_to = \"find.fixture\"}")));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  ASSERT_EQ(ports->inputs.size(), 2U);
  // The port is called by the path of its setting, and `picture_inputs` has to use this exact name
  // when it passes a fixture.
  EXPECT_EQ(ports->inputs[1].name, "region.relative_to");
  EXPECT_EQ(ports->inputs[1].port_type.kind, ValueTypeKind::Fixture);
}

TEST_F(CnnNodeTest, FactsCarryTheNodesNames) {
  CnnNode node;
  ASSERT_TRUE(
      node.configure(params(settings(classifier(), "class = [{index = 1, name = \"scratch\"}]")))
          .ok());
  const std::vector<NodeFact> facts = node.facts();
  // Guards the access to `facts[5]` below. Facts are read by position here, so inserting one
  // before `class_names` breaks the test.
  ASSERT_GE(facts.size(), 6U);
  EXPECT_EQ(facts[0].value, toml::Value::string("classify"));
  EXPECT_EQ(facts[5].name, "class_names");
  // The list covers all the classes of the network, with the settings' name where there is one and
  // `class_N` for the rest.
  EXPECT_EQ(facts[5].value,
            toml::Value::array({toml::Value::string("class_0"), toml::Value::string("scratch"),
                                toml::Value::string("class_2")}));
}

// --- Runs -------------------------------------------------------------------------------------

NodeInputs picture_inputs(const Frame& frame, std::optional<Fixture> fixture = std::nullopt) {
  // Inputs are matched by name. Without a fixture the second value is left out entirely, as the
  // node then declares no such input.
  NodeInputs inputs;
  Image image;
  image.frame = frame;
  inputs.values.push_back(NamedValue{"image", Value(std::move(image))});
  if (fixture) inputs.values.push_back(NamedValue{"region.relative_to", Value(*fixture)});
  return inputs;
}

// Mono8 takes one byte a pixel, hence `w * h` bytes. `value()` is taken without a check because
// the buffer is built to the size asked for.
Frame grey(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(w * h, v)).value();
}

// Returns a reference into the answer, so the answer must outlive its use. A missing port fails
// the test but does not stop it, and the static absence gives the caller something valid to refer
// to.
const Value& port(const NodeAnswer& answer, std::string_view name) {
  for (const NamedValue& v : answer) {
    if (v.name == name) return v.value;
  }
  static const Value missing = absent_none("no such port in the answer");
  ADD_FAILURE() << "no port " << name;
  return missing;
}

// Gives the order in which a run answers, which can differ from the order of the declared ports.
std::vector<std::string> names_of(const NodeAnswer& answer) {
  std::vector<std::string> names;
  for (const NamedValue& v : answer) names.push_back(v.name);
  return names;
}

// Fails the test when the port holds no number, showing what it holds instead, then returns -1 so
// that the caller's own comparison can go on.
double number(const Value& v) {
  const auto* s = std::get_if<Scalar>(&v.variant());
  EXPECT_NE(s, nullptr) << value_display(v);
  return s ? s->value : -1;
}

// The reason given for an absent value. "(present)" also comes back for an absence without a
// detail, so comparing with a full sentence covers both.
std::string detail(const Value& v) {
  const auto* a = std::get_if<Absence>(&v.variant());
  return a && a->detail ? *a->detail : "(present)";
}

std::string status_of(const NodeAnswer& answer) {
  const auto* s = value_get_if<DomainStatus>(&port(answer, "read_status").variant());
  return s ? s->value : "(none)";
}

// The scores are fixed at 0.2, 0.5 and 0.3 whatever the grey level, so each answer here depends on
// the settings alone.
TEST_F(CnnNodeTest, ClassifiesAgainstTheThreshold) {
  const std::string c = classifier();
  CnnNode node;
  ASSERT_TRUE(node.configure(params(settings(c))).ok());
  Result<NodeAnswer> below = node.run(picture_inputs(grey(16, 16, 10)));
  ASSERT_TRUE(below.ok()) << below.error().text();
  // In a completed run `unexplained` comes after `scores`, although it is declared before
  // `best_class`. A run that did not happen answers in declared order, as checked further down.
  EXPECT_EQ(names_of(below.value()),
            (std::vector<std::string>{"read_status", "model_version", "engine", "best_class",
                                      "best_score", "scores", "unexplained", "region"}));
  EXPECT_EQ(status_of(below.value()), "ok");
  EXPECT_EQ(port(below.value(), "engine"), Value(std::string("cpu")));
  EXPECT_EQ(port(below.value(), "model_version"), Value(std::string("0")));
  // Below the threshold only the class name is withheld. The score and the list of all scores
  // still come, so a user can see how near the threshold it was.
  EXPECT_EQ(detail(port(below.value(), "best_class")),
            "the best class scored 0.500, below the threshold of 0.6. A classifier that names its "
            "best guess anyway never says 'this is none of them'.");
  EXPECT_NEAR(number(port(below.value(), "best_score")), 0.5, 1e-7);
  EXPECT_NEAR(number(port(below.value(), "unexplained")), 0.5, 1e-7);
  const auto& scores = std::get<Record>(port(below.value(), "scores").variant());
  ASSERT_EQ(scores.fields.size(), 3U);
  EXPECT_EQ(scores.fields[2].name, "class_2");

  // The best score is 0.5 and the threshold is 0.5, so this pins the comparison as inclusive. It
  // also shows that `gpu_preferred` runs on the CPU and says so, where `gpu_required` is refused
  // at configure.
  CnnNode at_half;
  ASSERT_TRUE(at_half
                  .configure(params(settings(
                      c, "run.score_threshold = 0.5\nrequires.engine = \"gpu_preferred\"")))
                  .ok());
  Result<NodeAnswer> named = at_half.run(picture_inputs(grey(16, 16, 10)));
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(port(named.value(), "best_class"), Value(std::string("class_1")));
  EXPECT_EQ(port(named.value(), "engine"), Value(std::string("cpu (gpu preferred, none offered)")));

  // Equal highest scores: the last wins.
  CnnNode tie;
  // Classes 0 and 1 both score 0.4, and the threshold of 0 keeps it from hiding the winner.
  ASSERT_TRUE(
      tie.configure(params(settings(classifier({0.4F, 0.4F, 0.2F}), "run.score_threshold = 0")))
          .ok());
  EXPECT_EQ(port(tie.run(picture_inputs(grey(16, 16, 10))).value(), "best_class"),
            Value(std::string("class_1")));

  // A region off the picture: not run, each answer absent with its noun.
  CnnNode off;
  // The region runs from x = 10 to 18 on a picture 16 wide. Configure can't know this, since the
  // picture's size arrives with the run.
  ASSERT_TRUE(
      off.configure(params(settings(c, "", "{kind = \"rect\", center = [14, 8], size = [8, 8]}")))
          .ok());
  Result<NodeAnswer> not_run = off.run(picture_inputs(grey(16, 16, 10)));
  ASSERT_TRUE(not_run.ok());
  EXPECT_EQ(status_of(not_run.value()), "not_run");
  EXPECT_EQ(names_of(not_run.value()),
            (std::vector<std::string>{"read_status", "model_version", "engine", "unexplained",
                                      "best_class", "best_score", "scores", "region"}));
  // Cells are judged by their centres: cell 6 lies at 10 + 6 + 0.5 = 16.5, the first past the
  // right edge, and row 0 at 4 + 0.5 = 4.5. The same reason is appended to each absent answer
  // after its own noun.
  const std::string reason =
      "the region reaches off the picture: the network's cell (6, 0) lands at (16.5, 4.5) and "
      "the picture is 16x16";
  EXPECT_EQ(detail(port(not_run.value(), "unexplained")),
            "the network did not run, so there is no answer: " + reason);
  EXPECT_EQ(detail(port(not_run.value(), "best_class")),
            "the network did not run, so there is no class: " + reason);
  EXPECT_EQ(detail(port(not_run.value(), "best_score")),
            "the network did not run, so there is no score: " + reason);
  EXPECT_EQ(detail(port(not_run.value(), "scores")),
            "the network did not run, so there is no scores: " + reason);
  // The region is still answered when the network did not run, so it can be shown where the node
  // was meant to look.
  EXPECT_TRUE(value_holds<Region>(port(not_run.value(), "region").variant()));

  // Only a missing picture fails the frame.
  EXPECT_FALSE(node.run(NodeInputs{}).ok());
}

TEST_F(CnnNodeTest, MeasuresAgainstTheBudget) {
  CnnNode node;
  ASSERT_TRUE(node.configure(params(settings(classifier()))).ok());
  // The budget is 50 ms, that is 50,000,000 ns. Spending exactly that is "ok", and one microsecond
  // more is "timeout", so the limit itself belongs to the budget.
  for (const auto& [spent, status] : std::vector<std::pair<std::int64_t, std::string>>{
           {50'000'000, "ok"}, {50'001'000, "timeout"}}) {
    int reads = 0;
    // A scripted clock: the first reading is 1 s and later ones are 1 s plus the time spent. It
    // holds a reference to this pass's `reads`, so it is set again on each pass before the node
    // runs. `spent` is copied by name because a structured binding can't be captured directly in
    // C++17.
    node.set_clock([&reads, spent = spent] {
      return std::chrono::nanoseconds(reads++ == 0 ? 1'000'000'000 : 1'000'000'000 + spent);
    });
    Result<NodeAnswer> answer = node.run(picture_inputs(grey(16, 16, 10)));
    ASSERT_TRUE(answer.ok());
    // One reading before the work and one after. A further reading anywhere in the run would fail
    // here even if the status came out right.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(status_of(answer.value()), status);
    // Timing out changes the status and nothing else here: the late answer still carries its
    // score.
    EXPECT_NEAR(number(port(answer.value(), "best_score")), 0.5, 1e-7);
  }
}

TEST_F(CnnNodeTest, SegmentsAndPlacesTheMap) {
  // Class 0 scores the grey level / 255, class 1 scores 0.
  const std::string seg = model("seg", conv_model(1, 2, {1, 0}, {0, 0}));
  CnnNode node;
  // The region covers columns 0 to 7 and rows 0 to 3, the top left quarter of the 16x8 picture.
  // The threshold is written because the fractions below depend on it.
  ASSERT_TRUE(node.configure(params(settings(seg, "run.score_threshold = 0.5",
                                             "{kind = \"rect\", center = [4, 2], size = [8, 4]}")))
                  .ok());
  // The right quarter of the region is black.
  std::vector<std::uint8_t> bytes(16 * 8, 255);
  // Blackens columns 6 and 7, which are 2 of the region's 8 columns. The rows below the region are
  // blackened too, but the network doesn't see them.
  for (int y = 0; y < 8; ++y)
    for (int x = 6; x < 8; ++x) bytes[static_cast<std::size_t>(y * 16 + x)] = 0;
  Result<NodeAnswer> answer =
      node.run(picture_inputs(Frame::create(16, 8, FrameFormat::Mono8, bytes).value()));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(names_of(answer.value()),
            (std::vector<std::string>{"read_status", "model_version", "engine", "covered",
                                      "unexplained", "label_map", "region"}));
  // White pixels score 1.0 and pass the threshold of 0.5, black ones score 0 and don't. That makes
  // 24 of the 32 pixels covered and leaves 8 unexplained.
  EXPECT_DOUBLE_EQ(number(port(answer.value(), "covered")), 0.75);
  EXPECT_DOUBLE_EQ(number(port(answer.value(), "unexplained")), 0.25);
  const auto& map = std::get<LabelMap>(port(answer.value(), "label_map").variant());
  EXPECT_EQ(map.width(), 8U);
  EXPECT_EQ(map.height(), 4U);
  EXPECT_EQ(map.index_at(0, 0), 0);
  EXPECT_EQ(map.index_at(7, 0), 0);  // both classes score 0 there: class 0, not cleared
  EXPECT_EQ(map.names(), (std::vector<std::string>{"class_0", "class_1"}));

  // Hung on a fixture, the map and the region follow it.
  CnnNode hung;
  // Now the region's centre is read relative to the fixture, so the region is 0 to 8 by 0 to 4 in
  // the fixture's own coordinates.
  ASSERT_TRUE(
      hung
          .configure(params(settings(
              seg, "",
              "{kind = \"rect\", center = [4, 2], size = [8, 4], relative_to = \"f.fixture\"}")))
          .ok());
  Fixture fixture;
  fixture.x = 5;
  fixture.y = 3;
  Result<NodeAnswer> moved = hung.run(picture_inputs(grey(32, 32, 200), fixture));
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(status_of(moved.value()), "ok");
  const auto& placed = std::get<LabelMap>(port(moved.value(), "label_map").variant());
  // The map's transform takes its cells to picture coordinates: (1, 1) shifted by the fixture's
  // (5, 3) is (6, 4).
  EXPECT_EQ(transform_apply(placed.transform(), Point{1, 1}), (Point{6, 4}));
  // The third entry of the first row of the pose is the shift in x, equal to the fixture's 5.
  EXPECT_EQ(value_get<Region>(port(moved.value(), "region").variant()).pose.m[0][2], 5);
}

TEST_F(CnnNodeTest, MarksAnomalies) {
  // Scores of minus the grey level: all below any threshold.
  const std::string low = model("low", conv_model(1, 1, {-1}, {0}, {{"velmor.task", "anomaly"}}));
  CnnNode node;
  ASSERT_TRUE(node.configure(params(settings(low))).ok());
  Result<NodeAnswer> answer = node.run(picture_inputs(grey(16, 16, 100)));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(names_of(answer.value()),
            (std::vector<std::string>{"read_status", "model_version", "engine", "label_map",
                                      "covered", "score", "region"}));
  // Grey 100 gives a raw score of about -0.39. The reported score is 0, not that negative number.
  EXPECT_EQ(number(port(answer.value(), "covered")), 0);
  EXPECT_EQ(number(port(answer.value(), "score")), 0);
  const auto& map = std::get<LabelMap>(port(answer.value(), "label_map").variant());
  // Index 0 means unmarked in an anomaly map; a cell over the threshold gets 1, as the next case
  // shows.
  for (std::uint16_t v : map.indices()) EXPECT_EQ(v, 0);

  // A fixed 16 by 16 map on a 224 by 224 crop: 14 by 14 pixels a cell from the region's corner.
  std::vector<float> scores(256, 0.1F);
  // The map is stored row by row, 16 cells a row, so entry 17 is column 1 of row 1.
  scores[17] = 0.9F;
  const std::string grid = model(
      "grid",
      constant_model({1, 3, 224, 224}, {{{1, 1, 16, 16}, scores}}, {{"velmor.task", "anomaly"}}));
  CnnNode big;
  // The region's corner is at (122 - 112, 132 - 112) = (10, 20) and its far corner at (234, 244),
  // inside the 256x256 picture.
  ASSERT_TRUE(
      big.configure(params(settings(grid, "",
                                    "{kind = \"rect\", center = [122, 132], size = [224, 224]}")))
          .ok());
  Result<NodeAnswer> cells = big.run(picture_inputs(grey(256, 256, 50)));
  ASSERT_TRUE(cells.ok());
  const auto& m = std::get<LabelMap>(port(cells.value(), "label_map").variant());
  EXPECT_EQ(m.width(), 16U);
  EXPECT_EQ(m.index_at(1, 1), 1);
  // One cell spans 224 / 16 = 14 pixels, so a map smaller than the crop is placed by scaling its
  // transform and not by enlarging the map.
  EXPECT_EQ(transform_apply(m.transform(), Point{1, 1}), (Point{10 + 14, 20 + 14}));
  // Just the cell of 0.9 passes the default threshold of 0.6, one of 256.
  EXPECT_DOUBLE_EQ(number(port(cells.value(), "covered")), 1.0 / 256);
  // The score is the highest in the map. An average would be near 0.1. The tolerance allows for
  // 0.9 being stored as a float.
  EXPECT_NEAR(number(port(cells.value(), "score")), 0.9, 1e-6);
}

TEST_F(CnnNodeTest, DetectsObjects) {
  // Boxes in network cells: (1, 1)-(3, 3) and (5, 5)-(7, 7), both class 1.
  const cnn_test::Metadata detector = {{"velmor.task", "detect"}, {"velmor.boxes", "1"}};
  // Each box has three scores, one for each class: 0.9 for class 1 on the first box and 0.8 on the
  // second. The boxes don't touch, so the overlap rule has no reason to drop either.
  const std::string two = model("two", constant_model({1, 3, 8, 8},
                                                      {{{1, 2, 4}, {1, 1, 3, 3, 5, 5, 7, 7}},
                                                       {{1, 2, 3}, {0, 0.9F, 0, 0, 0.8F, 0}}},
                                                      detector));
  // The same boxes with scores of 0.1 throughout, below the default threshold of 0.6, so no box
  // should survive.
  const std::string none =
      model("none", constant_model({1, 3, 8, 8},
                                   {{{1, 2, 4}, {1, 1, 3, 3, 5, 5, 7, 7}},
                                    {{1, 2, 3}, {0.1F, 0.1F, 0.1F, 0.1F, 0.1F, 0.1F}}},
                                   detector));
  CnnNode node;
  ASSERT_TRUE(
      node.configure(params(settings(two, "class = [{index = 1, name = \"dent\"}]",
                                     "{kind = \"rect\", center = [14, 14], size = [8, 8]}")))
          .ok());
  Result<NodeAnswer> answer = node.run(picture_inputs(grey(32, 32, 10)));
  ASSERT_TRUE(answer.ok());
  const auto& objects = std::get<Array>(port(answer.value(), "objects").variant());
  ASSERT_EQ(objects.items.size(), 2U);
  const auto& first = std::get<Record>(objects.items[0].variant());
  // An object's fields are read by position below: class name, score, box, centre. This check
  // keeps those accesses within bounds.
  ASSERT_EQ(first.fields.size(), 4U);
  EXPECT_EQ(first.fields[0].value, Value(std::string("dent")));
  EXPECT_NEAR(number(first.fields[1].value), 0.9, 1e-6);
  const auto& box = value_get<Region>(first.fields[2].value.variant());
  const auto& rect = std::get<Rect>(box.shapes.at(0).second);
  EXPECT_EQ(rect.center, (Point{12, 12}));  // the region's corner (10, 10) plus (2, 2)
  EXPECT_EQ(rect.width, 2);
  EXPECT_EQ(std::get<PointValue>(first.fields[3].value.variant()).point, (Point{12, 12}));
  EXPECT_EQ(number(port(answer.value(), "count")), 2);
  const auto& by_class = std::get<Record>(port(answer.value(), "count_by_class").variant());
  // All three classes have a count, including those with no object, so a consumer can read a
  // class's count without asking first whether it is there.
  ASSERT_EQ(by_class.fields.size(), 3U);
  EXPECT_EQ(number(by_class.fields[0].value), 0);
  EXPECT_EQ(number(by_class.fields[1].value), 2);
  EXPECT_EQ(by_class.fields[1].name, "dent");

  // Finding nothing is an answer and not an absence: the list is present and empty, and the counts
  // are present and 0.
  CnnNode empty;
  ASSERT_TRUE(empty.configure(params(settings(none))).ok());
  Result<NodeAnswer> nothing = empty.run(picture_inputs(grey(32, 32, 10)));
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(std::get<Array>(port(nothing.value(), "objects").variant()).items.empty());
  EXPECT_EQ(number(port(nothing.value(), "count")), 0);
  for (const RecordField& f :
       std::get<Record>(port(nothing.value(), "count_by_class").variant()).fields) {
    EXPECT_EQ(number(f.value), 0);
  }

  // On a fixture turned by 90 degrees, the box carries the placed pose and the centre lands
  // through it.
  CnnNode hung;
  // In the fixture's coordinates the region is the square from (0, 0) to (8, 8). Turned by 90
  // degrees about (16, 16) it stays between 8 and 24 in either direction, well inside the 32x32
  // picture.
  ASSERT_TRUE(
      hung
          .configure(params(settings(
              two, "",
              "{kind = \"rect\", center = [4, 4], size = [8, 8], relative_to = \"f.fixture\"}")))
          .ok());
  Fixture turn;
  turn.x = 16;
  turn.y = 16;
  turn.angle = 90;
  Result<NodeAnswer> turned = hung.run(picture_inputs(grey(32, 32, 10), turn));
  ASSERT_TRUE(turned.ok());
  // Stops the test unless the network ran. In a run that didn't happen `objects` is absent, and
  // `std::get` below would throw instead of explaining.
  ASSERT_EQ(status_of(turned.value()), "ok");
  const auto& moved = std::get<Record>(
      std::get<Array>(port(turned.value(), "objects").variant()).items.at(0).variant());
  const Region& placed_box = value_get<Region>(moved.fields[2].value.variant());
  // The turn is carried by the pose, which the box shares with the placed region.
  EXPECT_EQ(placed_box.pose, value_get<Region>(port(turned.value(), "region").variant()).pose);
  const Point centre = std::get<PointValue>(moved.fields[3].value.variant()).point;
  // The first box's centre is (2, 2) in the region's coordinates. Sending it through the reported
  // pose checks that box and centre agree. The tolerance below is for rounding in the rotation.
  const Point expected = transform_apply(placed_box.pose, Point{2, 2});
  EXPECT_NEAR(centre.x, expected.x, 1e-9);
  EXPECT_NEAR(centre.y, expected.y, 1e-9);
}

TEST_F(CnnNodeTest, ReadsOnlyWhatTheOutputHolds) {
  // A classifier with a fixed batch of 2 answers 6 scores for 3 classes: the first 3 are read.
  const std::string batch = model(
      "batch", constant_model({1, 3, 8, 8}, {{{2, 3}, {0.1F, 0.7F, 0.2F, 0.9F, 0.9F, 0.9F}}}));
  // The second row of the batch scores 0.9 for each class, above anything in the first, so reading
  // past the first 3 values would change the best class.
  CnnNode node;
  ASSERT_TRUE(node.configure(params(settings(batch))).ok());
  Result<NodeAnswer> answer = node.run(picture_inputs(grey(16, 16, 10)));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(std::get<Record>(port(answer.value(), "scores").variant()).fields.size(), 3U);
  // 0.7 in the first row is the winner, and it passes the default threshold of 0.6.
  EXPECT_EQ(port(answer.value(), "best_class"), Value(std::string("class_1")));

  // A segmenter whose open-size map is smaller than the crop's grid answers as one not run.
  test::onnx::ModelWriter m;
  // Built by hand because a stride is needed. The weights have 2 outputs, 1 input and a 1x1
  // kernel, so with a stride of 2 an 8x8 crop comes out as a 4x4 map for each of 2 classes.
  m.input("x", test::onnx::kFloat, {1, 1, "h", "w"});
  m.initializer(test::onnx::f32("w", {2, 1, 1, 1}, {1, 0}));
  m.node("Conv", {"x", "w"}, {"y"}).attr("strides", std::vector<std::int64_t>{2, 2});
  // The map's size is left open by name, so configure has nothing to compare with the crop and
  // accepts the network. The mismatch appears when the first output arrives.
  m.output("y", test::onnx::kFloat, {1, 2, "a", "b"});
  const std::string strided = model("strided", m);
  CnnNode seg;
  ASSERT_TRUE(seg.configure(params(settings(strided))).ok());
  Result<NodeAnswer> short_map = seg.run(picture_inputs(grey(16, 16, 10)));
  ASSERT_TRUE(short_map.ok());
  // The output holds 2 x 4 x 4 = 32 values, where a map on the crop's grid needs 2 x 8 x 8 = 128.
  // The run itself still succeeds, and each missing answer gives this count as its reason.
  EXPECT_EQ(status_of(short_map.value()), "not_run");
  EXPECT_EQ(detail(port(short_map.value(), "label_map")),
            "the network did not run, so there is no class map: the network's output holds 32 "
            "values, fewer than the 128 its 8x8 map needs");
}

}  // namespace
}  // namespace velmor::nodes

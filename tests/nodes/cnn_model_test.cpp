// Loading trained networks: every refusal in its words, the metadata as the trainer writes it,
// and the facts a loaded network is described by.
#include <gtest/gtest.h>

#include <optional>

#include "geometry/region_geometry.hpp"
#include "nodes/cnn/cnn_model.hpp"
#include "nodes/cnn_test_support.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nodes {
namespace {

using velmor::test::TempFolder;

using cnn_test::Metadata;
using cnn_test::ModelWriter;
using cnn_test::shaped_model;
using cnn_test::write_model;
using Shapes = std::vector<std::vector<std::int64_t>>;

// The message with every "$" replaced by the model's path.
std::string with_path(std::string text, const std::string& path) {
  // Each search starts at the end of the last insertion, not at the start of the text.
  for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at)) {
    text.replace(at, 1, path);
    // Stepping over the inserted path keeps a "$" inside the path itself from being replaced
    // again, which would never end.
    at += path.size();
  }
  return text;
}

// A network that loads unexpectedly yields "(loaded)", so a comparison with a refusal fails with
// readable text and error() is not called on a result that holds a model.
std::string error_of(const Result<CnnModel>& r) {
  return r.ok() ? std::string("(loaded)") : r.error().message();
}

// These two shapes load without complaint when no metadata spoils them, so a row that uses both is
// refused for its metadata alone.
const Shapes kClassifier = {{1, 10}};
const std::vector<test::onnx::Dim> kInput = {1, 3, 8, 8};

// One network that must be refused: the shapes and metadata it is built from and the full text
// expected back.
struct Refusal {
  const char* name;
  std::vector<test::onnx::Dim> input;
  Shapes outputs;
  Metadata metadata;
  // An empty message marks a row about `velmor.shrink`, whose text the test builds from the row's
  // first metadata value. Such a row must therefore have a metadata entry.
  const char* message;  // "$" stands for the path
};

TEST(CnnModel, RefusesInItsOwnWords) {
  const std::string r3 = "$ says it was trained shrunk by `";
  const std::string r3_end = "`, and `velmor.shrink` is a whole number of 1 or more";
  // The whole message is compared, so a row also fixes which check speaks first. The rank-3 input
  // comes with a rank-3 output and no metadata, which alone would be called a detection network;
  // the expected text is about the input, so the input is judged before the output. Task names
  // must match to the letter, with neither capitals nor a trailing space forgiven. The value
  // 18446744073709551616 is one more than an unsigned 64-bit integer holds, and it must be refused
  // instead of wrapping round to 0.
  const std::vector<Refusal> rows = {
      {"shrink 0", kInput, kClassifier, {{"velmor.shrink", "0"}}, ""},
      {"shrink -1", kInput, kClassifier, {{"velmor.shrink", "-1"}}, ""},
      {"shrink 4.0", kInput, kClassifier, {{"velmor.shrink", "4.0"}}, ""},
      {"shrink empty", kInput, kClassifier, {{"velmor.shrink", ""}}, ""},
      {"shrink letters", kInput, kClassifier, {{"velmor.shrink", "four"}}, ""},
      {"shrink 2^64", kInput, kClassifier, {{"velmor.shrink", "18446744073709551616"}}, ""},
      {"shrink lone sign", kInput, kClassifier, {{"velmor.shrink", " + "}}, ""},
      {"task Classify",
       kInput,
       kClassifier,
       {{"velmor.task", "Classify"}},
       "$ says in its metadata that its task is `Classify`. `velmor.task` is `classify`, "
       "`segment`, `detect` or `anomaly`."},
      {"task with a space",
       kInput,
       kClassifier,
       {{"velmor.task", "classify "}},
       "$ says in its metadata that its task is `classify `. `velmor.task` is `classify`, "
       "`segment`, `detect` or `anomaly`."},
      {"classify on rank 4",
       kInput,
       {{1, 3, 4, 4}},
       {{"velmor.task", "classify"}},
       "$ says in its metadata that it is a classify network, and its output is rank 4, which "
       "is not a classify network's shape. A file that disagrees with itself is refused rather "
       "than believed either way."},
      {"segment on rank 2",
       kInput,
       kClassifier,
       {{"velmor.task", "segment"}},
       "$ says in its metadata that it is a segment network, and its output is rank 2, which is "
       "not a segment network's shape. A file that disagrees with itself is refused rather than "
       "believed either way."},
      {"anomaly of two maps",
       kInput,
       {{1, 2, 28, 28}},
       {{"velmor.task", "anomaly"}},
       "$ says in its metadata that it is an anomaly model, and its output is [\"1\", \"2\", "
       "\"28\", \"28\"]. An anomaly model answers one score per cell, `[1, 1, height, width]`."},
      {"anomaly of rank 2",
       kInput,
       {{1, 5}},
       {{"velmor.task", "anomaly"}},
       "$ says in its metadata that it is an anomaly model, and its output is [\"1\", \"5\"]. An "
       "anomaly model answers one score per cell, `[1, 1, height, width]`."},
      {"rank 3 untold",
       kInput,
       {{1, 5, 4}},
       {},
       "$ looks like a detection network: its output is rank 3, which is the shape boxes come "
       "in, and it does not say how its boxes are laid out. ONNX carries no convention for that "
       "-- ODNet, YOLO and SSD differ in corner-versus-centre, normalised-versus-pixel, and "
       "whether there is an objectness column -- so a decoder that guessed would return "
       "confident boxes in the wrong places. Train it in the Gym (`velmor gym new --task "
       "detect`), which writes detectors this node reads; or, if it already follows layout 1 "
       "(output 0 `[1, A, 4]` corners in input pixels, output 1 `[1, A, K]` scores), add "
       "`velmor.task = \"detect\"` and `velmor.boxes = \"1\"` to its ONNX metadata."},
      {"rank 1",
       kInput,
       {{1}},
       {},
       "$ produces a rank-1 output, and this node knows two shapes: `[batch, classes]` is a "
       "classification and `[batch, classes, height, width]` is a segmentation. It refuses "
       "rather than guessing which one a rank-1 tensor meant."},
      {"rank 5",
       kInput,
       {{1, 1, 2, 2, 2}},
       {},
       "$ produces a rank-5 output, and this node knows two shapes: `[batch, classes]` is a "
       "classification and `[batch, classes, height, width]` is a segmentation. It refuses "
       "rather than guessing which one a rank-5 tensor meant."},
      {"zero classes", kInput, {{1, 0}}, {}, "$ predicts 0 classes."},
      {"detector without boxes",
       kInput,
       {{1, 100, 4}, {1, 100, 3}},
       {{"velmor.task", "detect"}},
       "$ says it is a detector, and its box layout is not given. This build reads layout 1: "
       "`velmor.boxes = \"1\"`, output 0 `[1, A, 4]` corners in input pixels and output 1 `[1, "
       "A, K]` scores. Guessing at another layout would put confident boxes in the wrong "
       "places."},
      {"detector of layout 2",
       kInput,
       {{1, 100, 4}, {1, 100, 3}},
       {{"velmor.task", "detect"}, {"velmor.boxes", "2"}},
       "$ says it is a detector, and its box layout is `2`. This build reads layout 1: "
       "`velmor.boxes = \"1\"`, output 0 `[1, A, 4]` corners in input pixels and output 1 `[1, "
       "A, K]` scores. Guessing at another layout would put confident boxes in the wrong "
       "places."},
      {"detector of one output",
       kInput,
       {{1, 100, 4}},
       {{"velmor.task", "detect"}, {"velmor.boxes", "1"}},
       "$ declares layout 1, and layout 1 is two outputs: `[1, A, 4]` corners, then `[1, A, K]` "
       "scores. Its outputs are [\"1\", \"100\", \"4\"]."},
      {"detector corners of 5",
       kInput,
       {{1, 100, 5}, {1, 100, 3}},
       {{"velmor.task", "detect"}, {"velmor.boxes", "1"}},
       "$ declares layout 1, and layout 1 is two outputs: `[1, A, 4]` corners, then `[1, A, K]` "
       "scores. Its outputs are [\"1\", \"100\", \"5\"] and [\"1\", \"100\", \"3\"]."},
      {"detector scores of rank 2",
       kInput,
       {{1, 100, 4}, {1, 300}},
       {{"velmor.task", "detect"}, {"velmor.boxes", "1"}},
       "$ declares layout 1, whose second output is `[1, A, K]` scores; it is [\"1\", \"100\", "
       "\"4\"] and [\"1\", \"300\"]."},
      {"detector 100 and 90",
       kInput,
       {{1, 100, 4}, {1, 90, 3}},
       {{"velmor.task", "detect"}, {"velmor.boxes", "1"}},
       "$ declares layout 1, and its 100 boxes and 90 rows of scores do not pair up."},
      {"detector of no classes",
       kInput,
       {{1, 5, 4}, {1, 5, 0}},
       {{"velmor.task", "detect"}, {"velmor.boxes", "1"}},
       "$ declares layout 1 with 5 boxes and 0 classes, and a detector needs at least one of "
       "each."},
      {"input of rank 3",
       {1, 8, 8},
       {{1, 5, 4}},
       {},
       "$ takes a rank-3 input, and this node feeds a network an image: `[batch, channels, "
       "height, width]`. A network whose input is not a picture is not one a vision pipeline can "
       "hand a region to."},
      {"open bands",
       {1, "c", 8, 8},
       kClassifier,
       {},
       "$'s channel count is symbolic. Bands are not something a frame can negotiate -- export "
       "the network with a fixed channel count."},
      {"four bands",
       {1, 4, 8, 8},
       kClassifier,
       {},
       "$ wants 4 input bands. This node feeds it grey (1) or colour (3), which is what a camera "
       "produces; anything else is a network expecting a stack this pipeline has no way to "
       "build."},
  };
  TempFolder folder("cnn-refusals");
  int n = 0;
  for (const Refusal& row : rows) {
    // Numbered names give each row its own file, so one row cannot read the network another row
    // wrote, and the path in the message belongs to this row.
    const std::string path = write_model(folder / (std::to_string(n++) + ".onnx"),
                                         shaped_model(row.input, row.outputs, row.metadata));
    std::string expected = row.message;
    // The value is quoted back untrimmed, so the lone sign appears between the backquotes with its
    // spaces on both sides.
    if (expected.empty()) expected = r3 + row.metadata[0].second + r3_end;
    EXPECT_EQ(error_of(cnn_load_model(path)), with_path(expected, path)) << row.name;
  }
}

TEST(CnnModel, RefusesWhatIsNoNetworkFile) {
  TempFolder folder("cnn-files");
  const std::string missing = (folder / "none.onnx").string();
  const std::string not_there =
      " is not there. `model.file` is read from the pipeline's own folder: copy the exported "
      "ONNX file there, or point `model.file` at where it is.";
  EXPECT_EQ(error_of(cnn_load_model(missing)), "the network " + missing + not_there);
  // A folder exists but is no file to read, and it gets the same words as a missing path.
  EXPECT_EQ(error_of(cnn_load_model(folder.path().string())),
            "the network " + folder.path().string() + not_there);
  const std::string toml = (folder / "pipeline.toml").string();
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the loader opens the file.
  std::ofstream(toml) << "[[node]]\nid = \"a\"\n";
  const std::string r2 = error_of(cnn_load_model(toml));
  // Searching backwards from position 0 can only match at the start, so this is a test for a
  // prefix. The part between the brackets is the reader's own complaint and is left out of the
  // comparison; only the words on both sides are fixed.
  EXPECT_EQ(r2.rfind(toml + " is not an ONNX network this build can read (", 0), 0U) << r2;
  EXPECT_TRUE(
      r2.ends_with("). Export the model from its training framework as ONNX and point "
                   "`model.file` at that file; a file still being copied looks like "
                   "this too."))
      << r2;
  // A link to a network counts as the network.
  const std::string real = write_model(folder / "real.onnx", shaped_model({1, 3, 8, 8}, {{1, 10}}));
  VELMOR_SYMBOLIC_LINK(real, folder / "link.onnx", os::LinkTarget::file);
  // The check for a file must follow links, or a linked network would be reported as not there.
  EXPECT_TRUE(cnn_load_model((folder / "link.onnx").string()).ok());
}

// Each network here passes the earlier steps and fails at a later one: loading, analysing, then
// preparing. The tests look only at the first context, which names the step and the path, because
// the message beneath it is the engine's to word.
TEST(CnnModel, WrapsTheEnginesRefusals) {
  TempFolder folder("cnn-engine");
  ModelWriter unknown = shaped_model({1, 3, 8, 8}, {{1, 10}});
  // Nothing uses the output `z` and the rest of the network is sound, yet one unknown operator is
  // enough to refuse the whole file.
  unknown.node("NoSuchOp", {"x"}, {"z"});
  const std::string p1 = write_model(folder / "unknown.onnx", unknown);
  Result<CnnModel> r4 = cnn_load_model(p1);
  ASSERT_FALSE(r4.ok());
  EXPECT_EQ(r4.error().contexts().at(0), "loading the network " + p1);

  ModelWriter clash;
  clash.input("x", test::onnx::kFloat, {1, 3, 8, 8});
  // Relu keeps the shape of its input, so `y` is 8 high while the output is declared 9 high. The
  // contradiction appears only when shapes are worked out, which is why the context says
  // analysing.
  clash.node("Relu", {"x"}, {"y"});
  clash.output("y", test::onnx::kFloat, {1, 3, 9, 8});
  const std::string p2 = write_model(folder / "clash.onnx", clash);
  Result<CnnModel> r5 = cnn_load_model(p2);
  ASSERT_FALSE(r5.ok());
  EXPECT_EQ(r5.error().contexts().at(0), "analysing the network " + p2);

  ModelWriter two;
  two.input("x", test::onnx::kFloat, {1, 3, 8, 8});
  two.input("x2", test::onnx::kFloat, {1, 3, 8, 8});
  // The shapes agree and the operator is known, so loading and analysing pass. A network with two
  // inputs is turned down at the preparing step.
  two.node("Add", {"x", "x2"}, {"y"});
  two.output("y", test::onnx::kFloat, {1, 3, 8, 8});
  const std::string p3 = write_model(folder / "two.onnx", two);
  Result<CnnModel> r12 = cnn_load_model(p3);
  ASSERT_FALSE(r12.ok());
  EXPECT_EQ(r12.error().contexts().at(0), "preparing " + p3);

  ModelWriter flat;
  flat.input("x", test::onnx::kFloat, {1, 3, "h", "w"});
  // Flattening from axis 1 folds 3 * h * w into a single dimension. With h and w open that
  // dimension has no number, and in a rank-2 output it is the class count.
  flat.node("Flatten", {"x"}, {"y"}).attr("axis", 1);
  flat.output("y", test::onnx::kFloat, {1, "n"});
  EXPECT_EQ(error_of(cnn_load_model(write_model(folder / "flat.onnx", flat))),
            "the network's class count is symbolic");
}

TEST(CnnModel, ReadsShapesAndMetadata) {
  TempFolder folder("cnn-load");
  int n = 0;
  // Writes the network to a file of its own and loads it back, so each check goes through the real
  // file format.
  auto load = [&](const ModelWriter& m) {
    Result<CnnModel> r = cnn_load_model(write_model(folder / (std::to_string(n++) + ".onnx"), m));
    // The error text is only evaluated when the check fails, so error() is not called on a loaded
    // model.
    EXPECT_TRUE(r.ok()) << r.error().text();
    // After a failed load the test carries on with an empty model, so the remaining checks still
    // run and report.
    return r.value_or(CnnModel{});
  };
  using P = std::pair<std::uint64_t, std::uint64_t>;

  // White space round the number is trimmed before it is read, unlike `velmor.task`, where a
  // trailing space is refused.
  CnnModel c = load(shaped_model({1, 3, 8, 8}, {{1, 10}}, {{"velmor.shrink", " 4 "}}));
  EXPECT_EQ(c.task, CnnTask::classify);
  EXPECT_EQ(c.class_count, 10U);
  EXPECT_EQ(c.bands, 3U);
  EXPECT_EQ(c.input_size, P(8, 8));
  // `metadata_shrink` records what the file said and `shrink` is the value in force. They are
  // equal here and differ only when the file is silent, as the plain network below shows.
  EXPECT_EQ(c.metadata_shrink, 4U);
  EXPECT_EQ(c.shrink, 4U);
  EXPECT_EQ(c.model_version, "0");
  EXPECT_FALSE(c.trained_classes);
  EXPECT_EQ(load(shaped_model({1, 3, 8, 8}, {{1, 10}}, {{"velmor.shrink", "+4"}})).shrink, 4U);
  // A shrink after Unicode white space (a no-break space) reads too.
  EXPECT_EQ(load(shaped_model({1, 3, 8, 8}, {{1, 10}}, {{"velmor.shrink", "\u00a04"}})).shrink, 4U);
  CnnModel plain = load(shaped_model({1, 3, 8, 8}, {{1, 10}}));
  // Without the metadata entry the shrink falls back to 1, while `metadata_shrink` stays empty, so
  // a reader can tell a stated 1 from an assumed one.
  EXPECT_EQ(plain.shrink, 1U);
  EXPECT_FALSE(plain.metadata_shrink);

  // No task is given, so the rank-4 output alone makes this a segmenter. Its map may be larger
  // than its input, here 64x64 from 16x16.
  CnnModel s = load(shaped_model({1, 1, 16, 16}, {{1, 3, 64, 64}}));
  EXPECT_EQ(s.task, CnnTask::segment);
  EXPECT_EQ(s.bands, 1U);
  EXPECT_EQ(s.class_count, 3U);
  EXPECT_EQ(s.output_size, P(64, 64));
  // Three input bands and three classes need 3 * 3 = 9 weights. Height and width are left open in
  // this network, so both sizes below must be empty and not zero.
  CnnModel open = load(cnn_test::conv_model(3, 3, std::vector<float>(9, 1.0F), {0, 0, 0}));
  EXPECT_EQ(open.task, CnnTask::segment);
  EXPECT_FALSE(open.output_size);
  EXPECT_FALSE(open.input_size);

  // A rank-4 output without metadata would be read as a segmentation, so the task entry is what
  // makes this an anomaly model.
  CnnModel a = load(shaped_model({1, 3, 8, 8}, {{1, 1, 28, 28}}, {{"velmor.task", "anomaly"}}));
  EXPECT_EQ(a.task, CnnTask::anomaly);
  // The map has a single channel, yet the model counts two classes, so code that sizes by
  // `class_count` must not use it as the channel count of an anomaly map.
  EXPECT_EQ(a.class_count, 2U);
  EXPECT_EQ(a.output_size, P(28, 28));

  // In layout 1 the anchors come from the middle dimension both outputs share, and the classes
  // from the last dimension of the second output, not from the 4 corners of the first.
  CnnModel d = load(shaped_model({1, 3, 8, 8}, {{1, 100, 4}, {1, 100, 3}},
                                 {{"velmor.task", "detect"}, {"velmor.boxes", "1"}}));
  EXPECT_EQ(d.task, CnnTask::detect);
  EXPECT_EQ(d.anchors, 100U);
  EXPECT_EQ(d.class_count, 3U);
  EXPECT_FALSE(d.output_size);

  // The first of two task entries decides.
  EXPECT_EQ(load(shaped_model({1, 3, 8, 8}, {{1, 10}},
                              {{"velmor.task", "classify"}, {"velmor.task", "segment"}}))
                .task,
            CnnTask::classify);
  ModelWriter versioned = shaped_model({1, 3, 8, 8}, {{1, 10}});
  // The version is a signed integer in the file and is kept as text, so a negative one keeps its
  // sign.
  versioned.model_version(-5);
  EXPECT_EQ(load(versioned).model_version, "-5");
}

// An empty optional means the text could not be read as a list of names; an empty list means it
// was read and names no classes. Callers need the two kept apart.
TEST(CnnModel, ReadsTrainedClassNames) {
  using Names = std::optional<std::vector<std::string>>;
  EXPECT_EQ(read_trained_classes(R"(["ok", "scratch"])"), Names({"ok", "scratch"}));
  EXPECT_EQ(read_trained_classes("[]"), Names(std::vector<std::string>{}));
  // Single quotes are not JSON but are valid TOML strings, so lists written either way are
  // accepted.
  EXPECT_EQ(read_trained_classes("['a', \"b\"]"), Names({"a", "b"}));
  // One entry that is not a string rejects the whole list. Dropping only that entry would shift
  // the later names onto the wrong classes.
  EXPECT_EQ(read_trained_classes("[1, \"a\"]"), std::nullopt);
  EXPECT_EQ(read_trained_classes("ok, scratch"), std::nullopt);
  EXPECT_EQ(read_trained_classes("[\"a\""), std::nullopt);
  EXPECT_EQ(read_trained_classes("\"a\""), std::nullopt);
  // JSON with a name beyond the Basic Multilingual Plane written as a surrogate pair, which TOML
  // does not take.
  EXPECT_EQ(read_trained_classes(R"(["\ud83d\ude00 dent", "ok"])"),
            Names({"\xf0\x9f\x98\x80 dent", "ok"}));
  // The pair above joins into one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes
  // in UTF-8. Its first half alone stands for no character, so the list is refused.
  EXPECT_EQ(read_trained_classes(R"(["\ud83d"])"), std::nullopt);
}

// Keeps the facts in the order given, so the tests below check that order as well as the names.
std::vector<std::string> fact_names(const std::vector<NodeFact>& facts) {
  std::vector<std::string> names;
  for (const NodeFact& f : facts) names.push_back(f.name);
  return names;
}

TEST(CnnModel, DescribesItself) {
  TempFolder folder("cnn-facts");
  // Height and width are open here, so no input size is listed among the facts, and the network is
  // no detector, so anchors are absent too.
  const std::string classifier = write_model(
      folder / "c.onnx",
      cnn_test::shaped_model({1, 3, "h", "w"}, {{1, 3}}, {{"velmor.classes", R"(["a","b","c"])"}}));
  Result<std::vector<NodeFact>> facts = read_cnn_model_facts(classifier);
  ASSERT_TRUE(facts.ok()) << facts.error().text();
  EXPECT_EQ(fact_names(facts.value()),
            (std::vector<std::string>{"task", "classes", "bands", "shrink", "model_version",
                                      "class_names", "trained_classes"}));
  // The positions used from here on follow the list of names just checked: 0 is the task, 1 the
  // classes, 3 the shrink and 5 the class names.
  EXPECT_EQ(facts.value()[0].value, toml::Value::string("classify"));
  EXPECT_EQ(facts.value()[1].value, toml::Value::integer(3));
  EXPECT_EQ(facts.value()[3].value, toml::Value::integer(1));
  // The names a, b and c from the metadata do not replace the numbered defaults. They are reported
  // apart, as `trained_classes`.
  EXPECT_EQ(facts.value()[5].value,
            toml::Value::array({toml::Value::string("class_0"), toml::Value::string("class_1"),
                                toml::Value::string("class_2")}));

  const std::string detector = write_model(
      folder / "d.onnx",
      shaped_model({1, 3, 8, 8}, {{1, 7, 4}, {1, 7, 2}},
                   {{"velmor.task", "detect"}, {"velmor.boxes", "1"}, {"velmor.classes", "[]"}}));
  Result<CnnModel> d = cnn_load_model(detector);
  ASSERT_TRUE(d.ok());
  // The second argument is left empty, and the `class_names` fact then comes out as an empty list
  // although the network has two classes; the numbered defaults are not filled in at this level.
  const std::vector<NodeFact> df = cnn_model_facts(d.value(), {});
  EXPECT_EQ(fact_names(df),
            (std::vector<std::string>{"task", "classes", "bands", "shrink", "model_version",
                                      "class_names", "input_height", "input_width", "anchors",
                                      "trained_classes"}));
  EXPECT_EQ(df[5].value, toml::Value::array({}));
  EXPECT_EQ(df[8].value, toml::Value::integer(7));
  // The metadata holds "[]", which reads as a list without names, so the fact is present and empty
  // instead of being left out.
  EXPECT_EQ(df[9].value, toml::Value::array({}));

  // Reading the facts loads the network first and passes a refusal on in the same words, so both
  // ways in tell the user the same thing.
  EXPECT_EQ(read_cnn_model_facts((folder / "none.onnx").string()).error().message(),
            cnn_load_model((folder / "none.onnx").string()).error().message());
}

TEST(CnnModel, RefusesMoreClassesThanAMapHolds) {
  TempFolder folder("cnn-map");
  // One more than 65535, the largest value 16 bits hold, so this is the smallest class count that
  // must be refused.
  const std::int64_t classes = 65536;
  // With one input band the convolution needs one weight and one bias per class, which keeps even
  // this wide network small.
  const std::string path = write_model(
      folder / "wide.onnx", cnn_test::conv_model(1, classes, std::vector<float>(classes, 0.5F),
                                                 std::vector<float>(classes, 0.0F)));
  EXPECT_EQ(error_of(cnn_load_model(path)),
            path + " predicts 65536 classes, and a class map holds at most 65535");
}

}  // namespace
}  // namespace velmor::nodes

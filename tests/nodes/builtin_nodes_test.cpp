// The built-in registry and the first nodes, each through its settings and a run.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "core/manifest_load.hpp"
#include "core/picture_codec.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/camera_source_node.hpp"
#include "nodes/condition_node.hpp"
#include "nodes/counter_node.hpp"
#include "nodes/gs1_validate_node.hpp"
#include "nodes/image_writer_node.hpp"
#include "nodes/jsonl_log_node.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

toml::Value params(std::string_view text) {
  toml::TomlError error;
  std::optional<toml::Value> value = toml::parse_value(text, error);
  EXPECT_TRUE(value.has_value()) << error.message;
  return value.value_or(toml::Value{});
}

TEST(BuiltinRegistry, EveryManifestLoadsAndRegistersOnce) {
  ASSERT_EQ(builtin_types().size(), 39u);
  for (const BuiltinType& type : builtin_types()) {
    SCOPED_TRACE(std::string(type.type_id));
    Result<Manifest> loaded = manifest_load(builtin_manifest_text(type.type_id));
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().text());
  }
  NodeRegistry registry = registry_new();
  Status first = try_register_builtin_nodes(registry);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(registry.manifests.size(), 39u);
  EXPECT_FALSE(try_register_builtin_nodes(registry).ok());
  auto pending = registry_create_node(registry, "edge_finder");
  ASSERT_TRUE(pending.ok());
  Result<NodePorts> refused = (*pending)->configure(params(""));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "the `edge_finder` node is not in this build yet");
}

TEST(NodeParams, ReadingFailuresCarryTheTypeAndKeyPath) {
  Gs1ValidateNode gs1;
  Result<NodePorts> r = gs1.configure(params("require = 1"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error().text(),
      "parsing gs1_validate params: invalid type: integer `1`, expected a string\nin `require`");
  Result<NodePorts> stray = gs1.configure(params("zeta = 1\nalpha = 2"));
  ASSERT_FALSE(stray.ok());
  EXPECT_EQ(stray.error().text(),
            "parsing gs1_validate params: unknown field `alpha`, expected `require`");
  ConditionNode condition;  // passes over keys it does not name
  Result<NodePorts> missing = condition.configure(params("zeta = 1"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "parsing condition params: missing field `expression`");
}

TEST(Gs1Validate, Codes) {
  Gs1ValidateNode node;
  ASSERT_TRUE(node.configure(params("require = '01, 17'")).ok());
  const std::string gs(1, '\x1d');
  struct Case {
    std::string text;
    std::string problem;  // empty: passes
    std::string expiry;
  };
  const std::vector<Case> cases = {
      {"]d201095011010209171719050010ABC", "", "2017-19-05"},
      {"0109501101020917" + gs + "17250200" + gs + gs + "10LOT", "", "2025-02-28"},
      {"01095011010209181725020010L", "(01) GTIN 09501101020918 has the wrong check digit", ""},
      {"(01)09501101020917",
       "`(01)` at character 1 is not an application identifier this node knows", ""},
      {"010950110102091717251301", "(17) expiry date 251301: month 13 is not a month", ""},
      {"010950110102091717250229", "(17) expiry date 250229: 2025-02 has no day 29", ""},
      {"0109501101020917"
       "10" +
           std::string(21, 'A'),
       "(10) batch or lot is 21 characters long, and may be at most 20: a separator may be missing "
       "after it",
       ""},
      {gs + gs, "the code holds no element string", ""},
      {"0109501101020917", "the code carries no (17)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NodeInputs inputs{{{"text", Value(c.text)}}, {}};
    Result<NodeAnswer> answer = node.run(inputs);
    ASSERT_TRUE(answer.ok());
    const Value& problem = (*answer)[1].value;
    if (c.problem.empty()) {
      EXPECT_EQ((*answer)[0].value, Value(Verdict::pass));
    } else {
      EXPECT_EQ((*answer)[0].value, Value(Verdict::fail));
      EXPECT_EQ(problem, Value(c.problem));
    }
  }
  Result<NodePorts> measure = node.configure(params("require = '3103'"));
  ASSERT_FALSE(measure.ok());
  NodeInputs number{{{"text", Value(std::int64_t{5})}}, {}};
  EXPECT_EQ(node.run(number).error().text(), "gs1_validate's `text` input was int, not text");
}

TEST(Condition, DecidesOrSaysWhyNot) {
  ConditionNode node;
  Result<NodePorts> ports = node.configure(params("expression = 'blobs.count >= 3'"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  ASSERT_EQ(ports->inputs.size(), 1u);
  EXPECT_EQ(ports->inputs[0].name, "blobs.count");
  NodeInputs four{{{"blobs.count", Value(std::int64_t{4})}}, {}};
  ASSERT_TRUE(node.run(four).ok());
  EXPECT_EQ(node.taken_branch(), "true");
  NodeInputs absent{{{"blobs.count", absent_none("no blobs")}}, {}};
  ASSERT_TRUE(node.run(absent).ok());
  EXPECT_EQ(node.taken_branch(), std::nullopt);
  EXPECT_EQ(node.absent_because()->rfind("this condition could not be decided: ", 0), 0u);
  ASSERT_TRUE(node.run(four).ok());
  EXPECT_EQ(node.absent_because(), std::nullopt);
  EXPECT_EQ(node.configure(params("expression = '1 < 2'")).error().text(),
            "`1 < 2` names nothing in the pipeline, so it decides the same way on every frame. A "
            "branch that never varies is a node that should not be there.");
}

TEST(Counter, CountsInTheStoreOnlyWhenItAccumulates) {
  NodeContext context = NodeContext::create();
  context.node_id = "tally";
  CounterNode node;
  ASSERT_TRUE(node.bind(context).ok());
  ASSERT_TRUE(node.configure(params("")).ok());
  for (Value v : {Value(Verdict::pass), Value(Verdict::fail), absent_none("x")}) {
    ASSERT_TRUE(node.run(NodeInputs{{{"verdict", v}}, {}}).ok());
  }
  const Counter& c = context.state->counter["tally"];
  EXPECT_EQ(c.value, 3);
  EXPECT_EQ(c.pass, 1u);
  EXPECT_EQ(c.fail, 1u);
  EXPECT_EQ(c.none, 1u);
  EXPECT_TRUE(context.state->changed);
  context.state->accumulate = false;
  ASSERT_TRUE(node.run(NodeInputs{{{"verdict", Value(Verdict::pass)}}, {}}).ok());
  EXPECT_EQ(context.state->counter["tally"].value, 3);
  Result<NodePorts> bad = node.configure(params("scope = 'sometimes'"));
  EXPECT_EQ(bad.error().text(),
            "parsing counter params: unknown variant `sometimes`, expected one of `persistent`, "
            "`run`, `frame`\nin `scope`");
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmor_nodes_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void picture(const fs::path& path) {
    std::vector<std::uint8_t> grey(4, 9);
    ASSERT_TRUE(save_picture_file(path, grey, 2, 2, PixelLayout::Gray8).ok());
  }
  fs::path dir_;
};

TEST_F(FolderTest, CameraSourceStepsInByteOrderWithMixedCaseExtensions) {
  for (const char* name : {"b.png", "A.jpg", "c.JPEG"}) picture(dir_ / name);
  std::ofstream(dir_ / "notes.txt") << "x";
  NodeContext context = NodeContext::create();
  context.node_id = "cam";
  CameraSourceNode node;
  ASSERT_TRUE(node.bind(context).ok());
  ASSERT_TRUE(node.configure(params("source = 'file'\ndirectory = '" + dir_.string() + "'")).ok());
  std::vector<std::string> read;
  for (int i = 0; i < 4; ++i) {
    context.state->frame_index++;
    Result<NodeAnswer> answer = node.run({});
    ASSERT_TRUE(answer.ok());
    read.push_back(std::get<std::string>((*answer)[1].value));
    const Image& image = std::get<Image>((*answer)[0].value);
    EXPECT_EQ(image.frame.pixel_format(), FrameFormat::Rgb8);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"A.jpg", "b.png", "c.JPEG", "A.jpg"}));
  CameraSourceNode blank;
  ASSERT_TRUE(blank.configure(params("source = 'file'\ndirectory = '  '")).ok());
  ASSERT_TRUE(blank.run({}).ok());
  EXPECT_EQ(blank.absent_because()->rfind("this source reads from disk and has no folder", 0), 0u);
}

TEST_F(FolderTest, ImageWriterNumbersAfterTheHighestAndPrunesOnlyItsOwn) {
  fs::create_directories(dir_ / "audit");
  picture(dir_ / "audit" / "audit-fail-7.png");
  picture(dir_ / "audit" / "audit-pass-12.png");
  picture(dir_ / "audit" / "reference.png");
  NodeContext context = NodeContext::create();
  ImageWriterNode node;
  ASSERT_TRUE(node.bind(context).ok());
  const std::string tmpl = (dir_ / "audit" / "audit-{verdict}-{n}.png").string();
  ASSERT_TRUE(node.configure(params("path = '" + tmpl + "'\nkeep = 2")).ok());
  Image image;
  image.frame = *Frame::create(2, 2, FrameFormat::Mono8, std::vector<std::uint8_t>(4, 1));
  NodeInputs inputs{{{"image", Value(image)}, {"verdict", Value(Verdict::fail)}}, {}};
  Result<NodeAnswer> answer = node.run(inputs);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ((*answer)[0].value, Value((dir_ / "audit" / "audit-fail-13.png").string()));
  EXPECT_FALSE(fs::exists(dir_ / "audit" / "audit-fail-7.png"));
  EXPECT_TRUE(fs::exists(dir_ / "audit" / "reference.png"));
  context.state->accumulate = false;  // a preview writes nothing and uses no number
  ASSERT_TRUE(node.run(inputs).ok());
  EXPECT_FALSE(fs::exists(dir_ / "audit" / "audit-fail-14.png"));
  EXPECT_FALSE(node.configure(params("path = '../x-{n}.png'")).ok());
}

TEST(JsonlLog, WritesIntegersExactlyAndRefusesPictures) {
  Array items;
  items.items = {Value(std::int64_t{9007199254740993}), Value(Scalar{2.0, {}, false}),
                 Value(Scalar{0.1, {}, false}), absent_none("x"), Value(std::string("a\"\t\x1b"))};
  const std::vector<std::string> keys = {"big", "two", "tenth", "gone", "text"};
  Result<std::string> object = jsonl_values_object(Value(items), keys);
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(*object,
            "{\"big\":9007199254740993,\"two\":2,\"tenth\":0.1,\"gone\":null,"
            "\"text\":\"a\\\"\\t\\u001b\"}");
  Array picture;
  picture.items = {Value(Image{})};
  const std::vector<std::string> key = {"cam.image"};
  EXPECT_EQ(jsonl_values_object(Value(picture), key).error().text(),
            "`cam.image` is a picture, which a log line cannot hold. Log what was measured on it "
            "instead.");
  JsonlLogNode node;
  EXPECT_EQ(node.configure(params("keep = 3651")).error().text(),
            "keep is a number of days from 0 to 3650, or 0 to keep every file; 3651 is not");
}

}  // namespace
}  // namespace velmor::nodes

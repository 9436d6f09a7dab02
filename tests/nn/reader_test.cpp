// Reading ONNX files: what the reader keeps, and the files it refuses with a sentence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "nn/network.hpp"
#include "nn/nn_support.hpp"
#include "nn/onnx_model.hpp"
#include "nn/onnx_writer.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nn {
namespace {

using test::onnx::ModelWriter;
using test::onnx::Proto;
using test::onnx::TensorSpec;

// x [1, 3, "h", ?] plus a weight: the smallest useful model.
ModelWriter small_model() {
  ModelWriter m;
  m.input("x", test::onnx::kFloat, {1, 3, "h", ""});
  m.initializer(test::onnx::f32("w", {1, 3, 1, 1}, {0.5F, -1.0F, 2.0F}));
  m.node("Mul", {"x", "w"}, {"y"}).name("scale");
  m.output("y", test::onnx::kFloat, {1, 3, "h", ""});
  return m;
}

TEST(NnReader, KeepsTheModelsFieldsMetadataInOrderAndOpenDimensions) {
  ModelWriter m = small_model();
  m.model_version(-7)
      .metadata("velmor.task", "segment")
      .metadata("a", "1")
      .metadata("velmor.task", "x");
  m.input("w", test::onnx::kFloat, {1, 3, 1, 1});  // an initializer declared as an input too
  auto model = parse_model(m.bytes());
  ASSERT_TRUE(model.ok()) << model.error().text();
  EXPECT_EQ(model->ir_version, 8);
  EXPECT_EQ(model->model_version, -7);
  ASSERT_EQ(model->opset_imports.size(), 1U);
  EXPECT_EQ(model->opset_imports[0].version, 17);
  ASSERT_EQ(model->metadata.size(), 3U);
  EXPECT_EQ(model->metadata[0], (std::pair<std::string, std::string>{"velmor.task", "segment"}));
  EXPECT_EQ(model->metadata[2].second, "x");
  auto network = build_network(*model);
  ASSERT_TRUE(network.ok()) << network.error().text();
  ASSERT_EQ(network->inputs().size(), 1U);  // w is an initializer, not an input
  const auto& dims = *network->inputs()[0].shape;
  ASSERT_EQ(dims.size(), 4U);
  EXPECT_EQ(dims[0], Dim::fixed(1));
  EXPECT_EQ(dims[2], Dim::open("h"));
  EXPECT_EQ(dims[3], Dim::open("?"));
}

TEST(NnReader, ReadsTensorsInRawAndTypedFields) {
  ModelWriter m;
  std::vector<TensorSpec> specs;
  for (bool raw : {true, false}) {
    TensorSpec f = test::onnx::f32(raw ? "f_raw" : "f_typed", {2}, {1.5F, -2.0F});
    TensorSpec h = f;
    h.name = raw ? "h_raw" : "h_typed";
    h.type = test::onnx::kFloat16;
    h.floats = {0.333333F, 65504.0F};
    TensorSpec d;
    d.name = raw ? "d_raw" : "d_typed";
    d.type = test::onnx::kDouble;
    d.dims = {1};
    d.doubles = {0.1};
    TensorSpec i = test::onnx::i64(raw ? "i_raw" : "i_typed", {3}, {-1, 0, 1LL << 40});
    TensorSpec j = i;
    j.name = raw ? "j_raw" : "j_typed";
    j.type = test::onnx::kInt32;
    j.ints = {-5, 7, 2147483647};
    for (TensorSpec* t : {&f, &h, &d, &i, &j}) {
      t->raw = raw;
      m.initializer(*t);
    }
  }
  auto model = parse_model(m.bytes());
  ASSERT_TRUE(model.ok()) << model.error().text();
  const auto& inits = model->graph.initializers;
  ASSERT_EQ(inits.size(), 10U);
  for (std::size_t k = 0; k < 10; k += 5) {
    EXPECT_EQ(inits[k].value.floats(), (std::vector<float>{1.5F, -2.0F}));
    EXPECT_EQ(inits[k + 1].value.type(), ElementType::Float16);
    EXPECT_EQ(inits[k + 1].value.floats(), (std::vector<float>{0.333251953125F, 65504.0F}));
    EXPECT_EQ(inits[k + 2].value.doubles(), (std::vector<double>{0.1}));
    EXPECT_EQ(inits[k + 3].value.ints(), (std::vector<std::int64_t>{-1, 0, 1LL << 40}));
    EXPECT_EQ(inits[k + 4].value.ints(), (std::vector<std::int64_t>{-5, 7, 2147483647}));
  }
}

// A model whose graph holds one extra message, for the refusals below.
std::string with_graph_extra(const Proto& p) {
  ModelWriter m = small_model();
  m.graph_extra(p);
  return m.bytes();
}

std::string with_initializer(const Proto& tensor) {
  Proto p;
  p.message(5, tensor);
  return with_graph_extra(p);
}

struct Hostile {
  const char* name;
  std::string bytes;
  const char* says;
};

std::vector<Hostile> hostile_files() {
  std::vector<Hostile> list;
  std::string good = small_model().bytes();
  list.push_back({"truncated", good.substr(0, good.size() - 9), "past the end"});
  list.push_back(
      {"a length past the end", good + std::string("\x3a\xff\xff\xff\x0f", 5), "past the end"});
  list.push_back({"a group wire type", good + "\x0b", "wire type 3"});
  list.push_back({"a number of eleven bytes",
                  good + std::string("\x08", 1) + std::string(10, '\xff') + "\x01", "64 bits"});
  list.push_back({"no graph", ModelWriter().no_graph().bytes(), "no graph"});
  {
    Proto m;
    m.varint(1, 8).message(7, Proto().bytes(2, "g"));
    list.push_back({"no operator set", m.str(), "imports no operator set"});
  }
  list.push_back(
      {"operator set 12", ModelWriter(small_model()).opset(12).bytes(), "operator set 12"});
  list.push_back(
      {"operator set 19", ModelWriter(small_model()).opset(19).bytes(), "operator set 19"});
  {
    ModelWriter m = small_model();
    m.node("NonMaxSuppression", {"y"}, {"z"}).name("nms");
    list.push_back({"an operator not run", m.bytes(),
                    "the operator `NonMaxSuppression` is not one this build runs"});
  }
  {
    ModelWriter m = small_model();
    m.node("Relu", {"y"}, {"z"}).domain("com.microsoft");
    list.push_back({"another domain", m.bytes(), "domain `com.microsoft`"});
  }
  {
    Proto t;
    t.varint(1, 2).varint(2, 1).bytes(8, "ext");
    t.message(13, Proto().bytes(1, "location").bytes(2, "/etc/passwd"));
    list.push_back({"external data", with_initializer(t), "another file"});
  }
  {
    Proto t;
    t.varint(1, 2).varint(2, 1).bytes(8, "ext").varint(14, 1);
    list.push_back({"data kept elsewhere", with_initializer(t), "another file"});
  }
  list.push_back({"a sparse initializer", with_graph_extra(Proto().message(15, Proto())),
                  "sparse initializers"});
  {
    ModelWriter m = small_model();
    m.model_extra(Proto().message(25, Proto().bytes(1, "f")));
    list.push_back({"functions", m.bytes(), "defines functions"});
  }
  {
    ModelWriter m = small_model();
    Proto a;
    a.bytes(1, "then_branch").varint(20, 5).message(6, Proto());
    m.node("Relu", {"y"}, {"z"}).attr_proto(a);
    list.push_back({"a subgraph", m.bytes(), "holds a graph"});
  }
  {
    Proto t;
    t.varint(1, 4).varint(2, 1).bytes(8, "short").bytes(9, std::string(12, '\0'));
    list.push_back({"data shorter than its dims", with_initializer(t), "needs 16"});
  }
  {
    Proto t;
    t.varint(1, 1LL << 20).varint(1, 1LL << 20).varint(1, 1LL << 20).varint(2, 1).bytes(8, "huge");
    list.push_back({"an overflowing count", with_initializer(t), "more than 2^31"});
  }
  {
    Proto t;
    t.varint(1, static_cast<std::uint64_t>(-3)).varint(2, 1).bytes(8, "neg");
    list.push_back({"a negative dimension", with_initializer(t), "negative"});
  }
  {
    Proto t;
    t.varint(1, 1).varint(2, 8).bytes(8, "s").bytes(6, "text");
    list.push_back({"strings", with_initializer(t), "strings"});
  }
  {
    ModelWriter m = small_model();
    m.node("Relu", {"b"}, {"a"}).name("one");
    m.node("Relu", {"a"}, {"b"}).name("two");
    list.push_back({"a cycle", m.bytes(), "circle"});
  }
  {
    ModelWriter m = small_model();
    m.node("Relu", {"x"}, {"y"}).name("again");
    list.push_back({"a name made twice", m.bytes(), "`y` is made twice"});
  }
  {
    ModelWriter m = small_model();
    m.node("Relu", {"nowhere"}, {"z"}).name("lost");
    list.push_back({"a name never made", m.bytes(), "`nowhere`, which nothing makes"});
  }
  {
    ModelWriter m = small_model();
    m.output("ghost", test::onnx::kFloat, {1});
    list.push_back({"an output never made", m.bytes(), "`ghost` is never made"});
  }
  {
    // A type nested three thousand deep is refused at its first level, never walked.
    std::string nested;
    for (int i = 0; i < 3000; ++i) {
      Proto seq;
      seq.bytes(1, nested);
      Proto type;
      type.bytes(4, seq.str());
      nested = type.str();
    }
    Proto value;
    value.bytes(1, "deep").bytes(2, nested);
    list.push_back(
        {"deep nesting", with_graph_extra(Proto().message(11, value)), "not a plain tensor"});
  }
  return list;
}

Result<void> load_all(const std::string& bytes) {
  VELMOR_CHECK(test::plan_from_bytes(bytes));
  return ok();
}

TEST(NnReader, RefusesHostileFilesWithASentence) {
  for (const Hostile& h : hostile_files()) {
    auto result = load_all(h.bytes);
    ASSERT_FALSE(result.ok()) << h.name;
    EXPECT_NE(result.error().text().find(h.says), std::string::npos)
        << h.name << ": " << result.error().text();
  }
}

TEST(NnReader, RefusesAFileOverOneGibibyteBeforeReadingIt) {
  test::TempFolder folder("nn");
  std::filesystem::path big = folder / "big.onnx";
  std::ofstream(big) << small_model().bytes();
  std::filesystem::resize_file(big, max_model_bytes + 1);
  auto model = read_model(big);
  ASSERT_FALSE(model.ok());
  EXPECT_NE(model.error().text().find("at most 1 GiB"), std::string::npos) << model.error().text();
  EXPECT_FALSE(read_model(folder / "missing.onnx").ok());
}

// A small network with every kind of field, cut at every length and with seeded bytes flipped:
// each load either succeeds and runs or refuses, and the sanitizers find nothing.
TEST(NnReader, SurvivesTruncationsAndFlippedBytes) {
  ModelWriter m;
  m.input("x", test::onnx::kFloat, {1, 2, 4, 4});
  m.initializer(test::onnx::f32("w", {2, 2, 3, 3}, test::onnx::seeded(36, 1)));
  m.initializer(test::onnx::i64("shape", {2}, {1, -1}));
  m.node("Conv", {"x", "w"}, {"c"})
      .attr("pads", std::vector<std::int64_t>{1, 1, 1, 1})
      .attr("strides", std::vector<std::int64_t>{2, 2});
  m.node("Relu", {"c"}, {"r"});
  m.node("Reshape", {"r", "shape"}, {"y"});
  m.output("y", test::onnx::kFloat, {1, 8});
  m.metadata("velmor.task", "classify");
  std::string good = m.bytes();
  Tensor input = Tensor::f32({1, 2, 4, 4}, test::onnx::seeded(32, 2));
  auto exercise = [&](const std::string& bytes) {
    auto plan = test::plan_from_bytes(bytes);
    if (plan.ok()) (void)(*plan)->run(input);
  };
  for (std::size_t n = 0; n < good.size(); ++n) exercise(good.substr(0, n));
  std::uint64_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = good;
    for (int k = 0; k < 1 + i % 3; ++k) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      std::size_t at = (state >> 33) % bytes.size();
      bytes[at] = static_cast<char>(bytes[at] ^ static_cast<char>(1 + ((state >> 20) % 255)));
    }
    exercise(bytes);
  }
  auto plan = test::plan_from_bytes(good);
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  auto out = (*plan)->run(input);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ((*out)[0].shape(), (std::vector<std::int64_t>{1, 8}));
}

}  // namespace
}  // namespace velmor::nn

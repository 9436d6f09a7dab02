// The expression helpers of the built-in nodes, and the first nodes, each through its settings
// and a run.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/picture_codec.hpp"
#include "node_test_support.hpp"
#include "nodes/camera_source_node.hpp"
#include "nodes/condition_node.hpp"
#include "nodes/counter_node.hpp"
#include "nodes/gs1_validate_node.hpp"
#include "nodes/image_writer_node.hpp"
#include "nodes/jsonl_log_node.hpp"
#include "nodes/node_expr.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

TEST(NodeExpression, ReferencesBecomeRequiredInputs) {
  struct Case {
    const char* text;
    std::vector<std::string> own;
    std::vector<std::string> ports;
  };
  // A name read twice makes one port, names the node supplies itself make none, and an index ends
  // the port's name: a.items[0].area and a.items[1].area both need just a.items. Ports keep the
  // order in which the names first appear.
  const std::vector<Case> cases = {
      {"blobs.count >= 3 and blobs.count < 10", {}, {"blobs.count"}},
      {"x + a.b", {"x"}, {"a.b"}},
      {"var.limit < a.items[0].area or a.items[1].area > a", {}, {"var.limit", "a.items", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<NodeExpression> parsed =
        parse_node_expression(c.text, "the test expression", c.own, "expression");
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(parsed->expression.text, c.text);
    std::vector<std::string> names;
    for (const PortDecl& port : parsed->ports) {
      names.push_back(port.name);
      EXPECT_EQ(port.reference, port.name);
      // The text of an expression does not settle what type a name must have, so the port takes
      // any.
      EXPECT_EQ(port.port_type, ValueType::any());
      EXPECT_TRUE(port.required);
      EXPECT_FALSE(port.variadic);
      EXPECT_TRUE(port.worked_out);
    }
    EXPECT_EQ(names, c.ports);
  }
  Result<NodeExpression> broken =
      parse_node_expression("blobs.count >=", "the switch value", {}, "value");
  ASSERT_FALSE(broken.ok());
  // The expected message is built from the parser's own error, so this test pins the prefix and
  // not the parser's wording.
  Result<Expression> parser = expr_parse("blobs.count >=");
  ASSERT_FALSE(parser.ok());
  EXPECT_EQ(broken.error().text(), "parsing the switch value: " + parser.error().text());
}

TEST(NodeExpression, InputsAnswerTheNamesAnExpressionReads) {
  const Value one(std::int64_t{1}), two(std::int64_t{2}), five(std::int64_t{5});
  const auto record = [](std::vector<RecordField> fields) {
    return Value(Record{std::move(fields)});
  };
  struct Case {
    const char* name;
    std::vector<NamedValue> inputs;
    Value answer;
  };
  // Dotted inputs are gathered into nested records. An input named exactly like the name asked for
  // wins over its dotted members in either order, and a.b given as a value is not reopened by a
  // later a.b.c. A prefix counts only up to a dot, so neither ab nor x.a belongs to a.
  const std::vector<Case> cases = {
      {"a", {{"a.b", one}, {"a.c.d", two}}, record({{"b", one}, {"c", record({{"d", two}})}})},
      {"a", {{"a.b", one}, {"a.b.c", two}}, record({{"b", one}})},
      {"a", {{"a.b", one}, {"a", five}}, five},
      {"a", {{"a", five}, {"a.b", one}}, five},
      {"a", {{"x.a", one}, {"a.c", two}, {"ab", five}}, record({{"c", two}})},
      {"ab", {{"abc.d", one}}, absent_none("nothing named 'ab' is wired to this node")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeInputs inputs{c.inputs, {}};
    EXPECT_EQ(resolve_node_input(inputs, c.name), c.answer);
  }
  // The evaluator reads the fields of the record the inputs make.
  const NodeInputs blobs{{{"blobs.count", Value(std::int64_t{4})}, {"blobs.area", two}}, {}};
  // 4 > 2 is true, but nothing called missing is wired, so the second half is absent. True and
  // absent cannot be decided, and the whole answer is absent rather than false or an error.
  Result<Expression> expression = expr_parse("blobs.count > blobs.area and not missing.x");
  ASSERT_TRUE(expression.ok());
  const NodeInputResolver resolver(blobs);
  Result<Value> answer = expression_eval(*expression, resolver);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_TRUE(answer->is_absent());
  Result<Expression> decided = expr_parse("blobs.count > blobs.area");
  ASSERT_TRUE(decided.ok());
  EXPECT_EQ(expression_eval(*decided, resolver).value(), Value(true));
}

// Answers every name by building its record, never by the member shortcut.
class RecordOnlyResolver final : public ValueResolver {
 public:
  // Keeps a reference, so the inputs must outlive the resolver.
  explicit RecordOnlyResolver(const NodeInputs& inputs) : inputs_(inputs) {}
  Result<Value> lookup_name(std::string_view word) const override {
    return resolve_node_input(inputs_, word);
  }

 private:
  const NodeInputs& inputs_;
};

// Reading a.b directly from the inputs saves building the record for a, but must not change any
// answer. The same expressions are therefore evaluated through both resolvers and compared.
TEST(NodeExpression, MemberShortcutAnswersAsTheRecordDoes) {
  const Value one(std::int64_t{1}), two(std::int64_t{2}), five(std::int64_t{5});
  // Its b is 7, unlike the separate a.b input of 1, so taking the wrong one of the two shows in
  // the answer.
  const Value whole(Record{{{"b", Value(std::int64_t{7})}}});
  struct Case {
    std::vector<NamedValue> inputs;
    bool shortcut;  // whether `a.b` is read where it lies
  };
  // The shortcut needs an input called exactly a.b and no input called a. A whole a takes
  // precedence, so its own b is the answer; with a.b.c alone, b is itself a record that has to be
  // built first; and names that merely resemble a.b do not count.
  const std::vector<Case> cases = {
      {{{"a.b", one}, {"a.c", two}}, true},
      {{{"a.c", two}, {"a.b", one}, {"a.b", five}}, true},
      {{{"a.b", one}, {"a.b.c", two}}, true},
      {{{"a.b.c", two}}, false},
      {{{"a.b", one}, {"a", whole}}, false},
      {{{"a", whole}, {"a.b", one}}, false},
      {{{"ab", one}, {"a.bc", two}, {"x.a.b", five}}, false},
  };
  const Expression expression = *expr_parse("a.b");
  const Expression decision = *expr_parse("a.b > 1 or a.b == 1");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const NodeInputs inputs{cases[i].inputs, {}};
    const NodeInputResolver resolver(inputs);
    const RecordOnlyResolver records(inputs);
    const Value* member = resolver.lookup_member("a", "b");
    // Null means that the shortcut does not apply, and the evaluator then has to go through the
    // record.
    EXPECT_EQ(member != nullptr, cases[i].shortcut);
    if (member != nullptr) {
      EXPECT_EQ(*member, value_member(resolve_node_input(inputs, "a"), "b"));
    }
    EXPECT_EQ(expression_eval(expression, resolver).value(),
              expression_eval(expression, records).value());
    EXPECT_EQ(expression_eval(decision, resolver).value(),
              expression_eval(decision, records).value());
  }
}

TEST(Gs1Validate, Codes) {
  Gs1ValidateNode node;
  ASSERT_TRUE(node.configure(params("require = '01, 17'")).ok());
  // The separator is kept in a string of its own because a hex escape takes in all hex digits that
  // follow: written in one literal, \x1d17 would be read as a single, longer escape.
  const std::string gs(1, '\x1d');
  struct Case {
    std::string text;
    std::string problem;  // empty: passes
    std::string expiry;
  };
  // The passing codes show that a leading ]d2, an expiry day of 00, a separator after a
  // fixed-length element and doubled separators are all accepted. The check digit of 0950110102091
  // comes from weights 3 and 1 taken from the right: the sum is 43, and 7 brings it to 50, so a
  // final 8 is wrong. The last code is well formed but lacks the (17) that the settings require.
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
    // A bad code is still a successful run: the fault is reported in the verdict and the problem
    // text, not as an error.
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
  // Input of the wrong type is an error of the run itself, unlike a faulty code, which gets a fail
  // verdict.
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
  // An absent count cannot be compared with 3, so the run succeeds, no branch is taken, and the
  // reason is kept for the caller.
  NodeInputs absent{{{"blobs.count", absent_none("no blobs")}}, {}};
  ASSERT_TRUE(node.run(absent).ok());
  EXPECT_EQ(node.taken_branch(), std::nullopt);
  // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(node.absent_because()->rfind("this condition could not be decided: ", 0), 0u);
  // A run that decides must clear the reason left by the undecided run before it.
  ASSERT_TRUE(node.run(four).ok());
  EXPECT_EQ(node.absent_because(), std::nullopt);
  // An expression that reads no input is refused when the settings are read, before any frame is
  // run.
  EXPECT_EQ(node.configure(params("expression = '1 < 2'")).error().text(),
            "`1 < 2` names nothing in the pipeline, so it decides the same way on every frame. A "
            "branch that never varies is a node that should not be there.");
}

TEST(Counter, CountsInTheStoreOnlyWhenItAccumulates) {
  NodeContext context = NodeContext::create();
  // The id is set before bind because the node's counter is stored under it, as the lookup of
  // "tally" below shows.
  context.node_id = "tally";
  CounterNode node;
  ASSERT_TRUE(node.bind(context).ok());
  ASSERT_TRUE(node.configure(params("")).ok());
  // The absent verdict is counted too, under none, so the total of 3 is 1 pass + 1 fail + 1 none.
  for (Value v : {Value(Verdict::pass), Value(Verdict::fail), absent_none("x")}) {
    ASSERT_TRUE(node.run(NodeInputs{{{"verdict", v}}, {}}).ok());
  }
  const Counter& c = context.state->counter["tally"];
  EXPECT_EQ(c.value, 3);
  EXPECT_EQ(c.pass, 1u);
  EXPECT_EQ(c.fail, 1u);
  EXPECT_EQ(c.none, 1u);
  EXPECT_TRUE(context.state->changed);
  // With accumulate off the node still runs without error but leaves the stored count alone, so it
  // stays 3.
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
  // Writes a real 2 by 2 grey picture. A failed ASSERT here ends this helper and not the test that
  // called it.
  void picture(const fs::path& path) {
    std::vector<std::uint8_t> grey(4, 9);
    ASSERT_TRUE(imaging::save_picture_file(path, grey, 2, 2, imaging::PixelLayout::Gray8).ok());
  }
  // Must stay declared before dir_, since members are initialised in order of declaration and dir_
  // asks this one for its path.
  velmor::test::TempFolder folder_{"nodes"};
  const fs::path dir_ = folder_.path();
};

TEST_F(FolderTest, CameraSourceStepsInByteOrderWithMixedCaseExtensions) {
  for (const char* name : {"b.png", "A.jpg", "c.JPEG"}) picture(dir_ / name);
  // A file that is no picture must be passed over, not read or reported as an error.
  folder_.write("notes.txt", "x");
  NodeContext context = NodeContext::create();
  context.node_id = "cam";
  CameraSourceNode node;
  ASSERT_TRUE(node.bind(context).ok());
  // Single quotes make the path a literal TOML string, so backslashes in it are not taken as
  // escapes.
  ASSERT_TRUE(node.configure(params("source = 'file'\ndirectory = '" + dir_.string() + "'")).ok());
  std::vector<std::string> read;
  for (int i = 0; i < 4; ++i) {
    context.state->frame_index++;
    Result<NodeAnswer> answer = node.run({});
    ASSERT_TRUE(answer.ok());
    read.push_back(std::get<std::string>((*answer)[1].value));
    const Image& image = value_get<Image>((*answer)[0].value);
    // The files hold grey pixels, yet the node hands out RGB frames.
    EXPECT_EQ(image.frame.pixel_format(), FrameFormat::Rgb8);
  }
  // Byte order puts capital A (65) before b (98) and c (99), and the fourth frame starts again at
  // the first file.
  EXPECT_EQ(read, (std::vector<std::string>{"A.jpg", "b.png", "c.JPEG", "A.jpg"}));
  CameraSourceNode blank;
  // A folder of blanks passes the settings and the run alike; the node then explains itself
  // through its absence reason.
  ASSERT_TRUE(blank.configure(params("source = 'file'\ndirectory = '  '")).ok());
  ASSERT_TRUE(blank.run({}).ok());
  EXPECT_EQ(blank.absent_because()->rfind("this source reads from disk and has no folder", 0), 0u);
}

TEST_F(FolderTest, ImageWriterNumbersAfterTheHighestAndPrunesOnlyItsOwn) {
  // The numbers 7 and 12 belong to different verdicts, yet they share one sequence, so the next
  // number is 13. With keep = 2, files 12 and 13 remain and 7 goes. reference.png does not fit the
  // template, so it is neither counted nor pruned.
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
  // Mono8 takes one byte a pixel, so a 2 by 2 frame needs exactly 4 bytes.
  image.frame = *Frame::create(2, 2, FrameFormat::Mono8, std::vector<std::uint8_t>(4, 1));
  NodeInputs inputs{{{"image", Value(image)}, {"verdict", Value(Verdict::fail)}}, {}};
  Result<NodeAnswer> answer = node.run(inputs);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ((*answer)[0].value, Value((dir_ / "audit" / "audit-fail-13.png").string()));
  EXPECT_FALSE(fs::exists(dir_ / "audit" / "audit-fail-7.png"));
  EXPECT_TRUE(fs::exists(dir_ / "audit" / "reference.png"));
  context.state->accumulate = false;  // a preview writes nothing and uses no number
  // The run still succeeds; the missing number 14 is what shows that nothing was written.
  ASSERT_TRUE(node.run(inputs).ok());
  EXPECT_FALSE(fs::exists(dir_ / "audit" / "audit-fail-14.png"));
}

TEST(JsonlLog, WritesIntegersExactlyAndRefusesPictures) {
  // The first value is 2 to the power 53 plus 1, which a double cannot hold: passing through one
  // would give 9007199254740992. The others check that 2.0 is written as 2, that 0.1 keeps its
  // short form, that an absent value becomes null, and that a quote, a tab and a control character
  // are escaped.
  Array items;
  items.items = {Value(std::int64_t{9007199254740993}), Value(Scalar{2.0, {}, false}),
                 Value(Scalar{0.1, {}, false}), absent_none("x"), Value(std::string("a\"\t\x1b"))};
  // Keys and values are matched by position, so both lists need the same length and order.
  const std::vector<std::string> keys = {"big", "two", "tenth", "gone", "text"};
  Result<std::string> object = jsonl_values_object(Value(items), keys);
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(*object,
            "{\"big\":9007199254740993,\"two\":2,\"tenth\":0.1,\"gone\":null,"
            "\"text\":\"a\\\"\\t\\u001b\"}");
  Array picture;
  picture.items = {Value(Image{})};
  const std::vector<std::string> key = {"cam.image"};
  // The message names the key, so that the user can tell which of several logged values has to go.
  EXPECT_EQ(jsonl_values_object(Value(picture), key).error().text(),
            "`cam.image` is a picture, which a log line cannot hold. Log what was measured on it "
            "instead.");
  JsonlLogNode node;
  // 3651 is the first value above the limit.
  EXPECT_EQ(node.configure(params("keep = 3651")).error().text(),
            "keep is a number of days from 0 to 3650, or 0 to keep every file; 3651 is not");
}

}  // namespace
}  // namespace velmor::nodes

// Declared checks judged in the author-time scope: `params` and `facts`, the outcome of a `when`,
// message interpolation, parameter availability and the one-line form of a finding.
#include <gtest/gtest.h>

#include "checks_fixture.hpp"
#include "pipeline/checks.hpp"

namespace velmor {
namespace {

using namespace testing_fixture;

// Covers the ways a setting can get its value and dimension: a default, a nested path, a fixed
// dimension, and one looked up through another setting, where `min_area` takes it from `units`.
// The last four parameters are for the availability test; the condition of `broken` does not parse
// on purpose.
const char* kGaugeManifest = R"(
[[input]]
name = "image"
types = ["image"]
[[param]]
path = "threshold"
type = "int"
dimension = "ratio"
default = 128
[[param]]
path = "label"
type = "string"
[[param]]
path = "ratio"
type = "float"
[[param]]
path = "a.b"
type = "int"
dimension = "ratio"
[[param]]
path = "width"
type = "f32"
dimension = "length"
[[param]]
path = "units"
type = "string"
default = "px2"
[[param]]
path = "min_area"
type = "f32"
dimension_from = "units"
[[param]]
path = "mode"
type = "string"
values = ["slow", "exact"]
[[param]]
path = "always_off"
type = "bool"
unavailable_because = "never applies"
[[param]]
path = "fast_only"
type = "bool"
available_when = "params.mode == 'fast'"
unavailable_because = "only when fast"
[[param]]
path = "slow_only"
type = "bool"
available_when = "params.mode == 'slow'"
unavailable_because = "only when slow"
[[param]]
path = "broken"
type = "bool"
available_when = "params.mode =="
unavailable_because = "never listed"
)";

class AuthorChecks : public ::testing::Test {
 protected:
  AuthorChecks()
      : registry(fixture_registry({{"gauge", kGaugeManifest, {fixture_port("image")}, {}}})) {}

  // One `gauge` node called g with the given settings lines, on line 4 of its file.
  void load(const std::string& params) {
    // May be called repeatedly in one test. Each call replaces the pipeline and the manifest copy
    // and then points the scope at them again, so a value looked up earlier belongs to the earlier
    // settings.
    pipeline = fixture_load(
        "format_version = 2\n[flow]\nstart = \"g\"\n[[node]]\nid = \"g\"\ntype = \"gauge\"\n"
        "[node.params]\n" +
            params,
        registry);
    manifest = pipeline.manifests.find("gauge")->second;
    scope.pipeline = &pipeline;
    scope.node = 0;
    scope.manifest = &manifest;
    scope.manifests = &pipeline.manifests;
  }

  // Judges a check with fixed id, severity and texts, so the tests vary only the condition and the
  // message. Undecided is a good outcome; a condition that fails outright makes the test fail
  // here.
  CheckOutcome judge(const std::string& when, const std::string& message = "m") {
    CheckDecl check;
    check.id = "c";
    check.severity = Severity::hint;
    check.when = when;
    check.message = message;
    check.explain = "why";
    check.source = "src";
    auto outcome = check_evaluate(scope, check);
    EXPECT_TRUE(outcome.ok()) << when << ": " << outcome.error().text();
    return outcome.ok() ? *outcome : CheckOutcome();
  }

  NodeRegistry registry;
  Pipeline pipeline;
  Manifest manifest;
  AuthorScope scope;
};

// Each `when` on a node's settings: no finding, a finding, or undecided with its reason.
TEST_F(AuthorChecks, WhenOutcomes) {
  struct Case {
    std::string params;
    std::string when;
    std::optional<bool> finding;  // none: undecided
    std::string why;
  };
  const std::string no_blob =
      "nothing named 'blob' is in author-time scope -- it binds `params`, `facts` and the "
      "predicates, and deliberately cannot reach another node";
  // With no settings, `threshold` is its default 128, so "> 200" is false and gives no finding;
  // 250 gives one. A missing value or an answer that is no boolean leaves the check undecided
  // instead of counting as false. Names are case sensitive, even when the node has a key `Params`.
  // A key the manifest does not declare can still be read.
  const Case cases[] = {
      {"", "params.threshold > 200", false, ""},
      {"threshold = 250\n", "params.threshold > 200", true, ""},
      {"", "params.ratio", std::nullopt, "'ratio' is not set and has no default"},
      {"label = \"x\"\n", "params.label", std::nullopt,
       "its `when` clause produced string, not a yes or a no"},
      {"", "blob.count", std::nullopt, no_blob},
      {"Params = 1\n", "Params == 1", std::nullopt,
       "nothing named 'Params' is in author-time scope -- it binds `params`, `facts` and the "
       "predicates, and deliberately cannot reach another node"},
      {"a = { b = 3, c = 4 }\n", "params.a.b == 3", true, ""},
      {"zzz = 1\n", "params.zzz == 1", true, ""},
      {"", "facts.classes", std::nullopt,
       "'gauge' reports no facts: it has no model or other file to learn any from"},
      {"classes = true\n", "facts.classes", true, ""},
  };
  for (const Case& c : cases) {
    load(c.params);
    CheckOutcome outcome = judge(c.when);
    // The undecided case is handled first because *c.finding may be read only when it holds a
    // value.
    if (!c.finding) {
      const auto* undecided = std::get_if<UndecidedCheck>(&outcome);
      ASSERT_NE(undecided, nullptr) << c.when;
      EXPECT_EQ(*undecided, (UndecidedCheck{"g", "c", c.why})) << c.when;
    } else if (*c.finding) {
      EXPECT_TRUE(std::holds_alternative<LintFinding>(outcome)) << c.when;
    } else {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(outcome)) << c.when;
    }
  }
}

TEST_F(AuthorChecks, FindingCarriesTheCheckAndTheNodeLine) {
  load("threshold = 250\n");
  CheckOutcome outcome = judge("params.threshold > 200", "threshold {params.threshold} is high");
  const auto* finding = std::get_if<LintFinding>(&outcome);
  ASSERT_NE(finding, nullptr);
  // The finding takes its id, explanation, source and severity from the check, but the node name
  // and line from the pipeline. The placeholder in the message becomes 250, the value set on the
  // node.
  EXPECT_EQ(*finding, (LintFinding{"c", "threshold 250 is high", "g", "why", "src",
                                   pipeline.sources[0].line, Severity::hint}));
}

TEST_F(AuthorChecks, ParamsRecord) {
  load("width = 5\nmin_area = 7\na = { b = 3, c = 4 }\nzzz = 1\n");
  Value params = author_scope_lookup(scope, "params");
  // Points into `params`, which must stay alive and unchanged while the record is read.
  const auto* record = std::get_if<Record>(&params);
  ASSERT_NE(record, nullptr);
  std::vector<std::string> names;
  // Parameters that are neither set nor have a default, such as `label`, still get a member. That
  // lets a condition be told "not set" instead of running into an unknown name.
  for (const RecordField& f : record->fields) names.push_back(f.name);
  // Declared parameters in manifest order, then undeclared keys in key order; `a` is already a
  // member, so its undeclared `c` adds nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"threshold", "label", "ratio", "a", "width", "units",
                                             "min_area", "mode", "always_off", "fast_only",
                                             "slow_only", "broken", "zzz"}));
  // The default is used, and a ratio stays a plain integer.
  EXPECT_EQ(value_member(params, "threshold"), Value(std::int64_t{128}));
  // `a.b` is declared, so the record holds `a` as a nested record with b alone.
  EXPECT_EQ(value_member(params, "a"), Value(Record{{{"b", Value(std::int64_t{3})}}}));
  // A dimension turns the whole number 5 into a scalar, although it was written without a decimal
  // point.
  EXPECT_EQ(value_member(params, "width"), Value(Scalar{5, Dimension{.length = 1}, false}));
  // `units` is not set here, so its default px2 applies and `min_area` is a length squared.
  EXPECT_EQ(value_member(params, "min_area"), Value(Scalar{7, Dimension{.length = 2}, false}));
  EXPECT_EQ(value_member(params, "zzz"), Value(std::int64_t{1}));

  // The dimension follows the setting: with deg the same 7 becomes an angle.
  load("units = \"deg\"\nmin_area = 7\n");
  EXPECT_EQ(value_member(author_scope_lookup(scope, "params"), "min_area"),
            Value(Scalar{7, Dimension{.angle = 1}, false}));
  // A word that is no unit gives no dimension, so a whole number stays a whole number.
  load("units = \"furlong\"\nmin_area = 7\n");
  EXPECT_EQ(value_member(author_scope_lookup(scope, "params"), "min_area"), Value(std::int64_t{7}));
}

TEST_F(AuthorChecks, MessageInterpolation) {
  struct Case {
    std::string params;
    std::string message;
    std::string want;
  };
  // Each part in braces is evaluated and replaced by its value: 2.0 is written as 2, and a missing
  // value as none. An expression that does not parse or calls an unknown function stays in the
  // text as it was written, and so does an unclosed brace. One bad placeholder does not stop the
  // next from being filled in, and the closing brace left over in the last case is kept.
  const Case cases[] = {
      {"ratio = 0.5\n", "ratio is {params.ratio}", "ratio is 0.5"},
      {"ratio = 2.0\n", "ratio is {params.ratio}", "ratio is 2"},
      {"", "ratio is {params.ratio}", "ratio is none"},
      {"", "ends in {params.", "ends in {params."},
      {"", "a {1 +} b", "a {1 +} b"},
      {"", "x {b", "x {b"},
      {"", "{nosuch(1)} and {params.threshold}", "{nosuch(1)} and 128"},
      {"label = \"a\"\n", "{params.label}{params.label}}", "aa}"},
  };
  for (const Case& c : cases) {
    load(c.params);
    EXPECT_EQ(check_message_interpolate(scope, c.message), c.want) << c.message;
  }
}

TEST_F(AuthorChecks, WhenThatFailsEndsThePass) {
  // Contrast with the undecided cases: a condition that does not parse or calls an unknown
  // function is an error in the check itself, so the result is a failure and not an undecided
  // outcome.
  load("");
  CheckDecl check;
  check.id = "c";
  check.when = "params.threshold >";
  EXPECT_FALSE(check_evaluate(scope, check).ok());
  check.when = "nosuch(params.threshold)";
  auto failed = check_evaluate(scope, check);
  ASSERT_FALSE(failed.ok());
  // The message has to name the unknown function so that the check's author can find it.
  EXPECT_NE(failed.error().text().find("nosuch"), std::string::npos) << failed.error().text();
}

TEST_F(AuthorChecks, UnavailableParams) {
  // With mode slow, `fast_only` is unavailable and `slow_only` is not listed. `always_off` has no
  // condition, only a reason, and is listed. `broken` cannot be judged and is left out rather than
  // reported as unavailable.
  load("mode = \"slow\"\n");
  using Listed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(unavailable_params(pipeline, pipeline.manifests, 0, std::nullopt),
            (Listed{{"always_off", "never applies"}, {"fast_only", "only when fast"}}));
  // The pipeline has one node, so index 1 is past the end; this gives an empty list, as does a
  // registry without the node's type.
  EXPECT_TRUE(unavailable_params(pipeline, pipeline.manifests, 1, std::nullopt).empty());
  EXPECT_TRUE(unavailable_params(pipeline, ManifestRegistry{}, 0, std::nullopt).empty());
}

TEST(AuthorHelpers, TomlValueAtPath) {
  toml::Table inner;
  inner.add("b", toml::Value::integer(3));
  // TOML allows an empty key. The path "a." splits into "a" and an empty second step, so it finds
  // this 9 and not the table `a`.
  inner.add("", toml::Value::integer(9));
  toml::Table top;
  top.add("a", toml::Value::table(inner));
  top.add("n", toml::Value::integer(1));
  const toml::Value params = toml::Value::table(top);
  EXPECT_EQ(toml_value_at_path(params, "a.b"), toml::Value::integer(3));
  EXPECT_EQ(toml_value_at_path(params, "a."), toml::Value::integer(9));
  EXPECT_FALSE(toml_value_at_path(params, "a.c"));
  // `n` is an integer, so there is nothing to step into; the lookup yields no value instead of
  // failing.
  EXPECT_FALSE(toml_value_at_path(params, "n.x"));
}

TEST(AuthorHelpers, TomlToValue) {
  toml::Table t;
  // Added in the order z, a to show that the record's fields come out sorted by key. The float
  // becomes a scalar without a dimension, while the integer stays an integer.
  t.add("z", toml::Value::integer(1));
  t.add("a", toml::Value::floating(2.5));
  const toml::Value table = toml::Value::table(t);
  EXPECT_EQ(toml_to_value(table),
            Value(Record{{{"a", Value(Scalar{2.5, {}, false})}, {"z", Value(std::int64_t{1})}}}));
  // Given a dimension, an integer becomes a scalar as well.
  EXPECT_EQ(toml_to_value(toml::Value::integer(4), Dimension{.length = 1}),
            Value(Scalar{4, Dimension{.length = 1}, false}));
  // Items of a list carry no dimension.
  EXPECT_EQ(toml_to_value(toml::Value::array({toml::Value::integer(4)}), Dimension{.length = 1}),
            Value(Array{{Value(std::int64_t{4})}}));
  // Dates have no value type of their own here and come through as their text.
  EXPECT_EQ(toml_to_value(toml::Value::datetime(toml::Kind::LocalDate, "2024-01-02")),
            Value(std::string("2024-01-02")));
}

TEST(AuthorHelpers, RecordInsertPath) {
  // After the first two calls `a` holds b = 1 and c = 2. The last call takes out b and appends it
  // with 3, giving c, b, while `a` itself keeps its place as the first field. The expected record
  // therefore fixes the order of the fields as well as their values.
  Record record;
  record_insert_path(record, "a.b", Value(std::int64_t{1}));
  record_insert_path(record, "a.c", Value(std::int64_t{2}));
  record_insert_path(record, "x", Value(true));
  record_insert_path(record, "x.y", Value(false));  // x is no record: a second x is appended
  record_insert_path(record, "a.b", Value(std::int64_t{3}));  // replaced, moved to the end
  const Record want{
      {{"a", Value(Record{{{"c", Value(std::int64_t{2})}, {"b", Value(std::int64_t{3})}}})},
       {"x", Value(true)},
       {"x", Value(Record{{{"y", Value(false)}}})}}};
  EXPECT_EQ(record, want);
}

TEST(AuthorHelpers, DiagnosticLineAndErrorTest) {
  // One finding with a node and one without. The line form leaves out the node part when there is
  // none, and the column is 1 in both.
  LintFinding on_node{"off_the_flow", "it is off", "blob", {}, {}, 12, Severity::warning};
  LintFinding no_node{"no_start", "nothing starts", {}, {}, {}, 1, Severity::error};
  EXPECT_EQ(diagnostic_line(on_node, "pipeline.toml"),
            "pipeline.toml:12:1: warning: blob: it is off [off_the_flow]");
  EXPECT_EQ(diagnostic_line(no_node, "pipeline.toml"),
            "pipeline.toml:1:1: error: nothing starts [no_start]");
  // A copy that differs only in severity, which is what the error test looks at: warnings and
  // hints pass, as does an empty list, and a single error among other findings is enough to fail.
  LintFinding hint = on_node;
  hint.severity = Severity::hint;
  EXPECT_TRUE(lint_has_no_errors({}));
  EXPECT_TRUE(lint_has_no_errors({on_node, hint}));
  EXPECT_FALSE(lint_has_no_errors({on_node, no_node, hint}));
}

}  // namespace
}  // namespace velmor

// How a node's settings are read: the reading rules every settings record follows, the words of
// each refusal, the key path under it, and the context configure puts it under.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/condition_node.hpp"
#include "nodes/gs1_validate_node.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// A TOML value written alone, for settings that are not a table.
toml::Value lone_value(std::string_view text) {
  // Reads short TOML texts into records through read_node_params and compares the record, or the
  // refusal word for word, with what is expected. The local record types each have a reader that
  // is built once and shared: Demo covers many kinds of field, Loose passes over unknown keys, and
  // Nothing and One give the shortest field lists. Settings that are not a table come from
  // lone_value, which parses them under a key and takes them out again. The later tests check that
  // two real nodes refuse in the same way, then which verdicts each log setting takes and what the
  // port helpers fill in.
  toml::Value doc = params("v = " + std::string(text));
  const toml::Value* v = doc.as_table().find("v");
  EXPECT_NE(v, nullptr);
  // The pointer leads into the local document, so the value has to be copied out before that
  // document is gone.
  return v != nullptr ? *v : toml::Value{};
}

// The comparison covers each field, so Demo can compare its nested record and its list of them in
// one go.
struct Inner {
  std::int64_t a = 0;
  bool b = false;
  friend bool operator==(const Inner&, const Inner&) = default;
};

// The static is built on the first call and lives to the end of the program, so the reference
// stays good. The order of the fields matters twice: a list such as [1, true] fills a and then b,
// and refusals name the keys in that order.
const auto& inner_reader() {
  static const auto reader = toml::RecordReader<Inner>("Inner")
                                 .required("a", &Inner::a, toml::read_integer<std::int64_t>)
                                 .optional("b", &Inner::b, toml::read_bool)
                                 .refuse_unknown_fields();
  return reader;
}

// The initialisers are the defaults. A key left out of the settings leaves its member as it stands
// here, and only `name` has to be given.
struct Demo {
  std::string name;
  std::uint32_t count = 7;
  double ratio = 0.5;
  LogWhen when = LogWhen::always;
  Inner inner;
  std::vector<Inner> items;
  std::optional<std::string> stamp;
  std::map<std::string, std::int64_t> limits;
  std::size_t keep = 3;
  friend bool operator==(const Demo&, const Demo&) = default;
};

// The order of these calls must match kDemoKeys, which spells out the list shown for an unknown
// field. The record under `inner` and the entries of `items` share one reader, so both follow the
// same rules.
const auto& demo_reader() {
  static const auto reader =
      toml::RecordReader<Demo>("Params")
          .required("name", &Demo::name, toml::read_string)
          .optional("count", &Demo::count, toml::read_integer<std::uint32_t>)
          .optional("ratio", &Demo::ratio, toml::read_f64)
          .optional("when", &Demo::when, read_log_when)
          .optional("inner", &Demo::inner, inner_reader())
          .optional("items", &Demo::items, toml::sequence_of(inner_reader()))
          .optional("stamp", &Demo::stamp, present(toml::read_string))
          .optional("limits", &Demo::limits, toml::map_of(toml::read_integer<std::int64_t>))
          .optional("keep", &Demo::keep, read_usize)
          .refuse_unknown_fields();
  return reader;
}

// A record that passes over keys it does not name.
struct Loose {
  std::string expression;
  std::int64_t level = 0;
};

// What sets this reader apart is that it does not call refuse_unknown_fields; a required field
// that is missing is still refused.
const auto& loose_reader() {
  static const auto reader =
      toml::RecordReader<Loose>("Params")
          .required("expression", &Loose::expression, toml::read_string)
          .optional("level", &Loose::level, toml::read_integer<std::int64_t>);
  return reader;
}

struct Nothing {};

// With no fields declared, any key at all is a stray one, and the refusal has its own wording for
// that.
const auto& nothing_reader() {
  static const auto reader = toml::RecordReader<Nothing>("Nothing").refuse_unknown_fields();
  return reader;
}

struct One {
  std::string only;
};

// A single field makes the refusal name that key alone and the length message say "1 element" in
// the singular.
const auto& one_reader() {
  static const auto reader = toml::RecordReader<One>("One")
                                 .required("only", &One::only, toml::read_string)
                                 .refuse_unknown_fields();
  return reader;
}

// Four wordings exist for the keys that are allowed: none, one key, two joined by "or", and this
// "one of" list for longer records. A field added to demo_reader has to be added here at the same
// place.
constexpr const char* kDemoKeys =
    "one of `name`, `count`, `ratio`, `when`, `inner`, `items`, `stamp`, `limits`, `keep`";

// Every reading failure as the user sees it on one line, for a table of settings.
TEST(NodeParams, RefusalsAndTheirKeyPaths) {
  struct Case {
    const char* text;
    std::string message;  // after "parsing demo params: "
  };
  // Where an entry has two faults, the expected message shows which wins: `name = 5` with a stray
  // `bad` reports the stray key. The accented key sorts after `z` because its UTF-8 bytes are
  // higher than any ASCII letter. A wrong kind is an "invalid type", while an integer outside the
  // range is an "invalid value": 4294967296 is 2^32, one more than a u32 holds. A float is refused
  // for a whole number even when it is 8.0. Dates are reported as strings.
  const std::vector<Case> cases = {
      // R1: the first field without a default, after every key was read.
      {"", "missing field `name`"},
      {"count = 1", "missing field `name`"},
      // R2: a stray key, the first in byte order whatever the file's order, before later faults.
      {"name = 'x'\nzeta = 1\nalpha = 2",
       std::string("unknown field `alpha`, expected ") + kDemoKeys},
      {"name = 5\nbad = 1", std::string("unknown field `bad`, expected ") + kDemoKeys},
      {"name = 'x'\n\"\u00e9\" = 1\nz = 2",
       std::string("unknown field `z`, expected ") + kDemoKeys},
      {"name = 'x'\nName = 1", std::string("unknown field `Name`, expected ") + kDemoKeys},
      // R3: the kinds found, and what each field wants.
      {"name = 1", "invalid type: integer `1`, expected a string\nin `name`"},
      {"name = true", "invalid type: boolean `true`, expected a string\nin `name`"},
      {"name = [1]", "invalid type: sequence, expected a string\nin `name`"},
      {"name = {}", "invalid type: map, expected a string\nin `name`"},
      {"name = 'x'\ninner = {a = 1, b = 'yes'}",
       "invalid type: string \"yes\", expected a boolean\nin `inner.b`"},
      {"name = 'x'\ninner = {a = 1, b = \"say \\\"hi\\\"\\n\"}",
       "invalid type: string \"say \\\"hi\\\"\\n\", expected a boolean\nin `inner.b`"},
      {"name = 'x'\ninner = {a = 1, b = 1979-05-27}",
       "invalid type: string \"1979-05-27\", expected a boolean\nin `inner.b`"},
      {"name = 'x'\nratio = 'half'", "invalid type: string \"half\", expected f64\nin `ratio`"},
      {"name = 'x'\ninner = 5", "invalid type: integer `5`, expected struct Inner\nin `inner`"},
      {"name = 'x'\ninner = 'a'", "invalid type: string \"a\", expected struct Inner\nin `inner`"},
      // R4: whole numbers take integers of their width only; a float is shown with its point.
      {"name = 'x'\ncount = 2.5", "invalid type: floating point `2.5`, expected u32\nin `count`"},
      {"name = 'x'\ncount = 8.0", "invalid type: floating point `8.0`, expected u32\nin `count`"},
      {"name = 'x'\ncount = -1", "invalid value: integer `-1`, expected u32\nin `count`"},
      {"name = 'x'\ncount = 4294967296",
       "invalid value: integer `4294967296`, expected u32\nin `count`"},
      {"name = 'x'\nkeep = -1", "invalid value: integer `-1`, expected usize\nin `keep`"},
      {"name = 'x'\nkeep = 2.0", "invalid type: floating point `2.0`, expected usize\nin `keep`"},
      {"name = 'x'\ninner = {a = 1.5}",
       "invalid type: floating point `1.5`, expected i64\nin `inner.a`"},
      // R6: enumerations.
      {"name = 'x'\nwhen = 'Always'",
       "unknown variant `Always`, expected one of `always`, `not_pass`, `fail`\nin `when`"},
      {"name = 'x'\nwhen = {Fail = {}}",
       "unknown variant `Fail`, expected one of `always`, `not_pass`, `fail`\nin `when`"},
      {"name = 'x'\nwhen = {}", "wanted exactly 1 element, found 0 elements\nin `when`"},
      {"name = 'x'\nwhen = {fail = {}, always = {}}",
       "wanted exactly 1 element, more than 1 element\nin `when`"},
      {"name = 'x'\nwhen = {fail = {x = 1}}", "expected empty table\nin `when`"},
      {"name = 'x'\nwhen = {fail = [1]}", "expected empty array\nin `when`"},
      {"name = 'x'\nwhen = {fail = 'now'}", "expected table, found string\nin `when`"},
      {"name = 'x'\nwhen = {fail = 1}", "expected table, found integer\nin `when`"},
      {"name = 'x'\nwhen = {fail = 1.5}", "expected table, found float\nin `when`"},
      {"name = 'x'\nwhen = {fail = false}", "expected table, found boolean\nin `when`"},
      {"name = 'x'\nwhen = {fail = 1979-05-27}", "expected table, found datetime\nin `when`"},
      {"name = 'x'\nwhen = 2", "invalid type: unit variant, expected string only\nin `when`"},
      {"name = 'x'\nwhen = ['fail']",
       "invalid type: unit variant, expected string only\nin `when`"},
      // R7: lists and tables of entries; list positions never enter the key path.
      {"name = 'x'\nitems = [{a = 1}, {a = 'two'}]",
       "invalid type: string \"two\", expected i64\nin `items.a`"},
      {"name = 'x'\n[[items]]\na = 1\n[[items]]\nc = 1",
       "unknown field `c`, expected `a` or `b`\nin `items`"},
      {"name = 'x'\nitems = {a = 1}", "invalid type: map, expected a sequence\nin `items`"},
      {"name = 'x'\nlimits = {low = 1, high = 'x'}",
       "invalid type: string \"x\", expected i64\nin `limits.high`"},
      // R8: a record written as its values in declared order.
      {"name = 'x'\ninner = []",
       "invalid length 0, expected struct Inner with 2 elements\nin `inner`"},
      {"name = 'x'\ninner = [1, true, 3]",
       "invalid length 3, expected fewer elements in array\nin `inner`"},
      {"name = 'x'\ninner = ['one']", "invalid type: string \"one\", expected i64\nin `inner`"},
      {"name = 'x'\nitems = [[1], []]",
       "invalid length 0, expected struct Inner with 2 elements\nin `items`"},
  };
  for (const Case& c : cases) {
    // The cases share the same checks, so the trace is what tells which text failed.
    SCOPED_TRACE(c.text);
    Result<Demo> read = read_node_params("demo", params(c.text), demo_reader());
    // A fatal check inside the loop ends the whole test, so the cases after a failing one are not
    // tried.
    ASSERT_FALSE(read.ok());
    // The text is the context, a colon and the fault; a key path, where there is one, follows on a
    // line of its own.
    EXPECT_EQ(read.error().text(), "parsing demo params: " + c.message);
    EXPECT_EQ(read.error().kind(), ErrorKind::TomlRecord);
    // The size is checked fatally first because the next line reads element 0.
    ASSERT_EQ(read.error().contexts().size(), 1u);
    EXPECT_EQ(read.error().contexts()[0], "parsing demo params");
  }
}

TEST(NodeParams, RecordsOfFewKeysAndNone) {
  Result<Nothing> nothing = read_node_params("demo", params("x = 1"), nothing_reader());
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().text(), "parsing demo params: unknown field `x`, there are no fields");
  // An empty table is a complete record when nothing is required.
  EXPECT_TRUE(read_node_params("demo", params(""), nothing_reader()).ok());

  Result<One> one = read_node_params("demo", params("only = 'a'\nother = 1"), one_reader());
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().text(), "parsing demo params: unknown field `other`, expected `only`");
  // A list in the place of a record is read by position. With too few values the refusal speaks of
  // the length, not of a missing field as the keyed form does.
  Result<One> short_array = read_node_params("demo", lone_value("[]"), one_reader());
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error().text(),
            "parsing demo params: invalid length 0, expected struct One with 1 element");
  Result<One> positional = read_node_params("demo", lone_value("['a']"), one_reader());
  ASSERT_TRUE(positional.ok());
  EXPECT_EQ(positional->only, "a");

  // The whole settings value in the place of a record: no key path.
  Result<Demo> whole = read_node_params("demo", lone_value("5"), demo_reader());
  ASSERT_FALSE(whole.ok());
  // The name in the message is the one given to the RecordReader, "Params", and not the C++ type
  // Demo.
  EXPECT_EQ(whole.error().text(),
            "parsing demo params: invalid type: integer `5`, expected struct Params");
  Result<Demo> date = read_node_params("demo", lone_value("1979-05-27"), demo_reader());
  ASSERT_FALSE(date.ok());
  EXPECT_EQ(date.error().text(),
            "parsing demo params: invalid type: string \"1979-05-27\", expected struct Params");
}

TEST(NodeParams, WhatIsReadAndWhatDefaults) {
  Result<Demo> defaults = read_node_params("demo", params("name = 'x'"), demo_reader());
  ASSERT_TRUE(defaults.ok()) << defaults.error().text();
  // The expected record starts from the struct's own initialisers, so this compares the eight
  // optional fields with their defaults without writing those out again.
  Demo expected;
  expected.name = "x";
  EXPECT_EQ(*defaults, expected);

  // Each field is given in a less usual form that must still be accepted. Bare dates become text,
  // the integer 40 serves as a double, and 4294967295 is the largest u32. The list [4] fills only
  // a and leaves b at its default, and `items` mixes a keyed entry with a positional one.
  const char* text =
      "stamp = 1979-05-27T07:32:00Z\n"
      "name = 1979-05-27\n"
      "ratio = 40\n"
      "count = 4294967295\n"
      "keep = 0\n"
      "when = {fail = {}}\n"
      "inner = [4]\n"
      "limits = {b = 2, a = 1}\n"
      "items = [{a = 1, b = true}, [2, false]]\n";
  Result<Demo> read = read_node_params("demo", params(text), demo_reader());
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->name, "1979-05-27");
  EXPECT_EQ(read->stamp, std::optional<std::string>("1979-05-27T07:32:00Z"));
  EXPECT_EQ(read->ratio, 40.0);
  EXPECT_EQ(read->count, 4294967295u);
  EXPECT_EQ(read->keep, 0u);
  EXPECT_EQ(read->when, LogWhen::fail);
  EXPECT_EQ(read->inner, (Inner{4, false}));
  // The file gives b before a; the map sorts its keys, so the written order leaves no trace.
  EXPECT_EQ(read->limits, (std::map<std::string, std::int64_t>{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(read->items, (std::vector<Inner>{{1, true}, {2, false}}));

  // Every form of an enumeration names the same variant.
  for (const char* when : {"'not_pass'", "{not_pass = {}}", "{not_pass = []}"}) {
    SCOPED_TRACE(when);
    Result<Demo> w =
        read_node_params("demo", params(std::string("name = 'x'\nwhen = ") + when), demo_reader());
    ASSERT_TRUE(w.ok()) << w.error().text();
    EXPECT_EQ(w->when, LogWhen::not_pass);
  }
}

// R9: neither the order of the keys, nor comments, nor layout change the record, and a second
// reading of the same value gives the same record. The keyed and positional forms agree.
TEST(NodeParams, LayoutDoesNotMatter) {
  const toml::Value a = params("name = 'n'\ncount = 3\ninner = {a = 1, b = true}\nwhen = 'fail'");
  // The [inner] header has to stand after the plain keys, because in TOML any key below it would
  // belong to inner.
  const toml::Value b = params(
      "# settings\nwhen = \"fail\"  # only fails\n  count=3\nname = \"n\"\n\n[inner]\nb = true\na "
      "= 1\n");
  // The same settings once more, with inner by position and when as a table, so equality here ties
  // the different forms to one record.
  const toml::Value c = params("inner = [1, true]\ncount = 3\nwhen = {fail = {}}\nname = 'n'");
  Result<Demo> ra = read_node_params("demo", a, demo_reader());
  Result<Demo> rb = read_node_params("demo", b, demo_reader());
  Result<Demo> rc = read_node_params("demo", c, demo_reader());
  // Reading the same value a second time shows that neither the value nor the shared reader is
  // changed by the first reading.
  Result<Demo> again = read_node_params("demo", a, demo_reader());
  // All four results are checked before any of them is dereferenced below.
  ASSERT_TRUE(ra.ok() && rb.ok() && rc.ok() && again.ok());
  EXPECT_EQ(*ra, *rb);
  EXPECT_EQ(*ra, *rc);
  EXPECT_EQ(*ra, *again);
}

// R2: a record that passes over keys it does not name never looks into their values.
TEST(NodeParams, PassingOverUnknownKeys) {
  // The two unknown keys come first, and one holds a nested list of mixed kinds; neither may stop
  // the reading or affect the fields that are named.
  Result<Loose> read = read_node_params(
      "loose", params("zeta = {deep = [1, {x = 'y'}]}\nalpha = 2\nexpression = 'a.b'\nlevel = 2"),
      loose_reader());
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->expression, "a.b");
  EXPECT_EQ(read->level, 2);
  // Passing over unknown keys does not excuse a missing one: the refusal is about `expression` and
  // says nothing of zeta or alpha.
  Result<Loose> missing = read_node_params("loose", params("zeta = 1\nalpha = 2"), loose_reader());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "parsing loose params: missing field `expression`");
}

// The reading rules as the built-in nodes meet them: the type id in the context, the key path on
// a line of its own, refusing and passing records.
TEST(NodeParams, BuiltinNodesReadByTheRules) {
  // The nodes are made directly and never bound, so configure has to work before there is a run.
  Gs1ValidateNode gs1;
  Result<NodePorts> wrong = gs1.configure(params("require = 1"));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().contexts(), std::vector<std::string>{"parsing gs1_validate params"});
  EXPECT_EQ(
      wrong.error().text(),
      "parsing gs1_validate params: invalid type: integer `1`, expected a string\nin `require`");
  // Both keys are unknown, and alpha is named although zeta comes first in the text, as the byte
  // order rule asks.
  Result<NodePorts> stray = gs1.configure(params("zeta = 1\nalpha = 2"));
  ASSERT_FALSE(stray.ok());
  EXPECT_EQ(stray.error().text(),
            "parsing gs1_validate params: unknown field `alpha`, expected `require`");

  ConditionNode condition;
  // The same stray keys that the other node refuses are accepted here, because this record lets
  // them pass.
  Result<NodePorts> passed = condition.configure(params("zeta = 1\nalpha = 2\nexpression = 'a.b'"));
  ASSERT_TRUE(passed.ok()) << passed.error().text();
  Result<NodePorts> missing = condition.configure(params("zeta = 1\nalpha = 2"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "parsing condition params: missing field `expression`");
  // A check of configure's own is not a reading failure and carries no reading context.
  Result<NodePorts> own = condition.configure(params("expression = '1 < 2'"));
  ASSERT_FALSE(own.ok());
  EXPECT_TRUE(own.error().contexts().empty()) << own.error().text();
}

TEST(NodeParams, LogWhenTakesParts) {
  // The four verdicts and an absent value make up the five inputs that each setting is tried with.
  const Value pass(Verdict::pass), warn(Verdict::warn), fail(Verdict::fail), none(Verdict::none);
  const Value absent = absent_none("nothing judged it");
  struct Case {
    LogWhen when;
    std::vector<bool> takes;  // pass, warn, fail, none, absent
  };
  // Being taken under not_pass means being anything other than a pass, so a part with no verdict
  // at all is included. The setting fail is strict: it takes a fail and nothing else, not even a
  // warn.
  const std::vector<Case> cases = {
      {LogWhen::always, {true, true, true, true, true}},
      {LogWhen::not_pass, {false, true, true, true, true}},
      {LogWhen::fail, {false, false, true, false, false}},
  };
  for (const Case& c : cases) {
    // The calls must stay in the order of the columns in Case, since the two lists are compared
    // position by position.
    const std::vector<bool> got = {log_when_takes(c.when, pass), log_when_takes(c.when, warn),
                                   log_when_takes(c.when, fail), log_when_takes(c.when, none),
                                   log_when_takes(c.when, absent)};
    EXPECT_EQ(got, c.takes) << static_cast<int>(c.when);
  }
}

TEST(NodeParams, PortHelpers) {
  // This helper yields a required, single port with no reference, whereas the next one also
  // records where its value comes from, here "fix.fixture".
  const PortDecl b = make_named_record_b("image", ValueType::of(ValueTypeKind::Image));
  EXPECT_EQ(b.name, "image");
  EXPECT_FALSE(b.reference.has_value());
  EXPECT_TRUE(b.required);
  EXPECT_FALSE(b.variadic);
  EXPECT_TRUE(b.worked_out);
  const PortDecl a = make_named_record_a("region.relative_to",
                                         ValueType::of(ValueTypeKind::Fixture), "fix.fixture");
  EXPECT_EQ(a.name, "region.relative_to");
  EXPECT_EQ(a.reference, std::optional<std::string>("fix.fixture"));
  EXPECT_TRUE(a.required);
  EXPECT_FALSE(a.variadic);
  // The type passed in is that of one element: the helper wraps it, so any() becomes an array of
  // any. The port is variadic and may be left unwired, as `required` is false.
  const PortDecl c = make_named_record_c("values", ValueType::any());
  EXPECT_EQ(c.port_type, ValueType::array(ValueType::any()));
  EXPECT_FALSE(c.required);
  EXPECT_TRUE(c.variadic);
  EXPECT_TRUE(c.worked_out);
}

}  // namespace
}  // namespace velmor::nodes

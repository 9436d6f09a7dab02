// The typed reader over hand-made values, so that it can be judged apart from the parser.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toml/record.hpp"

namespace velmor::toml {
namespace {

// --- Building values ---------------------------------------------------------------------------

Value str(std::string s, Span span = {}) {
  return Value::string(std::move(s), span);
}
Value integer(std::int64_t i, Span span = {}) {
  return Value::integer(i, span);
}
Value num(double d) {
  return Value::floating(d);
}
Value boolean(bool b, Span span = {}) {
  return Value::boolean(b, span);
}
// The helper takes the text unchecked, and the kind is LocalDate whatever it holds, also for
// `07:32:00` below; the tests using it look at the text and not at the kind of date.
Value date(std::string text, Span span = {}) {
  return Value::datetime(Kind::LocalDate, std::move(text), span);
}
Value arr(Array items, Span span = {}) {
  return Value::array(std::move(items), span);
}

// One key of a hand-made table. The key's own span is separate from the value's, as a refused key
// is marked at the key.
struct Entry {
  std::string key;
  Value value;
  Span key_span = {};
};
// Adds the entries in the order given and keeps repeated keys, which the duplicate test below
// needs. The key span is set by index, so it has to follow the `add` that makes its entry the last
// one.
Value tbl(std::vector<Entry> entries, Span span = {}) {
  Table table;
  for (auto& e : entries) {
    table.add(e.key, std::move(e.value));
    table.set_key_span(table.size() - 1, e.key_span);
  }
  return Value::table(std::move(table), span);
}

// Gives a fixed word for a successful read, so a reader that accepts too much fails the comparison
// with a readable text, and error() is not asked for on a success.
template <typename T>
std::string message_of(const Result<T>& r) {
  return r.ok() ? std::string("(read)") : r.error().root();
}

// --- Records used by the tests -----------------------------------------------------------------

struct Flow {
  std::string start;
};
// The optional fields tell a key that is absent from one given as empty or false. `id` keeps its
// place in the text beside its value, and `params` is taken as it stands.
struct Node {
  Spanned<std::string> id;
  std::string type;
  std::optional<std::string> label;
  std::optional<bool> enabled;
  std::optional<std::vector<std::string>> outputs;
  Value params;
};
struct Doc {
  std::optional<Flow> flow;
  std::vector<Node> node;
};

RecordReader<Flow> flow_reader() {
  return RecordReader<Flow>("FlowSpec").required("start", &Flow::start, read_string);
}
// The order of the calls counts: of several missing fields the first declared is reported, here
// `id` before `type`, and a record written as an array takes its items in this order.
RecordReader<Node> node_reader() {
  return RecordReader<Node>("NodeSpec")
      .required("id", &Node::id, spanned(read_string))
      .required("type", &Node::type, read_string)
      .optional("label", &Node::label, read_string)
      .optional("enabled", &Node::enabled, read_bool)
      .optional("outputs", &Node::outputs, sequence_of(read_string))
      .optional("params", &Node::params, read_any);
}
// The readers nest: a record reader serves as the reader of a field, and sequence_of applies one
// to each item of an array. Undeclared keys such as `format_version` are passed over, as
// refuse_unknown_fields is not called.
RecordReader<Doc> doc_reader() {
  return RecordReader<Doc>("PipelineFile")
      .optional("flow", &Doc::flow, flow_reader())
      .optional("node", &Doc::node, sequence_of(node_reader()));
}

struct XY {
  double x = 0;
  double y = 0;
};
RecordReader<XY> xy_reader() {
  return RecordReader<XY>("XY").required("x", &XY::x, read_f64).required("y", &XY::y, read_f64);
}

struct Caps {
  std::optional<std::string> files;
  std::vector<std::string> net;
  bool secrets = false;
};
// Every field may be left out, so a table without keys or a short array still reads; an undeclared
// key is an error.
RecordReader<Caps> caps_reader() {
  return RecordReader<Caps>("Capabilities")
      .optional("files", &Caps::files, read_string)
      .optional("net", &Caps::net, sequence_of(read_string))
      .optional("secrets", &Caps::secrets, read_bool)
      .refuse_unknown_fields();
}

enum class Op { Add, Subtract };
EnumReader<Op> op_reader() {
  // Names are matched to the letter, so `Subtract` is unknown, and the messages list them in this
  // order.
  return EnumReader<Op>({{"add", Op::Add}, {"subtract", Op::Subtract}});
}

// --- Words -------------------------------------------------------------------------------------

TEST(RecordMessages, DescribeWhatWasFound) {
  struct Case {
    Value value;
    Source source;
    std::string expected;
  };
  const Case cases[] = {
      {str("x"), Source::Document, "string \"x\""},
      {str("a\"b\\c\nd\te\rf"), Source::Document, "string \"a\\\"b\\\\c\\nd\\te\\rf\""},
      {str("esc\x1b del\x7f nul", {}), Source::Document, "string \"esc\\u{1b} del\\u{7f} nul\""},
      {str("\xC3\xA9t\xC3\xA9"), Source::Document, "string \"\xC3\xA9t\xC3\xA9\""},
      {integer(-5), Source::Document, "integer `-5`"},
      {num(1.5), Source::Document, "floating point `1.5`"},
      {num(8.0), Source::Document, "floating point `8.0`"},
      {num(INFINITY), Source::Document, "floating point `inf`"},
      {num(NAN), Source::Document, "floating point `NaN`"},
      {boolean(true), Source::Document, "boolean `true`"},
      {arr({}), Source::Document, "sequence"},
      {tbl({}), Source::Document, "map"},
      {date("1979-05-27"), Source::Document, "map"},
      {date("1979-05-27"), Source::Settings, "string \"1979-05-27\""},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_found(c.value, c.source), c.expected);
}

// The wording goes by the number of names: none, one alone, two joined by `or`, and `one of` with
// commas from three on.
TEST(RecordMessages, NameListsAndEmptyLists) {
  EXPECT_EQ(de_error_unknown_variant("X", {"a"}).root(), "unknown variant `X`, expected `a`");
  EXPECT_EQ(de_error_unknown_variant("X", {"add", "subtract"}).root(),
            "unknown variant `X`, expected `add` or `subtract`");
  EXPECT_EQ(de_error_unknown_variant("X", {"a", "b", "c"}).root(),
            "unknown variant `X`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(de_error_unknown_variant("X", {}).root(), "unknown variant `X`, there are no variants");
  EXPECT_EQ(unknown_field("file", {"files", "net", "secrets"}).root(),
            "unknown field `file`, expected one of `files`, `net`, `secrets`");
  EXPECT_EQ(unknown_field("x", {}).root(), "unknown field `x`, there are no fields");
  EXPECT_EQ(de_error_duplicate_field("id").root(), "duplicate field `id`");
  EXPECT_EQ(de_error_invalid_length(1, "an array of length 3").root(),
            "invalid length 1, expected an array of length 3");
}

// --- Primitives --------------------------------------------------------------------------------

TEST(RecordReader, PrimitivesRefuseOtherKinds) {
  // The span stands for the place of the `5` in a text such as `a = 5`, so the document error has
  // to start at 4.
  const Value bad = integer(5, Span::of(4, 5));
  const auto s = read_string(bad, Source::Document);
  EXPECT_EQ(message_of(s), "invalid type: integer `5`, expected a string");
  EXPECT_TRUE(s.error().span().known);
  EXPECT_EQ(s.error().span().start, 4u);

  EXPECT_EQ(message_of(read_bool(str("true"), Source::Document)),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(message_of(read_f64(str("1"), Source::Document)),
            "invalid type: string \"1\", expected f64");
  EXPECT_EQ(message_of(read_f32(boolean(false), Source::Document)),
            "invalid type: boolean `false`, expected f32");
  EXPECT_EQ(message_of(read_string(date("1979-05-27"), Source::Document)),
            "invalid type: map, expected a string");
  // Settings take a date-time as its text; errors there carry no span.
  EXPECT_EQ(read_string(date("1979-05-27"), Source::Settings).value(), "1979-05-27");
  // The value still has its span, so it is the settings source that makes the reader leave it out.
  EXPECT_FALSE(read_string(bad, Source::Settings).error().span().known);
}

TEST(RecordReader, DecimalsTakeWholeNumbersButNotTheReverse) {
  EXPECT_EQ(read_f64(integer(40), Source::Document).value(), 40.0);
  EXPECT_EQ(read_f32(integer(8), Source::Document).value(), 8.0f);
  // The kind decides and not the amount: 3.0 is refused as i64 although nothing would be lost.
  EXPECT_EQ(message_of(read_integer<std::int64_t>(num(3.0), Source::Document)),
            "invalid type: floating point `3.0`, expected i64");
  EXPECT_EQ(message_of(read_integer<std::uint32_t>(num(2.5), Source::Document)),
            "invalid type: floating point `2.5`, expected u32");
}

// A number of the right kind but outside the range is an `invalid value`, while another kind is an
// `invalid type`. The limits are tried from both sides: 4294967295 fits u32 and 4294967296 does
// not, -128 fits i8 and -129 does not.
TEST(RecordReader, WholeNumbersOutsideTheirWidth) {
  EXPECT_EQ(message_of(read_integer<std::uint32_t>(integer(-1), Source::Document)),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(message_of(read_integer<std::uint32_t>(integer(4294967296), Source::Document)),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_integer<std::uint32_t>(integer(4294967295), Source::Document).value(),
            4294967295u);
  EXPECT_EQ(message_of(read_integer<std::uint8_t>(integer(300), Source::Document)),
            "invalid value: integer `300`, expected u8");
  EXPECT_EQ(message_of(read_integer<std::int8_t>(integer(-129), Source::Document)),
            "invalid value: integer `-129`, expected i8");
  EXPECT_EQ(read_integer<std::int8_t>(integer(-128), Source::Document).value(), -128);
  // Integers are held in 64 signed bits, so for u64 only a negative number can be out of range.
  EXPECT_EQ(message_of(read_integer<std::uint64_t>(integer(-1), Source::Document)),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(message_of(read_integer<std::int16_t>(str("7"), Source::Document)),
            "invalid type: string \"7\", expected i16");
}

TEST(RecordReader, RawValueTurnsDateTimesIntoText) {
  const Value v = tbl({{"when", date("1979-05-27")}, {"list", arr({date("07:32:00")})}});
  // The change reaches into nested arrays as well as the table's own values. read_any gets the
  // same input and source and leaves the dates as they are, so the conversion is this reader's
  // doing.
  const Value raw = read_raw_value(v, Source::Settings).value();
  EXPECT_EQ(raw, tbl({{"when", str("1979-05-27")}, {"list", arr({str("07:32:00")})}}));
  EXPECT_EQ(read_any(v, Source::Settings).value(), v);
}

// --- Records -----------------------------------------------------------------------------------

TEST(RecordReader, ReadsFieldsAndLeavesDefaults) {
  // The first node leaves out `label`, `enabled` and `outputs`; the second gives them as empty or
  // false and omits `params` instead. `title`, `other` and `lable` are undeclared at their level
  // and must neither fail nor land in a field.
  const Value doc = tbl({
      {"format_version", integer(2)},
      {"title", str("passed over")},
      {"flow", tbl({{"start", str("cam")}, {"other", integer(1)}})},
      {"node", arr({tbl({{"id", str("cam", Span::of(30, 35))},
                         {"type", str("camera_source")},
                         {"lable", str("misspelt, passed over")},
                         {"params", tbl({{"source", str("file")}})}}),
                    tbl({{"id", str("")},
                         {"type", str("")},
                         {"label", str("")},
                         {"enabled", boolean(false)},
                         {"outputs", arr({})}})})},
  });
  const auto r = doc_reader()(doc, Source::Document);
  ASSERT_TRUE(r.ok()) << r.error().root();
  const Doc& d = r.value();
  ASSERT_TRUE(d.flow.has_value());
  EXPECT_EQ(d.flow->start, "cam");
  ASSERT_EQ(d.node.size(), 2u);
  EXPECT_EQ(d.node[0].id.value, "cam");
  EXPECT_EQ(d.node[0].id.span.start, 30u);
  EXPECT_FALSE(d.node[0].label.has_value());
  EXPECT_FALSE(d.node[0].enabled.has_value());
  EXPECT_FALSE(d.node[0].outputs.has_value());
  EXPECT_EQ(d.node[0].params, tbl({{"source", str("file")}}));
  EXPECT_EQ(d.node[1].label, std::optional<std::string>(""));
  EXPECT_EQ(d.node[1].enabled, std::optional<bool>(false));
  EXPECT_EQ(d.node[1].outputs, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  EXPECT_EQ(d.node[1].params, Value());

  const auto empty = doc_reader()(tbl({{"format_version", integer(2)}}), Source::Document);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty.value().flow.has_value());
  EXPECT_TRUE(empty.value().node.empty());
}

TEST(RecordReader, MissingFieldIsTheFirstInDeclaredOrderAtTheTable) {
  // Both `id` and `type` are missing. A missing key has no place of its own, so the error takes
  // the span of the table, 10 to 18. The path names `node` without an index of the entry.
  const Value node = tbl({{"label", str("x")}}, Span::of(10, 18));
  const auto r = doc_reader()(tbl({{"node", arr({node})}}), Source::Document);
  EXPECT_EQ(message_of(r), "missing field `id`");
  EXPECT_EQ(r.error().span().start, 10u);
  EXPECT_EQ(r.error().span().end, 18u);
  EXPECT_EQ(r.error().key_path(), std::vector<std::string>{"node"});

  const auto flow = doc_reader()(tbl({{"flow", tbl({}, Span::of(0, 6))}}), Source::Document);
  EXPECT_EQ(message_of(flow), "missing field `start`");
  EXPECT_EQ(flow.error().span().start, 0u);
  EXPECT_EQ(flow.error().key_path(), std::vector<std::string>{"flow"});
}

TEST(RecordReader, FirstFailureEndsTheReadingAndKeepsItsPlace) {
  // Both `enabled` and `type` are wrong; the first in the order of the text is reported, with the
  // span of its value and the key path through the tables it passed.
  const Value node = tbl({{"id", str("a")},
                          {"enabled", str("yes", Span::of(40, 45))},
                          {"type", integer(3, Span::of(50, 51))}},
                         Span::of(0, 8));
  const auto r = doc_reader()(tbl({{"node", arr({node})}}), Source::Document);
  EXPECT_EQ(message_of(r), "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(r.error().span().start, 40u);
  EXPECT_EQ(r.error().key_path(), (std::vector<std::string>{"node", "enabled"}));

  // An element of a list takes the element's span and adds no step to the path.
  const Value outputs = arr({str("a"), integer(7, Span::of(60, 61))}, Span::of(55, 65));
  // `id` and `type` are missing here too, yet the bad item is reported: the keys present are read
  // before the missing ones are looked for.
  const auto o = node_reader()(tbl({{"outputs", outputs}}), Source::Document);
  EXPECT_EQ(message_of(o), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(o.error().span().start, 60u);
  EXPECT_EQ(o.error().key_path(), std::vector<std::string>{"outputs"});
}

TEST(RecordReader, WrongShapesOfRecordsAndLists) {
  struct Case {
    Value doc;
    std::string expected;
  };
  // A single table is not taken as a list of one.
  const Case cases[] = {
      {tbl({{"node", tbl({{"id", str("a")}})}}), "invalid type: map, expected a sequence"},
      {tbl({{"flow", str("cam")}}), "invalid type: string \"cam\", expected struct FlowSpec"},
      {tbl({{"node", arr({integer(5)})}}), "invalid type: integer `5`, expected struct NodeSpec"},
      // A date-time where a record stands reads as a table without keys.
      {tbl({{"flow", date("1979-05-27")}}), "missing field `start`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_of(doc_reader()(c.doc, Source::Document)), c.expected);
  // The same date that read as a table without keys in a document is a string in settings, so here
  // the kind is refused before any field is asked for.
  EXPECT_EQ(message_of(flow_reader()(date("1979-05-27"), Source::Settings)),
            "invalid type: string \"1979-05-27\", expected struct FlowSpec");
}

TEST(RecordReader, UnknownFieldsRefusedAtTheKeyInWalkOrder) {
  // `secrets` has a wrong value as well, but in either order an unknown key comes before it:
  // `zeta` first in the text, `alpha` first by bytes. The key spans differ so that the start tells
  // which key is marked.
  const Value caps = tbl({{"zeta", integer(1), Span::of(20, 24)},
                          {"alpha", integer(1), Span::of(30, 35)},
                          {"secrets", str("no")}});
  const auto doc = caps_reader()(caps, Source::Document);
  EXPECT_EQ(message_of(doc), "unknown field `zeta`, expected one of `files`, `net`, `secrets`");
  EXPECT_EQ(doc.error().span().start, 20u);
  // Settings walk keys in byte order: `alpha` comes first.
  EXPECT_EQ(message_of(caps_reader()(caps, Source::Settings)),
            "unknown field `alpha`, expected one of `files`, `net`, `secrets`");

  const auto none = RecordReader<Flow>("Empty").refuse_unknown_fields()(tbl({{"x", integer(1)}}),
                                                                        Source::Document);
  EXPECT_EQ(message_of(none), "unknown field `x`, there are no fields");
  // `start` is missing too; the unknown key is met during the walk and reported first.
  const auto one = RecordReader<Flow>("Out")
                       .required("start", &Flow::start, read_string)
                       .refuse_unknown_fields()(tbl({{"x", integer(1)}}), Source::Document);
  EXPECT_EQ(message_of(one), "unknown field `x`, expected `start`");
}

TEST(RecordReader, SettingsWalkKeysInByteOrder) {
  // Both values are wrong and give the same wording, so the number tells which was read first: 1
  // for `type`, 2 for `id`.
  const Value node = tbl({{"type", integer(1)}, {"id", integer(2)}});
  EXPECT_EQ(message_of(node_reader()(node, Source::Document)),
            "invalid type: integer `1`, expected a string");
  const auto s = node_reader()(node, Source::Settings);
  EXPECT_EQ(message_of(s), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(s.error().key_path(), std::vector<std::string>{"id"});
}

// The parser refuses a repeated key, so this check is reached here with a table put together by
// hand.
TEST(RecordReader, DuplicateFieldInAHandMadeTable) {
  EXPECT_EQ(
      message_of(flow_reader()(tbl({{"start", str("a")}, {"start", str("b")}}), Source::Settings)),
      "duplicate field `start`");
}

TEST(RecordReader, RecordWrittenAsArray) {
  // Items fill the fields in declared order: 550 goes to `x` and is widened to 550.0, 780.5 goes
  // to `y`.
  const auto ok = xy_reader()(arr({integer(550), num(780.5)}), Source::Document);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().x, 550.0);
  EXPECT_EQ(ok.value().y, 780.5);

  // The message gives the length found and the number of fields wanted, and the span is the
  // array's, since no item can be blamed.
  const auto few = xy_reader()(arr({integer(1)}, Span::of(3, 6)), Source::Document);
  EXPECT_EQ(message_of(few), "invalid length 1, expected struct XY with 2 elements");
  EXPECT_EQ(few.error().span().start, 3u);
  EXPECT_EQ(message_of(flow_reader()(arr({}), Source::Document)),
            "invalid length 0, expected struct FlowSpec with 1 element");
  EXPECT_EQ(message_of(xy_reader()(arr({integer(1), str("2")}), Source::Document)),
            "invalid type: string \"2\", expected f64");

  // Items past the last field: passed over in a document, refused in settings.
  const Value three = arr({integer(1), integer(2), integer(3)});
  EXPECT_TRUE(xy_reader()(three, Source::Document).ok());
  EXPECT_EQ(message_of(xy_reader()(three, Source::Settings)),
            "invalid length 3, expected fewer elements in array");
  // A bad item among the fields is what settings report, before the extra items.
  EXPECT_EQ(message_of(xy_reader()(arr({integer(1), str("2"), integer(3)}), Source::Settings)),
            "invalid type: string \"2\", expected f64");

  // Optional fields left off at the end keep their defaults.
  const auto caps = caps_reader()(arr({str("write")}), Source::Document);
  ASSERT_TRUE(caps.ok());
  // `files` is declared first, so the single item lands there.
  EXPECT_EQ(caps.value().files, std::optional<std::string>("write"));
  EXPECT_FALSE(caps.value().secrets);
}

TEST(RecordReader, MapsOfEntries) {
  // map_of takes any key and reads each value with the given reader. The result is a std::map,
  // hence `false` before `true`; a failure adds the entry's key to the path. Unlike a record, a
  // map is not read from an array, not even an empty one.
  const auto read = map_of(read_string);
  const auto m = read(tbl({{"true", str("a")}, {"false", str("b")}}), Source::Document);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value(), (std::map<std::string, std::string>{{"false", "b"}, {"true", "a"}}));
  const auto bad =
      read(tbl({{"x", str("a")}, {"y", integer(1, Span::of(9, 10))}}), Source::Document);
  EXPECT_EQ(message_of(bad), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(bad.error().key_path(), std::vector<std::string>{"y"});
  EXPECT_EQ(message_of(read(arr({}), Source::Document)), "invalid type: sequence, expected a map");
}

// --- Enumerations ------------------------------------------------------------------------------

TEST(RecordReader, EnumerationsAsStringOrOneKeyTable) {
  // A variant is a string, or a table with one key that names it and an empty table or array as
  // its content.
  const auto read = op_reader();
  EXPECT_EQ(read(str("subtract"), Source::Document).value(), Op::Subtract);
  EXPECT_EQ(read(tbl({{"subtract", tbl({})}}), Source::Document).value(), Op::Subtract);
  EXPECT_EQ(read(tbl({{"add", arr({})}}), Source::Settings).value(), Op::Add);

  struct Case {
    Value value;
    Source source;
    std::string expected;
  };
  // The one-key form can fail by its count of keys, by the name or by its content, each with its
  // own message. Here a date is called `datetime`, not a map as in the record messages. A value
  // that is neither string nor table is worded differently in settings than in a document.
  const Case cases[] = {
      {str("Subtract"), Source::Document,
       "unknown variant `Subtract`, expected `add` or `subtract`"},
      {tbl({{"sub", tbl({})}}), Source::Document,
       "unknown variant `sub`, expected `add` or `subtract`"},
      {tbl({}), Source::Document, "wanted exactly 1 element, found 0 elements"},
      {tbl({{"add", tbl({})}, {"subtract", tbl({})}}), Source::Settings,
       "wanted exactly 1 element, more than 1 element"},
      {tbl({{"add", tbl({{"x", integer(1)}})}}), Source::Document, "expected empty table"},
      {tbl({{"add", arr({integer(1)})}}), Source::Document, "expected empty array"},
      {tbl({{"add", integer(1)}}), Source::Settings, "expected table, found integer"},
      {tbl({{"add", str("x")}}), Source::Document, "expected table, found string"},
      {tbl({{"add", date("1979-05-27")}}), Source::Document, "expected table, found datetime"},
      {boolean(true), Source::Document, "wanted string or table"},
      {arr({}), Source::Document, "wanted string or table"},
      {integer(2), Source::Settings, "invalid type: unit variant, expected string only"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(read(c.value, c.source)), c.expected);

  // A refused name points at the string, or at the key that names it.
  const auto s = read(str("x", Span::of(5, 8)), Source::Document);
  EXPECT_EQ(s.error().span().start, 5u);
  const auto k = read(tbl(
                          {
                              {"x", tbl({})},
                          },
                          Span::of(0, 12)),
                      Source::Document);
  // The key has no span here, and the error starts where the table does.
  EXPECT_EQ(k.error().span().start, 0u);
  const auto key = read(tbl({{"x", tbl({}), Span::of(2, 3)}}, Span::of(0, 12)), Source::Document);
  // With a span on the key, that one is taken: 2, not the table's 0.
  EXPECT_EQ(key.error().span().start, 2u);
}

TEST(RecordReader, EnumerationFieldKeepsItsKeyPath) {
  struct Shape {
    Op op = Op::Add;
  };
  const auto shape = RecordReader<Shape>("ShapeSpec").optional("op", &Shape::op, op_reader());
  // Neither the list nor the item adds to the path, which holds `op` alone. With settings there is
  // no span either, so the rendering falls back to the message and the path, and the source can
  // stay empty.
  const auto r = sequence_of(shape)(arr({tbl({{"op", tbl({})}})}), Source::Settings);
  EXPECT_EQ(message_of(r), "wanted exactly 1 element, found 0 elements");
  EXPECT_EQ(r.error().key_path(), std::vector<std::string>{"op"});
  EXPECT_FALSE(r.error().span().known);
  EXPECT_EQ(render_error("", r.error()), "wanted exactly 1 element, found 0 elements\nin `op`");
}

}  // namespace
}  // namespace velmor::toml

/*
 * Pins down how a field's type, its value and its address are worked out before anything reaches a
 * PLC, using plain function calls with no connection opened. The tests follow a field's way
 * through the code: its type is built, a pipeline value is converted to what the link sends, a
 * design value is parsed, names are checked, and addresses are laid out per protocol. Most are
 * tables of cases run through one loop, where an empty optional stands for nothing sent or a
 * refusal. Error messages are compared word for word, so rewording one in the link code means
 * changing it here too. The tests share no state and can run in any order.
 */
#include "comms/field.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comms/comms_support.hpp"
#include "comms/link.hpp"

namespace velmor::comms {
namespace {

using LV = LinkValue;

using test_support::failure;
using test_support::list;

// Wraps a number as a pipeline scalar with a default-made dimension, so the tables can write
// `scalar(2.5)` for a plain measured number.
Value scalar(double x) {
  return Value(Scalar{x, Dimension{}, false});
}
// Takes the items by value and moves them in, so a braced list of mixed kinds, or an empty one,
// can be passed straight from a table.
Value array(std::vector<Value> items) {
  return Value(Array{std::move(items)});
}

// The element kind is judged before the length. A bool list of length 0 breaks both rules, and the
// message has to be the one about bool, because correcting the length would not help the user.
TEST(FieldType, ListOfTestsElementBeforeLength) {
  const std::string bool_reason =
      "a list of bool is not built: a list is of int, real or verdict, such as `{ name = "
      "\"SlotX\", type = \"real\", length = 24, value = \"order.x\" }`. A Logix controller packs "
      "a BOOL array into 32-bit words, so it would not be the same list on every protocol; send "
      "a list of int, 1 or 0.";
  EXPECT_EQ(failure(FieldType::list_of(FieldType::boolean(), 3)), bool_reason);
  EXPECT_EQ(failure(FieldType::list_of(FieldType::boolean(), 0)), bool_reason);
  EXPECT_EQ(failure(FieldType::list_of(FieldType::string(), 3)),
            "a list of string is not built: a list is of int, real or verdict, such as `{ name = "
            "\"SlotX\", type = \"real\", length = 24, value = \"order.x\" }`. Send each string as "
            "a field of its own.");
  // The two values just outside the allowed range of 1 to 65535, one on each side, so an
  // off-by-one in either bound shows up.
  for (std::int64_t bad : {0, 65536}) {
    EXPECT_EQ(failure(FieldType::list_of(FieldType::real(), bad)),
              "`length` is how many the PLC's array holds, 1 to 65535, and this is " +
                  std::to_string(bad) + ". Leave it out for a single value.");
  }
  // The largest length still accepted. `list` calls `value()` on the result, so a refusal would
  // fail here before the length is compared.
  const FieldType verdicts = list(FieldKind::Verdict, 65535);
  EXPECT_EQ(verdicts.length, 65535);
  // Two list types are equal when both the element kind and the length agree; the next two lines
  // change one of these at a time.
  EXPECT_EQ(list(FieldKind::Real, 24), list(FieldKind::Real, 24));
  EXPECT_NE(list(FieldKind::Real, 24), list(FieldKind::Int, 24));
  EXPECT_NE(list(FieldKind::Real, 24), list(FieldKind::Real, 23));
}

// A list answers to three wordings: `name()` gives the element alone, `text()` a phrase for
// messages and `describe()` the compact form with the length. Mixing them up would lose the length
// from a message.
TEST(FieldType, NamesTextsAndPipelineTypes) {
  const FieldType reals = list(FieldKind::Real, 24);
  EXPECT_EQ(reals.name(), "real");
  EXPECT_EQ(reals.text(), "a list of 24 real");
  EXPECT_EQ(reals.describe(), "real[24]");
  EXPECT_EQ(FieldType::verdict().describe(), "verdict");
  EXPECT_EQ(FieldType::string().text(), "string");
  EXPECT_EQ(value_type_name(FieldType::real().value_type()), "f32");
  EXPECT_EQ(value_type_name(FieldType::verdict().value_type()), "status");
  EXPECT_EQ(value_type_name(list(FieldKind::Verdict, 2).value_type()), "array<status>");
  EXPECT_EQ(value_type_name(list(FieldKind::Int, 2).value_type()), "array<int>");
  // A real takes two 16-bit registers, so 24 of them take 48. A string takes a fixed 16, whatever
  // text it holds. The Modbus addresses tested further down rest on these sizes.
  EXPECT_EQ(reals.register_count(), 48u);
  EXPECT_EQ(FieldType::string().register_count(), 16u);
}

// The zero of a type is what pads a short list, so it must have the type's own shape: a list of 3
// verdicts gives three integers, since a verdict travels as an integer and 0 is its empty state.
TEST(LinkValue, ZerosAndTexts) {
  EXPECT_EQ(LV::zero(list(FieldKind::Verdict, 3)),
            LV::list({LV::integer(0), LV::integer(0), LV::integer(0)}));
  EXPECT_EQ(LV::zero(FieldType::verdict()), LV::integer(0));
  EXPECT_EQ(LV::zero(FieldType::string()), LV::str(""));
  struct Case {
    LinkValue value;
    std::string text;
  };
  const Case cases[] = {
      {LV::real(3.0), "3"},
      {LV::real(12.5), "12.5"},
      {LV::real(1e20), "100000000000000000000"},
      {LV::integer(-42), "-42"},
      {LV::str("a\"b"), "\"a\\\"b\""},
      {LV::str("x\\y"), "\"x\\\\y\""},
      {LV::str(std::string("\0\t\n\r\x01\x7f", 6)), "\"\\0\\t\\n\\r\\u{1}\\u{7f}\""},
      {LV::str("\xc2\x85é"), "\"\\u{85}é\""},
      {LV::list({}), "[]"},
      {LV::list({LV::real(1.5), LV::integer(2)}), "[1.5, 2]"},
      {LV::boolean(true), "TRUE"},
      {LV::boolean(false), "FALSE"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.text(), c.text);
  // Counts the escaped form itself: two enclosing quotes, a, a backslash, the inner quote and b
  // make 6 characters.
  EXPECT_EQ(LV::str("a\"b").text().size(), 6u);
}

// The way back from link to pipeline. A real becomes a scalar without a dimension, an integer
// stays an integer, and a list is converted item by item, so items of different kinds keep their
// own.
TEST(LinkValue, ToValue) {
  EXPECT_EQ(LV::real(2.5).to_value(), scalar(2.5));
  EXPECT_EQ(LV::list({LV::integer(1), LV::str("x")}).to_value(),
            array({Value(std::int64_t{1}), Value(std::string("x"))}));
  EXPECT_EQ(LV::boolean(true).to_value(), Value(true));
}

// A whole number may be given as a TOML integer or as text with blanks around it and a leading
// sign. A sign alone, trailing letters and a float are refused, even 2.0, which has no fraction.
// The default is used when the key is missing, not when its value is bad.
TEST(LinkParams, WholeNumbersAndTexts) {
  LinkProfile link{"press", "tcp", {}};
  link.settings.add("a", toml::Value::string(" 42 "));
  link.settings.add("b", toml::Value::string("+7"));
  link.settings.add("c", toml::Value::string("-"));
  link.settings.add("d", toml::Value::string("4x"));
  link.settings.add("e", toml::Value::floating(2.0));
  link.settings.add("f", toml::Value::integer(-3));
  link.settings.add("g", toml::Value::string("99999999999999999999"));
  EXPECT_EQ(link_param_int(link, "a", 0).value(), 42);
  EXPECT_EQ(link_param_int(link, "b", 0).value(), 7);
  EXPECT_EQ(link_param_int(link, "f", 0).value(), -3);
  EXPECT_EQ(link_param_int(link, "missing", 11).value(), 11);
  EXPECT_EQ(failure(link_param_int(link, "c", 0)),
            "link 'press': `c` is a whole number, not \"-\"");
  EXPECT_EQ(failure(link_param_int(link, "d", 0)),
            "link 'press': `d` is a whole number, not \"4x\"");
  EXPECT_EQ(failure(link_param_int(link, "e", 0)), "link 'press': `e` is a whole number, not 2.0");
  // Twenty nines are past the 64-bit maximum of about 9.2e18, so this must fail and not wrap round
  // or clamp.
  EXPECT_FALSE(link_param_int(link, "g", 0).ok());
  // The text reader hands back the string untouched, blanks included, unlike the number reader,
  // which trims the same setting. An integer setting is not turned into text: it reads as absent.
  EXPECT_EQ(link_param_str(link, "a"), " 42 ");
  EXPECT_EQ(link_param_str(link, "f"), std::nullopt);
  EXPECT_EQ(link_param_str(link, "missing"), std::nullopt);
}

// Conversion is deliberately narrow: a pair missing from the rules gives no value, not a guess. A
// bool may become an int or a string but not a real, and numbers never become a bool here. Halves
// round away from zero, so 2.5 gives 3 and -2.5 gives -3. A finite number too large for 64 bits is
// held at the nearest limit, while infinity and NaN send nothing.
TEST(FieldValue, TableOfConversions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    FieldType type;
    Value value;
    std::optional<LinkValue> sent;
  };
  const FieldType b = FieldType::boolean(), i = FieldType::integer(), r = FieldType::real(),
                  s = FieldType::string(), v = FieldType::verdict();
  const std::vector<Case> cases = {
      {b, Value(true), LV::boolean(true)},
      {i, Value(true), LV::integer(1)},
      {i, Value(false), LV::integer(0)},
      {r, Value(true), std::nullopt},
      {s, Value(true), LV::str("true")},
      {v, Value(true), std::nullopt},
      {b, Value(std::int64_t{5}), std::nullopt},
      {i, Value(std::int64_t{5}), LV::integer(5)},
      {r, Value(std::int64_t{5}), LV::real(5)},
      {s, Value(std::int64_t{-5}), LV::str("-5")},
      {r, scalar(2.5), LV::real(2.5)},
      {i, scalar(2.5), LV::integer(3)},
      {i, scalar(-2.5), LV::integer(-3)},
      {i, scalar(2.4), LV::integer(2)},
      {i, scalar(inf), std::nullopt},
      {i, scalar(nan), std::nullopt},
      {i, scalar(1e30), LV::integer(std::numeric_limits<std::int64_t>::max())},
      {i, scalar(-1e30), LV::integer(std::numeric_limits<std::int64_t>::min())},
      {r, scalar(-inf), std::nullopt},
      {s, scalar(3.0), LV::str("3")},
      {b, scalar(1), std::nullopt},
      {s, Value(std::string("hi")), LV::str("hi")},
      {i, Value(std::string("1")), std::nullopt},
      {v, Value(Verdict::fail), LV::integer(3)},
      {v, Value(Verdict::none), LV::integer(0)},
      {s, Value(Verdict::none), LV::str("none")},
      {s, Value(Verdict::warn), LV::str("warn")},
      {b, Value(Verdict::pass), std::nullopt},
      {b, Value(RunStatus::ok), LV::boolean(true)},
      {b, Value(RunStatus::absent), LV::boolean(false)},
      {s, Value(RunStatus::ok), std::nullopt},
      {b, Value(), std::nullopt},
      {s, Value(PointValue{}), std::nullopt},
      {s, array({}), std::nullopt},
  };
  // The index is printed on failure because the values have no name in the table; it counts from
  // 0.
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(to_field_value(cases[k].type, cases[k].value), cases[k].sent) << "case " << k;
  }
}

// Encoding yields the value to send and a text that tells a person what was sent or why not. A
// short list is filled with zeros: 2 items for a length of 4 give [1, 2.5, 0, 0], and the text
// says the last 2 were filled. A list that is too long, or has one unusable item, is refused
// whole, since a cut or patched list would look right on the PLC. Items are counted from 1 in the
// messages.
TEST(FieldValue, EncodeTexts) {
  const FieldType reals4 = list(FieldKind::Real, 4);
  const FieldType ints3 = list(FieldKind::Int, 3);
  struct Case {
    FieldType type;
    Value value;
    std::optional<LinkValue> sent;
    std::string text;
  };
  const std::vector<Case> cases = {
      {FieldType::real(), scalar(2.5), LV::real(2.5), "2.5"},
      {FieldType::integer(), scalar(std::numeric_limits<double>::infinity()), std::nullopt,
       "(nothing)"},
      {FieldType::string(), Value(true), LV::str("true"), "\"true\""},
      {reals4, array({scalar(1), scalar(2.5)}),
       LV::list({LV::real(1), LV::real(2.5), LV::real(0), LV::real(0)}),
       "[1, 2.5, then 0 for the other 2]"},
      {reals4, array({}), LV::zero(reals4), "[0 for all 4]"},
      {reals4, array({scalar(1), scalar(2), scalar(3), scalar(4), scalar(5)}), std::nullopt,
       "(nothing: 5 found, and `length` is 4. Sending the first 4 would be a wrong answer that "
       "looks right; raise `length`, and the PLC's array with it)"},
      {ints3, array({Value(std::int64_t{4}), Value(std::int64_t{5}), Value(std::int64_t{6})}),
       LV::list({LV::integer(4), LV::integer(5), LV::integer(6)}), "[4, 5, 6]"},
      {ints3, array({Value(std::int64_t{1}), Value(), Value(std::int64_t{3})}), std::nullopt,
       "(nothing: item 2 of 3 has no value)"},
      {ints3, array({Value(std::int64_t{1}), Value(std::string("x"))}), std::nullopt,
       "(nothing: item 2 of 2 is string, and the list is of int)"},
      {ints3, Value(std::string("x")), std::nullopt,
       "(nothing: this is string, and the field sends a list)"},
      {ints3, Value(), std::nullopt, "(nothing)"},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const FieldEncoding e = encode_field(cases[k].type, cases[k].value);
    EXPECT_EQ(e.value, cases[k].sent) << "case " << k;
    EXPECT_EQ(e.text, cases[k].text) << "case " << k;
  }
}

TEST(DesignValue, AcceptedAndRefused) {
  using toml::Value;
  // `error` is compared only where `value` is empty; accepted cases leave it blank.
  struct Case {
    FieldType type;
    toml::Value design;
    std::optional<LinkValue> value;
    std::string error;
  };
  // Blanks are trimmed for bool, int and real, and TRUE is read in any of the forms shown, but a
  // string field keeps its blanks because they may be part of the text. An integer is accepted for
  // a real field, whereas 2.0 is refused for an int field. Verdicts and lists are refused whatever
  // the value, as they only travel from an inspection outwards.
  const std::vector<Case> cases = {
      {FieldType::boolean(), Value::string("TRUE"), LV::boolean(true), ""},
      {FieldType::boolean(), Value::string(" false "), LV::boolean(false), ""},
      {FieldType::boolean(), Value::boolean(true), LV::boolean(true), ""},
      {FieldType::boolean(), Value::string("yes"), std::nullopt,
       "this is \"yes\", and the field is bool. Write true or false."},
      {FieldType::integer(), Value::string(" -12 "), LV::integer(-12), ""},
      {FieldType::integer(), Value::integer(7), LV::integer(7), ""},
      {FieldType::integer(), Value::string("+"), std::nullopt,
       "this is \"+\", and the field is int. Write a whole number, such as 2."},
      {FieldType::integer(), Value::string(""), std::nullopt,
       "this is \"\", and the field is int. Write a whole number, such as 2."},
      {FieldType::integer(), Value::floating(2.0), std::nullopt,
       "this is 2.0, and the field is int. Write a whole number, such as 2."},
      {FieldType::real(), Value::integer(3), LV::real(3), ""},
      {FieldType::real(), Value::string(" 1e3 "), LV::real(1000), ""},
      {FieldType::real(), Value::string("x"), std::nullopt,
       "this is \"x\", and the field is real. Write a number, such as 12.5."},
      {FieldType::string(), Value::string(" a "), LV::str(" a "), ""},
      {FieldType::string(), Value::integer(12), std::nullopt,
       "this is 12, and the field is string. Write text in quotes."},
      {FieldType::verdict(), Value::integer(1), std::nullopt,
       "a verdict is something an inspection sends, not something it is asked with"},
      {list(FieldKind::Int, 2), Value::integer(1), std::nullopt,
       "a list is something an inspection sends, not something it is asked with"},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Result<LinkValue> r = parse_design_value(cases[k].type, cases[k].design);
    if (cases[k].value) {
      // Stops the test at a failed parse, because the next line dereferences the result.
      ASSERT_TRUE(r.ok()) << "case " << k << ": " << failure(r);
      EXPECT_EQ(*r, *cases[k].value) << "case " << k;
    } else {
      EXPECT_EQ(failure(r), cases[k].error) << "case " << k;
    }
  }
}

TEST(FieldNames, Rules) {
  const std::string_view trust[] = {"trust"};
  struct Case {
    std::vector<std::string> names;
    bool with_trust;
    std::string error;
  };
  // The tail shared by the "taken" messages. Each case puts in front the name as the user wrote it
  // and then the handshake's own spelling, so `done` is answered with `Done`.
  const std::string taken =
      "` is part of the handshake, which the engine reads and writes "
      "itself. Call the field something else.";
  const std::string bad_name =
      "' cannot be a field name. A field is a variable on the PLC too, so it is letters, digits "
      "and `_`, starting with a letter: `part_id`, `nRecipe`.";
  // Names are compared without case, both with the handshake's and with each other. `trust` is
  // reserved only when the caller passes it as an extra name, so `Trust` is fine in one case and
  // taken in the next. With several bad names, the first in the list is the one reported here.
  const std::vector<Case> cases = {
      {{"_x", "part_id", "n2"}, false, "(ok)"},
      {{"Done"}, false, "'Done' is taken: `Done" + taken},
      {{"done"}, false, "'done' is taken: `Done" + taken},
      {{"RESULTVALID"}, false, "'RESULTVALID' is taken: `ResultValid" + taken},
      {{"Trust"}, false, "(ok)"},
      {{"Trust"}, true, "'Trust' is taken: `trust" + taken},
      {{"2nd"}, false, "'2nd" + bad_name},
      {{"part-id"}, false, "'part-id" + bad_name},
      {{""}, false, "'" + bad_name},
      {{"recipe", "Recipe"},
       false,
       "two fields are called 'Recipe'. A PLC tells names apart without case, so these are one "
       "variable there."},
      {{"2nd", "Done"}, false, "'2nd" + bad_name},
  };
  for (const Case& c : cases) {
    // Both arms are written out as spans because the conditional needs one common type, and an
    // array and an empty span have none.
    EXPECT_EQ(
        failure(check_field_names(c.names, c.with_trust ? std::span<const std::string_view>(trust)
                                                        : std::span<const std::string_view>())),
        c.error);
  }
}

TEST(FieldAddresses, TelegramModbusAndNamedPoints) {
  const std::string_view trigger[] = {"Trigger"};
  const std::string_view answer[] = {"Busy", "Done", "ResultValid"};
  const std::vector<LinkField> fields = {{"id", FieldType::string()},
                                         {"xs", list(FieldKind::Real, 24)}};
  // A telegram has no place for handshake flags, so `Trigger` gets no point and the fields are
  // numbered by position from 1.
  auto points = field_addresses("tcp", " TRIG ", trigger, fields).value();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].address, "#1");
  EXPECT_EQ(points[1].address, "#2");
  EXPECT_EQ(failure(field_addresses("serial", " \t", trigger, fields)),
            "in a telegram, `root` is the word the message starts with, such as `TRIG` for the "
            "request and `RES` for the answer, and it cannot be empty or hold control characters.");
  EXPECT_FALSE(field_addresses("tcp", "A\x01", trigger, fields).ok());

  // The three flags are bits 0 to 2 of register 100, so Done is 100.1. The fields start at 101:
  // the string takes 16 registers, which puts the list at 117.
  points = field_addresses("modbus_tcp", "100", answer, fields).value();
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[1].address, "100.1");
  EXPECT_TRUE(points[1].handshake);
  EXPECT_EQ(points[3].address, "101:string");
  EXPECT_EQ(points[4].address, "117:real[24]");
  EXPECT_EQ(failure(field_addresses("modbus_rtu", "-1", answer, fields)),
            "over Modbus, `root` is the register the block starts at, a number from 0 to 65535 "
            "such as `100`, and this one is '-1'. The handshake's bits are that register; the "
            "fields follow it.");
  // From 65500 the string fills 65501 to 65516, and the list's 48 registers would run from 65517
  // to 65564, past the end.
  EXPECT_EQ(failure(field_addresses("modbus_tcp", "65500", answer, fields)),
            "field 'xs' would end past register 65535; the block starting at 65500 is too long "
            "to fit there. Start it lower.");
  // A block may end exactly at the last register.
  EXPECT_TRUE(field_addresses("modbus_tcp", "65534", {},
                              std::vector<LinkField>{{"b", FieldType::boolean()}})
                  .ok());

  // Protocols with named points append each name to the root. Here the root's parts are quoted,
  // and the added name is quoted as well. Under ADS it follows a plain dot, and index 2 is `xs`,
  // after the trigger and `id`.
  points = field_addresses("opcua", "ns=3;s=\"DB\".\"Req\"", trigger, fields).value();
  EXPECT_EQ(points[0].address, "ns=3;s=\"DB\".\"Req\".\"Trigger\"");
  points = field_addresses("ads", "GVL.stReq", trigger, fields).value();
  EXPECT_EQ(points[2].address, "GVL.stReq.xs");
}

}  // namespace
}  // namespace velmor::comms

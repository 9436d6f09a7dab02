/*
 * Checks the steps between a handshake's declared fields and the values that travel over a link,
 * then the rules for sharing one link between two nodes. The first half covers plain functions: a
 * root and fields become point addresses, and registers, telegram items or typed text become
 * values. The second half works on records that belong to one registry. Each node declares its
 * side on a record, and the registry lets a record look at the others to explain why a trigger and
 * its answer do not meet. The profile found for the link comes last, as its error surfaces only
 * when both sides are declared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comms/comms_support.hpp"
#include "comms/field.hpp"
#include "comms/link.hpp"
#include "comms/memory_link.hpp"
#include "comms/modbus_frame.hpp"
#include "comms/modbus_value.hpp"
#include "comms/request_values.hpp"
#include "comms/shared_link.hpp"
#include "comms/telegram.hpp"
#include "toml/parse.hpp"

namespace velmor::comms {
namespace {

using test_support::failure;

// Keeps just the addresses, in the order of the points, so a case can compare plain strings.
std::vector<std::string> addresses(const std::vector<LinkPoint>& points) {
  std::vector<std::string> out;
  for (const LinkPoint& p : points) out.push_back(p.address);
  return out;
}

// The order matters over Modbus, where a flag's position is its bit number: with root 100, Busy is
// 100.0, Done 100.1 and ResultValid 100.2.
constexpr std::string_view kAnswerFlags[] = {"Busy", "Done", "ResultValid"};
constexpr std::string_view kTriggerFlag[] = {"Trigger"};

// The closing sentences of the message that refuses a Modbus root.
const std::string kModbusRootText = "The handshake's bits are that register; the fields follow it.";

TEST(FieldAddresses, ModbusRootsAndTheEndOfTheImage) {
  struct Case {
    std::string root;
    std::vector<LinkField> fields;
    std::vector<std::string> addresses;  // empty: refused with `refusal`
    std::string refusal;
  };
  const std::vector<LinkField> one_real = {{"x", FieldType::real()}};
  // The flags share the root register and the first field starts at the next one, so root 100 puts
  // the real at 101. Surrounding spaces and a single plus sign are accepted. A minus sign, even on
  // zero, an inner space, a second sign, a sign with no digits, an empty root and anything above
  // 65535 are refused.
  const std::vector<Case> cases = {
      {"+100", one_real, {"100.0", "100.1", "100.2", "101:real"}, ""},
      {"  100 ", one_real, {"100.0", "100.1", "100.2", "101:real"}, ""},
      {"65530", one_real, {"65530.0", "65530.1", "65530.2", "65531:real"}, ""},
      {"-0", one_real, {}, "this one is '-0'"},
      {"1 00", one_real, {}, "this one is '1 00'"},
      {"65536", one_real, {}, "this one is '65536'"},
      {"+", one_real, {}, "this one is '+'"},
      {"++1", one_real, {}, "this one is '++1'"},
      {"", one_real, {}, "this one is ''"},
      // A string takes 16 registers: 65531 to 65546 is past the end.
      {"65530",
       {{"s", FieldType::string()}},
       {},
       "field 's' would end past register 65535; the block starting at 65530 is too long to fit "
       "there. Start it lower."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    auto points = field_addresses("modbus_tcp", c.root, kAnswerFlags, c.fields);
    // An empty list marks a refused case. Its `refusal` is looked for inside the error, since the
    // text around it is the same for the bad roots; one of them is compared in full below.
    if (c.addresses.empty()) {
      ASSERT_FALSE(points.ok());
      EXPECT_NE(points.error().text().find(c.refusal), std::string::npos) << points.error().text();
    } else {
      ASSERT_TRUE(points.ok()) << points.error().text();
      EXPECT_EQ(addresses(*points), c.addresses);
    }
  }
  // The root is checked even when there are no fields to place, and `modbus_rtu` follows the same
  // rule as `modbus_tcp`.
  EXPECT_EQ(failure(field_addresses("modbus_rtu", "1 00", kTriggerFlag, {})),
            "over Modbus, `root` is the register the block starts at, a number from 0 to 65535 "
            "such as `100`, and this one is '1 00'. " +
                kModbusRootText);
}

TEST(FieldAddresses, TelegramAndNamedPointRoots) {
  const std::vector<LinkField> fields = {{"id", FieldType::string()}};
  // A telegram has no addresses, so even the flag gets no point. The root is still checked,
  // because control characters are refused: a tab, and U+0085, which is two bytes in UTF-8 and so
  // would slip past a test of single ASCII bytes.
  EXPECT_TRUE(field_addresses("tcp", "TRIG", kTriggerFlag, {})->empty());
  EXPECT_FALSE(field_addresses("tcp", "TR\tIG", kTriggerFlag, fields).ok());
  EXPECT_FALSE(field_addresses("serial", "TR\xC2\x85IG", kTriggerFlag, fields).ok());  // U+0085
  // Flags and fields become children of the root, joined to it with a dot, flags first.
  EXPECT_EQ(addresses(*field_addresses("opcua", "ns=4;s=GVL.stReq", kTriggerFlag, fields)),
            (std::vector<std::string>{"ns=4;s=GVL.stReq.Trigger", "ns=4;s=GVL.stReq.id"}));
  // When the root ends in a quoted name, the children are quoted as well. The spaces around the
  // root are dropped.
  EXPECT_EQ(addresses(*field_addresses("opcua", " ns=3;s=\"DB\" ", kTriggerFlag, fields)),
            (std::vector<std::string>{"ns=3;s=\"DB\".\"Trigger\"", "ns=3;s=\"DB\".\"id\""}));
  // Only OPC UA quotes its children.
  EXPECT_EQ(addresses(*field_addresses("ads", "\"DB\"", kTriggerFlag, fields)),
            (std::vector<std::string>{"\"DB\".Trigger", "\"DB\".id"}));
}

TEST(RegisterWords, BytesStringsAndLists) {
  // Two bytes make one register, the first being the high one: 0x12 and 0x34 give 0x1234.
  EXPECT_EQ(register_words(std::string("\x12\x34\xAB\xCD", 4)),
            (std::vector<std::uint16_t>{0x1234, 0xABCD}));
  // Zero bytes fill the text up to 32, which makes the 16 registers a string takes.
  std::string text = "AB";
  text.resize(32, '\0');
  for (WordOrder order : kWordOrders) {
    const std::vector<std::uint16_t> words = string_register_words(text, order);
    ASSERT_EQ(words.size(), 16u);
    // For text, the word order matters only where it swaps the two bytes inside a register. "AB"
    // is 0x41 0x42, so it reads 0x4142, or 0x4241 under BADC and DCBA. The registers themselves
    // keep their places, which is why the second one is 0 in every order.
    const bool swapped = order == WordOrder::BADC || order == WordOrder::DCBA;
    EXPECT_EQ(words[0], swapped ? 0x4241 : 0x4142) << word_order_name(order);
    EXPECT_EQ(words[1], 0);
  }
  // Three ints, low register first.
  const std::uint16_t registers[] = {0x0001, 0x0000, 0xFFFF, 0xFFFF, 0x0000, 0x0001};
  // Each int takes 2 registers. Under CDAB the low half comes first, so 0x0000 followed by 0x0001
  // is 0x00010000, or 65536, and two registers of 0xFFFF are -1.
  auto items = decode_register_list(registers, FieldType::integer(), 2, WordOrder::CDAB);
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(link_value_texts(*items), (std::vector<std::string>{"1", "-1", "65536"}));
}

TEST(TelegramFieldValues, ItemsBecomeFieldsAndAFaultQuotesTheTelegram) {
  // Three types but four items: the list of two reals uses up the last two.
  const FieldType types[] = {FieldType::string(), FieldType::integer(),
                             FieldType::list_of(FieldType::real(), 2).value()};
  const std::string_view items[] = {"P-7", "12", "1.5", "2"};
  // The items come without the leading "TRIG". The whole telegram is passed beside them so that an
  // error can quote it.
  auto values = telegram_field_values(types, items, "TRIG,P-7,12,1.5,2");
  ASSERT_TRUE(values.ok()) << values.error().text();
  EXPECT_EQ(link_value_texts(*values), (std::vector<std::string>{"\"P-7\"", "12", "[1.5, 2]"}));

  const std::string_view bad[] = {"P-7", "x", "1.5", "2"};
  EXPECT_EQ(failure(telegram_field_values(types, bad, "TRIG,P-7,x,1.5,2")),
            "'TRIG,P-7,x,1.5,2': 'x' is not a whole number");
  // The decoder of a whole telegram says the same.
  EXPECT_EQ(failure(decode_telegram(TelegramFraming{}, "TRIG,P-7,x,1.5,2", "TRIG", types)),
            "'TRIG,P-7,x,1.5,2': 'x' is not a whole number");
}

TEST(FiredRequestValues, TypedDesignAndMissing) {
  // Two fields carry a design value and `recipe` has none, so `recipe` is the one that must be
  // typed.
  const std::vector<TriggerField> fields = {
      {"part_id", FieldType::string(), toml::Value::string("P-1")},
      {"recipe", FieldType::integer(), std::nullopt},
      {"ok", FieldType::boolean(), toml::Value::boolean(true)},
  };
  // Reads the result without checking it, so each use has to follow an assertion that it is ok.
  auto texts = [](const Result<std::vector<std::pair<std::string, LinkValue>>>& r) {
    std::vector<std::string> out;
    for (const auto& [name, value] : *r) out.push_back(name + "=" + value.text());
    return out;
  };

  // The last entry typed for a field wins and is trimmed, so `recipe` becomes 8. The untyped
  // fields take their design values, and the result follows the order of `fields`, not the order
  // of typing.
  const std::vector<TypedValue> twice = {{"recipe", "7"}, {"recipe", " 8 "}};
  auto values = find_trigger_field(fields, twice);
  ASSERT_TRUE(values.ok()) << values.error().text();
  EXPECT_EQ(texts(values), (std::vector<std::string>{"part_id=\"P-1\"", "recipe=8", "ok=TRUE"}));

  // `part_id` and `ok` can fall back on their design values; `recipe` cannot, so it is the one
  // named.
  EXPECT_EQ(failure(fired_request_values(fields, {})),
            "field 'recipe' has no value to send. Type one before firing, or give it a design "
            "value on the trigger node.");
  // `recipe` is typed as well, so that its missing value cannot be the failure reported. A bool
  // takes the words true or false, not 1.
  const std::vector<TypedValue> one_for_bool = {{"recipe", "1"}, {"ok", "1"}};
  EXPECT_EQ(failure(fired_request_values(fields, one_for_bool)),
            "'1' for field 'ok': this is \"1\", and the field is bool. Write true or false.");
  // Names are matched by case, and an unknown one is an error rather than being ignored.
  const std::vector<TypedValue> capital = {{"Recipe", "7"}};
  EXPECT_EQ(failure(find_trigger_field(fields, capital)),
            "the trigger has no field called 'Recipe'. Its fields are: part_id, recipe, ok.");
  EXPECT_EQ(failure(find_trigger_field({}, capital)),
            "the trigger has no field called 'Recipe'. Its fields are: none.");
}

TEST(ReadRequestPoints, InOrderAndTheFirstFailureNamesItsPoint) {
  // A memory space is shared by name within the process, so this name should stay out of other
  // tests.
  std::unique_ptr<MemoryLink> link = MemoryLink::open("read-request-points");
  ASSERT_TRUE(link->write("Req.id", LinkValue::str("P-9")).ok());
  ASSERT_TRUE(link->write("Req.n", LinkValue::integer(4)).ok());
  const std::vector<RequestPoint> points = {{"Req.id", FieldType::string()},
                                            {"Req.n", FieldType::integer()}};
  auto values = read_request_points(*link, points);
  ASSERT_TRUE(values.ok()) << values.error().text();
  EXPECT_EQ(link_value_texts(*values), (std::vector<std::string>{"\"P-9\"", "4"}));

  // Two of these tags do not exist. Reading stops at the first, and the error names the point
  // before it gives the cause.
  const std::vector<RequestPoint> missing = {{"Req.id", FieldType::string()},
                                             {"Req.gone", FieldType::integer()},
                                             {"Req.also_gone", FieldType::integer()}};
  EXPECT_EQ(failure(read_request_points(*link, missing)),
            "reading 'Req.gone': there is no tag 'Req.gone'");
}

// A pipeline's registry with records made the way the lookup makes them.
struct Pipeline {
  std::shared_ptr<LinkRegistry> registry = std::make_shared<LinkRegistry>();
  // Owns the records. An entry in the registry does not keep its record alive, which the pairing
  // test uses when it drops one.
  std::vector<std::shared_ptr<SharedLink>> records;

  SharedLink& link(const std::string& name) {
    // The record gets an error in place of a profile. Declaring and pairing never need the link
    // itself, so these tests get by without one.
    auto record = std::make_shared<SharedLink>(name, Error("no such link"), registry);
    registry->links.emplace(name, record);
    records.push_back(record);
    // The reference stays good while `records` grows, because the vector holds pointers and the
    // record itself does not move. It ends when that entry is removed.
    return *record;
  }
};

// Just the declarer varies between these tests; the root is fixed and the last member is empty.
Declaration declared(std::string declarer) {
  return Declaration{std::move(declarer), "root", {}};
}

TEST(SharedLink, OneTriggerAndOneAnswerPerLink) {
  Pipeline pipeline;
  SharedLink& a = pipeline.link("a");
  ASSERT_TRUE(a.declare_trigger(declared("t")).ok());
  // A different declarer is refused, and the message names the one already there.
  EXPECT_EQ(failure(a.declare_trigger(declared("t2"))),
            "link 'a' already has a trigger, 't'. One link answers one request at a time, so a "
            "second trigger on it could only ever wait behind the first.");
  // The same declarer again replaces its declaration.
  ASSERT_TRUE(a.declare_trigger(Declaration{"t", "other", {}}).ok());
  EXPECT_EQ(a.trigger()->root, "other");
  ASSERT_TRUE(a.declare_answer(declared("s")).ok());
  EXPECT_EQ(failure(a.declare_answer(declared("s2"))),
            "link 'a' is already answered by 's'. Two nodes answering one request would race to "
            "set `Done`, and the line would read whichever finished first.");
}

TEST(SharedLink, PairingProblems) {
  const std::string t_alone =
      "the trigger 't' is on link 'a' and nothing on that link answers it, so the line would "
      "wait forever for its answer. Add a Send results node with `link = \"a\"`.";
  const std::string s_alone =
      "the Send results 's' is on link 'b' and no trigger on that link asks for an answer, so it "
      "has nothing to answer. Add a trigger with `link = \"b\"` where the flow starts. Velmor "
      "cannot yet send a result the line did not ask for.";
  // Both sides report this same text, with the trigger named first whichever node asks.
  const std::string crossed =
      "the trigger 't' is on link 'a' and the Send results 's' is on link 'b', so nothing "
      "answers the request the trigger takes and nothing asks for the answer Send results "
      "sends. A trigger and its Send results name the same link: set both to 'a' or both to "
      "'b'.";
  {
    Pipeline pipeline;
    SharedLink& a = pipeline.link("a");
    ASSERT_TRUE(a.declare_trigger(declared("t")).ok());
    EXPECT_EQ(a.pairing_problem("t", LinkSide::Trigger), t_alone);
    // Only the node that declared the side reports.
    EXPECT_EQ(a.pairing_problem("other", LinkSide::Trigger), std::nullopt);
    // With both sides on one link, neither has anything left to report.
    ASSERT_TRUE(a.declare_answer(declared("s")).ok());
    EXPECT_EQ(a.pairing_problem("t", LinkSide::Trigger), std::nullopt);
    EXPECT_EQ(a.pairing_problem("s", LinkSide::SendResults), std::nullopt);
  }
  {
    Pipeline pipeline;
    // Made before "a" on purpose: the message still says 'a' or 'b', so the order of creation does
    // not show in it.
    SharedLink& b = pipeline.link("b");
    SharedLink& a = pipeline.link("a");
    ASSERT_TRUE(a.declare_trigger(declared("t")).ok());
    ASSERT_TRUE(b.declare_answer(declared("s")).ok());
    EXPECT_EQ(a.pairing_problem("t", LinkSide::Trigger), crossed);
    EXPECT_EQ(b.pairing_problem("s", LinkSide::SendResults), crossed);
  }
  {
    // Two lone answers elsewhere are listed in name order; a dropped record is passed over.
    Pipeline pipeline;
    // "m" sorts between the two links with answers, which shows that the closing list of names is
    // sorted as a whole, the trigger's own link included.
    SharedLink& a = pipeline.link("m");
    ASSERT_TRUE(a.declare_trigger(declared("t")).ok());
    ASSERT_TRUE(pipeline.link("z").declare_answer(declared("s1")).ok());
    ASSERT_TRUE(pipeline.link("b").declare_answer(declared("s2")).ok());
    pipeline.link("gone").declare_answer(declared("s3")).value();
    // "gone" must be the last record made, as this removes the last one. With its owner gone, 's3'
    // must not appear in the message.
    pipeline.records.pop_back();
    EXPECT_EQ(*a.pairing_problem("t", LinkSide::Trigger),
              "the trigger 't' is on link 'm' and the Send results 's2' is on link 'b' and 's1' "
              "is on link 'z', so nothing answers the request the trigger takes and nothing asks "
              "for the answer Send results sends. A trigger and its Send results name the same "
              "link: set both to 'b' or both to 'm' or both to 'z'.");
  }
  {
    Pipeline pipeline;
    SharedLink& b = pipeline.link("b");
    ASSERT_TRUE(b.declare_answer(declared("s")).ok());
    EXPECT_EQ(b.pairing_problem("s", LinkSide::SendResults), s_alone);
  }
}

TEST(SharedLink, ProfilesFromTheMachinesLinks) {
  const std::string tail =
      ". Add it on the Communications page, or pass `--links <file>`: an address is a fact about "
      "the cell, not about the inspection, so it is not in the pipeline.";
  // Gives a success a text of its own, so a case that unexpectedly finds a profile fails on the
  // comparison instead of reading an absent error.
  auto message = [](const Result<LinkProfile>& p) {
    return p.ok() ? std::string("(a profile)") : p.error().text();
  };
  // A null table means the machine has no links to list, so the part in brackets is left out.
  EXPECT_EQ(message(profile_for_link(nullptr, "cell3")),
            "this pipeline talks to the line over link 'cell3', and this machine has no link of "
            "that name" +
                tail);
  // cell2 is written before cell1, yet the message below lists them in name order.
  const toml::Value doc =
      toml::parse_value(
          "link = [{ name = \"cell2\", protocol = \"memory\" }, { name = \"cell1\", protocol = "
          "\"memory\", space = \"x\" }]")
          .value();
  const LinkTable links = read_links(*doc.as_table().find("link")).value();
  EXPECT_EQ(message(profile_for_link(&links, "cell3")),
            "this pipeline talks to the line over link 'cell3', and this machine has no link of "
            "that name (it has: cell1, cell2)" +
                tail);
  const auto found = profile_for_link(&links, "cell1");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->protocol, "memory");
  EXPECT_EQ(link_param_str(*found, "space"), "x");

  // The message is what the first wait fails with, once both sides are declared.
  auto registry = std::make_shared<LinkRegistry>();
  // The failed lookup is handed over as it is and kept by the record. `wait_request` reports the
  // first obstacle: no trigger, then no answer, and only then the missing profile.
  SharedLink record("cell3", profile_for_link(&links, "cell3"), registry);
  EXPECT_EQ(failure(record.wait_request()), "nothing on link 'cell3' declared a trigger");
  ASSERT_TRUE(record.declare_trigger(declared("t")).ok());
  EXPECT_EQ(failure(record.wait_request()),
            "link 'cell3' has a trigger and nothing that answers it, so the line would wait "
            "forever for its answer. Add a Send results node on the same link.");
  ASSERT_TRUE(record.declare_answer(declared("s")).ok());
  EXPECT_EQ(failure(record.wait_request()), message(profile_for_link(&links, "cell3")));
}

}  // namespace
}  // namespace velmor::comms

/*
 * Checks how a camera's XML becomes a NodeMap, and what can then be asked of that map. Each
 * fragment is parsed into named feature nodes with ordered properties, and the tests look nodes up
 * by name, follow their selectors and references, and turn property texts into numbers. Other
 * tests give the parser text it must refuse, or nesting deep enough to exhaust the stack of a
 * recursive parser. Reference loops are included on purpose, so the queries that follow references
 * must come to an end on them.
 */
#include "genapi/tree.hpp"

#include <gtest/gtest.h>

#include <string>

#include "camera.hpp"
#include "small_stack.hpp"

namespace velmor::genapi {
namespace {

NodeMap parse(const std::string& body) {
  return parse_description(body);
}

// Group elements vanish and their children count as top-level features, however deep they sit.
// Three nodes remain: `A`, `Root` and `Device`. The second `A` and the Integer without a name are
// dropped.
TEST(FeatureTree, GroupsNestAndTheFirstOfARepeatedNameWins) {
  const NodeMap tree = parse(
      "<Group Comment='a'><Group><Integer Name='A'><pValue>B</pValue></Integer></Group>"
      "<Category Name='Root'/></Group>"
      "<Integer Name='A'><Value>5</Value></Integer>"
      "<Integer><Value>1</Value></Integer>"
      "<Port Name='Device'/>");
  EXPECT_TRUE(tree.has_feature("A"));
  EXPECT_TRUE(tree.has_feature("Root"));
  EXPECT_TRUE(tree.has_feature("Device"));
  EXPECT_FALSE(tree.has_feature("Group"));
  EXPECT_EQ(tree.nodes.size(), 3u);
  // Having pValue and no Value proves that the later `A` neither replaced the first nor was merged
  // into it.
  EXPECT_EQ(tree.find("A")->property("pValue"), "B");
  EXPECT_FALSE(tree.find("A")->property("Value"));
  EXPECT_EQ(value_class("Port"), std::nullopt);
  EXPECT_EQ(value_class("IntSwissKnife"), ValueClass::Integer);
  // Tag names are matched with their letter case, unlike the Endianess texts of registers.
  EXPECT_EQ(value_class("integer"), std::nullopt);
}

// Five EnumEntry elements leave two entries: the one without a name and the one whose value is not
// a number are dropped, and the repeated `Off` appears once. An IntSwissKnife inside a register
// becomes a node of its own, named after the register with `#` and a counter from 0, and a
// pAddress property pointing to it takes its place.
TEST(FeatureTree, PropertiesEntriesAndInlineSwissKnives) {
  const NodeMap tree = parse(
      "<Enumeration Name='Mode'><Visibility>Guru</Visibility>"
      "<EnumEntry Name='On'><Value>1</Value><DisplayName>  Switched on </DisplayName>"
      "<ToolTip>tip</ToolTip><pIsAvailable>Avail</pIsAvailable></EnumEntry>"
      "<EnumEntry Name='Off'><Value><!-- c -->2</Value><Value>0x0</Value></EnumEntry>"
      "<EnumEntry Name='Off'><Value>0x0</Value><Description/><Description>late</Description>"
      "</EnumEntry>"
      "<EnumEntry Name='Bad'><Value>x</Value></EnumEntry>"
      "<EnumEntry><Value>3</Value></EnumEntry></Enumeration>"
      "<IntReg Name='R'><IntSwissKnife><pVariable Name='A'>Base</pVariable>"
      "<Formula>A + 4</Formula></IntSwissKnife><Length>4</Length>"
      "<IntSwissKnife><Formula>8</Formula></IntSwissKnife>"
      "<pIndex Offset=' 4 '>I</pIndex><pIndex pOffset='Step'>J</pIndex>"
      "<pIndex Offset='4' pOffset='Step'>K</pIndex><Text>a &amp; b &#x41;&#66;</Text>"
      "<Nested Name='Inner'><Deep>x</Deep></Nested></IntReg>");
  const FeatureNode& mode = *tree.find("Mode");
  EXPECT_EQ(mode.visibility(), Visibility::Guru);
  ASSERT_EQ(mode.entries.size(), 2u);
  EXPECT_EQ(mode.entries[0].name, "On");
  EXPECT_EQ(mode.entries[0].value, 1);
  EXPECT_EQ(mode.entries[0].display_name, "Switched on");
  // With no Description in the entry, the ToolTip text is used.
  EXPECT_EQ(mode.entries[0].description, "tip");
  EXPECT_EQ(mode.entries[0].is_available, "Avail");
  EXPECT_EQ(mode.entries[0].is_implemented, std::nullopt);
  EXPECT_EQ(mode.entries[1].name, "Off");
  EXPECT_EQ(mode.entries[1].value, 0);
  EXPECT_EQ(mode.entries[1].description, std::nullopt);

  const FeatureNode& r = *tree.find("R");
  // The properties keep document order, and the tests below index them by position: two inline
  // formulas, Length, three pIndex, Text and Nested make eight.
  ASSERT_EQ(r.props.size(), 8u);
  EXPECT_EQ(r.props[0].tag, "pAddress");
  EXPECT_EQ(r.props[0].text, "R#0");
  EXPECT_EQ(r.props[1].tag, "Length");
  EXPECT_EQ(r.props[2].text, "R#1");
  EXPECT_EQ(r.props[3].offset.kind, PropertyOffset::Kind::Literal);
  EXPECT_EQ(r.props[3].offset.text, "4");
  EXPECT_EQ(r.props[4].offset.kind, PropertyOffset::Kind::Node);
  EXPECT_EQ(r.props[4].offset.text, "Step");
  // When a pIndex has both Offset and pOffset, the literal Offset is used.
  EXPECT_EQ(r.props[5].offset.kind, PropertyOffset::Kind::Literal);
  EXPECT_EQ(r.props[6].text, "a & b AB");
  EXPECT_EQ(r.props[7].name, "Inner");
  // Only text directly inside an element counts, so the `x` within Deep is not taken, and a named
  // element nested in a register does not become a feature.
  EXPECT_EQ(r.props[7].text, "");
  EXPECT_FALSE(tree.has_feature("Inner"));
  EXPECT_EQ(r.visibility(), Visibility::Beginner);

  // The generated name can be looked up like a declared one, which is how the pAddress reference
  // resolves.
  const FeatureNode& knife = *tree.find("R#0");
  EXPECT_EQ(knife.tag, "IntSwissKnife");
  ASSERT_EQ(knife.props.size(), 2u);
  EXPECT_EQ(knife.props[0].name, "A");
  EXPECT_EQ(knife.props[0].text, "Base");
  EXPECT_EQ(knife.props[1].text, "A + 4");
  EXPECT_TRUE(tree.has_feature("R#1"));
}

TEST(FeatureTree, SelectorsHeldSelectorsAndDependence) {
  const NodeMap tree = parse(
      "<Enumeration Name='TriggerSelector'><pSelected>TriggerSource</pSelected>"
      "<pSelected>TriggerMode</pSelected><Value>0</Value></Enumeration>"
      "<Integer Name='AaSelector'><pSelected>TriggerMode</pSelected><pValue>Held</pValue>"
      "</Integer><Integer Name='Held'><Value>1</Value></Integer>"
      "<Enumeration Name='CamSel'><pSelected>Gain</pSelected><pValue>Reg</pValue></Enumeration>"
      "<IntReg Name='Reg'><pSelected>Gain</pSelected><Address>0</Address></IntReg>"
      "<Integer Name='Gain'><pValue>GainConv</pValue></Integer>"
      "<Converter Name='GainConv'><pVariable Name='X'>Raw</pVariable><pValue>Gain</pValue>"
      "</Converter><Integer Name='Raw'><Value>0</Value></Integer>"
      "<Integer Name='Loop0'><pSelected>X</pSelected><pValue>Loop1</pValue></Integer>"
      "<Integer Name='Loop1'><pValue>Loop0</pValue></Integer>");
  // The names come back sorted: `AaSelector` is listed first although it is declared after
  // `TriggerSelector`.
  EXPECT_EQ(tree.selectors_of("TriggerMode"),
            (std::vector<std::string>{"AaSelector", "TriggerSelector"}));
  EXPECT_EQ(tree.selectors_of("TriggerSource"), std::vector<std::string>{"TriggerSelector"});
  EXPECT_TRUE(tree.selectors_of("ExposureTime").empty());

  // A held selector keeps its value in the description itself, either directly or through pValue,
  // as `AaSelector` does by way of `Held`. `CamSel` ends at a register, so its value lives in the
  // camera. `Held` has a value but selects nothing.
  EXPECT_TRUE(is_held_selector(tree, "TriggerSelector"));
  EXPECT_TRUE(tree.is_held_selector("AaSelector"));
  EXPECT_FALSE(tree.is_held_selector("CamSel"));
  EXPECT_FALSE(tree.is_held_selector("Reg"));
  EXPECT_FALSE(tree.is_held_selector("Held"));
  EXPECT_FALSE(tree.is_held_selector("Missing"));
  EXPECT_FALSE(tree.is_held_selector("Loop0"));  // the chain needs more than seven steps

  // A held selector's value may pass through at most seven Integer or Enumeration nodes.
  auto chain = [](int steps) {
    // Builds `S` pointing to N1, N1 to N2 and so on, up to an Enumeration that holds the value.
    // chain(7) follows seven links after `S` and is the longest accepted; chain(8) is one too
    // many.
    std::string body = "<Integer Name='S'><pSelected>F</pSelected><pValue>N1</pValue></Integer>";
    for (int i = 1; i < steps; ++i)
      body += "<Integer Name='N" + std::to_string(i) + "'><pValue>N" + std::to_string(i + 1) +
              "</pValue></Integer>";
    return body + "<Enumeration Name='N" + std::to_string(steps) +
           "'><Value>0</Value></Enumeration>";
  };
  EXPECT_TRUE(parse(chain(7)).is_held_selector("S"));
  EXPECT_FALSE(parse(chain(8)).is_held_selector("S"));

  // No GainSelector is declared in this XML and the answer is still yes, so references are not the
  // only ground for a dependence. `Raw` is reached from `Gain` through the pVariable of
  // `GainConv`, whose pValue leads back to `Gain`, so the walk has to cope with a loop.
  EXPECT_TRUE(tree.depends_on("Gain", "GainSelector"));
  EXPECT_TRUE(tree.depends_on("Gain", "Raw"));
  EXPECT_FALSE(tree.depends_on("Gain", "Held"));
  EXPECT_FALSE(tree.depends_on("Loop0", "Held"));
}

// Surrounding blanks, a sign and a 0x prefix are accepted, with the sign allowed after the prefix.
// Hex digits without the prefix are refused. Values must fit a signed 64-bit integer:
// 9223372036854775808 is one too large, and sixteen F digits are refused instead of wrapping to
// -1.
TEST(FeatureTree, IntegerTextsAndBooleans) {
  EXPECT_EQ(parse_integer_text(" 0x1F "), 31);
  EXPECT_EQ(parse_integer_text("-12"), -12);
  EXPECT_EQ(parse_integer_text("0x-1"), -1);
  EXPECT_EQ(parse_integer_text("+7"), 7);
  EXPECT_EQ(parse_integer_text("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_integer_text("1F"), std::nullopt);
  EXPECT_EQ(parse_integer_text("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_integer_text("0xFFFFFFFFFFFFFFFF"), std::nullopt);
  EXPECT_EQ(parse_integer_text("0x"), std::nullopt);
  EXPECT_EQ(parse_integer_text(""), std::nullopt);

  const NodeMap tree = parse(
      "<Boolean Name='Plain'/><Boolean Name='Hex'><OnValue>0x10</OnValue></Boolean>"
      "<Boolean Name='Bad'><OffValue>zero</OffValue></Boolean>");
  // Without OnValue and OffValue, a Boolean stands for 1 when on and 0 when off.
  EXPECT_EQ(*boolean_on_off(*tree.find("Plain")), (std::pair<std::int64_t, std::int64_t>{1, 0}));
  EXPECT_EQ(boolean_on_off(*tree.find("Hex"))->first, 16);
  EXPECT_EQ(boolean_on_off(*tree.find("Bad")).error().text(),
            "`Bad`'s OffValue `zero` is not a number");
}

TEST(FeatureTree, RefusedDescriptions) {
  const std::string reading = "reading the camera's feature description (its GenICam XML)";
  // Entity trouble is refused wherever it occurs: declared in a DOCTYPE, used in a value or an
  // attribute, or inside an element that is not a feature. A bare ampersand and a reference to
  // character 0 are not well-formed XML either.
  const char* bad[] = {
      "not xml at all",
      "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY x 'boom'>]><r><Integer Name='A'/></r>",
      "<r><Integer Name='A'><Value>&x;</Value></Integer></r>",
      "<r><Integer Name='A' Extra='&x;'/></r>",
      "<r><Other><Deep>&unknown;</Deep></Other><Integer Name='A'/></r>",
      "<r><Integer Name='A'>a & b</Integer></r>",
      "<r><Integer Name='A'>&#0;</Integer></r>",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    const Result<NodeMap> tree = genapi_parse_xml(text);
    ASSERT_FALSE(tree.ok());
    // The outer message says what was being done, and the parser's own complaint sits below it as
    // the single cause.
    EXPECT_EQ(tree.error().message(), reading);
    EXPECT_EQ(tree.error().root(), reading);
    EXPECT_EQ(tree.error().causes().size(), 1u);
  }
  // This XML is well formed but has no named feature, so it gets its own message without the
  // reading step around it.
  EXPECT_EQ(genapi_parse_xml("<r><Group><Integer/></Group><!-- x --></r>").error().text(),
            "the camera's feature description holds no features");
}

// The stack of 256 KiB leaves under 3 bytes for each of the 100000 levels, so one call per level
// could not fit. Both nested Groups and nested unknown elements inside a feature are tried.
TEST(FeatureTree, DeepNestingParsesWithoutStackGrowth) {
  constexpr int kDepth = 100000;
  std::string text = "<r>";
  for (int i = 0; i < kDepth; ++i) text += "<Group>";
  text += "<Integer Name='Deep'><Value>1</Value></Integer>";
  for (int i = 0; i < kDepth; ++i) text += "</Group>";
  text += "<Integer Name='Nested'>";
  for (int i = 0; i < kDepth; ++i) text += "<x>";
  for (int i = 0; i < kDepth; ++i) text += "</x>";
  text += "</Integer></r>";
  // The text can be captured by reference because the helper joins its thread before returning.
  // The tree is also destroyed on that thread, so tearing it down has to fit the small stack too.
  run_on_small_stack(256 * 1024, [&] {
    const Result<NodeMap> tree = genapi_parse_xml(text);
    ASSERT_TRUE(tree.ok()) << tree.error().text();
    EXPECT_TRUE(tree->has_feature("Deep"));
    // The whole chain of nested elements counts as one property, for its outermost element.
    EXPECT_EQ(tree->find("Nested")->props.size(), 1u);
  });
}

}  // namespace
}  // namespace velmor::genapi

/*
 * Checks how a node's access mode and value limits are worked out from a camera description, and
 * how the limits then decide which writes go through. The tests build a Camera from XML fragments,
 * ask a FeatureEval made from it, and compare the answer as text, so that a result and a failure
 * message fit the same table. Access comes first, then limits by kind of node, then the wording
 * and checking of a bare Limits value. The last two tests put these together: writes refused
 * before they reach the port, and selector choices drawn from entries and ranges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "camera.hpp"

namespace velmor::genapi {
namespace {

// Folds a mode and a failure into one string, so a table can expect either in the same column.
std::string access_text(const Result<Access>& a) {
  return a.ok() ? std::string(access_name(*a)) : a.error().text();
}

// The base mode comes from AccessMode with surrounding blanks removed. A register without one is
// read-only, and `rw` in lower case counts as no mode given, so `Lower` ends up RO like `Plain`. A
// node with a pValue takes its mode from the target: `OverWo` is WO because `Wo` is.
TEST(AccessModes, BaseImposedAndConditions) {
  Camera cam(
      "<Integer Name='Zero'><Value>0</Value></Integer><Integer Name='One'><Value>1</Value>"
      "</Integer>"
      "<IntReg Name='Plain'><Address>0</Address><Length>1</Length></IntReg>"
      "<IntReg Name='Rw'><Address>0</Address><Length>1</Length><AccessMode> RW </AccessMode>"
      "</IntReg>"
      "<IntReg Name='Lower'><Address>0</Address><Length>1</Length><AccessMode>rw</AccessMode>"
      "</IntReg>"
      "<IntReg Name='Wo'><Address>0</Address><Length>1</Length><AccessMode>WO</AccessMode>"
      "</IntReg>"
      "<Integer Name='OverWo'><pValue>Wo</pValue></Integer>"
      "<Integer Name='Const'><Value>1</Value></Integer>"
      "<Integer Name='Bare'/>"
      "<Integer Name='Unimplemented'><pIsImplemented>Zero</pIsImplemented>"
      "<pIsAvailable>Missing</pIsAvailable></Integer>"
      "<Integer Name='Unavailable'><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>"
      "<Integer Name='Unreadable'><pIsAvailable>Missing</pIsAvailable><Value>1</Value></Integer>"
      "<IntReg Name='RwAsRo'><Address>0</Address><Length>1</Length><AccessMode>RW</AccessMode>"
      "<ImposedAccessMode>RO</ImposedAccessMode></IntReg>"
      "<IntReg Name='WoAsRo'><Address>0</Address><Length>1</Length><AccessMode>WO</AccessMode>"
      "<ImposedAccessMode>RO</ImposedAccessMode></IntReg>"
      "<IntReg Name='RoAsNi'><Address>0</Address><Length>1</Length>"
      "<ImposedAccessMode>NI</ImposedAccessMode></IntReg>"
      "<IntReg Name='RoAsRw'><Address>0</Address><Length>1</Length>"
      "<ImposedAccessMode>RW</ImposedAccessMode></IntReg>"
      "<Integer Name='NaAsRo'><pIsAvailable>Zero</pIsAvailable>"
      "<ImposedAccessMode>RO</ImposedAccessMode></Integer>"
      "<Integer Name='LockedRw'><Value>1</Value><pIsLocked>One</pIsLocked></Integer>"
      "<Integer Name='LockedWo'><pValue>Wo</pValue><pIsLocked>One</pIsLocked></Integer>"
      "<Integer Name='Unlocked'><Value>1</Value><pIsLocked>Zero</pIsLocked></Integer>"
      "<Category Name='Cat'><pFeature>Rw</pFeature></Category>"
      "<SwissKnife Name='Knife'><Formula>1</Formula></SwissKnife>"
      "<Port Name='Device'><ChunkID>1</ChunkID></Port>");
  // An imposed mode can narrow the base mode but not widen it: RW with RO gives RO, RO with RW
  // stays RO, and WO with RO share nothing, which gives NA. A lock takes writing away, so RW
  // becomes RO and WO becomes NA. Implementation is settled before availability: `Unimplemented`
  // is NI even though its pIsAvailable names a node that does not exist, while the same reference
  // in `Unreadable` is a failure.
  const std::pair<const char*, const char*> cases[] = {
      {"Plain", "RO"},
      {"Rw", "RW"},
      {"Lower", "RO"},
      {"OverWo", "WO"},
      {"Const", "RW"},
      {"Bare", "RW"},
      {"Unimplemented", "NI"},
      {"Unavailable", "NA"},
      {"Unreadable", "reading `Unreadable`'s pIsAvailable: `Missing` is not in this camera's XML"},
      {"RwAsRo", "RO"},
      {"WoAsRo", "NA"},
      {"RoAsNi", "NA"},
      {"RoAsRw", "RO"},
      {"NaAsRo", "NA"},
      {"LockedRw", "RO"},
      {"LockedWo", "NA"},
      {"Unlocked", "RW"},
      {"Cat", "RO"},
      {"Knife", "RO"},
      {"Device", "RW"},
      {"Missing", "`Missing` is not in this camera's XML"},
  };
  FeatureEval eval = cam.eval();
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(access_text(eval.access(name, 0)), expected);
  }
  EXPECT_TRUE(can_read(Access::RO));
  EXPECT_FALSE(can_write(Access::RO));
  EXPECT_TRUE(can_write(Access::WO));
  // Blanks and line ends around the mode are ignored here as well, as they can surround the text
  // of an XML element.
  EXPECT_EQ(access_from_text("  NA\n"), Access::NA);
}

// The walk along pValue is limited by the number of nodes, so a straight chain that is too long
// ends in the same message as a real cycle.
TEST(AccessModes, ChainsEndAtTheirOwnLimit) {
  // Builds last + 1 nodes: for last = 2, I0 points to I1, I1 to I2, and I2 holds the value 1.
  auto chain = [](int last) {
    std::string body;
    for (int i = 0; i < last; ++i)
      body += "<Integer Name='I" + std::to_string(i) + "'><pValue>I" + std::to_string(i + 1) +
              "</pValue></Integer>";
    return body + "<Integer Name='I" + std::to_string(last) + "'><Value>1</Value></Integer>";
  };
  // I0 to I47 are 48 nodes, the longest chain that still gives an answer.
  Camera fits(chain(47));
  EXPECT_EQ(access_text(fits.eval().access("I0", 0)), "RW");
  // One node more makes 49, and the failure names I48, the node at which the walk gave up.
  Camera too_long(chain(48));
  EXPECT_EQ(access_text(too_long.eval().access("I0", 0)),
            "`I48` is in a cycle of nodes in the camera's XML");
}

// Writes minimum, maximum and step in that order, with `-` for one that is absent. std::to_string
// gives six decimals, hence `255.000000` in the tables.
std::string limits_text(const Result<Limits>& l) {
  if (!l.ok()) return l.error().text();
  auto part = [](const std::optional<double>& v) { return v ? std::to_string(*v) : "-"; };
  return part(l->min) + " " + part(l->max) + " " + part(l->inc);
}

// Register limits follow from size and sign: one byte gives 0 to 255, or -128 to 127 when signed,
// and bits 0 to 3 of a masked register give 0 to 15. A node's own Min, Max and Inc replace those
// of its pValue target one by one, so `OnlyMax` keeps the 0 and the step of `U8` and changes just
// the maximum.
TEST(Limits, WorkedOutByTag) {
  Camera cam(
      "<IntReg Name='U8'><Address>0</Address><Length>1</Length><AccessMode>RW</AccessMode>"
      "</IntReg>"
      "<IntReg Name='S8'><Address>0</Address><Length>1</Length><Sign>Signed</Sign></IntReg>"
      "<IntReg Name='U64'><Address>0</Address><Length>8</Length></IntReg>"
      "<MaskedIntReg Name='Bits'><Address>0</Address><Length>4</Length><LSB>0</LSB><MSB>3</MSB>"
      "<Endianess>LittleEndian</Endianess></MaskedIntReg>"
      "<Integer Name='Stepped'><pValue>Wide</pValue><Min>16</Min><Max>256</Max><Inc>16</Inc>"
      "</Integer>"
      "<IntReg Name='Wide'><Address>4</Address><Length>2</Length><AccessMode>RW</AccessMode>"
      "</IntReg>"
      "<Integer Name='OnlyMax'><pValue>U8</pValue><Max>100</Max></Integer>"
      "<Integer Name='BothMin'><Min>5</Min><pMin>Missing</pMin></Integer>"
      "<Integer Name='PMin'><pMin>Five</pMin></Integer><Integer Name='Five'><Value>5</Value>"
      "</Integer>"
      "<Integer Name='BadMin'><Min>five</Min></Integer>"
      "<Float Name='Half'><Min>0.5</Min><Value>1</Value></Float>"
      "<Float Name='IntMin'><Min>0x10</Min></Float>"
      "<Float Name='Target'><Min>0</Min><Max>100</Max><Value>1</Value></Float>"
      "<Converter Name='Twice'><pValue>Target</pValue><FormulaFrom>TO*2</FormulaFrom>"
      "<FormulaTo>FROM/2</FormulaTo></Converter>"
      "<Converter Name='Negated'><pValue>Target</pValue><FormulaFrom>0-TO</FormulaFrom>"
      "</Converter>"
      "<Converter Name='Varying'><pValue>Target</pValue><FormulaFrom>TO</FormulaFrom>"
      "<Slope>varying</Slope></Converter>"
      "<Converter Name='HalfBounded'><pValue>Half</pValue><FormulaFrom>TO</FormulaFrom>"
      "</Converter>"
      "<IntConverter Name='IntTwice'><pValue>U8</pValue><FormulaFrom>TO*2</FormulaFrom>"
      "</IntConverter>"
      "<FloatReg Name='FR'><Address>0</Address><Length>4</Length></FloatReg>"
      "<Boolean Name='Flag'><Value>1</Value></Boolean>");
  FeatureEval eval = cam.eval();
  // The largest 64-bit value, 2^64 - 1, has no exact double and rounds up to 2^64. A literal Min
  // wins over pMin, so `BothMin` does not fail on its missing node. Converter limits are the
  // target's ends put through FormulaFrom and then sorted: 0 and 100 through `0-TO` become 0 and
  // -100, reported as -100 to 0. A varying slope, or a target with one end open as in
  // `HalfBounded`, gives no limits, and the target's step is not carried through `IntTwice`.
  const std::pair<const char*, const char*> cases[] = {
      {"U8", "0.000000 255.000000 1.000000"},
      {"S8", "-128.000000 127.000000 1.000000"},
      {"U64", "0.000000 18446744073709551616.000000 1.000000"},
      {"Bits", "0.000000 15.000000 1.000000"},
      {"Stepped", "16.000000 256.000000 16.000000"},
      {"OnlyMax", "0.000000 100.000000 1.000000"},
      {"BothMin", "5.000000 - -"},
      {"PMin", "5.000000 - -"},
      {"BadMin", "`BadMin`'s Min `five` is not a number"},
      {"Half", "0.500000 - -"},
      {"IntMin", "16.000000 - -"},
      {"Twice", "0.000000 200.000000 -"},
      {"Negated", "-100.000000 0.000000 -"},
      {"Varying", "- - -"},
      {"HalfBounded", "- - -"},
      {"IntTwice", "0.000000 510.000000 -"},
      {"FR", "- - -"},
      {"Flag", "- - -"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(limits_text(eval.limits(name, 0)), expected);
  }
  // Asked for integer limits, a Converter reports none although limits() gives 0 to 200 for it; an
  // IntConverter answers the same both ways.
  EXPECT_EQ(limits_text(eval.int_limits("Twice", 0)), "- - -");
  EXPECT_EQ(limits_text(eval.int_limits("IntTwice", 0)), "0.000000 510.000000 -");
  // The result has two layers: the outer one tells whether the question failed, the inner one
  // whether the feature has limits. A Boolean is a success with an empty inside, a Port is a
  // failure.
  EXPECT_TRUE(eval.feature_limits("Flag")->has_value() == false);
  EXPECT_EQ(limits_text(Result<Limits>(**eval.feature_limits("U8"))),
            "0.000000 255.000000 1.000000");
  Camera port("<Port Name='Device'/>");
  EXPECT_EQ(failure(port.eval().feature_limits("Device")),
            "`Device` is a Port, which is not a feature");
}

TEST(Limits, DescriptionsAndChecks) {
  const double nan = std::nan("");
  struct Case {
    Limits limits;
    const char* text;
    double value;
    const char* failure;  // null when the value passes
  };
  // A step of 1 is left out of the description, and a fractional step is neither described nor
  // enforced, so 0.3 passes with a step of 0.25. Steps count from the minimum: 100 is 84 above 16,
  // which is 5.25 steps of 16, so its neighbours are 16 + 80 = 96 and 112. For 9 in steps of 4 the
  // upper neighbour 12 lies beyond the maximum 10, so 8 alone is offered. Bounds are tested before
  // steps, which is why 260 is reported as too high. Without a minimum there is no start to count
  // from, and 3 passes with a step of 5.
  const Case cases[] = {
      {{0.0, 255.0, 1.0}, "0 to 255", 255, nullptr},
      {{0.0, 255.0, 1.0}, "0 to 255", 255.5, "`F` takes 0 to 255; 255.5 is above it"},
      {{-128.0, 127.0, 1.0}, "-128 to 127", -129, "`F` takes -128 to 127; -129 is below it"},
      {{16.0, 256.0, 16.0},
       "16 to 256 in steps of 16",
       100,
       "`F` takes 16 to 256 in steps of 16; 100 is not one of its steps, and the nearest it takes "
       "are 96 and 112"},
      {{16.0, 256.0, 16.0},
       "16 to 256 in steps of 16",
       250,
       "`F` takes 16 to 256 in steps of 16; 250 is not one of its steps, and the nearest it takes "
       "are 240 and 256"},
      {{16.0, 256.0, 16.0},
       "16 to 256 in steps of 16",
       260,
       "`F` takes 16 to 256 in steps of 16; 260 is above it"},
      {{16.0, 256.0, 16.0}, "16 to 256 in steps of 16", 112, nullptr},
      {{0.0, 10.0, 4.0},
       "0 to 10 in steps of 4",
       9,
       "`F` takes 0 to 10 in steps of 4; 9 is not one of its steps, and the nearest it takes is 8"},
      {{0.5, {}, {}}, "at least 0.5", 0.4, "`F` takes at least 0.5; 0.4 is below it"},
      {{{}, -0.0, {}}, "at most -0", 1, "`F` takes at most -0; 1 is above it"},
      {{{}, {}, 5.0}, "any number in steps of 5", 3, nullptr},
      {{0.0, 1.0, 0.25}, "0 to 1", 0.3, nullptr},
      {{0.0, 10.0, 4.0}, "0 to 10 in steps of 4", nan, nullptr},
      {{{}, std::numeric_limits<double>::infinity(), {}}, "at most inf", 1e300, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_limits(c.limits), c.text);
    // The name serves the message alone; no node called `F` exists here.
    const Status s = check_limits("F", c.value, c.limits);
    if (c.failure) {
      EXPECT_EQ(failure(s), c.failure);
    } else {
      EXPECT_TRUE(s.ok()) << s.error().text();
    }
  }
}

// Shows that a write is held against the limits first and that limits which cannot be read stop it
// too.
TEST(Limits, WritesAreChecked) {
  Camera cam(
      "<Integer Name='Stepped'><pValue>Wide</pValue><Min>16</Min><Max>256</Max><Inc>16</Inc>"
      "</Integer>"
      "<IntReg Name='Wide'><Address>4</Address><Length>2</Length><AccessMode>RW</AccessMode>"
      "</IntReg>"
      "<Float Name='Gain'><Min>0.5</Min><Max>pMax</Max></Float>"
      "<Float Name='Ratio'><Min>0.5</Min></Float>"
      "<Integer Name='Lost'><pValue>Nowhere</pValue></Integer>");
  FeatureEval eval = cam.eval();
  EXPECT_EQ(failure(eval.write_int("Stepped", 100, 0)),
            "`Stepped` takes 16 to 256 in steps of 16; 100 is not one of its steps, and the "
            "nearest it takes are 96 and 112");
  // The refusal came before the port was touched, so no half-done write is left in the camera.
  EXPECT_EQ(cam.port.writes(), 0);
  ASSERT_TRUE(eval.write_int("Stepped", 96, 0).ok());
  // Registers without an Endianess are written high byte first, so 96 in two bytes is 0 and 96.
  EXPECT_EQ(cam.port.peek(4, 2), (Bytes{0, 96}));
  EXPECT_EQ(failure(eval.write_float("Ratio", 0.4, 0)),
            "`Ratio` takes at least 0.5; 0.4 is below it");
  // `Ratio` has neither a Value nor a pValue, so an accepted value is kept without a register and
  // can still be read back.
  ASSERT_TRUE(eval.write_float("Ratio", 0.75, 0).ok());
  EXPECT_EQ(*eval.read_float("Ratio", 0), 0.75);
  // `pMax` is here the text inside Max, not a reference to a node, so it fails as a number. The
  // outer part of the message tells the caller why a write had to read limits.
  EXPECT_EQ(failure(eval.write_float("Gain", 1, 0)),
            "reading `Gain`'s limits, which a write has to be checked against: `Gain`'s Max "
            "`pMax` is not a number");
  EXPECT_EQ(failure(eval.write_int("Lost", 1, 0)),
            "reading `Lost`'s limits, which a write has to be checked against: `Nowhere` is not "
            "in this camera's XML");
}

TEST(Limits, EnumerationEntriesAndSelectorChoices) {
  Camera cam(
      "<Integer Name='Zero'><Value>0</Value></Integer>"
      "<Enumeration Name='GainSelector'><pSelected>Gain</pSelected><Value>0</Value>"
      "<EnumEntry Name='All'><Value>0</Value></EnumEntry>"
      "<EnumEntry Name='Red'><Value>1</Value><pIsAvailable>Zero</pIsAvailable></EnumEntry>"
      "<EnumEntry Name='Blue'><Value>2</Value><pIsImplemented>Zero</pIsImplemented></EnumEntry>"
      "</Enumeration>"
      "<Enumeration Name='ModeSelector'><pSelected>Gain</pSelected><Value>0</Value>"
      "<EnumEntry Name='Only'><Value>0</Value></EnumEntry>"
      "<EnumEntry Name='Gone'><Value>1</Value><pIsImplemented>Zero</pIsImplemented></EnumEntry>"
      "</Enumeration>"
      "<Integer "
      "Name='LineIndex'><pSelected>Gain</pSelected><Min>0</Min><Max>3</Max><Value>0</Value>"
      "</Integer>"
      "<Integer Name='FixedIndex'><pSelected>Gain</pSelected><Min>2</Min><Max>2</Max>"
      "<Value>2</Value></Integer>"
      "<Integer Name='Unrelated'><pSelected>Gain</pSelected><Value>0</Value></Integer>"
      "<Integer Name='Gain'><Value>1</Value></Integer>"
      "<Enumeration Name='Broken'><EnumEntry Name='A'><Value>0</Value>"
      "<pIsImplemented>Missing</pIsImplemented></EnumEntry></Enumeration>");
  FeatureEval eval = cam.eval();
  const Result<std::vector<EnumChoice>> entries = eval.enum_entries("GainSelector");
  ASSERT_TRUE(entries.ok()) << entries.error().text();
  // `Blue` is not implemented and is dropped from the list; `Red` is implemented but unavailable,
  // so it stays with its flag cleared.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].entry.name, "All");
  EXPECT_TRUE((*entries)[0].available);
  EXPECT_EQ((*entries)[1].entry.name, "Red");
  EXPECT_FALSE((*entries)[1].available);
  EXPECT_EQ(available_entry_names(*entries), "All");
  // A node that is no enumeration has an empty list of entries, which is not a failure.
  EXPECT_TRUE(eval.enum_entries("Gain")->empty());
  // When an entry's condition cannot be read, the whole list fails instead of the entry being
  // taken as absent.
  EXPECT_EQ(failure(eval.enum_entries("Broken")),
            "reading whether `Broken` has `A`: `Missing` is not in this camera's XML");

  const Result<std::vector<SelectorChoices>> choices = eval.selector_choices("Gain");
  ASSERT_TRUE(choices.ok()) << choices.error().text();
  // A selector counts when it leaves something to choose. `ModeSelector` has one implemented
  // entry, `FixedIndex` runs from 2 to 2 and `Unrelated` has no limits, so these three are left
  // out.
  ASSERT_EQ(choices->size(), 2u);
  EXPECT_EQ((*choices)[0].selector, "GainSelector");
  // Unavailable entries are listed as choices too, unlike in available_entry_names.
  EXPECT_EQ((*choices)[0].choices, (std::vector<std::string>{"All", "Red"}));
  EXPECT_EQ((*choices)[1].selector, "LineIndex");
  // An integer selector gives its range as a single string, not one string per value.
  EXPECT_EQ((*choices)[1].choices, std::vector<std::string>{"0 to 3"});
}

}  // namespace
}  // namespace velmor::genapi

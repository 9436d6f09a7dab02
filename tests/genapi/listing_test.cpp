/*
 * Checks how a camera's feature tree is turned into a flat listing of categories and feature
 * readings. Each test builds a `Camera` from XML, stores register bytes in its port where they
 * matter, runs a listing pass and looks entries up by name. The read-only pass must leave the
 * port's write count at zero, while the selector pass writes the selector register and has to
 * restore it. The write count is therefore checked along with the readings.
 */
#include "genapi/listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera.hpp"

namespace velmor::genapi {
namespace {

// Joins name and category as "X@A" in listing order, so one comparison covers the order, the
// owning category and any duplicates.
std::vector<std::string> names_of(const FeatureListing& listing) {
  std::vector<std::string> out;
  for (const auto& f : listing.features) out.push_back(f.name + "@" + f.category);
  return out;
}

// Returns the first feature of that name, or null if the listing has none. The pointer refers into
// `listing`, which must outlive it.
const FeatureInfo* info(const FeatureListing& listing, const std::string& name) {
  for (const auto& f : listing.features)
    if (f.name == name) return &f;
  return nullptr;
}

TEST(FeatureListings, CategoriesWalkDepthFirstOnce) {
  // B is reachable from both Root and A, and X from both A and B, which puts the visit-once rule
  // to work. `Missing` names no node, and `Device` is a node without a value.
  Camera cam(
      "<Category Name='Root'><pFeature>A</pFeature><pFeature>B</pFeature><pFeature>Top</pFeature>"
      "</Category>"
      "<Category Name='A'><DisplayName>Group A</DisplayName><ToolTip>tip</ToolTip>"
      "<pFeature>X</pFeature><pFeature>B</pFeature><pFeature>Missing</pFeature>"
      "<pFeature>Device</pFeature></Category>"
      "<Category Name='B'><Description>the b</Description><pFeature>X</pFeature>"
      "<pFeature>Y</pFeature></Category>"
      "<Integer Name='X'><DisplayName>Ex</DisplayName><pValue>XReg</pValue>"
      "<Representation>HexNumber</Representation></Integer>"
      "<IntReg Name='XReg'><Address>0</Address><Length>4</Length><Unit>px</Unit></IntReg>"
      "<Integer Name='Y'><Value>3</Value><Visibility>Guru</Visibility></Integer>"
      "<Integer Name='Top'><Value>1</Value></Integer><Port Name='Device'/>");
  // XReg gives no byte order and the bytes 0, 0, 0, 9 read as 9, so big-endian is the default.
  cam.port.store(0, {0, 0, 0, 9});
  const FeatureListing listing = list_features_read_only(cam.tree, cam.port);
  ASSERT_EQ(listing.categories.size(), 3u);
  const CategoryInfo& root = listing.categories[0];
  const CategoryInfo& a = listing.categories[1];
  const CategoryInfo& b = listing.categories[2];
  EXPECT_EQ(root.name, "Root");
  EXPECT_EQ(root.depth, 0u);
  EXPECT_EQ(root.parent, std::nullopt);
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.display_name, "Group A");
  // A has no Description, so its ToolTip is used instead.
  EXPECT_EQ(a.description, "tip");
  EXPECT_EQ(b.name, "B");
  // The walk goes down into A before it reaches Root's own reference to B, so B hangs under A at
  // depth 2 and not under Root at depth 1.
  EXPECT_EQ(b.parent, "A");
  EXPECT_EQ(b.depth, 2u);
  EXPECT_EQ(b.description, "the b");
  // Subcategories are left out of a category's feature names; A and B appear as categories of
  // their own.
  EXPECT_EQ(root.features, (std::vector<std::string>{"Top"}));
  // The name without a node is dropped, while the Port stays in the category's names but gets no
  // entry among the features below.
  EXPECT_EQ(a.features, (std::vector<std::string>{"X", "Device"}));
  EXPECT_EQ(b.features, (std::vector<std::string>{"X", "Y"}));
  // X belongs to both A and B by name but is read and listed once, under A, where the walk meets
  // it first. Root's own feature comes before those of its subcategories.
  EXPECT_EQ(names_of(listing), (std::vector<std::string>{"Top@Root", "X@A", "Y@B"}));
  const FeatureInfo* x = info(listing, "X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->display_name, "Ex");
  EXPECT_EQ(x->unit, "px");  // found along pValue
  EXPECT_EQ(x->representation, "HexNumber");
  EXPECT_EQ(x->reading.outcome, FeatureReading::Outcome::Read);
  EXPECT_EQ(readout_text(x->reading.value), "9");
  // XReg has no AccessMode, which makes it read-only, and X takes that access over through its
  // pValue.
  EXPECT_EQ(x->reading.access, Access::RO);
  ASSERT_TRUE(x->reading.limits);
  EXPECT_EQ(info(listing, "Y")->visibility, Visibility::Guru);
  EXPECT_EQ(info(listing, "Y")->unit, std::nullopt);
}

TEST(FeatureListings, WithoutRootEveryPlainFeatureInNameOrder) {
  // With no Root category there is nothing to walk, so the listing makes up a Root holding the
  // features. The register R and the converter K are left out as helper nodes.
  Camera cam(
      "<Integer Name='b'><Value>1</Value></Integer><Float Name='Z'><Value>1.5</Value></Float>"
      "<Boolean Name='a'><Value>1</Value></Boolean><Command Name='C'><pValue>b</pValue></Command>"
      "<IntReg Name='R'><Address>0</Address><Length>4</Length></IntReg>"
      "<Converter Name='K'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>"
      "<pValue>b</pValue></Converter><String Name='S'><Value>hi</Value></String>");
  const FeatureListing listing = list_features_read_only(cam.tree, cam.port);
  ASSERT_EQ(listing.categories.size(), 1u);
  EXPECT_EQ(listing.categories[0].name, "Root");
  EXPECT_EQ(listing.categories[0].display_name, "Root");
  // The order is by character code, so upper case comes before lower case: C, S, Z, a, b.
  EXPECT_EQ(listing.categories[0].features, (std::vector<std::string>{"C", "S", "Z", "a", "b"}));
  EXPECT_EQ(names_of(listing),
            (std::vector<std::string>{"C@Root", "S@Root", "Z@Root", "a@Root", "b@Root"}));
  // A command has no value to read, so its reading carries an explanation instead.
  EXPECT_EQ(info(listing, "C")->reading.text, "`C` is a command");
  EXPECT_EQ(readout_debug(info(listing, "S")->reading.value), "Text(hi)");
  EXPECT_EQ(readout_debug(info(listing, "Z")->reading.value), "Float(1.5)");
}

TEST(FeatureListings, ReadingsThatAreNotValues) {
  // One feature for each way of having no value: write-only, not implemented, not available,
  // delivered with a picture, delivered with an event, and a pValue that leads nowhere. The node
  // `Zero` supplies the 0 that switches Ni and Na off.
  Camera cam(
      "<Category Name='Root'><pFeature>Wo</pFeature><pFeature>Ni</pFeature>"
      "<pFeature>Chunk</pFeature><pFeature>Event</pFeature><pFeature>Broken</pFeature>"
      "<pFeature>Na</pFeature></Category>"
      "<Integer Name='Wo'><pValue>WoReg</pValue><Min>1</Min><Max>9</Max></Integer>"
      "<IntReg Name='WoReg'><Address>0</Address><Length>4</Length><AccessMode>WO</AccessMode>"
      "</IntReg><Integer Name='Zero'><Value>0</Value></Integer>"
      "<Integer Name='Ni'><pIsImplemented>Zero</pIsImplemented><Value>1</Value></Integer>"
      "<Integer Name='Na'><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>"
      "<IntReg Name='Chunk'><Address>0</Address><Length>4</Length><pPort>ChunkPort</pPort>"
      "</IntReg><Port Name='ChunkPort'><ChunkID>1</ChunkID></Port>"
      "<IntReg Name='Event'><Address>0</Address><Length>4</Length><pPort>EventPort</pPort>"
      "</IntReg><Port Name='EventPort'><EventID>1</EventID></Port>"
      "<Integer Name='Broken'><pValue>Nowhere</pValue></Integer>");
  const FeatureListing listing = list_features_read_only(cam.tree, cam.port);
  const FeatureInfo* wo = info(listing, "Wo");
  EXPECT_EQ(wo->reading.outcome, FeatureReading::Outcome::NotRead);
  EXPECT_EQ(wo->reading.text, "`Wo` is write-only");
  // Min and Max are constants on Wo itself, so the limits are known although the value cannot be
  // read.
  ASSERT_TRUE(wo->reading.limits);
  EXPECT_EQ(wo->reading.limits->max, 9.0);
  const FeatureInfo* ni = info(listing, "Ni");
  EXPECT_EQ(ni->reading.text, "`Ni` is not implemented on this camera");
  EXPECT_FALSE(ni->reading.limits);
  EXPECT_EQ(info(listing, "Na")->reading.text,
            "`Na` is not available in the camera's present state");
  EXPECT_EQ(info(listing, "Chunk")->reading.outcome, FeatureReading::Outcome::NotRead);
  EXPECT_EQ(info(listing, "Chunk")->reading.text,
            "`Chunk` comes with each picture (chunk data), not from a register, so it has a value "
            "only on a picture that carries it");
  EXPECT_EQ(info(listing, "Event")->reading.text,
            "`Event` comes with an event the camera sends, not from a register");
  const FeatureInfo* broken = info(listing, "Broken");
  // A reference to an absent node is Failed, whereas features that by their nature have nothing to
  // read are NotRead. The other features are still listed.
  EXPECT_EQ(broken->reading.outcome, FeatureReading::Outcome::Failed);
  EXPECT_NE(broken->reading.text.find("`Nowhere` is not in this camera's XML"), std::string::npos);
  EXPECT_EQ(cam.port.writes(), 0);
}

// Builds a camera whose `Per` lives at 0x200 + 4 * SelReg, so its value depends on the selector at
// 0x100. `Both` is selected by `Sel` and by `Other`.
std::string selector_description(int entries) {
  std::string body =
      "<Category Name='Root'><pFeature>Sel</pFeature><pFeature>Per</pFeature>"
      "<pFeature>Both</pFeature></Category>"
      "<Enumeration Name='Sel'><pSelected>Per</pSelected><pSelected>Both</pSelected>";
  // Each entry's value equals its index, so entry E2 selects address 0x200 + 4 * 2 = 0x208.
  for (int i = 0; i < entries; ++i)
    body += "<EnumEntry Name='E" + std::to_string(i) + "'><Value>" + std::to_string(i) +
            "</Value></EnumEntry>";
  body +=
      "<pValue>SelReg</pValue></Enumeration>"
      "<IntReg Name='SelReg'><Address>0x100</Address><Length>4</Length>"
      "<AccessMode>RW</AccessMode></IntReg>"
      "<Enumeration Name='Other'><pSelected>Both</pSelected><EnumEntry Name='O'><Value>0</Value>"
      "</EnumEntry></Enumeration>"
      "<Integer Name='Per'><pValue>PerReg</pValue></Integer>"
      "<IntReg Name='PerReg'><Address>0x200</Address><pIndex Offset='4'>SelReg</pIndex>"
      "<Length>4</Length></IntReg>"
      "<Integer Name='Both'><Value>5</Value></Integer>";
  return body;
}

TEST(FeatureListings, SelectorPassReadsEveryEntryAndPutsTheSelectorBack) {
  Camera cam(selector_description(3));
  // The selector starts on E2, and the loop gives the three entries the values 10, 11 and 12.
  cam.port.store(0x100, {0, 0, 0, 2});
  for (std::uint8_t i = 0; i < 3; ++i)
    cam.port.store(0x200 + 4 * i, {0, 0, 0, static_cast<std::uint8_t>(10 + i)});
  const FeatureListing listing = list_features_with_selectors(cam.tree, cam.port);
  const FeatureInfo* per = info(listing, "Per");
  ASSERT_NE(per, nullptr);
  // The main reading belongs to the selector's original position, E2, and not to the first entry
  // stepped through.
  EXPECT_EQ(readout_text(per->reading.value), "12");
  ASSERT_EQ(per->per_entry.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(per->per_entry[i].entry, "E" + std::to_string(i));
    EXPECT_EQ(readout_text(per->per_entry[i].reading.value), std::to_string(10 + i));
  }
  // With two selectors, `Both` gets no per-entry readings, though `Sel` still names it among the
  // features it selects.
  EXPECT_TRUE(info(listing, "Both")->per_entry.empty());
  EXPECT_EQ(info(listing, "Sel")->selects, (std::vector<std::string>{"Per", "Both"}));
  // E2 is both the starting entry and the last one listed, so it is the write count that shows the
  // put-back.
  EXPECT_EQ(cam.port.peek(0x100, 4), (Bytes{0, 0, 0, 2}));
  EXPECT_EQ(cam.port.writes(), 4);  // three entries and the put-back

  // A single entry offers nothing to step through, and 33 are more than the pass will step. In
  // both cases the selector must not be touched at all.
  for (const int entries : {1, 33}) {
    Camera other(selector_description(entries));
    const FeatureListing l = list_features_with_selectors(other.tree, other.port);
    EXPECT_TRUE(info(l, "Per")->per_entry.empty()) << entries;
    EXPECT_EQ(other.port.writes(), 0) << entries;
  }
  // The same description under the read-only pass: a selector that could be stepped is still left
  // alone.
  Camera read_only(selector_description(3));
  (void)list_features_read_only(read_only.tree, read_only.port);
  EXPECT_EQ(read_only.port.writes(), 0);
}

}  // namespace
}  // namespace velmor::genapi

// Settings applied in their safe order, the camera's names for features, and the trigger setting,
// on descriptions written here over an in-memory port that records every write.
#include "gige/settings.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/number_text.hpp"
#include "genapi/feature.hpp"
#include "genapi/memory_port.hpp"
#include "gige/gige_support.hpp"

namespace velmor::gige {
namespace {

using genapi::Bytes;
using genapi::FeatureValue;

// Builds small GenICam descriptions from XML pieces, runs the settings code on them over ports
// held in memory, and compares the exact writes or the texts that come out. A feature node names a
// register through pValue and the register gives the address, so both pieces must be in a
// description for the feature to work. The apply tests parse a description, hand its tree and a
// recording port to the code, and read the port's log. The trigger tests instead fill registers
// beforehand and look at what is read from them.
std::string reg(const char* name, const char* address, const char* length = "4") {
  return std::string("<IntReg Name='") + name + "'><Address>" + address + "</Address><Length>" +
         length + "</Length><AccessMode>RW</AccessMode></IntReg>";
}
std::string integer(const char* name, const char* value_node, const char* extra = "") {
  return std::string("<Integer Name='") + name + "'>" + extra + "<pValue>" + value_node +
         "</pValue></Integer>";
}
// `extra` carries the pSelected elements, which name the features whose value depends on this
// enumeration. They are what makes a path such as Gain[GainSelector=Red] meaningful.
std::string enumeration(const char* name, const char* entries, const char* value_node,
                        const char* extra = "") {
  return std::string("<Enumeration Name='") + name + "'>" + extra + entries + "<pValue>" +
         value_node + "</pValue></Enumeration>";
}
// The value is the number that goes into the register when the entry is chosen, so the logs show
// RegionSelector=4 and not Region1.
std::string entry(const char* name, int value) {
  return std::string("<EnumEntry Name='") + name + "'><Value>" + std::to_string(value) +
         "</Value></EnumEntry>";
}

using test::parse_description;

// Turns an address in a write into the feature name shown in the log. The addresses must agree
// with those in the descriptions below, or the log shows a decimal address instead.
const std::map<std::uint64_t, std::string> register_names = {
    {0x10, "BinningHorizontal"}, {0x20, "Width"},          {0x24, "Height"},
    {0x30, "OffsetX"},           {0x34, "OffsetY"},        {0x38, "RegionSelector"},
    {0x40, "ExposureTime"},      {0x50, "ExposureAuto"},   {0x60, "Gain"},
    {0x70, "GainSelector"},      {0x80, "GainAuto"},       {0x90, "TriggerMode"},
    {0x94, "TriggerSource"},     {0x98, "TriggerSelector"}};

// The regions have the values 3 and 4, while the port's memory reads as zero at first. A write of
// 0 to RegionSelector in a log can therefore only be the old value being put back.
const std::string window =
    integer("BinningHorizontal", "BinReg") + reg("BinReg", "0x10") + integer("Width", "WReg") +
    reg("WReg", "0x20") + integer("Height", "HReg") + reg("HReg", "0x24") +
    integer("OffsetX", "XReg") + reg("XReg", "0x30") + integer("OffsetY", "YReg") +
    reg("YReg", "0x34") +
    enumeration("RegionSelector", (entry("Region0", 3) + entry("Region1", 4)).c_str(), "RReg",
                "<pSelected>OffsetY</pSelected>") +
    reg("RReg", "0x38");
// The one register of 8 bytes among these; the recording port relies on that length to tell a
// double from an integer.
const std::string exposure =
    "<Float Name='ExposureTime'><pValue>EReg</pValue></Float>"
    "<FloatReg Name='EReg'><Address>0x40</Address><Length>8</Length>"
    "<AccessMode>RW</AccessMode></FloatReg>";
// GainSelector selects both Gain and GainAuto, so the automatic mode has to be turned off under
// the same selector entry as the gain being set.
const std::string gain =
    integer("Gain", "GReg") + reg("GReg", "0x60") +
    enumeration("GainSelector", (entry("All", 5) + entry("Red", 6)).c_str(), "GSReg",
                "<pSelected>Gain</pSelected><pSelected>GainAuto</pSelected>") +
    reg("GSReg", "0x70");
// Kept apart from the features they govern, so that a case can describe a camera without automatic
// modes.
const std::string autos =
    enumeration("ExposureAuto", (entry("Off", 0) + entry("Continuous", 2)).c_str(), "EAReg") +
    reg("EAReg", "0x50") +
    enumeration("GainAuto", (entry("Off", 0) + entry("Continuous", 2)).c_str(), "GAReg") +
    reg("GAReg", "0x80");

// A memory port that keeps every write as "Name=value" and can refuse writes at one address.
class RecordingPort : public genapi::MemoryPort {
 public:
  Status write_memory(std::uint64_t address, std::span<const std::uint8_t> bytes) override {
    const auto name = register_names.find(address);
    std::string shown = name == register_names.end() ? std::to_string(address) : name->second;
    // The port sees only bytes, so the length decides how they are shown: 8 bytes as a double,
    // other lengths as an unsigned integer.
    if (bytes.size() == 8) {
      std::uint64_t bits = 0;
      for (const std::uint8_t b : bytes) bits = (bits << 8) | b;
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      shown += "=" + number_text(value);
    } else {
      std::uint64_t value = 0;
      // Registers are big-endian here, so the first byte is the highest: 0, 0, 2, 128 gives 2 *
      // 256 + 128 = 640.
      for (const std::uint8_t b : bytes) value = (value << 8) | b;
      shown += "=" + std::to_string(value);
    }
    // Logged before the refusal is decided, so a refused write still appears as the last attempt.
    // It does not reach the memory.
    log.push_back(shown);
    if (address == refuse_at) return Error("the camera refused a write");
    return MemoryPort::write_memory(address, bytes);
  }
  std::vector<std::string> log;
  // The highest possible address, which no register here has, so nothing is refused unless a test
  // sets it.
  std::uint64_t refuse_at = ~std::uint64_t{0};
};

TEST(GigeSettings, AppliesInClassOrderZeroingOffsetsAndTurningAutoModesOff) {
  struct Case {
    const char* what;
    const std::string* body_extra;
    std::vector<FeatureSetting> settings;
    // The full list of expected writes, in order. Selector writes count too, both the one that
    // picks an entry and the one that puts the old value back.
    std::vector<std::string> writes;
  };
  const std::string with_autos = autos;
  const std::string without_autos;
  // In the first case the settings come in a poor order. Binning must go first, then exposure with
  // its automatic mode turned off just before it, then the window. OffsetX drops to 0 before Width
  // becomes 640 and gets its 8 last, because the width a camera accepts can depend on the offset.
  // A case without an offset writes none. In the GainSelector=All case the selector goes to 5 and
  // back to 0 twice, as turning GainAuto off and setting Gain are separate steps.
  const std::vector<Case> cases = {
      {"the window last, offsets zeroed before it",
       &with_autos,
       {{"OffsetX", std::int64_t{8}},
        {"Width", std::int64_t{640}},
        {"ExposureTime", 5000.0},
        {"BinningHorizontal", std::int64_t{2}}},
       {"BinningHorizontal=2", "ExposureAuto=0", "ExposureTime=5000", "OffsetX=0", "Width=640",
        "OffsetX=8"}},
      {"no offset among the settings",
       &with_autos,
       {{"Height", std::int64_t{100}}},
       {"Height=100"}},
      {"a selected offset is class 3 but not zeroed",
       &with_autos,
       {{"OffsetY[RegionSelector=Region1]", std::int64_t{4}}, {"Height", std::int64_t{100}}},
       {"Height=100", "RegionSelector=4", "OffsetY=4", "RegionSelector=0"}},
      {"the automatic mode under the selectors it shares",
       &with_autos,
       {{"Gain[GainSelector=All]", std::int64_t{3}}},
       {"GainSelector=5", "GainAuto=0", "GainSelector=0", "GainSelector=5", "Gain=3",
        "GainSelector=0"}},
      {"no automatic mode to turn off",
       &without_autos,
       {{"Gain[GainSelector=Red]", std::int64_t{3}}, {"ExposureTime", 20.5}},
       {"GainSelector=6", "Gain=3", "GainSelector=0", "ExposureTime=20.5"}},
      {"equal classes keep their order",
       &with_autos,
       {{"Height", std::int64_t{8}},
        {"Width", std::int64_t{16}},
        {"BinningHorizontal", std::int64_t{1}}},
       {"BinningHorizontal=1", "Height=8", "Width=16"}},
  };
  for (const Case& c : cases) {
    const genapi::NodeMap tree = parse_description(window + exposure + gain + *c.body_extra);
    // A fresh port for each case, so that selectors start at zero again and no earlier write shows
    // in the log.
    RecordingPort port;
    const Status applied = apply_feature_settings(tree, port, c.settings);
    ASSERT_TRUE(applied.ok()) << c.what << ": " << applied.error().text();
    EXPECT_EQ(port.log, c.writes) << c.what;
  }

  const genapi::NodeMap tree = parse_description(window);
  RecordingPort port;
  ASSERT_TRUE(apply_feature_settings(tree, port, {}).ok());
  // An empty list of settings must not touch the camera at all, not even to read.
  EXPECT_EQ(port.reads() + port.writes(), 0);
}

TEST(GigeSettings, StopsAtTheFirstFailureWithItsContext) {
  const std::string no_feature =
      "this camera has no `ExposureTime` feature. Its GenICam XML is the authority on what it "
      "offers -- vendors differ on names, so `ExposureTime` on one model is `ExposureTimeAbs` on "
      "another. Leaving it unset would run at whatever is in the camera's flash, which is not in "
      "the pipeline and not in the diff.";
  struct Case {
    std::vector<FeatureSetting> settings;
    // No register lies at address 0, so the first case, which uses it, fails for another reason
    // than a refused write.
    std::uint64_t refuse_at;
    std::string text;
    std::vector<std::string> writes;
  };
  // In the first case Width is valid, yet nothing is written: ExposureTime is handled earlier and
  // the description lacks it. In the GainAuto case the selector is still put back to 0 after the
  // refusal, but Gain and Width are not attempted. In the last case Height is not attempted once
  // Width has failed.
  const std::vector<Case> cases = {
      {{{"ExposureTime", 5.0}, {"Width", std::int64_t{64}}}, 0, no_feature, {}},
      {{{"Width", std::int64_t{64}}, {"OffsetX", std::int64_t{8}}},
       0x30,
       "moving `OffsetX` to 0 before the window is resized: the camera refused a write",
       {"OffsetX=0"}},
      {{{"Gain[GainSelector=All]", std::int64_t{2}}, {"Width", std::int64_t{64}}},
       0x80,
       "turning `GainAuto` off, so `Gain` is not immediately overridden: the camera refused a "
       "write",
       {"GainSelector=5", "GainAuto=0", "GainSelector=0"}},
      {{{"Width", std::int64_t{640}}, {"Height", std::int64_t{8}}},
       0x20,
       "setting `Width` to 640: the camera refused a write",
       {"Width=640"}},
  };
  const genapi::NodeMap tree = parse_description(window + gain + autos);
  for (const Case& c : cases) {
    RecordingPort port;
    port.refuse_at = c.refuse_at;
    const Status applied = apply_feature_settings(tree, port, c.settings);
    ASSERT_FALSE(applied.ok()) << c.text;
    EXPECT_EQ(applied.error().text(), c.text);
    EXPECT_EQ(port.log, c.writes) << c.text;
  }
  RecordingPort port;
  // An unclosed bracket makes the path unreadable. The path parser's own message must come through
  // unchanged, with no context put before it.
  const Status bad_path = apply_feature_settings(tree, port, {{{"Width[", std::int64_t{1}}}});
  ASSERT_FALSE(bad_path.ok());
  EXPECT_EQ(bad_path.error().text(), genapi::parse_feature_path("Width[").error().text());
}

TEST(GigeSettings, ResolvesTheCamerasOwnNames) {
  // Gain and GainRaw both exist and share a register, so the answer for Gain shows that an exact
  // name wins over another spelling. Only ExposureTimeAbs exists for the exposure, so it has to be
  // found through its other name.
  const genapi::NodeMap tree =
      parse_description(window + gain + integer("GainRaw", "GReg") +
                        "<Float Name='ExposureTimeAbs'><pValue>EReg</pValue></Float>"
                        "<FloatReg Name='EReg'><Address>0x40</Address><Length>8</Length>"
                        "<AccessMode>RW</AccessMode></FloatReg>");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"ExposureTime", "ExposureTimeAbs"},
      {"Gain", "Gain"},
      {"BalanceRatio", std::nullopt},
      {"Width", "Width"},
      {"Nope", std::nullopt}};
  for (const auto& [asked, found] : cases)
    EXPECT_EQ(resolve_feature_alias(tree, asked), found) << asked;
}

TEST(GigeTrigger, ReadsTheTriggerSettingAndTheSoftwareTriggerSettings) {
  const std::string mode =
      enumeration("TriggerMode", (entry("Off", 0) + entry("On", 1)).c_str(), "TMReg") +
      reg("TMReg", "0x90");
  const std::string source =
      enumeration("TriggerSource", (entry("Line1", 0) + entry("Software", 7)).c_str(), "TSReg") +
      reg("TSReg", "0x94");
  // Whether this command exists decides between a software trigger that can be fired and a source
  // that merely reads Software.
  const std::string software =
      "<Command Name='TriggerSoftware'><pValue>SoftReg</pValue><CommandValue>1</CommandValue>"
      "</Command>" +
      reg("SoftReg", "0xA0");
  // With this selector, TriggerMode and TriggerSource hold a value per kind of trigger, so their
  // paths must name FrameStart.
  const std::string frame_start =
      enumeration("TriggerSelector",
                  (entry("AcquisitionStart", 0) + entry("FrameStart", 1)).c_str(), "SelReg",
                  "<pSelected>TriggerMode</pSelected><pSelected>TriggerSource</pSelected>") +
      reg("SelReg", "0x98");
  // The same selector without a FrameStart entry: there is no frame trigger to read, although
  // TriggerMode itself exists.
  const std::string no_frame_start =
      enumeration("TriggerSelector", entry("AcquisitionStart", 0).c_str(), "SelReg",
                  "<pSelected>TriggerMode</pSelected><pSelected>TriggerSource</pSelected>") +
      reg("SelReg", "0x98");
  using Kind = TriggerSetting::Kind;
  struct Case {
    const char* what;
    std::string body;
    std::uint8_t mode_value;
    std::uint8_t source_value;
    // What follows the feature name in a path. An empty text means TriggerMode is used without a
    // selector; none means there is no usable frame trigger.
    std::optional<std::string> suffix;
    // Empty marks the case whose source cannot be read, which is checked by the start of its text.
    std::string shown;
    std::vector<std::string> software_paths;
  };
  // The settings for a software trigger do not depend on the present state: with the trigger off
  // or set to Line1 they are still offered, as they are what would switch it over. Without the
  // command, without TriggerMode or without a FrameStart entry the list is empty.
  const std::vector<Case> cases = {
      {"no selector, a line",
       mode + source + software,
       1,
       0,
       "",
       "triggered by Line1",
       {"TriggerMode", "TriggerSource"}},
      {"no selector, software",
       mode + source + software,
       1,
       7,
       "",
       "software trigger (TriggerSoftware)",
       {"TriggerMode", "TriggerSource"}},
      {"software without its command", mode + source, 1, 7, "", "triggered by Software", {}},
      {"trigger off",
       mode + source + software,
       0,
       7,
       "",
       "free-running",
       {"TriggerMode", "TriggerSource"}},
      {"frame start selected",
       mode + source + software + frame_start,
       1,
       7,
       "[TriggerSelector=FrameStart]",
       "software trigger (TriggerSoftware[TriggerSelector=FrameStart])",
       {"TriggerMode[TriggerSelector=FrameStart]", "TriggerSource[TriggerSelector=FrameStart]"}},
      {"no frame start entry",
       mode + source + software + no_frame_start,
       1,
       7,
       std::nullopt,
       "free-running",
       {}},
      {"no trigger mode", source + software, 1, 7, std::nullopt, "free-running", {}},
      {"an unknown source value", mode + source + software, 1, 9, "", "", {}},
  };
  for (const Case& c : cases) {
    const genapi::NodeMap tree = parse_description(c.body);
    genapi::MemoryPort port;
    // Registers are four bytes with the lowest last, so the small mode and source values go into
    // the fourth byte.
    port.store(0x90, {0, 0, 0, c.mode_value});
    port.store(0x94, {0, 0, 0, c.source_value});
    // The selector already stands at 1, which is FrameStart where that entry exists. Descriptions
    // without a selector do not use this register.
    port.store(0x98, {0, 0, 0, 1});
    EXPECT_EQ(trigger_mode_path(tree, port), c.suffix) << c.what;
    const TriggerSetting setting = read_trigger_setting(tree, port);
    if (c.shown.empty()) {
      // A source value of 9 matches neither Line1 (0) nor Software (7). The camera still counts as
      // triggered, since TriggerMode is on; only the name of the source is lost.
      EXPECT_EQ(setting.kind, Kind::Triggered) << c.what;
      // rfind with position 0 can match only at the start, so this tests the beginning of the text
      // and leaves the reason in the brackets open.
      EXPECT_EQ(trigger_setting_text(setting).rfind("triggered by unreadable (", 0), 0u)
          << trigger_setting_text(setting);
      continue;
    }
    EXPECT_EQ(trigger_setting_text(setting), c.shown) << c.what;
    const std::vector<FeatureSetting> settings = software_trigger_settings(tree, port);
    std::vector<std::string> paths;
    for (const FeatureSetting& s : settings) paths.push_back(s.path);
    EXPECT_EQ(paths, c.software_paths) << c.what;
    // The list holds either both settings or none. Their values are entry names rather than
    // numbers, in the same order as the paths: the mode, then the source.
    if (settings.size() == 2) {
      EXPECT_EQ(settings[0].value, FeatureValue(std::string("On")));
      EXPECT_EQ(settings[1].value, FeatureValue(std::string("Software")));
    }
  }
}

}  // namespace
}  // namespace velmor::gige

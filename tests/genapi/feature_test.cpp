/*
 * Checks how camera features are read, written and executed by name, down to the register writes
 * this causes. A path such as `Gain[GainSelector=B]` is split into a name and selector settings;
 * the selectors are written first, the feature is used, and the selectors are put back in reverse
 * order. The early tests take the parts alone: text forms, path parsing, and conversion of values
 * for the different kinds of node. The later ones run the free functions on a Device, whose
 * RecordingPort logs the order of writes and can make a chosen one fail. Where a test checks the
 * log after several steps, it clears it in between.
 */
#include "genapi/feature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "camera.hpp"

namespace velmor::genapi {
namespace {

// A memory port that keeps every write in order and can refuse writes at one address.
class RecordingPort : public MemoryPort {
 public:
  // The write is logged before it can be refused, so a refused attempt shows up in addresses() as
  // well. Memory changes only when the base class is reached.
  Status write_memory(std::uint64_t address, std::span<const std::uint8_t> bytes) override {
    log.emplace_back(address, Bytes(bytes.begin(), bytes.end()));
    // The count goes up only for writes at refuse_at, because `&&` stops early for other
    // addresses. With refuse_write = 2 the first write there passes, the second fails and a third
    // would pass again.
    if (address == refuse_at && ++writes_at == refuse_write)
      return Error("the camera refused a write at " + std::to_string(address));
    return MemoryPort::write_memory(address, bytes);
  }
  // Keeps order and repeats: a selector at 0x100 that is changed and then put back appears as
  // 0x100 twice.
  std::vector<std::uint64_t> addresses() const {
    std::vector<std::uint64_t> out;
    for (const auto& w : log) out.push_back(w.first);
    return out;
  }
  // Address and bytes of the attempted writes, oldest first.
  std::vector<std::pair<std::uint64_t, Bytes>> log;
  // Refuses the refuse_write-th write (from 1) at refuse_at.
  std::uint64_t refuse_at = ~std::uint64_t{0};
  // At 0 nothing is refused, since the count is already 1 when it is first compared.
  int refuse_write = 0;
  // Clearing the log does not reset this count, so a test that needs a fresh one uses a new
  // Device.
  int writes_at = 0;
};

// Writes the XML of an integer register. The address is passed on as text, so `0x100` and `0` both
// work. The last argument replaces the default RW mode and is not added to it, so a caller giving
// other elements has to state the mode as well.
std::string reg(const char* name, const char* address, const char* length = "4",
                const char* extra = "<AccessMode>RW</AccessMode>") {
  return std::string("<IntReg Name='") + name + "'><Address>" + address + "</Address><Length>" +
         length + "</Length>" + extra + "</IntReg>";
}

// The description shared by the Device tests. ModeReg lies at 0x200 plus 4 times the value of
// SelReg, so FrameStart's mode is at 0x200 and LineStart's at 0x204. GainReg has no such index:
// Gain reads the same under whichever selector, and its tests watch the selector writes instead.
// HeldSel has no pValue and so no register behind it, and OneIndex can take just the value 3; both
// select Gain but leave nothing to choose.
const std::string kSelectors =
    "<Enumeration Name='TriggerSelector'><pSelected>TriggerMode</pSelected>"
    "<pSelected>Armed</pSelected>"
    "<EnumEntry Name='FrameStart'><Value>0</Value></EnumEntry>"
    "<EnumEntry Name='LineStart'><Value>1</Value></EnumEntry><pValue>SelReg</pValue>"
    "</Enumeration>" +
    reg("SelReg", "0x100") +
    "<Enumeration Name='TriggerMode'><EnumEntry Name='Off'><Value>0</Value></EnumEntry>"
    "<EnumEntry Name='On'><Value>1</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>"
    "<IntReg Name='ModeReg'><Address>0x200</Address><pIndex Offset='4'>SelReg</pIndex>"
    "<Length>4</Length><AccessMode>RW</AccessMode></IntReg>"
    "<Integer Name='Armed'><pValue>ArmedReg</pValue></Integer>" +
    reg("ArmedReg", "0x280", "4", "<AccessMode>WO</AccessMode>") +
    "<Enumeration Name='GainSelector'><pSelected>Gain</pSelected>"
    "<EnumEntry Name='A'><Value>0</Value></EnumEntry><EnumEntry Name='B'><Value>1</Value>"
    "</EnumEntry><pValue>GainSelReg</pValue></Enumeration>" +
    reg("GainSelReg", "0x300") +
    "<Enumeration Name='ChannelSelector'><pSelected>Gain</pSelected>"
    "<EnumEntry Name='X'><Value>0</Value></EnumEntry><EnumEntry Name='Y'><Value>1</Value>"
    "</EnumEntry><pValue>ChanReg</pValue></Enumeration>" +
    reg("ChanReg", "0x304") + "<Integer Name='Gain'><pValue>GainReg</pValue></Integer>" +
    reg("GainReg", "0x400") +
    "<Integer Name='Width'><pValue>WidthReg</pValue><Min>16</Min><Max>256</Max><Inc>16</Inc>"
    "</Integer>" +
    reg("WidthReg", "0x500") +
    "<Enumeration Name='HeldSel'><pSelected>Gain</pSelected>"
    "<EnumEntry Name='P'><Value>0</Value></EnumEntry></Enumeration>"
    "<Integer Name='OneIndex'><pSelected>Gain</pSelected><Min>3</Min><Max>3</Max>"
    "<Value>3</Value></Integer>"
    "<Float Name='ExposureTime'><pValue>ExpReg</pValue></Float>"
    "<FloatReg Name='ExpReg'><Address>0x600</Address><Length>8</Length>"
    "<AccessMode>RW</AccessMode></FloatReg>"
    "<Command Name='TriggerSoftware'><pValue>SoftReg</pValue><CommandValue>1</CommandValue>"
    "</Command>" +
    reg("SoftReg", "0x700") + "<Category Name='Root'><pFeature>Gain</pFeature></Category>";

// Like Camera, but with the recording port and the fixed description. The tree is parsed anew for
// each Device, so nothing a test writes carries over to another.
struct Device {
  Device() : tree(parse_description(kSelectors)) {}
  NodeMap tree;
  RecordingPort port;
  // Sets up a register, high byte first to match the description's registers. It uses store, which
  // bypasses write_memory, so the preparation does not appear in the log.
  void put(std::uint64_t address, std::uint32_t value) {
    port.store(address,
               {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
  }
  // Widening the bytes to 32 bits unsigned before the shift keeps a high byte of 0x80 or more from
  // running into the sign bit of an int.
  std::uint32_t at(std::uint64_t address) const {
    const Bytes b = port.peek(address, 4);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
  }
};

TEST(FeatureReadouts, DisplayAndDebugForms) {
  // Whole floats lose their decimal point and large ones are written out in full, without an
  // exponent. Bytes become two lower-case hex digits each, so 0x0A keeps its leading zero, and no
  // bytes leave a bare `0x`.
  const std::pair<FeatureReadout, const char*> cases[] = {
      {FeatureReadout::of_int(-5), "-5"},
      {FeatureReadout::of_float(2.0), "2"},
      {FeatureReadout::of_float(0.5), "0.5"},
      {FeatureReadout::of_float(100.0), "100"},
      {FeatureReadout::of_float(1e21), "1000000000000000000000"},
      {FeatureReadout::of_float(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {FeatureReadout::of_float(-std::numeric_limits<double>::infinity()), "-inf"},
      {FeatureReadout::of_bool(true), "true"},
      {FeatureReadout::of_text("a b"), "a b"},
      {FeatureReadout::of_entry("FrameStart"), "FrameStart"},
      {FeatureReadout::of_bytes({0x0A, 0xFF}), "0x0aff"},
      {FeatureReadout::of_bytes({}), "0x"},
  };
  for (const auto& [readout, text] : cases) EXPECT_EQ(readout_text(readout), text);
  // The debug form adds the kind of value, which tells the entry `On` from the text `On`; the
  // later tests compare this form where the kind matters.
  EXPECT_EQ(readout_debug(FeatureReadout::of_int(5)), "Int(5)");
  EXPECT_EQ(readout_debug(FeatureReadout::of_bytes({1})), "Bytes(0x01)");
  EXPECT_EQ(feature_value_text(FeatureValue(2.5)), "2.5");
  EXPECT_EQ(feature_value_text(FeatureValue(false)), "false");
}

TEST(FeaturePaths, ParseAndSplit) {
  struct Case {
    const char* text;
    const char* name;
    SelectorSettings selectors;
  };
  // Blanks around names and values are dropped. A setting is cut at its first `=`, so `S=a=b`
  // gives S the value `a=b`. The parser looks at form and not at names, which is why `[=]` passes
  // with everything empty.
  const Case good[] = {
      {"  Gain ", "Gain", {}},
      {"Gain[GainSelector = All ]", "Gain", {{"GainSelector", "All"}}},
      {"X[S=a=b]", "X", {{"S", "a=b"}}},
      {"G[A=1, B = 2]", "G", {{"A", "1"}, {"B", "2"}}},
      {"[=]", "", {{"", ""}}},
  };
  for (const Case& c : good) {
    auto path = parse_feature_path(c.text);
    ASSERT_TRUE(path.ok()) << c.text << ": " << path.error().text();
    EXPECT_EQ(path->name, c.name);
    EXPECT_EQ(path->selectors, c.selectors) << c.text;
  }
  const std::string example =
      ". A feature set per selector is written `TriggerMode[TriggerSelector=FrameStart]`";
  // Empty brackets and a trailing comma both leave an empty setting, shown as an empty pair of
  // backquotes in the message.
  const std::pair<const char*, std::string> bad[] = {
      {"TriggerMode[TriggerSelector=FrameStart",
       "`TriggerMode[TriggerSelector=FrameStart` opens a `[` it does not close at the end" +
           example},
      {"TriggerMode[", "`TriggerMode[` opens a `[` it does not close at the end" + example},
      {"TriggerMode[]", "`` in `TriggerMode[]` is not <Selector>=<value>" + example},
      {"TriggerMode[TriggerSelector]",
       "`TriggerSelector` in `TriggerMode[TriggerSelector]` is not <Selector>=<value>" + example},
      {"T[S=1,]", "`` in `T[S=1,]` is not <Selector>=<value>" + example},
  };
  for (const auto& [text, message] : bad) EXPECT_EQ(failure(parse_feature_path(text)), message);

  using Split = std::optional<std::pair<std::string, std::string>>;
  // An assignment is cut at the first `=` outside square brackets. In `A=B[C=D]` that is the one
  // after A, so the brackets belong to the value; in `TriggerMode[TriggerSelector=FrameStart]=On`
  // the `=` inside is passed over. With none outside, as in `T[S=1]`, the result is empty: the
  // text names a feature and sets nothing.
  EXPECT_EQ(parse_feature_assignment("ExposureTime"), Split());
  EXPECT_EQ(parse_feature_assignment("ExposureTime=5000"), Split({"ExposureTime", "5000"}));
  EXPECT_EQ(parse_feature_assignment("A=B[C=D]"), Split({"A", "B[C=D]"}));
  EXPECT_EQ(parse_feature_assignment("TriggerMode[TriggerSelector=FrameStart]=On"),
            Split({"TriggerMode[TriggerSelector=FrameStart]", "On"}));
  EXPECT_EQ(parse_feature_assignment("T[S=1]"), Split());
}

TEST(FeatureValues, ReadByValueClass) {
  Camera cam(
      "<Enumeration Name='E'><EnumEntry Name='Zero'><Value>0</Value></EnumEntry>"
      "<EnumEntry Name='Gone'><Value>5</Value><pIsImplemented>No</pIsImplemented></EnumEntry>"
      "<pValue>R</pValue></Enumeration><Integer Name='No'><Value>0</Value></Integer>" +
      reg("R", "0") + "<Boolean Name='B'><pValue>R</pValue></Boolean>" +
      "<StringReg Name='S'><Address>0x10</Address><Length>16</Length></StringReg>"
      "<String Name='Hello'><Value>hello</Value></String><String Name='Empty'/>"
      "<String Name='Via'><pValue>S</pValue></String>"
      "<String Name='Loop'><pValue>Loop</pValue></String>"
      "<Command Name='C'/><Category Name='Cat'/>"
      "<Register Name='Raw'><Address>0x10</Address><Length>3</Length></Register>"
      "<Port Name='Device'/>");
  // Takes a new evaluator without a cache for each read, so bytes stored between two calls are
  // seen by the second.
  auto read = [&](const char* name) {
    auto r = cam.eval().read_value(name);
    return r.ok() ? readout_debug(*r) : r.error().text();
  };
  // Nothing is stored yet, and untouched memory reads as 0, which is the entry `Zero`.
  EXPECT_EQ(read("E"), "Entry(Zero)");
  // The register is four bytes with the high byte first, so storing at address 3 sets the lowest
  // byte and R reads 5. E and B share this register, which lets one store drive both.
  cam.port.store(3, {5});
  EXPECT_EQ(read("E"), "Entry(Gone)");  // a value of an entry not implemented still reads
  EXPECT_EQ(read("B"), "`B` reads 5, which is neither its on value (1) nor its off (0)");
  cam.port.store(3, {7});
  EXPECT_EQ(read("E"), "`E` reads 7, which none of its entries names");
  cam.port.store(3, {1});
  EXPECT_EQ(read("B"), "Bool(true)");
  // The register holds 16 bytes; the text ends at the first zero byte, so the 11 zeros after
  // `hello` are not part of it.
  cam.port.store(0x10, {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(read("S"), "Text(hello)");
  EXPECT_EQ(read("Via"), "Text(hello)");
  EXPECT_EQ(read("Raw"), "Bytes(0x68656c)");
  // Sixteen characters fill the register and leave no room for a zero byte; the text then ends
  // with the register.
  cam.port.store(0x10,
                 {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'});
  EXPECT_EQ(read("S"), "Text(abcdefghijklmnop)");
  EXPECT_EQ(read("Hello"), "Text(hello)");
  EXPECT_EQ(read("Empty"), "Text()");
  // `Loop` points to itself, and the limit on nodes followed turns what would be an endless walk
  // into a failure.
  EXPECT_NE(read("Loop").find("is more than 48 nodes from a value"), std::string::npos);
  EXPECT_EQ(read("C"), "`C` is a command, which has no value to read");
  EXPECT_EQ(read("Cat"), "`Cat` is a category of features, not a value");
  EXPECT_EQ(read("Device"), "`Device` is a Port, which is not a feature");
  EXPECT_EQ(read("Nope"), "`Nope` is not in this camera's XML");

  // `Hello` has a literal value and no register. The write and the read use different evaluators,
  // so the new value must be kept outside the evaluator.
  ASSERT_TRUE(cam.eval().set_value("Hello", FeatureValue(std::string("bye"))).ok());
  EXPECT_EQ(read("Hello"), "Text(bye)");
}

TEST(FeatureValues, SetByValueClass) {
  // `No` is 0 and makes `Continuous` unavailable while it still exists. S and SRo lie over the
  // same 16 bytes and differ in access, and Wo begins right behind them at 0x30.
  Camera cam(
      reg("Int", "0x0") +
      "<Integer Name='Width'><pValue>WidthReg</pValue><Min>16</Min><Max>256</Max><Inc>16</Inc>"
      "</Integer>" +
      reg("WidthReg", "0x4") +
      "<Float Name='F'><pValue>FReg</pValue></Float><FloatReg Name='FReg'><Address>0x8</Address>"
      "<Length>8</Length><AccessMode>RW</AccessMode></FloatReg>"
      "<Boolean "
      "Name='B'><pValue>BReg</pValue><OnValue>7</OnValue><OffValue>3</OffValue></Boolean>" +
      reg("BReg", "0x10") +
      "<Enumeration Name='Auto'><EnumEntry Name='Off'><Value>0</Value></EnumEntry>"
      "<EnumEntry Name='Once'><Value>1</Value></EnumEntry>"
      "<EnumEntry Name='Continuous'><Value>2</Value><pIsAvailable>No</pIsAvailable></EnumEntry>"
      "<pValue>AutoReg</pValue></Enumeration><Integer Name='No'><Value>0</Value></Integer>" +
      reg("AutoReg", "0x14") +
      "<StringReg Name='S'><Address>0x20</Address><Length>16</Length><AccessMode>RW</AccessMode>"
      "</StringReg><StringReg Name='SRo'><Address>0x20</Address><Length>16</Length></StringReg>"
      "<Command Name='C'><pValue>Int</pValue><CommandValue>1</CommandValue></Command>"
      "<Register Name='Raw'><Address>0x10</Address><Length>3</Length></Register>"
      "<Category Name='Cat'/>" +
      reg("Wo", "0x30", "4", "<AccessMode>WO</AccessMode>"));
  // Gives `ok` or the failure text, so that accepted and refused values are checked in the same
  // way.
  auto set = [&](const char* name, FeatureValue value) {
    auto r = cam.eval().set_value(name, value);
    return r.ok() ? std::string("ok") : r.error().text();
  };
  auto int_at = [&](std::uint64_t address) {
    const Bytes b = cam.port.peek(address, 4);
    return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  };
  using S = std::string;
  // Text for an integer may be hexadecimal, so `0x20` is stored as 32. A float is accepted when it
  // is whole: 2.0 passes and 2.5 does not. A switch value is not taken for 0 or 1. The range in
  // the message comes from the four-byte register, 0 to 2^32 - 1.
  EXPECT_EQ(set("Int", S("0x20")), "ok");
  EXPECT_EQ(int_at(0), 32);
  EXPECT_EQ(set("Int", 2.0), "ok");
  EXPECT_EQ(int_at(0), 2);
  EXPECT_EQ(set("Int", 2.5), "`Int` takes a whole number, 0 to 4294967295; `2.5` is not one");
  EXPECT_EQ(set("Int", true), "`Int` takes a whole number, 0 to 4294967295; `true` is not one");
  EXPECT_EQ(set("Width", S("abc")),
            "`Width` takes a whole number, 16 to 256 in steps of 16; `abc` is not one");
  // A float accepts a whole number, but its text form is narrower than an integer's: hexadecimal
  // and infinity are both refused.
  EXPECT_EQ(set("F", std::int64_t{5}), "ok");
  EXPECT_EQ(cam.eval().read_value("F")->float_value, 5.0);
  EXPECT_EQ(set("F", S("inf")), "`F` takes a number; `inf` is not one");
  EXPECT_EQ(set("F", S("0x10")), "`F` takes a number; `0x10` is not one");
  // The word is matched without regard to case or blanks, and what is stored is the node's
  // OnValue, 7, not 1.
  EXPECT_EQ(set("B", S(" TRUE ")), "ok");
  EXPECT_EQ(int_at(0x10), 7);
  // The integer 0 means off and is stored as OffValue, 3. Neither 2 nor the float 1.0 is read as a
  // switch.
  EXPECT_EQ(set("B", std::int64_t{0}), "ok");
  EXPECT_EQ(int_at(0x10), 3);
  EXPECT_EQ(set("B", std::int64_t{2}), "`B` is a switch and takes true or false; `2` is neither");
  EXPECT_EQ(set("B", 1.0), "`B` is a switch and takes true or false; `1` is neither");
  // An entry can be given by name, by its number as text, or by its number as an integer; what
  // reaches the register is the entry's value.
  EXPECT_EQ(set("Auto", S("Once")), "ok");
  EXPECT_EQ(int_at(0x14), 1);
  EXPECT_EQ(set("Auto", S("0")), "ok");
  EXPECT_EQ(int_at(0x14), 0);
  EXPECT_EQ(set("Auto", std::int64_t{1}), "ok");
  EXPECT_EQ(int_at(0x14), 1);
  // An entry that exists but is unavailable gets a message of its own, different from the one for
  // an unknown name. In both, the list of choices leaves `Continuous` out.
  EXPECT_EQ(set("Auto", S("Continuous")),
            "`Auto` has `Continuous`, but not in the camera's present state. Available now: Off, "
            "Once");
  EXPECT_EQ(set("Auto", S("Auto")), "`Auto` takes one of: Off, Once. `Auto` is not one of them");
  EXPECT_EQ(set("Auto", true), "`Auto` takes one of: Off, Once. `true` is not one of them");
  // Text as long as the register is accepted without a closing zero. The 17th byte read back
  // belongs to Wo and must still be 0, which shows that nothing was written past the end.
  EXPECT_EQ(set("S", S("exactly16bytes!!")), "ok");
  EXPECT_EQ(cam.port.peek(0x20, 17), (Bytes{'e', 'x', 'a', 'c', 't', 'l', 'y', '1', '6', 'b', 'y',
                                            't', 'e', 's', '!', '!', 0}));
  EXPECT_EQ(set("S", S("twenty bytes of text")),
            "`S` holds at most 16 bytes of text; `twenty bytes of text` is 20");
  EXPECT_EQ(set("S", S("hi")), "ok");
  // Shorter text is filled up with zeros; otherwise the `a` and `c` of the earlier
  // `exactly16bytes!!` would remain in bytes 2 and 3 and read back as part of `hi`.
  EXPECT_EQ(cam.port.peek(0x20, 4), (Bytes{'h', 'i', 0, 0}));
  EXPECT_EQ(set("S", std::int64_t{4}), "`S` takes text, written in quotes; `4` is a number");
  EXPECT_EQ(set("S", false), "`S` takes text, written in quotes; `false` is a switch");
  EXPECT_EQ(set("SRo", S("x")), "`SRo` is read-only");
  EXPECT_EQ(set("C", std::int64_t{1}),
            "`C` is a command: it is sent, and has no value to set. Send it by naming it alone, "
            "`velmor camera try <name> C`");
  EXPECT_EQ(set("Cat", std::int64_t{1}), "`Cat` is read-only");
  // A write-only register can be set, so setting does not depend on reading the old value first.
  EXPECT_EQ(set("Wo", std::int64_t{9}), "ok");
  EXPECT_EQ(int_at(0x30), 9);
  EXPECT_EQ(set("Width", std::int64_t{20}).substr(0, 9), "`Width` t");  // refused by its limits
}

TEST(FeatureSelectors, ChosenDoneAndPutBackInReverse) {
  Device dev;
  dev.put(0x100, 1);  // TriggerSelector at LineStart
  dev.put(0x200, 1);  // FrameStart's mode On
  dev.put(0x300, 0);  // GainSelector A
  dev.put(0x304, 1);  // ChannelSelector Y
  dev.put(0x400, 42);
  // LineStart is selected at the start and its mode at 0x204 is 0, so reading `On` proves that the
  // selector was moved to FrameStart before the read.
  auto mode = read_feature(dev.tree, dev.port, "TriggerMode[TriggerSelector=FrameStart]");
  ASSERT_TRUE(mode.ok()) << mode.error().text();
  EXPECT_EQ(readout_debug(*mode), "Entry(On)");
  // One write to choose FrameStart and one to restore LineStart; the read itself writes nothing.
  EXPECT_EQ(dev.port.addresses(), (std::vector<std::uint64_t>{0x100, 0x100}));
  EXPECT_EQ(dev.at(0x100), 1u);

  dev.port.log.clear();
  auto gain = read_feature(dev.tree, dev.port, "Gain[GainSelector=B, ChannelSelector=X]");
  ASSERT_TRUE(gain.ok()) << gain.error().text();
  EXPECT_EQ(readout_text(*gain), "42");
  // GainSelector goes from A to B and ChannelSelector from Y to X, then both return in the
  // opposite order, so a selector that depends on an earlier one is restored while that one is
  // still in place.
  EXPECT_EQ(dev.port.addresses(), (std::vector<std::uint64_t>{0x300, 0x304, 0x304, 0x300}));
  EXPECT_EQ(dev.at(0x300), 0u);
  EXPECT_EQ(dev.at(0x304), 1u);

  // A failed choice puts back what was chosen before it; nothing else is done.
  dev.port.log.clear();
  EXPECT_EQ(failure(read_feature(dev.tree, dev.port, "Gain[GainSelector=B, ChannelSelector=Z]")),
            "choosing `ChannelSelector=Z`: `ChannelSelector` takes one of: X, Y. `Z` is not one of "
            "them");
  // `Z` is refused before ChannelSelector's register is written, so just GainSelector's change and
  // its undoing are logged.
  EXPECT_EQ(dev.port.addresses(), (std::vector<std::uint64_t>{0x300, 0x300}));

  dev.port.log.clear();
  EXPECT_EQ(failure(read_feature(dev.tree, dev.port, "TriggerMode[GainSelector=A]")),
            "`TriggerMode` is not set per `GainSelector`. Its selectors are: TriggerSelector.");
  EXPECT_EQ(failure(read_feature(dev.tree, dev.port, "Width[X=1]")),
            "`Width` is not set per `X`. It has one value; write it as `Width`.");
  // A selector that does not belong to the feature is caught before the first write, in both paths
  // above.
  EXPECT_TRUE(dev.port.log.empty());

  // A write-only feature is not read, and its selector is put back all the same.
  EXPECT_EQ(failure(read_feature(dev.tree, dev.port, "Armed[TriggerSelector=FrameStart]")),
            "`Armed` is write-only");
  EXPECT_EQ(dev.port.addresses(), (std::vector<std::uint64_t>{0x100, 0x100}));
  auto access = feature_access(dev.tree, dev.port, "Armed[TriggerSelector=FrameStart]");
  ASSERT_TRUE(access.ok());
  // Asking for the access mode goes through the path as well, and being write-only is an answer
  // here, not a failure.
  EXPECT_EQ(*access, Access::WO);
}

TEST(FeatureSelectors, APutBackFailureWinsOnlyAfterSuccess) {
  struct Case {
    int refused_write;  // which write to the selector's register is refused
    const char* text;
    std::size_t writes;  // a selector whose choosing failed is not put back
  };
  // A refused first write means the selector did not change, so there is nothing to restore and
  // the log has one attempt. When the second write is refused the value has been read, yet the
  // call fails, because the camera is left with a selector the caller did not ask to keep. Address
  // 256 is 0x100.
  const Case cases[] = {
      {1, "choosing `TriggerSelector=FrameStart`: the camera refused a write at 256", 1},
      {2, "putting `TriggerSelector` back: the camera refused a write at 256", 2},
  };
  for (const Case& c : cases) {
    Device dev;
    dev.put(0x100, 1);
    dev.port.refuse_at = 0x100;
    dev.port.refuse_write = c.refused_write;
    EXPECT_EQ(failure(read_feature(dev.tree, dev.port, "TriggerMode[TriggerSelector=FrameStart]")),
              c.text);
    // The vector is built from a count and a value: for 2 writes it is {0x100, 0x100}.
    EXPECT_EQ(dev.port.addresses(), std::vector<std::uint64_t>(c.writes, 0x100));
  }
  // After a failed write the earlier failure is kept and the put-back still runs.
  Device dev;
  dev.put(0x100, 1);
  dev.port.refuse_at = 0x100;
  dev.port.refuse_write = 2;
  // The first write at 0x100 chooses FrameStart and passes, `Maybe` is turned down, and the
  // restoring write is the second and is refused. The caller gets the complaint about `Maybe`,
  // which came first.
  EXPECT_EQ(failure(write_feature(dev.tree, dev.port, "TriggerMode[TriggerSelector=FrameStart]",
                                  std::string("Maybe"))),
            "`TriggerMode` takes one of: Off, On. `Maybe` is not one of them");
}

TEST(FeatureSelectors, WritesAndCommandsNameTheirSelectors) {
  Device dev;
  // A write has to name a selector that offers a choice, because the one now set in the camera may
  // not be the one meant. The message suggests the first entry as an example of how to write it.
  EXPECT_EQ(failure(write_feature(dev.tree, dev.port, "TriggerMode", std::string("On"))),
            "`TriggerMode` has one value per `TriggerSelector` (FrameStart, LineStart), so which "
            "one is meant has to be said: `TriggerMode[TriggerSelector=FrameStart]`");
  EXPECT_TRUE(dev.port.log.empty());
  dev.put(0x100, 1);
  ASSERT_TRUE(write_feature(dev.tree, dev.port, "TriggerMode[TriggerSelector=FrameStart]",
                            std::string("On"))
                  .ok());
  // The mode landed in FrameStart's register at 0x200, and the selector is back at LineStart,
  // where it stood before.
  EXPECT_EQ(dev.at(0x200), 1u);
  EXPECT_EQ(dev.at(0x100), 1u);
  // Gain's selectors: two enumerations of two entries, the held one of a single entry and an
  // index whose range is one value; only the first two must be named.
  EXPECT_EQ(failure(write_feature(dev.tree, dev.port, "Gain[GainSelector=B]", std::int64_t{3})),
            "`Gain` has one value per `ChannelSelector` (X, Y), so which one is meant has to be "
            "said: `Gain[ChannelSelector=X]`");
  ASSERT_TRUE(
      write_feature(dev.tree, dev.port, "Gain[GainSelector=B,ChannelSelector=Y]", std::int64_t{3})
          .ok());
  EXPECT_EQ(dev.at(0x400), 3u);

  // With no register behind it, a value written to HeldSel would be lost when the program ends, so
  // the write is refused and the path form is suggested.
  EXPECT_EQ(failure(write_feature(dev.tree, dev.port, "HeldSel", std::string("P"))),
            "`HeldSel` is a selector this program holds, not a setting in the camera: it chooses "
            "which `Gain` (and the others it selects) a name means, and is forgotten when this "
            "command ends. Name it with the feature instead: `Gain[HeldSel=<entry>]`");
  EXPECT_EQ(failure(write_feature(dev.tree, dev.port, "Nope", std::int64_t{1})),
            "this camera has no `Nope`");
  // A selector whose value lives in a register is written like any other feature.
  ASSERT_TRUE(write_feature(dev.tree, dev.port, "TriggerSelector", std::string("FrameStart")).ok());
  EXPECT_EQ(dev.at(0x100), 0u);

  // The message takes its noun from the kind of node, and a category, having no value kind, is
  // called `not a feature`.
  EXPECT_EQ(failure(execute_feature(dev.tree, dev.port, "ExposureTime")),
            "`ExposureTime` is a number, not a command, so it is set rather than sent: write "
            "ExposureTime=<value>");
  EXPECT_EQ(failure(execute_feature(dev.tree, dev.port, "Root")),
            "`Root` is not a feature, not a command, so it is set rather than sent: write "
            "Root=<value>");
  ASSERT_TRUE(execute_feature(dev.tree, dev.port, "TriggerSoftware").ok());
  // Executing writes the CommandValue, 1, to the register the command points to.
  EXPECT_EQ(dev.at(0x700), 1u);

  // 1500.5 is exact in binary, so it returns unchanged from the eight-byte register.
  ASSERT_TRUE(write_float_feature(dev.tree, dev.port, "ExposureTime", 1500.5).ok());
  auto exposure = read_feature(dev.tree, dev.port, "ExposureTime");
  ASSERT_TRUE(exposure.ok());
  EXPECT_EQ(readout_text(*exposure), "1500.5");
  // Reading is less strict than writing: without named selectors, it takes the value under the
  // present ones, here the 3 written above.
  EXPECT_EQ(*read_int_feature(dev.tree, dev.port, "Gain"), 3);
  const auto width = read_feature_limits(dev.tree, dev.port, "Width");
  ASSERT_TRUE(width.ok());
  EXPECT_EQ(describe_limits(*width), "16 to 256 in steps of 16");
  EXPECT_EQ(read_enum_entries(dev.tree, dev.port, "TriggerMode")->size(), 2u);
}

}  // namespace
}  // namespace velmor::genapi

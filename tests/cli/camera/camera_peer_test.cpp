// `velmor camera info`, `try` and `scan` against a scripted camera on 127.0.0.2, the aravis fake
// camera on 127.0.0.1, and the fake behind a veth pair.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gige {
namespace {

using namespace std::chrono_literals;
using velmor::test::ProgramOutput;
using velmor::test::run_program;

const Ipv4 scripted_address(127, 0, 0, 2);

// These addresses go into the camera's description and are also read directly by the tests, so
// what a command reports can be compared with what it left in the register. They are 4 apart,
// matching the 4-byte length that int_reg declares.
constexpr std::uint32_t gain_selector_reg = 0x3000;
constexpr std::uint32_t gain_reg = 0x3004;
constexpr std::uint32_t exposure_reg = 0x3008;
constexpr std::uint32_t pixel_format_reg = 0x300C;
constexpr std::uint32_t temperature_reg = 0x3010;
constexpr std::uint32_t trigger_reg = 0x3014;

// Builds the XML of one 4-byte register. The address becomes lower-case hex, for example 0x300C
// gives `0x300c`; the longest result, `0x` with eight digits and the ending zero, takes 11 of the
// 16 bytes.
std::string int_reg(const std::string& name, std::uint32_t address, const char* access = "RW") {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", address);
  return "<IntReg Name='" + name + "'><Address>" + hex +
         "</Address><Length>4</Length><AccessMode>" + access +
         "</AccessMode><Endianess>BigEndian</Endianess></IntReg>";
}

// Gain with four GainSelector entries, an integer PixelFormat, a read-only temperature, two
// commands and a feature that is not implemented.
std::string scripted_description() {
  // All four GainSelector entries lead to the same gain register, so each row shows the same
  // value. TriggerSoftware and DeviceReset also share a register and differ by the value written,
  // 1 or 2. Hidden counts as not implemented because its pIsImplemented points to Nothing, which
  // is 0, and Nothing is left out of the Root category.
  return "<Category Name='Root'><pFeature>GainSelector</pFeature><pFeature>Gain</pFeature>"
         "<pFeature>ExposureTime</pFeature><pFeature>PixelFormat</pFeature>"
         "<pFeature>DeviceTemperature</pFeature><pFeature>TriggerSoftware</pFeature>"
         "<pFeature>DeviceReset</pFeature><pFeature>Hidden</pFeature></Category>"
         "<Enumeration Name='GainSelector'><pSelected>Gain</pSelected>"
         "<EnumEntry Name='All'><Value>0</Value></EnumEntry>"
         "<EnumEntry Name='Red'><Value>1</Value></EnumEntry>"
         "<EnumEntry Name='Green'><Value>2</Value></EnumEntry>"
         "<EnumEntry Name='Blue'><Value>3</Value></EnumEntry>"
         "<pValue>GainSelectorReg</pValue></Enumeration>" +
         int_reg("GainSelectorReg", gain_selector_reg) +
         "<Integer Name='Gain'><pValue>GainReg</pValue></Integer>" + int_reg("GainReg", gain_reg) +
         "<Integer Name='ExposureTime'><pValue>ExposureReg</pValue></Integer>" +
         int_reg("ExposureReg", exposure_reg) +
         "<Integer Name='PixelFormat'><pValue>PixelFormatReg</pValue></Integer>" +
         int_reg("PixelFormatReg", pixel_format_reg) +
         "<Integer Name='DeviceTemperature'><pValue>TemperatureReg</pValue></Integer>" +
         int_reg("TemperatureReg", temperature_reg, "RO") +
         "<Command Name='TriggerSoftware'><pValue>TriggerReg</pValue><CommandValue>1</CommandValue>"
         "</Command><Command Name='DeviceReset'><pValue>TriggerReg</pValue>"
         "<CommandValue>2</CommandValue></Command>" +
         int_reg("TriggerReg", trigger_reg) +
         "<Integer Name='Hidden'><pIsImplemented>Nothing</pIsImplemented><Value>1</Value>"
         "</Integer><Integer Name='Nothing'><Value>0</Value></Integer>";
}

class ScriptedCameraCommand : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    env_.set("VELMOR_HOME", home_.path().string());
    // The description is handed over at construction; identity strings and register values are
    // stored afterwards, before any command connects.
    camera_.emplace(scripted_address, scripted_description());
    ASSERT_TRUE(camera_->ready());
    // These three strings come back as the manufacturer, model and serial columns on the first
    // line of `info`.
    camera_->store(0x48, "Scripted");
    camera_->store(0x68, "Model S");
    camera_->store(0xD8, "S1");
    camera_->set_u32(gain_reg, 10);
    camera_->set_u32(exposure_reg, 5000);
    // `info` shows this value as Mono8; a test below replaces it with one that has no known name.
    camera_->set_u32(pixel_format_reg, 0x01080001);
    camera_->set_u32(temperature_reg, 40);
    // Commands can say `bench` or the plain address, and both reach the scripted camera.
    home_.write("cameras.toml", "bench = \"127.0.0.2\"\n");
  }

  velmor::test::TempFolder home_{"camera-home"};
  velmor::test::ScopedEnv env_;
  std::optional<test::ScriptedCamera> camera_;
};

// `info` ends with a row for each setting name it looks for that this camera does not have: a dash
// for the value and an empty third column. The scripted camera has ExposureTime and Gain, so it is
// their other spellings that are missing.
const std::string missing_rows = "ExposureTimeAbs\t-\t\nGainRaw\t-\t\nTriggerMode\t-\t\n";

TEST_F(ScriptedCameraCommand, InfoListsEveryEntryOfASelectedFeature) {
  // The surplus word `extra` is ignored: the exit code stays 0 and nothing is said about it.
  const ProgramOutput run = run_program({"camera", "info", "bench", "extra"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Each row is feature, value and the camera_source parameter that sets it. Gain appears once as
  // it stands and once per selector entry, which takes writing the selector four times. Hidden has
  // no row here, though the JSON form lists it.
  EXPECT_EQ(run.out,
            "127.0.0.2\tScripted\tModel S\tS1\tbench\n"
            "GainSelector\tAll\t\n"
            "Gain\t10\tfeatures\n"
            "Gain[GainSelector=All]\t10\tfeatures\n"
            "Gain[GainSelector=Red]\t10\tfeatures\n"
            "Gain[GainSelector=Green]\t10\tfeatures\n"
            "Gain[GainSelector=Blue]\t10\tfeatures\n"
            "ExposureTime\t5000\texposure_us\n"
            "PixelFormat\tMono8 (0x01080001)\tfeatures\n"
            "DeviceTemperature\t40\t\n"
            "TriggerSoftware\t<`TriggerSoftware` is a command>\t\n"
            "DeviceReset\t<`DeviceReset` is a command>\t\n" +
                missing_rows);
  // The selector was put back, and control given back.
  EXPECT_EQ(camera_->get_u32(gain_selector_reg), 0u);
  // Writing 0 to this register gives up control, and it has to be the last write: the selector can
  // be restored only while control is still held.
  EXPECT_EQ(camera_->writes().back(), std::make_pair(reg_ccp, std::uint32_t{0}));

  // A value without a known format name must still be shown, so its `rendered` text falls back to
  // hex.
  camera_->set_u32(pixel_format_reg, 0x12345678);
  // The camera is given by address this time, yet the answer names `bench`, so the registration is
  // also looked up from the address.
  const ProgramOutput json = run_program({"camera", "info", "--json", "127.0.0.2"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const auto answer = nlohmann::json::parse(json.out);
  EXPECT_EQ(answer["read_only"], false);
  EXPECT_EQ(answer["registered_as"], "bench");
  EXPECT_EQ(answer["manufacturer"], "Scripted");
  // The names are in alphabetical order, unlike the text rows, which follow the Root category.
  // Hidden is left out because it is not implemented.
  EXPECT_EQ(answer["offers"],
            nlohmann::json({"DeviceReset", "DeviceTemperature", "ExposureTime", "Gain",
                            "GainSelector", "PixelFormat", "TriggerSoftware"}));
  std::map<std::string, nlohmann::json> features;
  for (const auto& feature : answer["feature"]) features[feature["feature"]] = feature;
  // Indexing the map creates a null entry for a name that is absent, so presence is checked with
  // count, here for Hidden and below for Nothing.
  ASSERT_EQ(features.count("Hidden"), 1u);
  EXPECT_EQ(features["Hidden"]["access"], "NI");
  EXPECT_EQ(features["PixelFormat"]["value"], 0x12345678);
  EXPECT_EQ(features["PixelFormat"]["rendered"], "0x12345678");
  EXPECT_EQ(features["PixelFormat"]["state"], "read");
  EXPECT_EQ(features["Gain"]["per"].size(), 4u);
  // The per-entry list keeps the order of the enumeration: All is 0, Red is 1, Green is 2 and Blue
  // is 3.
  EXPECT_EQ(features["Gain"]["per"][1]["entry"], "Red");
  EXPECT_EQ(features["Gain"]["param"], "features");
  EXPECT_EQ(features["Gain"]["selectors"], nlohmann::json({"GainSelector"}));
  EXPECT_EQ(features["GainSelector"]["selects"], nlohmann::json({"Gain"}));
  EXPECT_EQ(features["GainSelector"]["entries"][3],
            nlohmann::json({{"available", true}, {"display", "Blue"}, {"name", "Blue"}}));
  EXPECT_EQ(features["TriggerSoftware"]["state"], "none");
  EXPECT_EQ(features["TriggerSoftware"]["type"], "command");
  EXPECT_EQ(features.count("Nothing"), 0u);
  ASSERT_EQ(answer["categories"].size(), 1u);
  EXPECT_EQ(answer["categories"][0]["name"], "Root");
  EXPECT_EQ(answer["categories"][0]["parent"], nullptr);
}

TEST_F(ScriptedCameraCommand, AHeldCameraIsListedReadOnlyAndRefusesTry) {
  // From here the scripted camera refuses control, as if another program had it. The writes
  // recorded so far are then taken out, so the loop below sees those of the `info` commands alone.
  camera_->held = true;
  (void)camera_->writes();
  const ProgramOutput run = run_program({"camera", "info", "bench"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err,
            "Another program has control of this camera, so this is read only, and each setting is "
            "shown at its selector's present entry.\n");
  // ExposureTime follows Gain directly, so there are no selector rows between them: listing those
  // needs writes to the selector, and without control none can be made. The third column now says
  // `gain` instead of `features`.
  EXPECT_NE(run.out.find("\nGain\t10\tgain\nExposureTime\t"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Gain[GainSelector="), std::string::npos);

  const ProgramOutput json = run_program({"camera", "info", "bench", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // In JSON form the notice is not printed; `read_only` carries the same fact for a program to
  // read.
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(nlohmann::json::parse(json.out)["read_only"], true);
  for (const auto& [address, value] : camera_->writes())
    EXPECT_EQ(address, reg_ccp) << "only the refused attempts to take control are written";

  // try needs control: the refusal on one line, with no advice about the network.
  const ProgramOutput tried = run_program({"camera", "try", "bench", "Gain=3"});
  EXPECT_EQ(tried.exit_code, 7);
  EXPECT_EQ(tried.out, "");
  EXPECT_EQ(tried.err.rfind("error: ", 0), 0u);
  EXPECT_NE(tried.err.find("another program has control of the camera (access denied)"),
            std::string::npos)
      << tried.err;
  // The network advice for a silent camera follows a blank line, so finding no blank line shows
  // that it was not added here.
  EXPECT_EQ(tried.err.find("\n\n"), std::string::npos) << tried.err;
  EXPECT_EQ(camera_->get_u32(gain_reg), 10u);
}

TEST_F(ScriptedCameraCommand, TryWritesReadsBackAndSends) {
  // The selector is set to Red before the gain is written, and the value printed is the one read
  // back. TriggerSoftware writes its CommandValue, 1, to the trigger register.
  const ProgramOutput run =
      run_program({"camera", "try", "bench", "Gain[GainSelector=Red]=3", "TriggerSoftware"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Gain[GainSelector=Red]\t3\nTriggerSoftware\tsent\n");
  EXPECT_EQ(run.err.rfind("these are on the camera and not in any pipeline -- volatile", 0), 0u);
  EXPECT_EQ(camera_->get_u32(gain_reg), 3u);
  EXPECT_EQ(camera_->get_u32(trigger_reg), 1u);

  // A command alone leaves no setting behind on the camera, so the note about volatile values must
  // not appear.
  const ProgramOutput command = run_program({"camera", "try", "bench", "TriggerSoftware"});
  EXPECT_EQ(command.exit_code, 0);
  EXPECT_EQ(command.out, "TriggerSoftware\tsent\n");
  EXPECT_EQ(command.err, "");

  // Nothing is sent after a reset, control is not given back to a camera that is restarting,
  // and the note still comes since the list holds a write.
  (void)camera_->writes();
  const ProgramOutput reset =
      run_program({"camera", "try", "bench", "DeviceReset", "ExposureTime=8000"});
  EXPECT_EQ(reset.exit_code, 0) << reset.err;
  EXPECT_EQ(reset.out, "DeviceReset\tsent\n");
  EXPECT_NE(reset.err.find("not in any pipeline"), std::string::npos);
  // ExposureTime=8000 came after the reset in the list, so the register must still hold the 5000
  // from SetUp.
  EXPECT_EQ(camera_->get_u32(exposure_reg), 5000u);
  // The last write is the reset itself. A 0 to the control register after it would go to a camera
  // that is restarting.
  EXPECT_NE(camera_->writes().back(), std::make_pair(reg_ccp, std::uint32_t{0}));

  // A refused write ends the command with its context; what came before stays done.
  const ProgramOutput refused =
      run_program({"camera", "try", "bench", "ExposureTime=4", "DeviceTemperature=5", "Gain=6"});
  // The list is worked through in order. Exposure becomes 4, the read-only temperature is refused,
  // and Gain=6 is never tried, so the gain register keeps the 3 written earlier in this test.
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(refused.out, "ExposureTime\t4\n");
  EXPECT_EQ(refused.err.rfind("error: writing this setting to the camera: ", 0), 0u) << refused.err;
  EXPECT_EQ(refused.err.find("not in any pipeline"), std::string::npos);
  EXPECT_EQ(camera_->get_u32(exposure_reg), 4u);
  EXPECT_EQ(camera_->get_u32(gain_reg), 3u);

  // Gain has one value per GainSelector entry, so it is written with its entry named.
  const ProgramOutput unselected = run_program({"camera", "try", "bench", "Gain=5"});
  // The refusal comes before anything is printed as done, so standard output is empty.
  EXPECT_EQ(unselected.exit_code, 3);
  EXPECT_EQ(unselected.out, "");
}

TEST_F(ScriptedCameraCommand, ACameraThatDoesNotAnswerIsExplained) {
  // Nothing listens on 127.0.0.3. This gives the same exit code, 7, as a held camera, so the text
  // is what tells the two apart.
  const ProgramOutput run = run_program({"camera", "try", "127.0.0.3", "Gain=3"});
  EXPECT_EQ(run.exit_code, 7);
  // The explanation follows the chain after a blank line: lo is no card, so nothing answers.
  EXPECT_NE(run.err.find("\n\nNo camera answers on any of this computer's network cards. Check "
                         "that the camera at 127.0.0.3 has power"),
            std::string::npos)
      << run.err;
}

// The aravis fake camera on 127.0.0.1.
class FakeCameraCommand : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    // The folder holds no cameras.toml, so the last column of the first `info` line, the
    // registered name, is empty.
    env_.set("VELMOR_HOME", home_.path().string());
    fake_.emplace("127.0.0.1");
    ASSERT_TRUE(fake_->wait_ready(Ipv4(127, 0, 0, 1)));
  }

  velmor::test::TempFolder home_{"camera-home"};
  velmor::test::ScopedEnv env_;
  std::optional<test::FakeCamera> fake_;
};

TEST_F(FakeCameraCommand, InfoAndTry) {
  const ProgramOutput info = run_program({"camera", "info", "127.0.0.1"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(info.out.rfind("127.0.0.1\tAravis\tFake\tGV01\t\n", 0), 0u) << info.out.substr(0, 80);
  EXPECT_NE(info.out.find("\nExposureTimeAbs\t"), std::string::npos);
  // Returns the row for one feature without its newlines, or an empty string when there is none.
  // Searching for a newline before the name and a tab after it stops `Gain` from matching
  // `GainRaw`. In `\nGain\t10\n` the match is at 0 and the next newline at 8, so 7 characters are
  // kept: `Gain\t10`.
  auto row = [&](const std::string& name) {
    const std::size_t at = info.out.find("\n" + name + "\t");
    if (at == std::string::npos) return std::string();
    return info.out.substr(at + 1, info.out.find('\n', at + 1) - at - 1);
  };
  EXPECT_EQ(row("ExposureTimeAbs").substr(row("ExposureTimeAbs").rfind('\t')), "\texposure_us");
  // The fake's GainRaw sits in a category that Root does not name, so the walk from Root never
  // lists it; the camera has it all the same, so it gets no missing-name row.
  EXPECT_EQ(info.out.find("GainRaw"), std::string::npos);
  // The closing rows depend on the camera: this one has ExposureTimeAbs, so the missing spelling
  // is ExposureTime, the reverse of the scripted camera.
  const std::string tail = "ExposureTime\t-\t\nGain\t-\t\n";
  EXPECT_EQ(info.out.substr(info.out.size() - tail.size()), tail);

  const ProgramOutput tried =
      run_program({"camera", "try", "127.0.0.1", "ExposureTimeAbs=8000", "TriggerSoftware"});
  EXPECT_EQ(tried.exit_code, 0) << tried.err;
  EXPECT_EQ(tried.out, "ExposureTimeAbs\t8000\nTriggerSoftware\tsent\n");

  // Names are taken literally. ExposureTime is refused although the camera has ExposureTimeAbs,
  // and `try` does not switch to the similar name.
  const ProgramOutput missing = run_program({"camera", "try", "127.0.0.1", "ExposureTime=8000"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_NE(missing.err.find("this camera has no `ExposureTime` feature"), std::string::npos)
      << missing.err;
}

TEST(CameraScan, FindsNothingWithOnlyLoopback) {
  VELMOR_REQUIRE_ISOLATED();
  // The scan looks in the per-user folder for registered cameras: this test's own.
  velmor::test::TempFolder home("camera-scan-home");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  const ProgramOutput json = run_program({"camera", "scan", "--json", "extra"});
  // Finding no camera is a normal result with exit code 0. JSON callers get an empty list and no
  // advice, while the text form keeps standard output empty and puts the advice on standard error,
  // out of the way of pipes.
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out, "{\"device\":[]}\n");
  EXPECT_EQ(json.err, "");
  const ProgramOutput text = run_program({"camera", "scan"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err,
            "No camera answered: this computer has no network port with an IPv4 address to look "
            "from. Connect the camera's cable and give that port an address.\n");
}

// The fake behind a veth pair; this side's card is 192.168.0.10/24.
TEST(CameraScan, TellsReachableFromUnreachable) {
  VELMOR_REQUIRE_ISOLATED();
  test::PeerNamespace ns("192.168.0.10", "192.168.0.20");
  VELMOR_REQUIRE_PEER(ns);
  velmor::test::TempFolder home("camera-home");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  // The name belongs to the first address. It shows in the scan while the camera is there and is
  // gone once the camera has moved.
  home.write("cameras.toml", "line = \"192.168.0.20\"\n");

  // Nothing answers yet: the card is named.
  const ProgramOutput none = run_program({"camera", "scan"});
  EXPECT_EQ(none.err, "No camera answered on " + ns.host() +
                          " (192.168.0.10). Check that the camera has power and its link light "
                          "is on, and that its cable goes to one of these ports.\n");
  {
    // This first fake lives in a block of its own, so it has ended before the peer's address is
    // changed and a second one is started.
    test::FakeCamera fake(ns.peer(), ns.name());
    ASSERT_TRUE(fake.wait_ready(Ipv4(192, 168, 0, 20)));
    // `--on-nothing` must be ignored like other surplus words and not be taken for `--on` with a
    // target.
    const ProgramOutput text = run_program({"camera", "scan", "--on-nothing"});
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_EQ(text.out, "192.168.0.20\tAravis\tFake\tGV01\tline\t" + ns.host() + "\tok\n");
    EXPECT_EQ(text.err, "");
  }

  // Moved to a link-local address with a route back, it answers the limited broadcast.
  ASSERT_TRUE(ns.run_inside("ip addr flush dev " + ns.peer()));
  ASSERT_TRUE(ns.run_inside("ip addr add 169.254.122.100/16 dev " + ns.peer()));
  ASSERT_TRUE(ns.run_inside("ip route add 192.168.0.0/24 dev " + ns.peer()));
  test::FakeCamera fake(ns.peer(), ns.name());
  nlohmann::json device;
  // The scan itself is repeated until the camera shows up, since the fake needs time to start.
  // Output that does not parse and an empty list both count as not yet.
  ASSERT_TRUE(test::eventually(
      [&] {
        const ProgramOutput json = run_program({"camera", "scan", "--json"});
        const auto answer = nlohmann::json::parse(json.out, nullptr, false);
        if (answer.is_discarded() || answer["device"].empty()) return false;
        device = answer["device"][0];
        return true;
      },
      10s));
  EXPECT_EQ(device["ip"], "169.254.122.100");
  EXPECT_EQ(device["reachable"], false);
  EXPECT_EQ(device["suggested_ip"], "192.168.0.100");
  EXPECT_EQ(device["interface"], ns.host());
  EXPECT_EQ(device["interface_ip"], "192.168.0.10");
  EXPECT_EQ(device["interface_prefix"], 24);
  EXPECT_EQ(device["registered_as"], nullptr);
  EXPECT_EQ(device["serial"], "GV01");

  const ProgramOutput text = run_program({"camera", "scan"});
  EXPECT_EQ(text.out, "169.254.122.100\tAravis\tFake\tGV01\t\t" + ns.host() + "\tunreachable\n");
  // The advice repeats the suggested address in a command ready to be typed, so it has to agree
  // with `suggested_ip` in the JSON form.
  EXPECT_EQ(text.err, "The camera at 169.254.122.100 is on a different network range from `" +
                          ns.host() +
                          "` (192.168.0.10/24), so it was found and cannot be opened. Move it onto "
                          "this range:\n\n    velmor camera force-ip 169.254.122.100 "
                          "192.168.0.100 --keep\n");
}

}  // namespace
}  // namespace velmor::gige

// The setting goals on scripted cameras: a balance under `BalanceRatioAbs` with a per-colour
// register, and a link bounded by the camera's own largest packet.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "cli/camera/streaming_camera.hpp"
#include "cli/tune/tune_link.hpp"
#include "cli/tune/tune_white_balance.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// These addresses are repeated as text in the description below. Both must be changed together, or
// the test would watch registers that the camera description does not use.
constexpr std::uint32_t kAcqReg = 0x3008;
constexpr std::uint32_t kRatioReg = 0x3100;  // red at +0, blue at +8
constexpr std::uint32_t kAutoReg = 0x3040;

// The address is pasted in as written, so it has to carry its own 0x. The register is 4 bytes, big
// endian, and can be read and written.
std::string int_reg_xml_hex(const char* name, const char* address) {
  return std::string("<IntReg Name='") + name + "'><Address>" + address +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><Endianess>BigEndian</Endianess>"
         "</IntReg>";
}

// A colour camera whose ratios sit behind BalanceRatioAbs, one 8-byte register a colour.
std::string balance_description() {
  // One float node serves both colours: its address is 0x3100 plus 8 times the selector register,
  // so Red (0) is at 0x3100 and Blue (1) at 0x3108. A write therefore reaches the colour selected
  // last. The payload of 16 bytes is the 4 x 4 picture at one byte a pixel.
  return "<Integer Name='PayloadSize'><Value>16</Value></Integer>"
         "<Command Name='AcquisitionStart'><pValue>AcqReg</pValue><CommandValue>1</CommandValue>"
         "</Command>" +
         int_reg_xml_hex("AcqReg", "0x3008") +
         "<Enumeration Name='BalanceRatioSelector'><EnumEntry Name='Red'><Value>0</Value>"
         "</EnumEntry><EnumEntry Name='Blue'><Value>1</Value></EnumEntry>"
         "<pSelected>BalanceRatioAbs</pSelected><pValue>BalSelReg"
         "</pValue></Enumeration>" +
         int_reg_xml_hex("BalSelReg", "0x3044") +
         "<FloatReg Name='BalanceRatioAbs'><Address>0x3100</Address>"
         "<pIndex Offset='8'>BalSelReg</pIndex><Length>8</Length><AccessMode>RW</AccessMode>"
         "<Endianess>BigEndian</Endianess></FloatReg>"
         "<Enumeration Name='BalanceWhiteAuto'><EnumEntry Name='Off'><Value>0</Value></EnumEntry>"
         "<EnumEntry Name='Continuous'><Value>2</Value></EnumEntry><pValue>AutoReg</pValue>"
         "</Enumeration>" +
         int_reg_xml_hex("AutoReg", "0x3040");
}

// Joins a scripted camera, a client opened on it and a thread that sends pictures. The tune writes
// ratios into the registers, and each new picture is computed from those registers, so the effect
// of a setting shows in the next picture made.
class ScriptedBalance : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    // Set before the camera is opened, so that what is looked up under this variable comes from
    // the test's own folder.
    env_.set("VELMOR_HOME", home_.path().string());
    camera_.emplace(gige::Ipv4(127, 0, 0, 2), balance_description());
    ASSERT_TRUE(camera_->ready());
    camera_->link_limit = 8192;
    set_ratio(0, 1.0);
    set_ratio(1, 1.0);
    // The value of `Continuous` in the description: the camera starts out balancing by itself,
    // which the tune has to hand back later.
    camera_->set_u32(kAutoReg, 2);
    // A grey card under a warm lamp, as a 4 x 4 BayerRG8 picture: red reads 100 a unit of its
    // ratio, green 120, blue 150 a unit of its ratio.
    camera_->make_picture = [this](gige::test::ScriptedCamera&) {
      // Rounded and held to 0 to 255 before the cast, as a ratio that is too large would otherwise
      // not fit in a byte.
      const auto level = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
      };
      // With both ratios at 1.0 the picture reads red 100 and blue 150 against a fixed green of
      // 120. It is grey at 120 / 100 = 1.2 for red and 120 / 150 = 0.8 for blue.
      const std::uint8_t red = level(100 * ratio(0));
      const std::uint8_t blue = level(150 * ratio(1));
      gige::Bytes bytes;
      // Even rows go red, green and odd rows green, blue, which gives four red, eight green and
      // four blue pixels.
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          bytes.push_back(y % 2 == 0 ? (x % 2 == 0 ? red : 120) : (x % 2 == 0 ? 120 : blue));
      return gige::test::ScriptedPicture{4, 4, 0x01080009, bytes};
    };
    camera_->also = [this](const gige::test::Received& r)
        -> std::optional<std::vector<gige::test::Responder::Reply>> {
      // Acquisition can be started by a register write or by a memory write, so both are watched.
      // Only the address is looked at, not the value written.
      const std::uint16_t command = gige::test::request_command(r);
      if ((command == gige::cmd_writereg || command == gige::cmd_writemem) &&
          gige::test::payload_u32(r, 0) == kAcqReg)
        acquiring_ = true;
      // The hook only listens, and gives no replies of its own.
      return std::nullopt;
    };
    // Free running once started: a picture every 5 ms.
    streamer_ = std::thread([this] {
      // The wait is in the loop's step, so it runs on each pass whether or not a picture was sent.
      // The block number grows only with pictures that are sent, starting from 1.
      for (std::uint16_t block = 1; !quit_; std::this_thread::sleep_for(kPeriod))
        if (acquiring_) camera_->send_picture(block++);
    });
    // Opened last, when the description, the registers and the hooks are all in place.
    Result<gige::Camera> opened = gige::Camera::open(gige::Ipv4(127, 0, 0, 2));
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    opened_.emplace(std::move(*opened));
    args_.camera = "127.0.0.2";
    args_.goal = TuneGoal::WhiteBalance;
  }
  // The flag must be set before the join, or the thread would loop on and the join would not
  // return. The thread may not exist if SetUp stopped early, hence the check. It has to end here
  // because it uses members that are destroyed afterwards.
  void TearDown() override {
    quit_ = true;
    if (streamer_.joinable()) streamer_.join();
  }

  // Stores the double as two 32-bit words with the high one first, to match the big endian
  // register. For 1.0 that is 0x3FF00000 followed by 0.
  void set_ratio(std::uint32_t colour, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    camera_->set_u32(kRatioReg + colour * 8, static_cast<std::uint32_t>(bits >> 32));
    camera_->set_u32(kRatioReg + colour * 8 + 4, static_cast<std::uint32_t>(bits));
  }
  // The reverse of `set_ratio`. The high word is held in 64 bits, since a 32-bit value cannot be
  // shifted by 32.
  double ratio(std::uint32_t colour) {
    const std::uint64_t high = camera_->get_u32(kRatioReg + colour * 8);
    const std::uint64_t low = camera_->get_u32(kRatioReg + colour * 8 + 4);
    return std::bit_cast<double>(high << 32 | low);
  }

  velmor::test::TempFolder home_{"tune-home"};
  velmor::test::ScopedEnv env_;
  std::optional<gige::test::ScriptedCamera> camera_;
  std::optional<gige::Camera> opened_;
  static constexpr std::chrono::milliseconds kPeriod{5};
  // Both flags are shared between threads and therefore atomic: one lets the pictures start, the
  // other ends the sending thread.
  std::atomic<bool> acquiring_{false};
  std::atomic<bool> quit_{false};
  std::thread streamer_;
  TuneArgs args_;
};

// The first trial reads red 100, green 120 and blue 150, which leads to ratios of 1.2 and 0.8. The
// second reads 120 for all three, and that is the row looked for in the output.
TEST_F(ScriptedBalance, SettlesUnderTheAbsNameAndPutsTheCameraBack) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // With `false` the answer is only reported, and the camera must end as it began.
  const Result<BalanceAnswer> answer = tune_white_balance(*opened_, args_, false);
  // Both captures are closed before the first assertion, as a failure there would leave the test
  // with the output still captured.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer.ok()) << answer.error().text() << out;
  ASSERT_EQ(answer->settings.size(), 2u);
  EXPECT_EQ(answer->settings[0].first, "BalanceRatioAbs[BalanceRatioSelector=Red]");
  EXPECT_EQ(answer->settings[1].first, "BalanceRatioAbs[BalanceRatioSelector=Blue]");
  EXPECT_NEAR(answer->settings[0].second, 1.2, 1e-9);
  EXPECT_NEAR(answer->settings[1].second, 0.8, 1e-9);
  EXPECT_NE(out.find("  2  ratio red 1.200 blue 0.800  reads red 120.0 green 120.0 blue 120.0"),
            std::string::npos)
      << out;
  // Not kept: the ratios and the camera's own balance are back.
  EXPECT_EQ(ratio(0), 1.0);
  EXPECT_EQ(ratio(1), 1.0);
  EXPECT_EQ(camera_->get_u32(kAutoReg), 2u);
  EXPECT_NE(err.find("The camera is back at its own balance"), std::string::npos) << err;
}

// The counterpart with `true`: the ratios stay in the registers. The settings to be saved carry
// the prefix `features.` and short text, `1.2` and not a long row of digits.
TEST_F(ScriptedBalance, KeptAnswerStaysInTheCamera) {
  testing::internal::CaptureStdout();
  const Result<BalanceAnswer> answer = tune_white_balance(*opened_, args_, true);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_NEAR(ratio(0), 1.2, 1e-9);
  EXPECT_NEAR(ratio(1), 0.8, 1e-9);
  EXPECT_EQ(
      balance_kept_settings(*answer),
      (std::vector<KeptSetting>{{"features.BalanceRatioAbs[BalanceRatioSelector=Red]", "1.2"},
                                {"features.BalanceRatioAbs[BalanceRatioSelector=Blue]", "0.8"}}));
}

// The camera's own largest packet bounds the sizes tried; a bound below the smallest packet a
// camera takes is tried at that smallest.
TEST(ScriptedLink, CameraMaximumBoundsTheSizes) {
  VELMOR_REQUIRE_ISOLATED();
  velmor::test::TempFolder home("tune-home");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  // The camera allows 1,000 in the first round, which is tried as it is. In the second it allows
  // 500, below the smallest size, so 576 is tried instead.
  for (const auto& [maximum, tried] : {std::pair{1000, 1000}, std::pair{500, 576}}) {
    gige::test::StreamingCamera camera;
    ASSERT_TRUE(camera.ready());
    // The description's own minimum is 100, so the 576 expected in the second round cannot come
    // from there.
    camera.scripted().describe(
        gige::test::streaming_description({}) +
        "<Integer Name='GevSCPSPacketSize'><pValue>ScpsReg</pValue><Min>100</Min><Max>" +
        std::to_string(maximum) + "</Max></Integer>" + int_reg_xml_hex("ScpsReg", "0x3060"));
    Result<gige::Camera> opened = gige::Camera::open(gige::Ipv4(127, 0, 0, 2));
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    TuneArgs args;
    args.camera = "127.0.0.2";
    args.goal = TuneGoal::Link;
    // Matches the `3 whole` that is looked for in the first line of the output.
    args.frames = 3;
    testing::internal::CaptureStdout();
    const Result<LinkAnswer> answer = tune_link(*opened, args);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok()) << answer.error().text() << out;
    // The first trial is at the bound; a picture lost on a busy machine's loopback makes the tune
    // try a delay or a smaller packet after it, never a larger one.
    EXPECT_NE(out.find("  1  packet " + std::string(tried < 1000 ? "  " : " ") +
                       std::to_string(tried) + " bytes  delay      0  3 whole, "),
              std::string::npos)
        << out;
    // An upper bound and not an exact size, because a lost picture may have led to a smaller
    // packet.
    EXPECT_LE(static_cast<int>(answer->packet_size), tried) << out;
    // Walks through every packet size that was printed. The search text is 8 characters long and
    // the size stands in the 6 after it, padded with spaces on the left, which stoi skips. The
    // next search starts one character on, so that the same match is not found again.
    for (std::size_t at = out.find(" packet "); at != std::string::npos;
         at = out.find(" packet ", at + 1)) {
      EXPECT_LE(std::stoi(out.substr(at + 8, 6)), tried) << out;
    }
  }
}

}  // namespace
}  // namespace velmor::cli

// `velmor camera tune` against the aravis fake camera on 127.0.0.1, whose test picture reads
// 49.8% at its 10,000 us exposure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/camera/output_lines.hpp"
#include "cli/run_program.hpp"
#include "genapi/feature.hpp"
#include "gige/camera.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gige {
namespace {

using velmor::test::ProgramOutput;
using velmor::test::run_program;

using velmor::test::lines_of;

// Runs a fresh fake camera for each test, beside one folder for the registry and one for an
// inspection. The fake sits in an optional so that SetUp can start it after the environment is
// set. As the last member it is destroyed first, before the folders go.
class FakeCameraTune : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    env_.set("VELMOR_HOME", home_.path().string());
    fake_.emplace("127.0.0.1");
    ASSERT_TRUE(fake_->wait_ready(Ipv4(127, 0, 0, 1)));
  }

  // The exposure, gain and automatic gain as the camera holds them now.
  std::vector<std::string> settings() {
    // Opened read-only, because this looks at the camera between tune runs and is not meant to
    // change it.
    Result<Camera> camera = Camera::open_read_only(Ipv4(127, 0, 0, 1));
    EXPECT_TRUE(camera.ok()) << camera.error().text();
    std::vector<std::string> read;
    for (const char* feature : {"ExposureTimeAbs", "GainRaw", "GainAuto"}) {
      Result<genapi::FeatureReadout> value =
          genapi::read_feature(camera->features(), camera->control(), feature);
      // The three kinds of value are turned into text so that two readings compare as plain lists.
      // A feature that cannot be read adds its error text instead, which keeps the list at three
      // entries.
      read.push_back(
          value.ok() ? genapi::feature_value_text(value->kind == genapi::FeatureReadout::Kind::Float
                                                      ? genapi::FeatureValue(value->float_value)
                                                  : value->kind == genapi::FeatureReadout::Kind::Int
                                                      ? genapi::FeatureValue(value->int_value)
                                                      : genapi::FeatureValue(value->text))
                     : value.error().text());
    }
    return read;
  }

  velmor::test::TempFolder home_{"tune-home"};
  velmor::test::TempFolder work_{"tune-work"};
  velmor::test::ScopedEnv env_;
  std::optional<test::FakeCamera> fake_;
};

TEST_F(FakeCameraTune, AnswersAtOnceAndSettles) {
  // The fake already reads 49.8%, close enough to the target of 50%, so a single trial settles it
  // and the exposure is left alone.
  const ProgramOutput once =
      run_program({"camera", "tune", "127.0.0.1", "--goal", "exposure", "--target", "0.5"});
  ASSERT_EQ(once.exit_code, 0) << once.err;
  // The noise figure is not fixed by this test: it is cut out of the actual output and put into
  // the expected lines. In the first line it is the last word, in the second it is what follows
  // `noise `, six characters long. The rest of both lines has to match exactly.
  EXPECT_EQ(lines_of(once.out),
            (std::vector<std::string>{
                "  1  exposure   10000.0 us  gain  0.00  brightness  49.8%  white 0%  noise " +
                    lines_of(once.out)[0].substr(lines_of(once.out)[0].rfind(' ') + 1),
                "Reached 49.8% at 10000.0 us and gain 0.00, noise " +
                    lines_of(once.out)[1].substr(lines_of(once.out)[1].find("noise ") + 6)}));
  EXPECT_EQ(once.err,
            "The camera is set to this until it is next opened by a run, which applies the "
            "inspection's own settings. --keep <pipeline> writes it there.\n");

  // The target is now below what the camera reads, so this run has to search, and the JSON form
  // shows its steps.
  const ProgramOutput settled = run_program(
      {"camera", "tune", "127.0.0.1", "--goal", "exposure", "--target", "0.3", "--json"});
  ASSERT_EQ(settled.exit_code, 0) << settled.err;
  const std::vector<std::string> events = lines_of(settled.out);
  // At least the settings from before, one trial and the result; the loop below relies on the
  // first and last not being trials.
  ASSERT_GE(events.size(), 3u);
  const nlohmann::json before = nlohmann::json::parse(events.front());
  // The exposure feature is named as this camera spells it, so the settings can be put back.
  EXPECT_EQ(before, nlohmann::json::parse("{\"event\":\"before\","
                                          "\"exposure_feature\":\"ExposureTimeAbs\","
                                          "\"exposure_us\":10000.0,"
                                          "\"gain\":0.0,\"gain_feature\":\"GainRaw\"}"));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    const nlohmann::json trial = nlohmann::json::parse(events[i]);
    EXPECT_EQ(trial["event"], "trial");
    // Trials count from 1, which matches their index here because the `before` event takes place
    // 0.
    EXPECT_EQ(trial["n"], i);
  }
  const nlohmann::json result = nlohmann::json::parse(events.back());
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["ip"], "127.0.0.1");
  // Null because no --keep was given.
  EXPECT_TRUE(result["kept"].is_null());
  // Anything from 0.28 to 0.32 counts as reached. Getting there from 49.8% means less light, hence
  // an exposure under the starting 10,000 us.
  EXPECT_NEAR(result["mean"].get<double>(), 0.3, 0.02);
  EXPECT_LT(result["exposure_us"].get<double>(), 10000);
  EXPECT_TRUE(settled.err.empty()) << settled.err;
}

TEST_F(FakeCameraTune, RefusalPutsTheCameraBack) {
  const std::vector<std::string> before = settings();
  // 20 us is a five-hundredth of the exposure that reads 49.8%, and gain may not make up for it,
  // so the goal is out of reach whatever the search does.
  const ProgramOutput refused = run_program({"camera", "tune", "127.0.0.1", "--goal", "exposure",
                                             "--max-exposure", "20", "--max-gain", "0", "--json"});
  EXPECT_EQ(refused.exit_code, 3);
  const std::vector<std::string> events = lines_of(refused.out);
  ASSERT_EQ(events.size(), 3u) << refused.out;
  const nlohmann::json event = nlohmann::json::parse(events.back());
  EXPECT_EQ(event["event"], "refused");
  const std::string why = event["why"];
  EXPECT_EQ(why.rfind("even at 20 us and gain 0.00, the most the limits allow", 0), 0u) << why;
  // The reason reads the same in both places: `why` in the JSON event is repeated on standard
  // error, followed by the promise that the next check puts to the test.
  EXPECT_NE(refused.err.find(why + "\n\nNothing was changed: the camera is back at its settings "
                                   "from before."),
            std::string::npos)
      << refused.err;
  // Read from the camera again rather than taken from the output, so the restoring is checked on
  // the device itself.
  EXPECT_EQ(settings(), before);
}

TEST_F(FakeCameraTune, KeepsInTheInspection) {
  home_.write("cameras.toml", "belt = \"127.0.0.1\"\n");
  // The node names its camera as `belt`, the same name cameras.toml gives the fake; the command
  // below uses that name too. The comment and blank line are there to show whether the edit
  // respects the layout.
  const std::string text =
      "format_version = 2\n[flow]\nstart = \"top\"\n\n# Over the belt.\n[[node]]\nid = \"top\"\n"
      "type = \"camera_source\"\nparams = { camera = \"belt\" }\n";
  const std::filesystem::path pipeline = work_.write("pipeline.toml", text);
  const ProgramOutput kept = run_program(
      {"camera", "tune", "belt", "--goal", "exposure", "--keep", work_.path().string()});
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(lines_of(kept.out).back(), "Kept in " + pipeline.string() + " as top's settings.");
  // Only the params line differs: both settings are added after the camera, and the comment
  // survives. This is unlike cameras.toml, which is written anew when a camera is registered.
  EXPECT_EQ(work_.read("pipeline.toml"),
            "format_version = 2\n[flow]\nstart = \"top\"\n\n# Over the belt.\n[[node]]\nid = "
            "\"top\"\ntype = \"camera_source\"\nparams = { camera = \"belt\", exposure_us = "
            "10000.0, gain = 0.0 }\n");

  // Refused before the camera is opened: an address no entry names.
  home_.write("cameras.toml", "");
  // With the registry emptied, the address has no name that a node in the pipeline could be
  // matched by.
  const ProgramOutput address = run_program(
      {"camera", "tune", "127.0.0.1", "--goal", "exposure", "--keep", work_.path().string()});
  EXPECT_EQ(address.exit_code, 3);
  EXPECT_NE(address.err.find("the camera was named by its address"), std::string::npos);
  // Standard output holds not even a first trial, which agrees with a refusal ahead of any
  // measurement.
  EXPECT_EQ(address.out, "");
}

// Uses no fixture, and so no fake camera: these refusals have to come without one answering.
TEST(CameraTuneCommand, RefusedBeforeAnyCamera) {
  VELMOR_REQUIRE_ISOLATED();
  velmor::test::TempFolder home{"tune-home"};
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  // With the link goal --keep takes no pipeline, since link settings belong to the registered
  // camera. An unregistered address has no entry to hold them, hence exit code 3 and the advice to
  // add it.
  const ProgramOutput link =
      run_program({"camera", "tune", "127.0.0.9", "--goal", "link", "--keep"});
  EXPECT_EQ(link.exit_code, 3);
  EXPECT_EQ(link.err,
            "error: 127.0.0.9 is not registered on this machine, and link settings are kept with a "
            "registered camera. Name it first: velmor camera add <name> 127.0.0.9\n");
  // Leaving out --goal is a mistake in the command line itself, so it exits 64 and shows the
  // usage.
  const ProgramOutput usage = run_program({"camera", "tune", "127.0.0.9"});
  EXPECT_EQ(usage.exit_code, 64);
  EXPECT_NE(usage.err.find("velmor camera tune <name|ip> --goal exposure|low-noise"),
            std::string::npos);
}

TEST_F(FakeCameraTune, HighestBracketsWhereTheRampTurnsWhite) {
  // The fake's ramp is white on some pixels just above 10,000 us.
  const ProgramOutput bracket = run_program(
      {"camera", "tune", "127.0.0.1", "--goal", "exposure", "--target", "highest", "--json"});
  ASSERT_EQ(bracket.exit_code, 0) << bracket.err;
  const std::vector<std::string> events = lines_of(bracket.out);
  // Four events mean at least two trials between the first and last, which the access to
  // exposures[1] below needs.
  ASSERT_GE(events.size(), 4u);
  std::vector<double> exposures;
  for (std::size_t i = 1; i + 1 < events.size(); ++i)
    exposures.push_back(nlohmann::json::parse(events[i])["exposure_us"].get<double>());
  // The search starts at the current 10,000 us, where nothing is white, and doubles to 20,000,
  // where some pixels are. It then narrows between the two and ends by measuring the best clean
  // exposure once more, which is 10,000 again.
  EXPECT_EQ(exposures.front(), 10'000);
  EXPECT_EQ(exposures.back(), 10'000);  // the confirmation
  EXPECT_EQ(exposures[1], 20'000);
  const nlohmann::json result = nlohmann::json::parse(events.back());
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["exposure_us"], 10'000);
  EXPECT_EQ(result["bright"], 0);
  // This goal reports no gain, where a numeric target gives one.
  EXPECT_TRUE(result["gain"].is_null());
  EXPECT_TRUE(bracket.err.empty()) << bracket.err;

  // Nothing goes white below 8,000 us: the note, as an event and as a line on standard error.
  const std::string why =
      "nothing went white even at the longest exposure allowed: more light, or a longer "
      "--max-exposure, would make it brighter";
  // The limit lies below the camera's own 10,000 us, so the search begins at the limit and has
  // nowhere longer to go.
  const ProgramOutput capped =
      run_program({"camera", "tune", "127.0.0.1", "--goal", "exposure", "--target", "highest",
                   "--max-exposure", "8000", "--json"});
  ASSERT_EQ(capped.exit_code, 0) << capped.err;
  const std::vector<std::string> noted = lines_of(capped.out);
  ASSERT_EQ(noted.size(), 5u) << capped.out;  // before, two trials at 8,000 us, note, result
  // Compared as a whole object, so a further field in the note would fail the test. It stands
  // before the result, which stays the last event.
  EXPECT_EQ(nlohmann::json::parse(noted[3]), (nlohmann::json{{"event", "note"}, {"why", why}}));
  const ProgramOutput text = run_program({"camera", "tune", "127.0.0.1", "--goal", "exposure",
                                          "--target", "highest", "--max-exposure", "8000"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // The text form puts the same reason on standard error with a prefix and a full stop, and the
  // result still goes to standard output: a note does not make the run a failure.
  EXPECT_EQ(text.err.rfind("Note: " + why + ".\n", 0), 0u) << text.err;
  EXPECT_NE(text.out.find("Reached "), std::string::npos);
}

}  // namespace
}  // namespace velmor::gige

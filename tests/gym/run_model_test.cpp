// The proof that a run folder's model.onnx is the one its run.toml pins, each refusal in the order
// the checks run.
#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"
#include "gym/run_model.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

constexpr std::string_view kModel = "not really a network, but bytes with a digest";

TEST(RunModel, GivesTheModelAndTheRecordWhenTheDigestMatches) {
  test::TempFolder temp("run-model");
  temp.write("run/model.onnx", kModel);
  const std::string digest = *sha256_digest(kModel);
  temp.write("run/run.toml", "[model]\nhash = \"" + digest + "\"\nshrink = 4\n");
  Result<RunModel> run = check_run_model(temp / "run");
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_EQ(run->model, temp / "run/model.onnx");
  EXPECT_EQ(run->record.as_table().find("model")->as_table().find("shrink")->as_integer(), 4);
}

TEST(RunModel, RefusesEachWayARunFallsShort) {
  const std::string digest = *sha256_digest(kModel);
  const std::string digits = digest.substr(7);
  std::string upper = digits;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string other = *sha256_digest("another file");
  struct Case {
    std::string name;
    std::optional<std::string> record;  // none: no run.toml
    std::optional<std::string> model;   // none: no model.onnx
    std::string message;                // {} stands for the run folder, {}/ for a file in it
  };
  const std::vector<Case> cases = {
      {"no record", std::nullopt, std::string(kModel),
       "{} is not a run folder: it has no run.toml. Runs are in a project's runs/"},
      {"not TOML", "[model\n", std::string(kModel), "{}/run.toml is not TOML"},
      {"unfinished", "[result]\nstatus = \"failed\"\n", std::string(kModel),
       "this run did not finish with a model: its run.toml says why"},
      {"no hash", "[model]\nshrink = 2\n", std::string(kModel),
       "this run did not finish with a model: its run.toml says why"},
      {"numeric hash", "[model]\nhash = 12\n", std::string(kModel),
       "this run did not finish with a model: its run.toml says why"},
      {"model a table", "model = 3\n", std::string(kModel),
       "this run did not finish with a model: its run.toml says why"},
      {"missing model", "[model]\nhash = \"" + digest + "\"\n", std::nullopt,
       "reading {}/model.onnx to hash it"},
      {"replaced model", "[model]\nhash = \"" + digest + "\"\n", "another file",
       "model.onnx is not the model this run wrote: run.toml pins " + digits.substr(0, 12) +
           " and the file is " + other.substr(7, 12) +
           ". Use the run that made it, or train again."},
      {"upper-case digits", "[model]\nhash = \"sha256:" + upper + "\"\n", std::string(kModel),
       "model.onnx is not the model this run wrote: run.toml pins " + upper.substr(0, 12) +
           " and the file is " + digits.substr(0, 12) +
           ". Use the run that made it, or train again."},
      {"no prefix", "[model]\nhash = \"" + digits + "\"\n", std::string(kModel),
       "model.onnx is not the model this run wrote: run.toml pins " + digits.substr(0, 12) +
           " and the file is " + digits.substr(0, 12) +
           ". Use the run that made it, or train again."},
      {"short pin", "[model]\nhash = \"sha256:abc\"\n", std::string(kModel),
       "model.onnx is not the model this run wrote: run.toml pins abc and the file is " +
           digits.substr(0, 12) + ". Use the run that made it, or train again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder temp("run-model");
    std::filesystem::create_directories(temp / "run");
    if (c.record) temp.write("run/run.toml", *c.record);
    if (c.model) temp.write("run/model.onnx", *c.model);
    Result<RunModel> run = check_run_model(temp / "run");
    ASSERT_FALSE(run.ok());
    std::string expected = c.message;
    if (std::size_t at = expected.find("{}/"); at != std::string::npos) {
      expected.replace(at, 3, (temp / "run" / "").string());
    } else if (at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, (temp / "run").string());
    }
    EXPECT_EQ(run.error().message(), expected);
  }
}

TEST(RunModel, ARecordThatIsNotTomlIsAnUnreadableFormat) {
  test::TempFolder temp("run-model");
  temp.write("run/run.toml", "[model\n");
  Result<RunModel> run = check_run_model(temp / "run");
  ASSERT_FALSE(run.ok());
  EXPECT_TRUE(run.error().is_unreadable_format());
}

}  // namespace
}  // namespace velmor::gym

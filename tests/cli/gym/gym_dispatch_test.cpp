// `velmor gym` finds its form by the first word and the number of words once every `--json` is
// out, wherever it stood; every other combination is the command's usage error with the gym
// forms after it. Forms not in this build answer with the name of the form they reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/gym/gym_command.hpp"
#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

using Words = std::vector<std::string>;

std::string joined(const Words& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(GymArgsWithoutJson, DropsEveryJsonWordAndKeepsTheOrder) {
  EXPECT_EQ(cli::gym_args_without_json({"--json", "health", "--json", "p", "--JSON", "-json"}),
            (Words{"health", "p", "--JSON", "-json"}));
}

// Every form that names a project reaches its own handler with the word in its place: each finds
// no project at a folder that holds none, and none answers that it is not built.
TEST(GymCommand, HandsEachFormToItsHandler) {
  TempFolder folder("gym-forms");
  const std::string g = (folder / "none").string();
  const std::vector<Words> cases = {
      {"health", "--json", g},
      {"health", g, "--json"},
      {"export", g},
      {"show", g, "12"},
      {"runs", g},
      {"add", g, "a.png"},
      {"train", g},
      {"rm", g},
      {"rename", g, "h"},
      {"region", g, "10,10,64,64"},
      {"pack", g, "-o", "x.velmor"},
  };
  for (const Words& c : cases) {
    Words args = c;
    args.insert(args.begin(), "gym");
    const ProgramOutput r = run_program(args);
    EXPECT_NE(r.exit_code, 0) << joined(args);
    EXPECT_NE(r.exit_code, 69) << joined(args);
    EXPECT_NE(r.err.find(g + " is not a Gym project"), std::string::npos) << joined(args) << r.err;
  }
}

// The two toolchain forms reach the toolchain itself: with no uv anywhere, the report says so
// and `--install --json` answers in events.
TEST(GymCommand, HandsBothToolchainFormsToTheToolchain) {
  TempFolder folder("gym-toolchain-forms");
  ScopedEnv env;
  env.set("VELMOR_GYM_ENV", (folder / "env").string());
  env.set("HOME", folder.path().string());
  env.unset("XDG_BIN_HOME");
  env.set("PATH", "/usr/bin:/bin");

  const ProgramOutput report = run_program({"gym", "toolchain"});
  EXPECT_EQ(report.exit_code, 69);
  EXPECT_EQ(report.out.rfind("uv is not installed", 0), 0u) << report.out;

  const ProgramOutput install = run_program({"gym", "toolchain", "--install", "--json"});
  EXPECT_EQ(install.exit_code, 69);
  EXPECT_EQ(install.out.rfind("{\"event\":", 0), 0u) << install.out;
  EXPECT_NE(install.out.find("\"event\":\"done\""), std::string::npos) << install.out;
}

TEST(GymCommand, RefusesEveryOtherFormWithTheGymForms) {
  const std::string forms = cli::usage_lines_of("gym");
  const std::vector<std::pair<Words, std::string>> cases = {
      {{}, "gym needs a subcommand"},
      {{"--json"}, "gym needs a subcommand"},
      {{"Health", "g"}, "gym has no subcommand 'Health'"},
      {{"add", "g", "--json"}, "`velmor gym add g` is not one of the forms below"},
      {{"new", "p"}, "`velmor gym new p` is not one of the forms below"},
      {{"node", "p", "id", "extra"}, "`velmor gym node p id extra` is not one of the forms below"},
      {{"rename", "g", "n", "extra"},
       "`velmor gym rename g n extra` is not one of the forms below"},
      {{"health"}, "`velmor gym health` is not one of the forms below"},
      {{"label", "g"}, "`velmor gym label g` is not one of the forms below"},
      {{"toolchain", "--force"}, "`velmor gym toolchain --force` is not one of the forms below"},
      {{"pack", "g"}, "gym pack needs -o <file>, like -o caps.gym.velmor"},
      {{"pack", "g", "-o"}, "gym pack needs -o <file>, like -o caps.gym.velmor"},
      {{"pack", "g", "-x", "f"}, "gym pack needs -o <file>, like -o caps.gym.velmor"},
      {{"pack", "g", "-o", "f", "extra"}, "gym pack needs -o <file>, like -o caps.gym.velmor"},
  };
  for (const auto& [words, message] : cases) {
    Words args = words;
    args.insert(args.begin(), "gym");
    const ProgramOutput r = run_program(args);
    EXPECT_EQ(r.exit_code, 64) << joined(args);
    EXPECT_EQ(r.out, "") << joined(args);
    EXPECT_EQ(r.err, "error: " + message + "\n\n" + forms + "\n") << joined(args);
  }
}

TEST(GymCommand, ATrainingThatFailsInJsonSaysWhyOnStandardOutput) {
  const std::string why =
      "g is not a Gym project: it has no gym.toml. A project is a folder under `gym/` beside the "
      "pipeline; `velmor gym new <pipeline> <name> --task classify` makes one.";
  const ProgramOutput json = run_program({"gym", "train", "g", "--epochs", "3", "--json"});
  EXPECT_EQ(json.exit_code, 64);
  EXPECT_TRUE(json.out.starts_with("{\"event\":\"failed\",\"why\":\"" + why)) << json.out;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
  EXPECT_TRUE(json.err.starts_with("error: " + why + "\n\n")) << json.err;

  const ProgramOutput text = run_program({"gym", "train", "g"});
  EXPECT_EQ(text.exit_code, 64);
  EXPECT_EQ(text.out, "");
}

}  // namespace
}  // namespace velmor::test

// The routing of `velmor hmi`: every form reaches its verb, every other combination is the
// subcommand usage error with the `hmi` usage lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/hmi/hmi_command.hpp"
#include "cli/hmi/hmi_fixture.hpp"

namespace velmor::test {
namespace {

// Each test runs the program with `hmi` put before its words and judges the routing from what
// comes back. Accepted forms are recognised by the absence of a routing message. Rejected ones
// must match `hmi_usage_text` to the letter. The last test calls the flag filter directly, without
// running the program.
class HmiCommandTest : public HmiFolderTest {};

// Matches the three routing messages by fragment, so an error a verb gives for its own reasons
// does not count as a refusal.
bool is_routing_refusal(const std::string& err) {
  return err.find("is not one of the forms below") != std::string::npos ||
         err.find("has no subcommand") != std::string::npos ||
         err.find("needs a subcommand") != std::string::npos;
}

TEST_F(HmiCommandTest, EveryFormReachesItsVerb) {
  // The call is qualified because the new variable already hides the member function of the same
  // name in its own initializer.
  const std::string line = HmiFolderTest::line();
  const std::string logo =
      folder_.write("logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>").string();
  // The order matters: `new` makes the screens that later forms name, `add` makes `a` and `b`
  // before `set`, `move` and `rm` use them, and `logo set` comes before `logo rm`.
  const std::vector<std::vector<std::string>> forms = {
      {"kinds"},
      {"kinds", "--json"},
      {"ls", line},
      {"state", line},
      {"validate", line},
      {"logo", line},
      {"watch", line},
      {"watch", line, "--once"},
      {"new", line, "main"},
      {"new", line, "other", "--rows", "6"},
      {"show", line, "main"},
      {"validate", line, "main", "--json"},
      {"candidates", line, "value"},
      {"add", line, "main", "a", "value"},
      {"add", line, "main", "b", "value", "--at", "0,4,6,2"},
      {"set", line, "main", "a", "label", "Gap"},
      {"unset", line, "main", "a", "label"},
      {"move", line, "main", "a", "6,0,6,2"},
      {"rm", line, "main", "b"},
      {"logo", "set", logo, line},
      {"logo", "rm", line},
      {"delete", line, "other"},
  };
  for (const std::vector<std::string>& form : forms) {
    const ProgramOutput run = hmi(form);
    EXPECT_FALSE(is_routing_refusal(run.err)) << form.front() << ": " << run.err;
  }
}

TEST_F(HmiCommandTest, OtherCombinationsAreUsageErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // `--json` alone leaves no word, so it counts as no subcommand. An unknown first word is named
  // by itself, and `Kinds` shows that case matters. A known verb with the wrong words is quoted
  // whole.
  const std::vector<Case> cases = {
      {{}, "hmi needs a subcommand"},
      {{"--json"}, "hmi needs a subcommand"},
      {{"show", "line"}, "`velmor hmi show line` is not one of the forms below"},
      {{"frob", "line"}, "hmi has no subcommand 'frob'"},
      {{"Kinds"}, "hmi has no subcommand 'Kinds'"},
      {{"logo", "zap", "line"}, "`velmor hmi logo zap line` is not one of the forms below"},
      {{"logo", "rm", "a", "b"}, "`velmor hmi logo rm a b` is not one of the forms below"},
      {{"kinds", "x"}, "`velmor hmi kinds x` is not one of the forms below"},
      {{"set", "p", "v", "id", "key"}, "`velmor hmi set p v id key` is not one of the forms below"},
      {{"add", "p", "v", "id"}, "`velmor hmi add p v id` is not one of the forms below"},
  };
  for (const Case& c : cases) {
    const ProgramOutput run = hmi(c.words);
    EXPECT_EQ(run.exit_code, 64) << c.message;
    EXPECT_EQ(run.err, hmi_usage_text(c.message));
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(HmiCommandTest, JsonMayStandAnywhere) {
  const ProgramOutput first = hmi({"--json", "kinds"});
  const ProgramOutput last = hmi({"kinds", "--json"});
  EXPECT_FALSE(is_routing_refusal(first.err)) << first.err;
  EXPECT_EQ(first.exit_code, last.exit_code);
  EXPECT_EQ(first.out, last.out);
}

TEST(HmiArgsWithoutJson, OnlyTheExactFlagGoes) {
  // Both exact flags go, wherever they stand; the near misses stay, in their order.
  EXPECT_EQ(cli::hmi_args_without_json({"--json", "kinds", "--JSON", "--json=1", "--json"}),
            (std::vector<std::string>{"kinds", "--JSON", "--json=1"}));
}

}  // namespace
}  // namespace velmor::test

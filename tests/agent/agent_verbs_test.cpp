// POST /verb on the agent: what a desk's words run, read through a stand-in program that prints
// its arguments and its standard input; the switch-over flag the line's supervisor takes; and the
// route end to end through a real agent and the desk's agent client.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_connection.hpp"
#include "agent/agent_verbs.hpp"
#include "agent/line_runtime.hpp"
#include "deploy/agent_client.hpp"
#include "paired_agent.hpp"
#include "server/verb_children.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// Prints each argument on a line of its own, then "stdin:" and whatever its standard input held;
// `rollback` fails, everything else succeeds.
constexpr std::string_view kStandIn =
    "#!/bin/sh\n"
    "for word in \"$@\"; do printf '%s\\n' \"$word\"; done\n"
    "printf 'stdin:'\n"
    "cat\n"
    "[ \"$1\" = rollback ] && exit 1\n"
    "exit 0\n";

constexpr std::string_view kDeployHint =
    "Deploying to this line goes through `velmor deploy <pipeline> <target>` on the engineering "
    "machine, which sends the inspection here.";

const std::string kKey(64, 'c');

std::string body_of(const std::vector<std::string>& argv,
                    const std::optional<std::string>& input = std::nullopt) {
  nlohmann::json body{{"argv", argv}};
  if (input) body["stdin"] = *input;
  return body.dump();
}

std::string error_body(std::string_view error) {
  return nlohmann::json{{"error", error}, {"how", ""}}.dump();
}

std::string general_refusal(std::string_view first) {
  return "this agent runs `velmor camera` and `velmor comms` verbs only, and `" +
         std::string(first) + "` is not one. " + std::string(kDeployHint);
}

// An agent's context run in this process, its children the stand-in.
class AgentVerbs : public ::testing::Test {
 protected:
  AgentVerbs() {
    const fs::path program = root_.write("stand-in", kStandIn);
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(root_ / "work");
    context_.work = root_ / "work";
    context_.line = root_ / "line7";
    context_.program = program;
    (void)take_switched_over();
  }

  RouteAnswer run(const std::vector<std::string>& argv,
                  const std::optional<std::string>& input = std::nullopt) const {
    return agent_run_verb(body_of(argv, input), context_);
  }

  // What the stand-in prints for `command`, `line` standing for the line folder's path.
  std::string printed(const std::vector<std::string>& command, std::string_view input = "") const {
    std::string out;
    for (const std::string& word : command) out += (word == "line" ? line() : word) + "\n";
    return out + "stdin:" + std::string(input);
  }

  std::string line() const { return context_.line.string(); }

  TempFolder root_{"agent-verbs"};
  AgentContext context_;
};

TEST_F(AgentVerbs, WordsRunTheirCommandOrAreRefusedWithTheirSentence) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> command;  // run with `line` as the line folder; empty: refused
    std::string refusal;
  };
  const Case cases[] = {
      {{"status", "line", "--json"}, {"status", "line", "--json"}, ""},
      {{"status", "line"}, {"status", "line"}, ""},
      {{"--json", "activate", "line"}, {"activate", "line", "--json"}, ""},
      {{"agent", "hmi-url"}, {"agent", "hmi-url"}, ""},
      {{"target", "desks", "line", "--json"}, {"target", "desks", "line", "--json"}, ""},
      {{"status", "line", "--on", "x"},
       {},
       "an agent does not forward to another agent: `--on` is refused here."},
      {{"camera", "scan", "--on", "x"},
       {},
       "an agent does not forward to another agent: `--on` is refused here."},
      {{"comms"}, {"comms"}, ""},
      {{"comms", "links", "--json"}, {"comms", "links", "--json"}, ""},
      {{"comms", "test"},
       {},
       "`comms test` does not run through the agent: it needs a pipeline that is on the "
       "engineering machine, not on this one. " +
           std::string(kDeployHint)},
      {{"comms", "test", "line", "--stage", "run"},
       {"comms", "test", "line", "--stage", "run"},
       ""},
      {{"comms", "test", "line", "--stage", "listen", "--link", "plc-1.a"},
       {"comms", "test", "line", "--stage", "listen", "--link", "plc-1.a"},
       ""},
      {{"comms", "test", "line", "--stage", "walk"},
       {},
       "`comms test` does not run through the agent: it needs a pipeline that is on the "
       "engineering machine, not on this one. " +
           std::string(kDeployHint)},
      {{"camera", "grab"},
       {},
       "`camera grab` through the agent answers with --json, so the picture comes back rather "
       "than being left on the line PC."},
      {{"camera", "grab", "--json"}, {"camera", "grab", "--json"}, ""},
      {{"camera", "trigger", "--json", "-o", "f.png"},
       {},
       "`camera trigger -o` writes a file, and the agent writes none at a path a request chose. "
       "The picture comes back in the answer with --json."},
      {{"camera", "tune", "--keep", "--goal", "link"},
       {"camera", "tune", "--keep", "--goal", "link"},
       ""},
      {{"camera", "tune", "--goal", "focus"}, {"camera", "tune", "--goal", "focus"}, ""},
      {{"camera", "tune", "--keep", "--goal=link"},
       {},
       "`camera tune --keep` writes an inspection, and the inspection is on the engineering "
       "machine: run it there with --on, which tunes here and keeps it there."},
      {{"camera", "save", "--json"},
       {},
       "`camera save` writes a file, and the agent writes none at a path a request chose. Run it "
       "on the engineering machine with --on: it asks this agent for the picture and saves it "
       "there."},
      {{"camera", "--json", "scan"},
       {},
       "`camera --json` is not one of the camera verbs this agent runs: scan, ls, add, rm, info, "
       "try, grab, trigger, force-ip, tune."},
      {{"camera"},
       {},
       "`camera ` is not one of the camera verbs this agent runs: scan, ls, add, rm, info, try, "
       "grab, trigger, force-ip, tune."},
      {{}, {}, general_refusal("")},
      {{"deploy", "p", "line"}, {}, general_refusal("deploy")},
      {{"Status", "line"}, {}, general_refusal("Status")},
      {{"target", "trust", "line", "--desk", "bench2", "--key", kKey},
       {"target", "trust", "line", "--desk", "bench2", "--key", kKey},
       ""},
      {{"target", "trust", "line", "--desk", "bench2", "--key", "C" + kKey.substr(1)},
       {},
       general_refusal("target")},
      {{"target", "trust", "line", "--desk", "bench 2", "--key", kKey},
       {},
       general_refusal("target")},
      // The empty word, padded with zeros, is a desk key; "--old" is a desk name.
      {{"target", "forget-desk", "line", ""}, {"target", "forget-desk", "line", ""}, ""},
      {{"target", "forget-desk", "line", "--old"}, {"target", "forget-desk", "line", "--old"}, ""},
      {{"target", "forget-desk", "line", "ab/c"}, {}, general_refusal("target")},
      {{"target", "forget-desk", "line", std::string(65, 'a')}, {}, general_refusal("target")},
  };
  for (const Case& c : cases) {
    const std::string words = nlohmann::json(c.argv).dump();
    const RouteAnswer answer = run(c.argv);
    if (c.command.empty()) {
      EXPECT_EQ(answer.status, 403) << words;
      EXPECT_EQ(answer.body, error_body(c.refusal)) << words;
    } else {
      EXPECT_EQ(answer.status, 200) << words;
      EXPECT_EQ(
          answer.body,
          nlohmann::json({{"exit", 0}, {"stderr", ""}, {"stdout", printed(c.command)}}).dump())
          << words;
    }
  }
}

TEST_F(AgentVerbs, BodiesWithoutAListOfTextsAreBadRequests) {
  const std::string expected = error_body(R"(expected {"argv": ["camera", "scan", "--json"]})");
  for (const std::string body : {"", "camera scan", "null", "[]", "{}", R"({"argv": "camera"})",
                                 R"({"argv": ["camera", 1]})", R"({"args": ["camera"]})"}) {
    const RouteAnswer answer = agent_run_verb(body, context_);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, expected) << body;
  }
}

TEST_F(AgentVerbs, OnlyALineVerbReadsTheStandardInputSent) {
  EXPECT_EQ(run({"status", "line"}, "a line\nand more").body,
            nlohmann::json({{"exit", 0},
                            {"stderr", ""},
                            {"stdout", printed({"status", "line"}, "a line\nand more")}})
                .dump());
  // A camera verb reads the null device: end of input at once, never what was sent.
  EXPECT_EQ(run({"camera", "scan"}, "not for it").body,
            nlohmann::json({{"exit", 0}, {"stderr", ""}, {"stdout", printed({"camera", "scan"})}})
                .dump());
}

TEST_F(AgentVerbs, StopAndStartAreAnsweredHereAsARunWouldBe) {
  // This build has no line runtime: both fail as a run of the verb that exits 1.
  const std::string failed =
      R"({"exit":1,"stderr":"error: this agent runs no line\n","stdout":""})";
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"stop", "line"}, {"stop", "--json", "line"}, {"start", "line", "--json"}}) {
    const RouteAnswer answer = run(argv);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, failed);
  }
  // Other lines are not the agent's: refused, never run.
  EXPECT_EQ(run({"stop", "other"}).status, 403);
}

TEST_F(AgentVerbs, OnlyASuccessfulActivateOrRollbackSwitchesTheLineOver) {
  EXPECT_EQ(run({"camera", "scan", "--json"}).status, 200);
  EXPECT_FALSE(take_switched_over());
  // The stand-in fails a rollback.
  const RouteAnswer failed = run({"rollback", "line"});
  EXPECT_EQ(nlohmann::json::parse(failed.body)["exit"], 1);
  EXPECT_FALSE(take_switched_over());

  EXPECT_EQ(run({"activate", "line", "--json"}).status, 200);
  EXPECT_TRUE(take_switched_over());
  EXPECT_FALSE(take_switched_over());  // taken once
}

TEST_F(AgentVerbs, AProgramThatCannotBeStartedIsAServerError) {
  context_.program = root_ / "no-such-program";
  const RouteAnswer answer = run({"comms", "links"});
  EXPECT_EQ(answer.status, 500);
  const nlohmann::json body = nlohmann::json::parse(answer.body);
  EXPECT_TRUE(body["error"].get<std::string>().starts_with("could not run the verb: "))
      << answer.body;
  EXPECT_EQ(body["how"], "");
  EXPECT_FALSE(take_switched_over());
}

// A real agent reached by the desk's client.
class AgentVerbRoute : public ::testing::Test {
 protected:
  PairedAgent agent_{"agent-verb-route"};
};

TEST_F(AgentVerbRoute, DesksVerbsRunOnTheLinePc) {
  const TargetRecord record = agent_.record();
  // The same command run directly in the agent's work folder, with the agent's home, prints the
  // same.
  const Result<server::ChildOutput> direct = server::run_verb_child(
      VELMOR_BIN_DIR "/velmor", agent_.work(), {"comms", "links", "--json"}, std::nullopt,
      std::nullopt, {{"VELMOR_HOME", agent_.folders().home.string()}});
  ASSERT_TRUE(direct.ok()) << direct.error().text();
  const Result<VerbAnswer> links = post_verb(record, {"comms", "links", "--json"}, std::nullopt);
  ASSERT_TRUE(links.ok()) << links.error().text();
  EXPECT_EQ(links->exit_code, direct->exit);
  EXPECT_EQ(links->out, direct->out_text);

  const Result<VerbAnswer> scan = post_verb(record, {"camera", "scan", "--json"}, "ignored");
  ASSERT_TRUE(scan.ok()) << scan.error().text();
  EXPECT_EQ(scan->exit_code, 0) << scan->err;
  EXPECT_TRUE(nlohmann::json::parse(scan->out, nullptr, false).is_object()) << scan->out;

  const Result<VerbAnswer> stop = post_verb(record, {"stop", "line"}, std::nullopt);
  ASSERT_TRUE(stop.ok()) << stop.error().text();
  EXPECT_EQ(stop->exit_code, 0) << stop->err;
  const nlohmann::json stopped = nlohmann::json::parse(stop->out, nullptr, false);
  ASSERT_TRUE(stopped.is_object()) << stop->out;
  EXPECT_EQ(stopped["already"], false);
  EXPECT_EQ(stopped["running"], false);
  EXPECT_TRUE(stopped["stopped"].is_number_unsigned()) << stop->out;

  // The allow-list lets it through, and the command runs on the line folder: a line that trusts
  // no desk forgets none, which exits 3.
  const Result<VerbAnswer> forget =
      post_verb(record, {"target", "forget-desk", "line", "old", "--json"}, std::nullopt);
  ASSERT_TRUE(forget.ok()) << forget.error().text();
  EXPECT_EQ(forget->exit_code, 3) << forget->err;
  EXPECT_EQ(forget->out, R"({"desk":"old","forgotten":0,"trusted":0})"
                         "\n");

  // "--old" is a desk name, so the allow-list lets it through too; but a word beginning with "--"
  // is never the desk to forget, so the command itself refuses it with its usage error.
  const Result<VerbAnswer> dashed =
      post_verb(record, {"target", "forget-desk", "line", "--old"}, std::nullopt);
  ASSERT_TRUE(dashed.ok()) << dashed.error().text();
  EXPECT_EQ(dashed->exit_code, 64) << dashed->err;
  EXPECT_TRUE(dashed->err.starts_with(
      "error: target trust <target> [--json], target desks <target> [--json], target forget-desk "
      "<target> <desk> [--json]\n"))
      << dashed->err;
}

TEST_F(AgentVerbRoute, ARefusedVerbIsTheDesksRefusal) {
  const Result<VerbAnswer> refused =
      post_verb(agent_.record(), {"camera", "save", "--json"}, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the agent on `line7` refused: `camera save` writes a file, and the agent writes none "
            "at a path a request chose. Run it on the engineering machine with --on: it asks "
            "this agent for the picture and saves it there.");
}

}  // namespace
}  // namespace velmor::test

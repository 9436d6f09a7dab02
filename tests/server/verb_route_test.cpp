// POST /api/verb with a stand-in runner: the body's checks, the refusals, the budget, the
// answer's bytes, the in-process start and stop, and the edit lock.
#include "server/verb_route.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/serve_exchange.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// A runner that notes what it was asked and answers with fixed outputs.
struct Recorder {
  // The three lists grow together: entry i of each belongs to the i-th call.
  std::vector<Args> calls;
  std::vector<ChildBudget> budgets;
  std::vector<std::optional<std::string>> inputs;

  VerbRouteServices services() {
    VerbRouteServices verbs;
    // The lambda holds a pointer to this recorder, so the recorder has to outlive the services and
    // every copy of them.
    verbs.run_child = [this](const std::filesystem::path&, const Args& argv,
                             const std::optional<std::string>& input,
                             ChildBudget budget) -> Result<ChildOutput> {
      calls.push_back(argv);
      budgets.push_back(budget);
      inputs.push_back(input);
      // Exit code 3 shows that a verb which fails is still an answer: the route passes the code on
      // and does not turn it into an error.
      return ChildOutput{3, "out\n", "err\n", verb_command_line(argv)};
    };
    return verbs;
  }
};

// The flag and the address are kept in agreement. The folder is the one the start and stop test
// expects to be handed.
ServeState state_at(bool loopback) {
  return ServeState{"t", "/srv/inspections", loopback, loopback ? "127.0.0.1" : "0.0.0.0"};
}

// Also checks that a refusal comes before any child is run. A body that is answered after all
// comes back with `answered: ` in front, so it cannot pass for a refusal and the failure shows
// what was said.
std::string failure_of(const std::string& body, bool loopback = true) {
  Recorder recorder;
  const Result<std::string> answer = serve_run_verb(body, state_at(loopback), recorder.services());
  EXPECT_TRUE(recorder.calls.empty()) << body;
  return answer.ok() ? "answered: " + *answer : answer.error().text();
}

// Starts with a space because each use puts the name of what does not end in front of it.
const std::string kStream =
    " runs until it is stopped, and a command typed here has to answer and end. Give it a count "
    "instead, as in `run <pipeline> --follow 200`, or `--once` for the latest frame of a screen.";

TEST(VerbRoute, BodiesThatAreNotARunnableArgumentListAreRefused) {
  const std::string expected = R"(expected {"argv": ["describe", "blob_analysis", "--json"]})";
  // An empty list, a wrong shape and a wrong entry are told apart. A text for `argv`, a missing
  // `argv` and a body that is no object share one message. `watch` is refused even with `--follow
  // 5`: a count does not make it end.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"argv": []})", "argv is empty"},
      {R"({"argv": "run"})", expected},
      {R"({})", expected},
      {R"([1])", expected},
      {R"({"argv": ["run", 3]})", "every argv entry is a string"},
      {R"({"argv": [3]})", "every argv entry is a string"},
      {R"({"argv": ["watch", "line", "--follow", "5"]})",
       "`watch` runs a line until it is stopped, so it is not typed here. To run what is live on "
       "a deploy folder on this computer, press Start on its row on the Target page, Machines, or "
       "type `start <target>` here; `stop <target>` stops it. In a terminal, `velmor watch "
       "<target> --publish` runs it there."},
  };
  for (const auto& [body, message] : cases) EXPECT_EQ(failure_of(body), message) << body;
  // A second value after a complete object is refused too, so the body has to be one JSON
  // document. Only the start is compared, as the rest of the message depends on the parse error.
  EXPECT_TRUE(failure_of(R"({"argv": ["run"]} {})").starts_with("the body is not JSON: "));
  EXPECT_TRUE(failure_of("{").starts_with("the body is not JSON: "));
}

TEST(VerbRoute, UnendingVerbsAreRefusedInTableOrder) {
  const std::string follow = "`--follow` with no count" + kStream;
  const std::string assist =
      "`velmor assist` answers over minutes rather than at once, and this endpoint answers one "
      "question and closes. It has its own: `POST /api/assist` with `{\"prompt\": \"\u2026\"}`, "
      "which streams the turn as it happens.";
  // No message means the verb may run. A count has to be above zero and fit 64 unsigned bits:
  // 18446744073709551615 passes, and one more counts as no count. A leading plus is allowed, so
  // `+7` passes while `+0` and a bare `+` do not. Flags match as whole arguments: `--followers` is
  // not `--follow`, and `--at=/tmp` does not stand in for `--at` with a folder after it.
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{"run", "p", "--follow"}, follow},
      {{"run", "p", "--follow", "0"}, follow},
      {{"run", "p", "--follow", "+0"}, follow},
      {{"run", "p", "--follow", "-5"}, follow},
      {{"run", "p", "--follow", "+"}, follow},
      {{"run", "p", "--follow", ""}, follow},
      {{"run", "p", "--follow", "18446744073709551616"}, follow},
      {{"run", "p", "--follow", "200"}, std::nullopt},
      {{"run", "p", "--follow", "+7"}, std::nullopt},
      {{"run", "p", "--follow", "18446744073709551615"}, std::nullopt},
      {{"run", "p", "--followers"}, std::nullopt},
      {{"--follow"}, follow},
      {{"assist", "--check"}, std::nullopt},
      {{"assist", "--skills", "--follow"}, std::nullopt},
      {{"assist", "--print-command"}, std::nullopt},
      {{"assist", "--print-command", "--setup"}, assist},
      {{"assist"}, assist},
      {{"new", "probe", "--at", "/tmp"}, std::nullopt},
      {{"new", "probe", "--default-location"}, std::nullopt},
      {{"new", "probe", "--at=/tmp"},
       "`new` over the editor's endpoint needs `--at <folder>`: where the inspection's folder is "
       "made. Without it the folder would land wherever `velmor serve` was started. `new "
       "--default-location` names the folder the editor offers first."},
      {{"hmi", "watch", "screen"}, "`velmor hmi watch`" + kStream},
      {{"hmi", "watch", "screen", "--once"}, std::nullopt},
      {{"hmi", "watch", "screen", "--frames"}, std::nullopt},
      {{"draft", "p", "--save-as", "copy"},
       "`draft --save-as` over the editor's endpoint needs `--at <folder>`: where the copy's "
       "folder is made. Without it the copy would land wherever `velmor serve` was started."},
      {{"draft", "p", "--save-as", "copy", "--at", "/tmp"}, std::nullopt},
      {{"comms", "fake", "p"},
       "`velmor comms fake` answers as a PLC until it is stopped, and this endpoint answers one "
       "question and closes. Start it in a terminal: `velmor comms fake <pipeline> --add`."},
      {{"describe", "blob_analysis", "--json"}, std::nullopt},
  };
  for (const auto& [argv, message] : cases) {
    // Tests the rule directly, without a body or a runner, so a case that may run starts nothing.
    EXPECT_EQ(refuse_unending_verb(argv), message) << verb_command_line(argv);
  }
}

// A server or an agent started by a request would outlive it: listening, with its own token or
// certificate, after the client has gone. Only the agent forms that answer and end run.
TEST(VerbRoute, VerbsThatServeAreRefused) {
  const std::string serve =
      "`velmor serve` serves the editor until it is stopped, and this endpoint answers one "
      "question and closes. A second editor started here would keep running after this request, "
      "with an access token nobody saw. Start it in a terminal: `velmor serve`.";
  const std::string agent =
      "`velmor agent` serves a line PC until it is stopped, and this endpoint answers one "
      "question and closes. It is started on the line PC itself: `velmor agent install` in an "
      "administrator console there, or `velmor target install` from here in a terminal.";
  // `--home` takes the argument after it as its value: in `--home ls` the `ls` is a folder and no
  // subcommand is left, while `--home h ls` still has one. `install` is refused although it is a
  // subcommand. A `--service` after `ls` changes nothing.
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{"serve"}, serve},
      {{"serve", "--port", "0", "--token", "t"}, serve},
      {{"serve", "--tray"}, serve},
      {{"agent"}, agent},
      {{"agent", "--service", "--home", "h"}, agent},
      {{"agent", "--port", "7374", "ls"}, agent},
      {{"agent", "--home", "ls"}, agent},
      {{"agent", "install"}, agent},
      {{"agent", "ls"}, std::nullopt},
      {{"agent", "--home", "h", "ls"}, std::nullopt},
      {{"agent", "ls", "--service"}, std::nullopt},
      {{"agent", "code"}, std::nullopt},
      {{"agent", "forget", "line-1"}, std::nullopt},
      {{"agent", "hmi-url"}, std::nullopt},
  };
  for (const auto& [argv, message] : cases) {
    EXPECT_EQ(refuse_unending_verb(argv), message) << verb_command_line(argv);
  }
  // The two messages again through the whole route, one from this computer and one from the
  // network: these refusals do not depend on where the request comes from.
  EXPECT_EQ(failure_of(R"({"argv": ["agent"]})"), agent);
  EXPECT_EQ(failure_of(R"({"argv": ["serve"]})", false), serve);
}

TEST(VerbRoute, SigningInElsewhereIsRefusedOnlyFromTheNetwork) {
  const auto message = [](const std::string& activity, const std::string& words) {
    return activity +
           " is not available on a server reachable from the network: it signs in to that "
           "machine with a password typed here. Open the editor on this computer itself, or run "
           "`velmor " +
           words + "` in a terminal here.";
  };
  // Pairing is refused only in the forms that carry `--user` or `--code-stdin`; plain pairing
  // passes. The words count by position, so `update target` is not `target update`, and a lone
  // `target` has no second word to look at.
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{"target", "update", "line"},
       message("updating Velmor on another machine", "target update")},
      {{"target", "firewall", "line"}, message("changing a machine's firewall", "target firewall")},
      {{"target", "pair", "line", "host", "--user", "me"},
       message("pairing with another machine", "target pair")},
      {{"target", "pair", "line", "--code-stdin"},
       message("pairing with another machine", "target pair")},
      {{"target", "pair", "line", "host"}, std::nullopt},
      {{"target"}, std::nullopt},
      {{"update", "target"}, std::nullopt},
  };
  for (const auto& [argv, expected] : cases) {
    EXPECT_EQ(refuse_from_network(argv, false), expected) << verb_command_line(argv);
    // From this computer itself every row passes, including the ones refused above.
    EXPECT_EQ(refuse_from_network(argv, true), std::nullopt);
  }
  EXPECT_EQ(failure_of(R"({"argv": ["target", "update", "line"]})", false),
            message("updating Velmor on another machine", "target update"));
}

TEST(VerbRoute, AnswersTheChildInKeyOrderWithItsInputAndBudget) {
  // The budget handed on is the request's plus a grace of 2 s: 1500 becomes 3500 ms, and 0 becomes
  // 2000 ms. The request's part is capped at half an hour, so 5000000 ms gives 1800 s plus 2 s. A
  // value that is not a whole number from zero up, `1.0` and `1e30` included, counts as no budget
  // and is not refused.
  const std::pair<std::string, ChildBudget> cases[] = {
      {"", std::nullopt},
      {R"(, "budget_ms": 1500)", 3500ms},
      {R"(, "budget_ms": 0)", 2000ms},
      {R"(, "budget_ms": 5000000)", 1802s},
      {R"(, "budget_ms": -1)", std::nullopt},
      {R"(, "budget_ms": 1.5)", std::nullopt},
      {R"(, "budget_ms": 1.0)", std::nullopt},
      {R"(, "budget_ms": "10")", std::nullopt},
      {R"(, "budget_ms": 1e30)", std::nullopt},
  };
  for (const auto& [extra, budget] : cases) {
    Recorder recorder;
    // The line end, tab and space after the closing brace have to be accepted, unlike a second
    // JSON value there.
    const std::string body = R"({"argv": ["describe", "a b"], "stdin": "in")" + extra + "}\r\n\t ";
    const Result<std::string> answer = serve_run_verb(body, state_at(true), recorder.services());
    ASSERT_TRUE(answer.ok()) << body << answer.error().text();
    // Compared as text, so the order of the keys and the lack of blanks are part of what is
    // checked.
    EXPECT_EQ(*answer,
              R"({"command":"velmor describe a b","exit":3,"stderr":"err\n","stdout":"out\n"})");
    ASSERT_EQ(recorder.calls.size(), 1U);
    // `a b` reaches the runner as one argument, although the command line in the answer shows it
    // without quotes.
    EXPECT_EQ(recorder.calls[0], (Args{"describe", "a b"}));
    EXPECT_EQ(recorder.budgets[0], budget) << extra;
    EXPECT_EQ(recorder.inputs[0], "in");
  }
  Recorder recorder;
  ASSERT_TRUE(
      serve_run_verb(R"({"argv": ["describe"], "stdin": 5})", state_at(true), recorder.services())
          .ok());
  // An input that is not text is dropped and the verb still runs, as if none had been sent.
  EXPECT_EQ(recorder.inputs.at(0), std::nullopt);
}

TEST(VerbRoute, StartAndStopOnThisComputerAreAnsweredInProcess) {
  Recorder recorder;
  VerbRouteServices verbs = recorder.services();
  // Gets the first chance at the verb. Returning nothing declines it, and the route goes on to the
  // child.
  verbs.local_stop_start = [](std::span<const std::string> argv,
                              const std::filesystem::path& root) -> std::optional<ChildOutput> {
    if (argv.front() != "stop" || root != "/srv/inspections") return std::nullopt;
    // The command is left empty here, yet the answer below has `velmor stop line`: the route fills
    // it in from the arguments.
    return ChildOutput{0, "stopped `line` on this computer; it stays stopped until Start", "", ""};
  };
  const Result<std::string> stopped =
      serve_run_verb(R"({"argv": ["stop", "line"]})", state_at(true), verbs);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(*stopped,
            R"({"command":"velmor stop line","exit":0,"stderr":"","stdout":"stopped `line` on )"
            R"(this computer; it stays stopped until Start"})");
  EXPECT_TRUE(recorder.calls.empty());
  // `start` is declined by the handler above, so it is the one call the recorder notes.
  ASSERT_TRUE(serve_run_verb(R"({"argv": ["start", "line"]})", state_at(true), verbs).ok());
  EXPECT_EQ(recorder.calls.size(), 1U);
}

TEST(VerbRoute, EditVerbsRunOneAtATimeWhileReadingVerbsGoOn) {
  std::mutex gate;
  // Taken before any request is sent, so the first `set` is sure to stop inside the runner until
  // the test lets it go.
  std::unique_lock<std::mutex> closed(gate);
  // Sets inside the runner now, the most seen there at once, and sets that ever came in. They are
  // atomic because requests on different threads touch them while the test reads them.
  std::atomic<int> sets_running{0};
  std::atomic<int> most_sets{0};
  std::atomic<int> sets_started{0};
  VerbRouteServices verbs;
  verbs.run_child = [&](const std::filesystem::path&, const Args& argv,
                        const std::optional<std::string>&, ChildBudget) -> Result<ChildOutput> {
    if (argv.front() == "set") {
      // Counted before the wait at the gate; counted after it, the test would never see the first
      // set arrive.
      ++sets_started;
      const int now = ++sets_running;
      // `now` would be 2 if another set came in while one is held at the gate, and that is what
      // the last check rules out.
      most_sets = std::max(most_sets.load(), now);
      // The first set is held here until the test opens the gate.
      const std::lock_guard<std::mutex> wait(gate);
      --sets_running;
    }
    return ChildOutput{0, argv.front(), "", verb_command_line(argv)};
  };
  const auto send = [&](const std::string& verb) {
    // Asks for a real thread: a deferred call would not start until its result was fetched. `verb`
    // is copied because the parameter is gone once `send` returns, while the thread still needs
    // it.
    return std::async(std::launch::async, [&, verb] {
      return serve_run_verb(R"({"argv": [")" + verb + R"(", "x"]})", state_at(true), verbs);
    });
  };
  auto first = send("set");
  while (sets_started == 0) std::this_thread::sleep_for(1ms);
  // Sent only once the first set is known to be inside the runner, so this one must be the one
  // that waits.
  auto second = send("set");
  // A reading verb answers while the first set holds the lock and the second waits for it.
  auto describe = send("describe");
  // Ten seconds is a bound for slow machines. If reading verbs took the edit lock, this would run
  // out, since the gate stays shut until later.
  ASSERT_EQ(describe.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(describe.get().ok());
  // Gives the second set time to reach the runner if nothing held it back. The count still being 1
  // shows that it waits before the runner, not at the gate inside it.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sets_started, 1);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  // Has to come before the results are fetched: the first set waits for the gate and the second
  // for the first, so `get` would never return.
  closed.unlock();
  EXPECT_TRUE(first.get().ok());
  EXPECT_TRUE(second.get().ok());
  EXPECT_EQ(sets_started, 2);
  // Both sets have run by now, and never two at once.
  EXPECT_EQ(most_sets, 1);
}

TEST(VerbRoute, TheEditVerbsAreTheSeventeen) {
  for (const char* verb :
       {"add", "rm", "set", "unset", "rename", "enable", "disable", "connect", "disconnect",
        "outputs", "source", "comments", "variable", "variant", "draft", "layout", "fmt"}) {
    EXPECT_TRUE(is_edit_verb(verb)) << verb;
  }
  // The match is exact: a capital letter or a trailing blank makes it another word. `new` writes a
  // folder, yet does not count as an edit verb.
  for (const char* verb : {"describe", "validate", "run", "Set", "set ", "new", "lint"}) {
    EXPECT_FALSE(is_edit_verb(verb)) << verb;
  }
}

TEST(VerbRoute, TheRouterAnswersThroughTheRoute) {
  Recorder recorder;
  ServeServices services = test::fixture_services();
  // Replaces just the verb services; the rest of the fixture stays as the other routes use it.
  services.verbs = recorder.services();
  const auto post = [&](const std::string& body) {
    return test::exchange(
        "POST /api/verb HTTP/1.1\r\nAuthorization: Bearer " + std::string(test::kToken) +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        test::fixture_state(), services);
  };
  const std::string answer = post(R"({"argv": ["describe"]})");
  EXPECT_EQ(test::status_of(answer), 200);
  EXPECT_NE(answer.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos);
  // The router passes the route's text on unchanged. A verb that exits with 3 still gets status
  // 200, as the request itself was answered.
  EXPECT_EQ(test::body_of(answer),
            R"({"command":"velmor describe","exit":3,"stderr":"err\n","stdout":"out\n"})");
  const std::string refused = post(R"({"argv": []})");
  // A refusal by the route, unlike a verb that fails, becomes status 400 with its message as JSON.
  EXPECT_EQ(test::status_of(refused), 400);
  EXPECT_EQ(test::body_of(refused), R"({"error":"argv is empty"})");
}

}  // namespace
}  // namespace velmor::server

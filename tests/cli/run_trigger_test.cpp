// Pipelines that start at a trigger, from the outside: a design run hands on the design values,
// and `validate --json` lists what is wrong with the link nodes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "comms/line.hpp"
#include "comms/telegram.hpp"
#include "net/socket.hpp"

namespace velmor {
namespace {
using test::ProgramOutput;
using test::run_program;

// Each test writes its pipeline with inspection() and hands the returned path to run_program() or
// problems().
class RunTrigger : public test::ProgramFolderTest {
 protected:
  // A pipeline of the given nodes, the flow starting at the first.
  std::string inspection(const std::string& name, const std::string& nodes) {
    // Skips the six characters of the first 'id = "', so the rest begins with the first node's id,
    // which the next statement cuts at its closing quote: kTrigger gives 'ask'. The id has to be
    // the first text of that form in the nodes, or the flow would start at the wrong name.
    const std::string start = nodes.substr(nodes.find("id = \"") + 6);
    folder_.write_pipeline("format_version = 2\n\n[flow]\nstart = \"" +
                               start.substr(0, start.find('"')) + "\"\n\n" + nodes,
                           name);
    return path(name);
  }

  // The problems `validate --json` lists, each as "node check: message".
  std::vector<std::string> problems(const std::string& folder) {
    // The problems are expected on standard output as JSON, with nothing on standard error even
    // when there are some. They keep the order the program lists them in, so a test comparing the
    // whole vector checks that order too.
    const ProgramOutput out = run_program({"validate", "--json", folder});
    EXPECT_EQ(out.err, "");
    std::vector<std::string> found;
    const nlohmann::json document = nlohmann::json::parse(out.out);
    for (const nlohmann::json& p : document["problems"]) {
      found.push_back(p["node"].get<std::string>() + " " + p["check"].get<std::string>() + ": " +
                      p["message"].get<std::string>());
    }
    return found;
  }
};

// Only the first half of a pipeline: 'next' names a node 'tell' that each test has to append. The
// blanks around 7 are there to be trimmed, and 'lot' has no design value so that a test can read a
// member that is missing.
const std::string kTrigger = R"toml([[node]]
id = "ask"
type = "trigger"
next = "tell"
params = { link = "cell", root = "100", field = [
  { name = "recipe", type = "int", design = " 7 " },
  { name = "part_id", type = "string", design = "P-1" },
  { name = "lot", type = "string" },
] }
)toml";

TEST_F(RunTrigger, DesignRunHandsOnTheDesignValues) {
  const std::string folder = inspection("design", kTrigger + R"toml(
[[node]]
id = "tell"
type = "send_results"
params = { link = "cell", root = "200", field = [
  { name = "n", type = "int", value = "ask.request.recipe" },
  { name = "id", type = "string", value = "ask.request.part_id" },
] }
)toml");
  const ProgramOutput out = run_program({"run", folder});
  // No node here judges anything, so the run answers none, which is exit code 2 and not a failure.
  EXPECT_EQ(out.exit_code, 2) << out.err;
  // The int's text is trimmed; the text is taken as written.
  EXPECT_NE(out.out.find("request = { recipe: 7, part_id: P-1, lot: <not_applicable (no design "
                         "value for 'lot'. In a design run nothing asks"),
            std::string::npos)
      << out.out;
  // Both values keep their type on the way from the request to the message: the int is written
  // bare and the string in quotes. 'lot' has no value here either, but no field reads it, so
  // ResultValid stays TRUE.
  EXPECT_NE(out.out.find("message = would send n = 7, id = \"P-1\", ResultValid = TRUE; a design "
                         "run talks to nobody\n"),
            std::string::npos)
      << out.out;

  // A field read from a request member that has no design value: nothing to send, so the answer
  // cannot be believed.
  const std::string lot = inspection("lot", kTrigger + R"toml(
[[node]]
id = "tell"
type = "send_results"
params = { link = "cell", root = "200", field = [{ name = "lot", type = "string", value = "ask.request.lot" }] }
)toml");
  const ProgramOutput absent = run_program({"run", lot});
  EXPECT_NE(absent.out.find("would send lot = (nothing), ResultValid = FALSE"), std::string::npos)
      << absent.out << absent.err;
}

TEST_F(RunTrigger, TriggerWithoutFieldsRuns) {
  const std::string folder = inspection("bare", R"toml([[node]]
id = "ask"
type = "trigger"
next = "tell"
params = { link = "cell", root = "TRIG" }

[[node]]
id = "tell"
type = "send_results"
params = { link = "cell", root = "RES" }
)toml");
  // Neither node has a field, so the request is an empty record and ResultValid is all there is to
  // send.
  const ProgramOutput out = run_program({"run", folder});
  EXPECT_EQ(out.exit_code, 2) << out.err;
  EXPECT_NE(out.out.find("ask [ok]\n    request = {  }\n"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("message = would send ResultValid = TRUE; a design run talks to nobody"),
            std::string::npos)
      << out.out;
}

// The line, played over loopback TCP against `velmor run --online` on a telegram server link.
TEST_F(RunTrigger, OnlineRunAnswersTheLine) {
  // Port 0 lets the system choose a free port. The listener is a temporary that is gone when the
  // lambda returns, so the run can bind the same number itself.
  const std::uint16_t port = [] {
    return net::listen(net::parse_socket_address("127.0.0.1:0").value()).value().port();
  }();
  // The program is the server on this link, so the test plays the line as the client that
  // connects.
  folder_.write("links.toml",
                "[[link]]\nname = \"cell\"\nprotocol = \"tcp\"\nrole = "
                "\"server\"\nbind = \"127.0.0.1\"\nport = " +
                    std::to_string(port) + "\n");
  const std::string folder = inspection("online", R"toml([[node]]
id = "ask"
type = "trigger"
next = "tell"
params = { link = "cell", root = "TRIG", field = [{ name = "recipe", type = "int" }] }

[[node]]
id = "tell"
type = "send_results"
params = { link = "cell", root = "RES", field = [
  { name = "n", type = "int", value = "ask.request.recipe" },
] }
)toml");
  // run_program returns only when the program has ended, so it runs on another thread while this
  // one talks to it. The future waits for that thread when destroyed, so 'folder', captured by
  // reference and declared earlier, outlives the run even if an ASSERT leaves the test early.
  auto run = std::async(std::launch::async, [&] {
    return run_program({"run", folder, "--online", "--links", path("links.toml")});
  });
  std::optional<comms::TcpLineStream> line;
  // The program needs a moment before it listens. 500 tries with 20 ms between them give it at
  // least ten seconds, and the loop stops at the first connection.
  for (int i = 0; i < 500 && !line; ++i) {
    Result<comms::TcpSocket> socket =
        comms::connect_to_line("127.0.0.1:" + std::to_string(port), std::chrono::milliseconds(200));
    if (socket.ok()) {
      line.emplace(std::move(socket).value());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(line) << "the run did not listen";
  // Without a timeout, a run that never answers would hang the test instead of failing it.
  ASSERT_TRUE(line->set_read_timeout(std::chrono::seconds(20)).ok());
  // Two requests in one write, so the run has to split them at the line end. 'x' is no int for
  // 'recipe'; 12 is.
  ASSERT_TRUE(line->write_all("TRIG,x\r\nTRIG,12\r\n").ok());
  // Shared by both reads, since the two answers may arrive together and the second must not be
  // lost with the first.
  std::string buffer;
  // An answer is the root, then ResultValid as 0 or 1, then the field. The bad request is still
  // answered, with 0 for both, and the run goes on to take the next: 12 comes back as 'RES,1,12'.
  EXPECT_EQ(comms::telegram_read_frame(buffer, *line, "\r\n").value(), "RES,0,0");
  EXPECT_EQ(comms::telegram_read_frame(buffer, *line, "\r\n").value(), "RES,1,12");
  // Without --follow the run ends by itself after the good request; the refused one did not use it
  // up and shows only on standard error.
  const ProgramOutput out = run.get();
  EXPECT_EQ(out.exit_code, 2) << out.err;
  EXPECT_NE(out.out.find("message = sent n = 12, ResultValid = TRUE"), std::string::npos)
      << out.out;
  EXPECT_NE(out.err.find("answered no result to a request that is not one: "), std::string::npos)
      << out.err;
}

TEST_F(RunTrigger, ValidateListsTheLinkNodesProblems) {
  // The links are compared by name alone: this test writes no links file.
  const std::string alone = inspection("alone", R"toml([[node]]
id = "ask"
type = "trigger"
params = { link = "a", root = "r" }
)toml");
  EXPECT_EQ(problems(alone),
            (std::vector<std::string>{
                "ask unpaired_link: the trigger 'ask' is on link 'a' and nothing on that link "
                "answers it, so the line would wait forever for its answer. Add a Send results "
                "node with `link = \"a\"`."}));

  const std::string crossed = inspection("crossed", R"toml([[node]]
id = "ask"
type = "trigger"
next = "tell"
params = { link = "b", root = "r" }

[[node]]
id = "tell"
type = "send_results"
params = { link = "a", root = "r" }
)toml");
  const std::string text =
      "the trigger 'ask' is on link 'b' and the Send results 'tell' is on link 'a', so nothing "
      "answers the request the trigger takes and nothing asks for the answer Send results "
      "sends. A trigger and its Send results name the same link: set both to 'a' or both to "
      "'b'.";
  // One mismatch is listed twice with the same text, once under each node, so that either can be
  // marked.
  EXPECT_EQ(problems(crossed), (std::vector<std::string>{"ask unpaired_link: " + text,
                                                         "tell unpaired_link: " + text}));

  // A verdict asked with, and a second trigger on the link, cannot be configured.
  auto second_trigger = [&](const std::string& name, const std::string& params) {
    // 'params' is pasted in as the whole inline table of the second trigger. The other two nodes
    // stay valid and paired on link 'a', so a problem can only come from 'again'.
    return inspection(name, R"toml([[node]]
id = "ask"
type = "trigger"
next = "again"
params = { link = "a", root = "r" }

[[node]]
id = "again"
type = "trigger"
next = "tell"
params = )toml" + params + R"toml(

[[node]]
id = "tell"
type = "send_results"
params = { link = "a", root = "r" }
)toml");
  };
  // 'again' also shares link 'a' with 'ask' here, yet the verdict field is the one problem listed.
  const std::vector<std::string> verdict = problems(second_trigger(
      "verdict", "{ link = \"a\", root = \"r\", field = [{ name = \"v\", type = \"verdict\" }] }"));
  ASSERT_EQ(verdict.size(), 1u);
  EXPECT_EQ(verdict[0].rfind("again unconfigured: ", 0), 0u) << verdict[0];
  EXPECT_NE(verdict[0].find("field 'v' is a verdict"), std::string::npos) << verdict[0];
  EXPECT_EQ(problems(second_trigger("second", "{ link = \"a\", root = \"r\" }")),
            (std::vector<std::string>{
                "again unconfigured: configuring node 'again': link 'a' already has a trigger, "
                "'ask'. One link answers one "
                "request at a time, so a second trigger on it could only ever wait behind the "
                "first."}));
}

}  // namespace
}  // namespace velmor

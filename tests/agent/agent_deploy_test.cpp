// Deploy push and pull on the agent: packages written by the real `velmor pack` pushed through a
// real agent and its desk client, the refusals read raw, slots laid out as a deploy target and
// pulled back byte for byte; and in-process, with a stand-in for the `push` child, the words the
// child is given and two pushes of one second kept apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_deploy.hpp"
#include "agent_peers.hpp"
#include "base/digest.hpp"
#include "cli/run_program.hpp"
#include "deploy/agent_client.hpp"
#include "package/package.hpp"
#include "paired_agent.hpp"
#include "records/deployed_record.hpp"
#include "records/target_slots.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotRead = "error: the package could not be read: ";

// The names a folder holds; none when it does not exist.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// `velmor new` of an inspection in `folder`, with one file of its own so two differ.
void new_inspection(const TempFolder& root, const fs::path& folder, std::string_view mark) {
  const ProgramOutput made = run_program({"new", folder.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  root.write(folder / "notes.txt", mark);
}

// The package the real `velmor pack` writes of the inspection in `folder`.
std::string pack_of(const TempFolder& root, const fs::path& folder, std::string_view name) {
  const fs::path out = root / "packed" / (std::string(name) + ".velmor");
  fs::create_directories(out.parent_path());
  const ProgramOutput packed =
      run_program({"pack", (folder / "pipeline.toml").string(), "-o", out.string()});
  EXPECT_EQ(packed.exit_code, 0) << packed.err;
  return root.read(out);
}

class AgentDeploy : public ::testing::Test {
 protected:
  // A raw request with the desk's token; the whole answer.
  std::string ask(std::string_view method, std::string_view target, std::string_view body = {}) {
    const std::string request = std::string(method) + " " + std::string(target) +
                                " HTTP/1.1\r\nHost: agent\r\nAuthorization: Bearer " +
                                std::string(kDeskToken) +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + std::string(body);
    return tls_exchange(agent_.record().host, request).bytes;
  }
  const fs::path& line() const { return agent_.folders().line; }
  fs::path slot(Slot which) const { return slot_dir(line(), which); }
  void make_live(Slot which) const {
    ASSERT_TRUE(target_state_write(line(), TargetState{which, std::nullopt}).ok());
  }

  PairedAgent agent_{"agent-deploy"};
  const TempFolder& root_ = agent_.root();
};

TEST_F(AgentDeploy, PushOfAPackageIsAnsweredByThePushChild) {
  new_inspection(root_, root_ / "seat", "seat");
  const std::string package = pack_of(root_, root_ / "seat", "seat");
  const Result<VerbAnswer> answer = push_to_agent(agent_.record(), package, "seat");
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  // The push child's own answer comes back unchanged, and its copy waits in the idle slot.
  EXPECT_EQ(answer->exit_code, 0) << answer->err;
  EXPECT_EQ(answer->err, "");
  EXPECT_EQ(answer->out, "pushed to slot a\n");
  EXPECT_EQ(read_deployed(slot(Slot::a)).value_or(DeployedRecord{}).name, "seat");
  EXPECT_TRUE(names_in(agent_.work()).empty());
}

TEST_F(AgentDeploy, PushOfWhatIsNoPackageFailsAndLeavesNothing) {
  const Result<VerbAnswer> answer = push_to_agent(agent_.record(), "no package at all\n", "");
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->exit_code, 1);
  EXPECT_EQ(answer->out, "");
  EXPECT_EQ(answer->err.rfind(kNotRead, 0), 0U) << answer->err;
  EXPECT_EQ(answer->err.back(), '\n');
  EXPECT_TRUE(names_in(agent_.work()).empty());

  // Nothing at all: refused before any folder is made.
  const std::string empty = ask("POST", "/deploy/push?name=seat");
  EXPECT_EQ(empty, agent_answer(400, "Bad Request",
                                R"({"error":"the package arrived empty","how":"Send the bytes )"
                                R"(`velmor pack` writes."})"));
  EXPECT_TRUE(names_in(agent_.work()).empty());
}

// A push is taken in while it arrives: one that stops short runs nothing, and one damaged on the
// way is refused by its check; neither leaves anything behind.
TEST_F(AgentDeploy, APushCutShortOrDamagedOnTheWayRunsNothingAndLeavesNothing) {
  using namespace std::chrono_literals;
  new_inspection(root_, root_ / "seat", "seat");
  const std::string package = pack_of(root_, root_ / "seat", "seat");

  // Half of the package, then the desk's end of the connection closes: the agent's TLS library
  // takes that for a cut connection and ends it with an alert, after which nothing is answered.
  net::AgentTlsOutcome outcome =
      net::agent_tls_client(connect_to(agent_.record().host), agent_.record().host, std::nullopt);
  auto* connected = std::get_if<net::TlsConnected>(&outcome);
  ASSERT_NE(connected, nullptr);
  const std::string head = "POST /deploy/push?name=seat HTTP/1.1\r\nAuthorization: Bearer " +
                           std::string(kDeskToken) +
                           "\r\nContent-Length: " + std::to_string(package.size()) + "\r\n\r\n";
  ASSERT_TRUE(connected->stream.write_all(head + package.substr(0, package.size() / 2)).ok());
  const net::Socket& socket = connected->stream.socket();
  socket.shutdown(net::ShutdownSide::sending);
  char chunk[4096];
  EXPECT_FALSE(connected->stream.read_some(chunk, sizeof chunk, net::Clock::now() + 20s).ok());
  // The agent closes the connection once it has cleaned up.
  ASSERT_TRUE(socket.set_timeouts(20s).ok());
  for (Result<std::size_t> got = socket.read_some(chunk, sizeof chunk); got.ok() && *got > 0;
       got = socket.read_some(chunk, sizeof chunk)) {
  }
  EXPECT_TRUE(names_in(agent_.work()).empty());

  std::string damaged = package;
  damaged[damaged.size() - 1] ^= 0x01;
  const Result<VerbAnswer> refused = push_to_agent(agent_.record(), damaged, "seat");
  ASSERT_TRUE(refused.ok()) << refused.error().text();
  EXPECT_EQ(refused->exit_code, 1);
  EXPECT_EQ(refused->err.rfind(kNotRead, 0), 0U) << refused->err;
  EXPECT_NE(refused->err.find("does not match the hash its header records"), std::string::npos)
      << refused->err;
  EXPECT_TRUE(names_in(agent_.work()).empty());
  EXPECT_FALSE(read_deployed(slot(Slot::a)).has_value());
  EXPECT_FALSE(read_deployed(slot(Slot::b)).has_value());
}

TEST_F(AgentDeploy, PullSendsTheLiveSlotAsPackWritesIt) {
  new_inspection(root_, slot(Slot::a), "first");
  const std::string packed_a = pack_of(root_, slot(Slot::a), "a");
  make_live(Slot::a);
  Result<std::string> pulled = pull_from_agent(agent_.record(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().text();
  EXPECT_EQ(*pulled, packed_a);

  // After a switch-over the slot that is live now; the other still by its name.
  new_inspection(root_, slot(Slot::b), "second");
  const std::string packed_b = pack_of(root_, slot(Slot::b), "b");
  ASSERT_NE(packed_a, packed_b);
  make_live(Slot::b);
  pulled = pull_from_agent(agent_.record(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().text();
  EXPECT_EQ(*pulled, packed_b);
  pulled = pull_from_agent(agent_.record(), std::string("a"));
  ASSERT_TRUE(pulled.ok()) << pulled.error().text();
  EXPECT_EQ(*pulled, packed_a);
  EXPECT_TRUE(names_in(agent_.work()).empty());
}

TEST_F(AgentDeploy, PullRefusals) {
  const std::string no_slot_how =
      R"(","how":"Name slot a or b, or leave it out for the one that is live."})";
  const std::string nothing_live =
      R"({"error":"nothing is live on this line yet, so there is no inspection to send back",)"
      R"("how":"Deploy one and switch to it first, or name the slot that holds one (`--slot a`)."})";
  const std::string empty_how =
      R"(","how":"Name the other slot, or leave it out for the one that is live."})";
  struct Case {
    std::string target;
    int status;
    std::string reason;
    std::string body;
  };
  const auto check = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(ask("GET", c.target), agent_answer(c.status, c.reason, c.body)) << c.target;
    }
  };
  // No target.toml, then one that cannot be read: nothing is live either way.
  check({
      {"/deploy/pull", 404, "Not Found", nothing_live},
      {"/deploy/pull?slot=A", 400, "Bad Request",
       R"({"error":"there is no slot `A` on this line)" + no_slot_how},
      {"/deploy/pull?slot=", 400, "Bad Request",
       R"({"error":"there is no slot `` on this line)" + no_slot_how},
      {"/deploy/pull?slot=b", 404, "Not Found",
       R"({"error":"slot b holds no inspection)" + empty_how},
  });
  root_.write(line() / "target.toml", "live = [\n");
  check({{"/deploy/pull", 404, "Not Found", nothing_live}});

  // Slot a live, slot b's folder there but holding no pipeline.toml.
  new_inspection(root_, slot(Slot::a), "first");
  make_live(Slot::a);
  fs::create_directories(slot(Slot::b) / "pipeline.toml");
  check({{"/deploy/pull?slot=b", 404, "Not Found",
          R"({"error":"slot b holds no inspection)" + empty_how}});
  EXPECT_TRUE(names_in(agent_.work()).empty());
}

TEST_F(AgentDeploy, PullThatCannotPackLeavesNoPullFile) {
  new_inspection(root_, slot(Slot::a), "first");
  make_live(Slot::a);
  const std::string prefix = "HTTP/1.1 500 Error\r\nContent-Type: application/json\r\n";
  const std::string error = R"({"error":"the inspection in slot a could not be packed: )";

  // A link that leads out of the slot: the package is refused while it is being made.
  root_.write("outside.txt", "x");
  fs::create_symlink(root_ / "outside.txt", slot(Slot::a) / "away.txt");
  std::string answer = ask("GET", "/deploy/pull");
  EXPECT_EQ(answer.rfind(prefix, 0), 0U) << answer;
  EXPECT_EQ(body_of(answer).rfind(error, 0), 0U) << answer;
  EXPECT_TRUE(body_of(answer).ends_with(R"(","how":""})")) << answer;
  EXPECT_TRUE(names_in(agent_.work()).empty());
  fs::remove(slot(Slot::a) / "away.txt");

  // A work folder that cannot be made: no pull file at all.
  fs::remove_all(agent_.work());
  root_.write(agent_.work(), "in the way");
  answer = ask("GET", "/deploy/pull");
  EXPECT_EQ(answer.rfind(prefix, 0), 0U) << answer;
  EXPECT_NE(body_of(answer).find(error + "creating " + agent_.work().string()), std::string::npos)
      << answer;
  fs::remove(agent_.work());
  EXPECT_TRUE(pull_from_agent(agent_.record(), std::nullopt).ok());
  EXPECT_TRUE(names_in(agent_.work()).empty());
}

// agent_push in this process, its child a shell script standing in for `push`.
class AgentPushChild : public ::testing::Test {
 protected:
  AgentPushChild() {
    context_.work = root_ / "work";
    context_.line = root_ / "line7";
    context_.program = root_ / "stand-in";
  }
  // The stand-in: `script` after the shell's first line.
  void stand_in(std::string_view script) {
    root_.write("stand-in", "#!/bin/sh\n" + std::string(script));
    fs::permissions(context_.program, fs::perms::owner_all);
  }
  // A package of one pipeline.toml holding `text`.
  std::string package(std::string_view text) const {
    const fs::path file = root_ / "sent" / (std::to_string(++packages_) + ".velmor");
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(package_file_table({{"pipeline.toml", std::string(text)}}, file).ok());
    return root_.read(file);
  }

  TempFolder root_{"agent-push-child"};
  AgentContext context_;
  mutable int packages_ = 0;
};

TEST_F(AgentPushChild, TheChildIsGivenTheUnpackedInspectionTheLineAndTheName) {
  stand_in(R"sh(for word in "$@"; do printf '[%s]\n' "$word"; done; echo "$(pwd)"; cat "$2"
read -r nothing && echo "input: $nothing"; echo oops >&2; exit 5
)sh");
  const std::string pipeline = "format_version = 2\n";
  const std::regex folder(context_.work.string() + "/push-" + std::to_string(::getpid()) +
                          "-[0-9]+-[A-Za-z0-9]{6}/inspection/pipeline.toml");
  for (const std::string name : {"seat", ""}) {
    const RouteAnswer answer = agent_push(package(pipeline), name, context_);
    ASSERT_EQ(answer.status, 200);
    const nlohmann::json json = nlohmann::json::parse(answer.body);
    EXPECT_EQ(json["exit"], 5);
    EXPECT_EQ(json["stderr"], "oops\n");
    const std::string out = json["stdout"];
    std::smatch found;
    ASSERT_TRUE(std::regex_search(out, found, folder)) << out;
    EXPECT_EQ(out, "[push]\n[" + found.str() + "]\n[" + context_.line.string() + "]\n[--name]\n[" +
                       name + "]\n" + context_.work.string() + "\n" + pipeline)
        << name;
    EXPECT_TRUE(names_in(context_.work).empty());
  }
}

TEST_F(AgentPushChild, FailuresToTakeThePackageInAreExitOne) {
  stand_in("echo ran\n");
  // A package whose file lies outside the folder it is unpacked into; then no program to run.
  const fs::path odd = root_ / "odd.velmor";
  const std::string header = package_header_text({{"../x", 1, sha256_digest("x").value()}});
  root_.write(odd, header + "x");
  RouteAnswer answer = agent_push(root_.read(odd), "", context_);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(nlohmann::json::parse(answer.body)["stderr"].get<std::string>().rfind(kNotRead, 0), 0U)
      << answer.body;
  context_.program = root_ / "missing";
  answer = agent_push(package("format_version = 2\n"), "", context_);
  const nlohmann::json json = nlohmann::json::parse(answer.body);
  EXPECT_EQ(json["exit"], 1);
  EXPECT_EQ(json["stdout"], "");
  EXPECT_EQ(json["stderr"].get<std::string>().rfind(kNotRead, 0), 0U) << answer.body;
  EXPECT_TRUE(names_in(context_.work).empty());
  // The body, and a name that is no file's name, are refused before the work folder is even made.
  fs::remove_all(context_.work);
  EXPECT_EQ(agent_push("", "seat", context_).status, 400);
  for (const std::string& name :
       {std::string("a\0b", 3), std::string("../seat"), std::string("a\\b"), std::string("..")}) {
    answer = agent_push(package("format_version = 2\n"), name, context_);
    EXPECT_EQ(answer.status, 400) << name;
    EXPECT_EQ(nlohmann::json::parse(answer.body)["error"],
              "the deployment's name holds a NUL byte or a path separator, or is . or ..");
  }
  EXPECT_FALSE(fs::exists(context_.work));
}

TEST_F(AgentPushChild, TwoPushesOfOneSecondKeepTheirOwnFolders) {
  // Each child waits a while, so both run at once, then names and reads the inspection it was
  // given.
  stand_in("sleep 0.4; echo \"$2\"; cat \"$2\"\n");
  // Started just after a second begins, so both names carry the same seconds.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::seconds>(now) + std::chrono::milliseconds(1020)));
  const std::string packages[] = {package("format_version = 2\n# first\n"),
                                  package("format_version = 2\n# second\n")};
  auto one = std::async(std::launch::async, [&] { return agent_push(packages[0], "", context_); });
  auto two = std::async(std::launch::async, [&] { return agent_push(packages[1], "", context_); });
  const RouteAnswer answers[] = {one.get(), two.get()};
  const std::regex named(
      "push-[0-9]+-([0-9]+)-([A-Za-z0-9]{6})/inspection/pipeline.toml\n"
      "format_version = 2\n# (first|second)\n");
  std::smatch found[2];
  const char* marks[] = {"first", "second"};
  std::vector<std::string> outs;
  for (int i = 0; i < 2; ++i) {
    const nlohmann::json json = nlohmann::json::parse(answers[i].body);
    EXPECT_EQ(json["exit"], 0) << answers[i].body;
    outs.push_back(json["stdout"]);
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(std::regex_search(outs[i], found[i], named)) << outs[i];
    EXPECT_EQ(found[i][3], marks[i]);
  }
  EXPECT_EQ(found[0][1], found[1][1]) << "the pushes did not start in one second";
  EXPECT_NE(found[0][2], found[1][2]);
  EXPECT_TRUE(names_in(context_.work).empty());
}

}  // namespace
}  // namespace velmor::test

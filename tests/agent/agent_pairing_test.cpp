// Pairing through a real agent: `agent code` opens the code, a desk's POST of /pair proves it
// with the key and proof the shared functions compute, the token it gets opens /health, and
// `agent ls` and `agent forget` see and end the pairing.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "agent/pairing.hpp"
#include "agent_peers.hpp"
#include "agent_process.hpp"
#include "base/civil_date.hpp"
#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

class AgentPairing : public ::testing::Test {
 protected:
  AgentPairing() : agent_(folders_) {}

  ProgramOutput command(const std::vector<std::string>& words) const {
    std::vector<std::string> args{"agent", "--home", folders_.home.string()};
    args.insert(args.end(), words.begin(), words.end());
    return run_program(args);
  }

  // The code `agent code` printed, without its line feed.
  std::string open_code() const {
    const ProgramOutput out = command({"code"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out.size(), 10u) << out.out;
    return out.out.substr(0, out.out.find('\n'));
  }

  // A POST of /pair with `body`.
  TlsAnswer pair(const std::string& body) const {
    return tls_exchange(agent_.address(),
                        "POST /pair HTTP/1.1\r\nContent-Type: application/json"
                        "\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  // The desk's body for the code shown as `shown`.
  std::string desk_body(const std::string& shown, const std::string& name) const {
    const std::string key = pairing_key(shown.substr(0, 4) + shown.substr(5), agent_.fingerprint());
    return nlohmann::json{{"name", name},
                          {"fingerprint", agent_.fingerprint()},
                          {"proof", pairing_proof(key)},
                          {"desk", "desk-1"},
                          {"desk_key", std::string(64, 'a')}}
        .dump();
  }

  int health_status(const std::string& token) const {
    const std::string answer =
        tls_exchange(agent_.address(), get_request("/health", "Bearer " + token)).bytes;
    return answer.starts_with("HTTP/1.1 200 ")   ? 200
           : answer.starts_with("HTTP/1.1 401 ") ? 401
                                                 : 0;
  }

  TempFolder root_{"agent-pairing"};
  AgentFolders folders_{root_ / "home", root_ / "line"};
  AgentProcess agent_;
};

TEST_F(AgentPairing, ACodeOpenedAtTheMachinePairsOneDeskWhoseTokenOpensTheAgent) {
  const std::string shown = open_code();
  ASSERT_EQ(shown.size(), 9u);
  EXPECT_EQ(shown[4], '-');
  const std::string key = pairing_key(shown.substr(0, 4) + shown.substr(5), agent_.fingerprint());

  const TlsAnswer answer = pair(desk_body(shown, "DESK-01"));
  ASSERT_TRUE(answer.bytes.starts_with("HTTP/1.1 200 OK\r\n")) << answer.bytes;
  const nlohmann::json paired = nlohmann::json::parse(body_of(answer.bytes));
  EXPECT_EQ(paired["as"], "desk_01");
  // The agent runs a line, so the pairing desk's key is trusted there.
  EXPECT_EQ(paired["trusted"], true);
  EXPECT_NE(root_.read("line/trusted-desks.toml").find("name = \"desk-1\""), std::string::npos);
  EXPECT_EQ(paired["engine"], "0.1.0");
  const std::string token = paired["token"];
  EXPECT_EQ(paired["confirm"], pairing_confirm(key, token));
  EXPECT_EQ(health_status(token), 200);

  // The code is spent.
  EXPECT_TRUE(pair(desk_body(shown, "other")).bytes.starts_with("HTTP/1.1 403 "));
  const ProgramOutput listed = command({"ls"});
  EXPECT_EQ(listed.out, "desk_01\tpaired " +
                            utc_date_text(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()) +
                            "\n");

  // Pairing again under the same name replaces the token; forgetting ends the new one.
  const TlsAnswer again = pair(desk_body(open_code(), "desk_01"));
  const std::string second = nlohmann::json::parse(body_of(again.bytes))["token"];
  EXPECT_EQ(health_status(token), 401);
  EXPECT_EQ(health_status(second), 200);
  const ProgramOutput forgot = command({"forget", "desk_01", "ignored"});
  EXPECT_EQ(forgot.exit_code, 0) << forgot.err;
  EXPECT_EQ(forgot.out, "desk_01\n");
  EXPECT_EQ(health_status(second), 401);
  const ProgramOutput unknown = command({"forget", "desk_01"});
  EXPECT_NE(unknown.exit_code, 0);
  EXPECT_EQ(unknown.err,
            "error: no machine called `desk_01` is paired with this agent. Paired: none.\n");
}

// On a line PC the key is the service account's alone, and the administrator who asks for a code
// cannot read it: `agent code` reads the certificate only, makes no new pair, and its code pairs.
TEST_F(AgentPairing, ACodeNeedsTheCertificateAloneNotTheKey) {
  const std::filesystem::path key = folders_.state() / "key.der";
  ASSERT_TRUE(std::filesystem::remove(key));
  const std::string shown = open_code();
  EXPECT_FALSE(std::filesystem::exists(key));
  const TlsAnswer answer = pair(desk_body(shown, "desk"));
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 200 OK\r\n")) << answer.bytes;
}

TEST_F(AgentPairing, RefusalsComeBackAsTheAgentsErrorBody) {
  EXPECT_EQ(pair("{}").bytes,
            agent_answer(400, "Bad Request",
                         R"({"error":"expected {\"name\": \"…\", \"fingerprint\": \"sha256:…\", )"
                         R"(\"proof\": \"…\"}","how":"Pair with `velmor target pair`, from )"
                         R"(2026-10-07 or later."})"));
  open_code();
  const std::string wrong =
      nlohmann::json{{"name", "d"}, {"fingerprint", agent_.fingerprint()}, {"proof", "00"}}.dump();
  const std::string body = body_of(pair(wrong).bytes);
  EXPECT_TRUE(body.ends_with(R"( 4 more tries before it is void.","how":""})")) << body;
}

}  // namespace
}  // namespace velmor::test

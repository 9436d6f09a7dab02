// The desk's half of pairing against a loopback TLS server that answers what a test gives it.
#include "deploy/pair_confirm.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canned_agent.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/post_verb_words.hpp"
#include "package/desk_identity.hpp"
#include "package/pairing_keys.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

using test::CannedAgent;
using test::CannedAnswer;
using test::CannedEnd;
using test::http_answer;

// A desk of the test's own: its per-user folder, where a pairing would be kept.
class PairConfirm : public ::testing::Test {
 protected:
  // Points VELMOR_HOME at the temporary folder before a test body runs, so whatever pairing keeps
  // for this desk lands where saved_anything() looks and not in the folder of whoever runs the
  // tests.
  PairConfirm() { env_.set("VELMOR_HOME", home_.path().string()); }

  // Looks for these two names instead of an empty home, because the desk's own identity is kept in
  // the same folder: the first test reads it back from there after a refused pairing.
  bool saved_anything() const {
    return std::filesystem::exists(home_ / "targets") ||
           std::filesystem::exists(home_ / "targets.toml");
  }

  // Declared before env_, so it is destroyed after it and the folder outlives the environment
  // settings that name it.
  test::TempFolder home_{"pair-desk"};
  test::ScopedEnv env_;
};

// The request must hold the blank line that ends its headers; the 4 is the length of that CRLF
// CRLF.
std::string body_of(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

TEST_F(PairConfirm, AnAnswerThatCannotConfirmTheCodeSavesNothing) {
  // Status 200 and a token look like success, but there is no "confirm" member, and that alone
  // must be enough to refuse. The code is typed in lower case with a space and a line end, to be
  // cleaned up before the proof is made.
  const CannedAgent agent({CannedAnswer{http_answer(200, R"({"agent":"line_pc","token":"t1"})")}});
  const Result<PairingResult> paired = pair_confirm("line7", agent.host(), "abcd 2345\n");
  ASSERT_FALSE(paired.ok());
  EXPECT_EQ(paired.error().text(),
            "what answered at " + agent.host() +
                " accepted the pairing but could not show it knew the code, so it is not the "
                "agent that issued it -- something between the two machines answered in its "
                "place. Nothing was saved. Pair across a network path with nothing in it that "
                "terminates TLS.");
  EXPECT_FALSE(saved_anything());

  // What was sent: a POST of /pair without a token, and the five members in byte order, the
  // proof made from the code as printed and the certificate this connection showed.
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_TRUE(requests[0].starts_with("POST /pair HTTP/1.1\r\n")) << requests[0];
  EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
  EXPECT_NE(requests[0].find("Content-Type: application/json\r\n"), std::string::npos);
  // Loads the desk that pairing already used from the same home, so its name and public key can be
  // compared with what was sent.
  const Result<Desk> desk = load_or_create_desk(home_.path());
  ASSERT_TRUE(desk.ok());
  // "abcd 2345\n" must have become ABCD2345 for the proofs to match. The fingerprint goes into the
  // key too, so a proof made for another certificate would differ.
  const std::string proof = pairing_proof(pairing_key("ABCD2345", agent.fingerprint()));
  // nlohmann::json keeps the keys of an object sorted, so dump() gives one fixed text and the body
  // can be compared byte for byte.
  const nlohmann::json sent{{"desk", desk->name},
                            {"desk_key", desk->public_key},
                            {"fingerprint", agent.fingerprint()},
                            {"name", this_machine_name()},
                            {"proof", proof}};
  EXPECT_EQ(body_of(requests[0]), sent.dump());
}

TEST_F(PairConfirm, RefusalsAndBrokenAnswersSaveNothing) {
  struct Case {
    CannedAnswer canned;
    std::string text;  // after the address
    bool hardware;
  };
  // A refusal is quoted from the "error" member, or as the raw body when that is not JSON. A token
  // that is a number counts as no token, and a wrong "confirm" is refused just like an absent one.
  const std::vector<Case> cases{
      {{http_answer(403, R"({"error":"the pairing code on `pc` has expired"})")},
       " refused to pair: the pairing code on `pc` has expired",
       false},
      {{http_answer(500, "no JSON here")}, " refused to pair: no JSON here", false},
      {{http_answer(200, R"({"agent":"pc","token":7})")},
       R"( answered without a token: {"agent":"pc","token":7})",
       false},
      {{http_answer(200, R"({"token":"t1","confirm":"00"})")},
       " accepted the pairing but could not show",
       false},
      {{"", CannedEnd::cut}, " did not answer: ", true},
  };
  for (const Case& c : cases) {
    const CannedAgent agent({c.canned});
    const Result<PairingResult> paired = pair_confirm("line7", agent.host(), "ABCD-2345");
    ASSERT_FALSE(paired.ok()) << c.text;
    EXPECT_NE(paired.error().text().find(agent.host() + c.text), std::string::npos)
        << paired.error().text();
    // Compares two truth values, so it also fails when a refusal that did arrive is reported as
    // Hardware; only the cut connection may be.
    EXPECT_EQ(paired.error().kind() == ErrorKind::Hardware, c.hardware) << c.text;
    EXPECT_FALSE(saved_anything()) << c.text;
  }
}

TEST_F(PairConfirm, AHostWithoutAPortIsTheAgentsPort) {
  // No server is started: the address quoted in the failure is enough to show that 7374 was added.
  const Result<PairingResult> paired = pair_confirm("line7", "127.0.0.1", "ABCD-2345");
  ASSERT_FALSE(paired.ok());
  EXPECT_NE(paired.error().text().find("127.0.0.1:7374"), std::string::npos)
      << paired.error().text();
  EXPECT_FALSE(saved_anything());
}

TEST(PostVerbWords, SendsTheWordsAndTheInput) {
  const CannedAgent agent({CannedAnswer{http_answer(200, R"({"exit":4,"stdout":"ok\n"})")}});
  const std::string word = "ls";
  // The verb's own exit code of 4 is part of a good answer, so the Result is still ok; an error is
  // left for a request that brought no usable answer.
  const Result<VerbAnswer> answer =
      post_verb_words(agent.paired(), {"camera", word}, std::string_view("in\n"));
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->exit_code, 4);
  EXPECT_EQ(answer->out, "ok\n");
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(body_of(requests[0]), R"({"argv":["camera","ls"],"stdin":"in\n"})");
}

}  // namespace
}  // namespace velmor

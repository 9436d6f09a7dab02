/*
 * Checks pairing from the code opened on the agent to the token a desk receives, with direct calls
 * and no network between the two. The first tests pin the arithmetic: how a number becomes a code,
 * and that key, proof and confirmation agree with a separate computation in Python. The fixture's
 * tests then open a code, which stores its key in pairing.toml, turn the shown form into a desk's
 * request, and compare the status and body of the answer. State passes between these calls through
 * files in a temporary home, so some tests edit pairing.toml in between to age a code or damage
 * it. A successful pairing uses the code up, so another one needs a newly opened code.
 */
#include "agent/pairing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/paired_machines.hpp"
#include "agent/pairing_support.hpp"
#include "base/build_info.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "support/peer_process.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kOtherFingerprint;
using test::kOwnFingerprint;
using test::pair_body;
using test::permission_bits;
using test::raw_code;

constexpr std::string_view kSymbols = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Whole seconds since the epoch, cut and not rounded, the unit in which `expires` and `paired` are
// stored.
std::int64_t clock_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file that cannot be read gives an empty table without a failure, so a test has to notice that
// by the table's size. Text that is not TOML does record a failure.
toml::Table read_table(const fs::path& path) {
  Result<std::string> text = read_file(path);
  if (!text.ok()) return {};
  Result<toml::Value> parsed = toml::parse_value(*text);
  EXPECT_TRUE(parsed.ok()) << *text;
  return parsed.ok() ? parsed->as_table() : toml::Table{};
}

std::string hex(std::string_view bytes) {
  std::string out;
  // The bytes are taken as unsigned because a plain char of 0x80 or above can be negative and
  // would be printed with a minus sign. As hex, texts that hold a newline pass unchanged through
  // Python's command line.
  for (const unsigned char byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

TEST(ShortCode, TakesFiveBitsAPositionFromTheLowest) {
  struct Case {
    std::uint64_t number;
    std::uint32_t first, last;
    std::string code;
  };
  // The range is half open, so 5 to 5 and 6 to 2 give no characters. Position p reads the five
  // bits from bit 5 * p: 31 fills only position 0 and gives "9" followed by seven As, and the same
  // five bits moved up by 35 fill only position 7.
  const std::vector<Case> cases = {
      {0, 0, 8, "AAAAAAAA"},
      {~std::uint64_t{0}, 0, 8, "99999999"},
      {31, 0, 8, "9AAAAAAA"},
      {std::uint64_t{31} << 35, 0, 8, "AAAAAAA9"},  // the eighth character: bits 35 to 39
      {std::uint64_t{1} << 40, 0, 8, "AAAAAAAA"},   // bits 40 and up are not used
      {1, 0, 1, "B"},
      {std::uint64_t{2}, 13, 14, "B"},  // position 13 starts at bit 65 mod 64 = 1
      {~std::uint64_t{0}, 5, 5, ""},
      {~std::uint64_t{0}, 6, 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(short_code(c.number, c.first, c.last), c.code)
        << c.number << " over " << c.first << ".." << c.last;
  }
}

TEST(PairingDigests, FixedTextsHaveTheirLengthsAndForms) {
  auto lower_letters = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  EXPECT_EQ(kPairingSaltPrefix.size(), 24U);
  EXPECT_EQ(kPairingSaltPrefix.back(), '\n');
  EXPECT_EQ(kPairingProofLabel.size(), 19U);
  EXPECT_EQ(std::count(kPairingProofLabel.begin(), kPairingProofLabel.end(), ' '), 1);
  // The one space is taken out first, so the rest can be checked as lower-case letters alone.
  std::string proof_letters(kPairingProofLabel);
  proof_letters.erase(proof_letters.find(' '), 1);
  EXPECT_TRUE(lower_letters(proof_letters));
  EXPECT_EQ(kPairingConfirmLabel.size(), 6U);
  EXPECT_EQ(kPairingConfirmLabel.back(), '\n');
  EXPECT_TRUE(lower_letters(kPairingConfirmLabel.substr(0, 5)));
}

// The key, proof and confirmation as Python's hashlib and hmac compute them from the same texts.
TEST(PairingDigests, AgreeWithAnIndependentPbkdf2AndHmac) {
  const test::TempFolder scratch("digests");
  const std::string code = "ABCD2345";
  const std::string token = "0123456789abcdef0123456789abcdef";
  // The salt is the fixed prefix followed by the fingerprint text, with 100,000 rounds and 32
  // bytes of output. The HMACs are keyed with the 64 hex digits of that key as text, not with its
  // raw bytes; a peer that used the bytes would get other values.
  const std::string script =
      "import hashlib, hmac, sys\n"
      "code, fp, salt, proof, confirm, token = (bytes.fromhex(a) for a in sys.argv[1:7])\n"
      "key = hashlib.pbkdf2_hmac('sha256', code, salt + fp, 100000, 32).hex()\n"
      "print(key)\n"
      "print(hmac.new(key.encode(), proof, 'sha256').hexdigest())\n"
      "print(hmac.new(key.encode(), confirm + token, 'sha256').hexdigest())\n";
  // The order of these arguments has to match the names that the script unpacks them into.
  test::PeerProcess python(
      {"python3", "-c", script, hex(code), hex(kOwnFingerprint), hex(kPairingSaltPrefix),
       hex(kPairingProofLabel), hex(kPairingConfirmLabel), hex(token)},
      scratch / "digests.txt");
  ASSERT_EQ(python.wait(60s), 0);
  const std::string key = pairing_key(code, kOwnFingerprint);
  // Each print ends its line, so the output is the three values in this order with a newline after
  // each.
  EXPECT_EQ(scratch.read("digests.txt"),
            key + "\n" + pairing_proof(key) + "\n" + pairing_confirm(key, token) + "\n");
  // The fingerprint is part of the salt, so the same code typed against another certificate gives
  // another key. This is what ties a code to one agent's certificate.
  EXPECT_NE(pairing_key(code, kOtherFingerprint), key);
  EXPECT_NE(pairing_confirm(key, token + "0"), pairing_confirm(key, token));
}

// Inheriting PairingHome points VELMOR_HOME at a new temporary folder for as long as the fixture
// lives, so no test sees another's codes or paired machines.
class Pairing : public ::testing::Test, public test::PairingHome {
 protected:
  std::string open() { return open_pairing_code(kOwnFingerprint).value(); }

  RouteAnswer pair(const std::string& body) {
    // The line folder is only named; these tests do not create it.
    return agent_pairing(body, kOwnFingerprint, fs::path(home().path() / "line"));
  }

  // Sets `expires` of the open code, as a person editing pairing.toml would.
  void set_expires(std::int64_t seconds) {
    // The whole table is read and written back, so the key, the certificate and the count of tries
    // stay as they were and only the expiry differs.
    toml::Table code = read_table(pairing_file());
    *code.find("expires") = toml::Value::integer(seconds);
    ASSERT_TRUE(write_file(pairing_file(), toml_lines(code)).ok());
  }

  static std::string refusal(std::string_view error) {
    // The JSON library writes keys in alphabetical order, so this text can be compared with a
    // whole answer. The comparison also requires `how` to be empty.
    nlohmann::json body = {{"error", error}, {"how", ""}};
    return body.dump();
  }
};

TEST_F(Pairing, OpenedCodeIsShownAndKeptOnlyAsItsKey) {
  // The clock is read on both sides of the call because the second may change during it; the
  // expiry must then lie between the two readings plus 600.
  const std::int64_t opened_from = clock_seconds();
  const std::string shown = open();
  const std::int64_t opened_by = clock_seconds();
  // Eight symbols and the dash in the middle.
  ASSERT_EQ(shown.size(), 9U);
  EXPECT_EQ(shown[4], '-');
  EXPECT_EQ(raw_code(shown).find_first_not_of(kSymbols), std::string::npos) << shown;

  const toml::Table code = read_table(pairing_file());
  // The four entries are the ones read below, which leaves no place in the file for the code
  // itself; the search for its text further down confirms that.
  ASSERT_EQ(code.size(), 4U);
  EXPECT_EQ(code.find("attempts")->as_integer(), 0);
  EXPECT_EQ(code.find("certificate")->as_string(), kOwnFingerprint);
  EXPECT_EQ(code.find("key")->as_string(), pairing_key(raw_code(shown), kOwnFingerprint));
  const std::int64_t expires = code.find("expires")->as_integer();
  // Ten minutes from the second it was opened in, wherever in that time the file is read.
  EXPECT_GE(expires, opened_from + 600);
  EXPECT_LE(expires, opened_by + 600);
  EXPECT_EQ(permission_bits(pairing_file()), 0600);
  EXPECT_EQ(home().read(pairing_file()).find(raw_code(shown)), std::string::npos);

  // A new code replaces the open one: the first no longer pairs.
  const std::string second = open();
  // The old code is tried against the new code's key. That uses up one of the new code's tries but
  // does not void it, so it still pairs on the next line.
  EXPECT_EQ(pair(pair_body("desk", shown)).status, 403);
  EXPECT_EQ(pair(pair_body("desk", second)).status, 200);
}

TEST_F(Pairing, BodyWithoutTheThreeTextsIsAskedForAndCountsNothing) {
  const std::string shown = open();
  const std::string expected =
      R"({"error":"expected {\"name\": \"…\", \"fingerprint\": \"sha256:…\", \"proof\": \"…\"}",)"
      R"("how":"Pair with `velmor target pair`, from 2026-10-07 or later."})";
  // Text that is no JSON, JSON that is no object, a missing proof and a proof that is a number all
  // get the same answer.
  for (const std::string body :
       {"{}", "not json", "[]", "null", R"({"name":"d","fingerprint":"f"})",
        R"({"name":"d","fingerprint":"f","proof":7})"}) {
    const RouteAnswer answer = pair(body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, expected) << body;
  }
  // A malformed request costs no try, so it cannot bring an open code closer to being void.
  EXPECT_EQ(read_table(pairing_file()).find("attempts")->as_integer(), 0);
  EXPECT_EQ(pair(pair_body("desk", shown)).status, 200);
}

TEST_F(Pairing, FailedTriesCountDownThenVoidTheCode) {
  open();
  // It has the form of a real code, so it is refused for its proof and not for its shape. Eight
  // symbols of 32 give 2^40 codes, so it will practically never be the one just opened.
  const std::string wrong = pair_body("desk", "AAAA-AAAA");
  const std::string reason = "that is not the pairing code `line_7` printed.";
  // Four refusals count down from 4 to 1, and the fifth, after the loop, voids the code.
  for (int left = 4; left >= 1; --left) {
    const RouteAnswer answer = pair(wrong);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body,
              refusal(reason + " " + std::to_string(left) + " more tries before it is void."));
    // Counting a try rewrites the file, which must stay readable by its owner alone.
    EXPECT_EQ(permission_bits(pairing_file()), 0600);
  }
  const RouteAnswer fifth = pair(wrong);
  EXPECT_EQ(fifth.status, 403);
  EXPECT_EQ(fifth.body,
            refusal(reason + " After 5 failed tries the code is void. Pair again with "
                             "`line_7`'s administrator account: velmor target pair <name> "
                             "<address> --user <account>"));
  EXPECT_FALSE(fs::exists(pairing_file()));
  // The code's file is gone, so the same request is now told that no code is open, and not that
  // its code is wrong.
  const RouteAnswer sixth = pair(wrong);
  EXPECT_EQ(sixth.status, 403);
  EXPECT_EQ(sixth.body, refusal("no pairing code is open on `line_7`. Pair again from the "
                                "engineering machine, which opens one as it signs in: velmor "
                                "target pair <name> <address> --user <account>"));
}

TEST_F(Pairing, AnotherCertificateIsNamedBesideOursAndCountsATry) {
  const std::string shown = open();
  // The proof is correct for this code and the other certificate, as from a desk that was shown
  // that certificate. The refusal therefore comes from the fingerprint, and it still costs a try.
  const RouteAnswer answer = pair(pair_body("desk", shown, kOtherFingerprint));
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body,
            refusal("the engineering machine's connection ended at a certificate that is not "
                    "this agent's (it was shown " +
                    kOtherFingerprint + "; `line_7` is " + kOwnFingerprint +
                    "), so something between the two machines answered in this one's place. "
                    "Nothing was paired. Pair across a network path with nothing in it that "
                    "terminates TLS. 4 more tries before it is void."));
  EXPECT_EQ(read_table(pairing_file()).find("attempts")->as_integer(), 1);
}

TEST_F(Pairing, CodeOfAnotherCertificateOrWithoutAKeyProvesNothing) {
  const std::string shown = open();
  toml::Table code = read_table(pairing_file());
  *code.find("certificate") = toml::Value::string(kOtherFingerprint);
  // Only the stored certificate was changed. The request carries the right code and the agent's
  // own fingerprint, so the refusal shows that the stored certificate has to match too.
  ASSERT_TRUE(write_file(pairing_file(), toml_lines(code)).ok());
  EXPECT_EQ(pair(pair_body("desk", shown)).status, 403);

  // Without a key, the proof of the empty key is refused too.
  toml::Table keyless;
  // No `attempts` entry is written either. It counts as zero, which is why the refusal below
  // leaves four tries.
  keyless.add("certificate", toml::Value::string(kOwnFingerprint));
  keyless.add("expires", toml::Value::integer(clock_seconds() + 600));
  ASSERT_TRUE(write_file(pairing_file(), toml_lines(keyless)).ok());
  // Proving an empty key takes no knowledge of a code, so a missing key must not be treated as an
  // empty one.
  nlohmann::json body = {
      {"name", "desk"}, {"fingerprint", kOwnFingerprint}, {"proof", pairing_proof("")}};
  const RouteAnswer answer = pair(body.dump());
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body,
            refusal("that is not the pairing code `line_7` printed. 4 more tries before it is "
                    "void."));
}

TEST_F(Pairing, CodeHoldsToTheStoredSecondAndNoLonger) {
  const std::string expired =
      "the pairing code on `line_7` has expired (they last ten minutes). Pair again: velmor "
      "target pair <name> <address> --user <account>";
  const std::string late = open();
  set_expires(clock_seconds() - 1);
  const RouteAnswer refused = pair(pair_body("desk", late));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, refusal(expired));
  // An expired code is deleted when it is refused, not kept for further tries.
  EXPECT_FALSE(fs::exists(pairing_file()));

  // A code stored to expire in the current second still pairs. A refusal says otherwise only
  // when it was answered within that second: on a busy machine the agent may read the clock in
  // the next one, which refuses rightly, and then another code is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string shown = open();
    // Waiting for the start of the next second leaves nearly all of it for deriving the key and
    // answering. At 12.70 s this sleeps until 13.01 s, which leaves 990 ms.
    std::this_thread::sleep_until(
        std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) + 10ms);
    const std::int64_t second = clock_seconds();
    set_expires(second);
    const int status = pair(pair_body("desk", shown)).status;
    if (status == 200) return;
    // If the clock has moved on, the refusal proves nothing, and the next round opens a new code
    // because the expired one was deleted.
    if (clock_seconds() == second) {
      ADD_FAILURE() << "refused (" << status << ") within the second the code expires in";
      return;
    }
  }
  // Five rounds without a verdict count as a failure, so the test cannot pass without having
  // checked anything.
  FAIL() << "no pairing was answered within the second it started in, in five tries";
}

TEST_F(Pairing, ProvenDeskGetsItsTokenUnderItsMachineName) {
  const std::string shown = open();
  // Worked out from the shown code alone, as a desk does it, so that the agent's confirmation can
  // be checked against it.
  const std::string key = pairing_key(raw_code(shown), kOwnFingerprint);
  testing::internal::CaptureStdout();
  // The name comes back as `desk_01`, in lower case and with the dash turned into an underscore,
  // the same way HOSTNAME "Line-7" becomes `line_7`.
  const RouteAnswer answer = pair(pair_body("DESK-01", shown, kOwnFingerprint,
                                            {{"desk", "ana"}, {"desk_key", std::string(64, 'c')}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "paired with `desk_01`\n");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const nlohmann::json body = nlohmann::json::parse(answer.body);
  const std::string token = body.at("token");
  EXPECT_EQ(token.size(), 32U);
  // Only a holder of the key can compute this, so the desk can tell that the token came from the
  // agent that opened the code.
  EXPECT_EQ(body.at("confirm"), pairing_confirm(key, token));
  EXPECT_EQ(body.at("agent"), "line_7");
  EXPECT_EQ(body.at("engine"), "0.1.0");
  EXPECT_EQ(body.at("build").dump(), build_info_to_json(build_info()));
  EXPECT_EQ(body.at("as"), "desk_01");
  EXPECT_EQ(body.at("trusted"), false);  // no line runs on this agent
  EXPECT_EQ(body.size(), 7U);
  EXPECT_FALSE(fs::exists(pairing_file()));  // consumed

  const toml::Table machines = read_paired().value();
  ASSERT_EQ(machines.size(), 1U);
  const toml::Table& entry = machines.find("desk_01")->as_table();
  // What is stored is the token's hash. The token itself is in the answer, so a desk that loses it
  // has to pair again.
  EXPECT_EQ(entry.find("token")->as_string(), sha256_digest(token).value());
  // Two seconds are allowed between the agent's reading of the clock and this one.
  EXPECT_LE(std::abs(entry.find("paired")->as_integer() - clock_seconds()), 2);
  EXPECT_EQ(permission_bits(agent() / kPairedFile), 0600);

  // Pairing the same machine again replaces its token.
  const std::string again = open();
  testing::internal::CaptureStdout();
  const RouteAnswer second = pair(pair_body("DESK-01", again));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(second.status, 200);
  const std::string new_token = nlohmann::json::parse(second.body).at("token");
  const toml::Table after = read_paired().value();
  // The entry is replaced under the same name, not added beside the old one. With its hash gone,
  // the first token no longer matches anything stored.
  ASSERT_EQ(after.size(), 1U);
  EXPECT_EQ(after.find("desk_01")->as_table().find("token")->as_string(),
            sha256_digest(new_token).value());
  EXPECT_NE(new_token, token);
}

TEST_F(Pairing, DamagedPairedFileIsMovedAsideNotWrittenOver) {
  const std::string damaged = "this is [not toml\n";
  home().write(agent() / kPairedFile, damaged);
  const std::string shown = open();
  // The notice about the moved file goes to stderr, which is checked below; stdout is captured
  // only to keep it out of the test's output.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const RouteAnswer answer = pair(pair_body("desk", shown));
  testing::internal::GetCapturedStdout();
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_EQ(answer.status, 200) << answer.body;

  std::vector<fs::path> aside;
  // The name ends in a suffix that the test does not know, so the folder is searched by prefix.
  // Exactly one such file may exist, and it must hold the damaged text unchanged.
  for (const auto& entry : fs::directory_iterator(agent())) {
    if (entry.path().filename().string().starts_with("paired.toml.damaged-")) {
      aside.push_back(entry.path());
    }
  }
  ASSERT_EQ(aside.size(), 1U);
  EXPECT_EQ(home().read(aside[0]), damaged);
  EXPECT_NE(told.find(aside[0].string()), std::string::npos) << told;
  // The new list starts from nothing, so the desk just paired is the only machine in it.
  const toml::Table machines = read_paired().value();
  EXPECT_EQ(machines.size(), 1U);
  EXPECT_NE(machines.find("desk"), nullptr);
}

}  // namespace
}  // namespace velmor

// The switch-over of a folder target through the trusted-desk gate: which slots go live, the one
// sentence a refusal gives, and that a refusal leaves target.toml and the slot as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent/trust_desk.hpp"
#include "cli/deploy/camera_inspection.hpp"
#include "cli/deploy/switch_over.hpp"
#include "cli/package/lock_contents.hpp"
#include "package/desk_identity.hpp"
#include "pipeline/lockfile.hpp"
#include "pipeline/pipeline_sig.hpp"
#include "records/deployed_record.hpp"
#include "records/target_slots.hpp"
#include "support/scoped_env.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGatePipeline = test::kCameraInspection;

// A key that differs from the test desk's own. The cases list it under `desk2`, which gives the
// line a trusted desk that did not sign the slot.
const std::string kUntrustedKey(64, 'e');

// A folder target whose slot b is live and whose slot a holds an inspection waiting to go live,
// and the desk that signs it.
class GateLine {
 public:
  // The host name has to be set before the desk is created, because the desk takes its name from
  // it and the refusals quote `desk1`. Slot b is live in target.toml only; no files are written
  // for it. The state is checked with EXPECT because ASSERT cannot be used in a constructor.
  GateLine() {
    env_.set("HOSTNAME", "desk1");
    env_.unset("COMPUTERNAME");
    desk_ = load_or_create_desk(home_.path()).value();
    home_.write_pipeline(kGatePipeline, slot());
    EXPECT_TRUE(target_state_write(target(), TargetState{Slot::b, std::nullopt}).ok());
  }

  fs::path target() const { return home_ / "target"; }
  fs::path slot() const { return slot_dir(target(), Slot::a); }
  const Desk& desk() const { return desk_; }
  const test::TempFolder& home() const { return home_; }

  // Worked out afresh from the slot's pipeline.toml and not read from pipeline.lock, so a case can
  // alter the returned copy before it writes or signs it.
  Lockfile pins() const { return lockfile_contents(slot() / "pipeline.toml").value(); }
  // Writes pipeline.lock and leaves any signature alone. Called by itself it gives an unsigned
  // slot; called after sign() with other contents it gives a lock the signature no longer matches.
  void lock(const Lockfile& lock) const {
    ASSERT_TRUE(lockfile_write(lock, slot() / "pipeline.lock").ok());
  }
  void sign(const Lockfile& lock) const {
    // The parameter hides the method of the same name, hence `this->`.
    this->lock(lock);
    ASSERT_TRUE(write_pipeline_sig(slot(), lock, desk_).ok());
  }
  // The name is the list's own and need not be the one the desk gives itself.
  void trust(const std::string& name, const std::string& key) const {
    ASSERT_TRUE(trust_desk(target(), name, key).ok());
  }

 private:
  test::ScopedEnv env_;
  test::TempFolder home_{"gate"};
  Desk desk_;
};

// An exit code of -1 means that the switch-over returned an error instead of a code, which keeps
// it apart from a refusal, which returns 8.
struct Switched {
  int exit_code = -1;
  std::string out;
  std::string err;
};

Switched switch_to_a(const GateLine& line) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto result = switch_over_folder(line.target(), Slot::a);
  Switched switched;
  switched.out = ::testing::internal::GetCapturedStdout();
  switched.err = ::testing::internal::GetCapturedStderr();
  switched.exit_code = result.ok() ? *result : -1;
  // The error's text joins standard error so that a failed expectation on the exit code shows it.
  if (!result.ok()) switched.err += result.error().text();
  return switched;
}

// One row of the table. `prepare` puts the slot and the list into the state under test; a null one
// marks the link case, which the loop sets up itself. An empty `reason` beside exit code 8 means
// that the sentence depends on the run and is built in the loop.
struct GateCase {
  const char* name;
  std::function<void(const GateLine&)> prepare;
  int exit_code;
  std::string out;     // standard output, exactly
  std::string reason;  // the refusal's sentence (standard error, exactly, around it)
};

std::string gate_refusal(const std::string& reason) {
  return "error: slot a was not switched to: " + reason +
         ". The slot that is live keeps running.\n";
}

// Each case starts from a fresh line with b live and a waiting, prepares it, then switches to a.
// Exit code 0 must leave {a, b} and a live record; exit code 8 must leave the state as it was and
// no record.
TEST(SlotGate, SwitchesOnlyToSlotsATrustedDeskSigned) {
  const std::vector<GateCase> cases = {
      {"no list: any desk, unsigned too", [](const GateLine&) {}, 0, "slot a is live\n", ""},
      {"signed by a trusted key: the list's name for it",
       [](const GateLine& line) {
         // The desk calls itself `desk1`, so `bench-desk` in the output can only have come from
         // the list.
         line.trust("bench-desk", line.desk().public_key);
         line.sign(line.pins());
       },
       0, "slot a is live\ndeployed from `bench-desk`, a desk this line trusts\n", ""},
      {"engine alone differs: the signature does not cover it",
       [](const GateLine& line) {
         line.trust("desk1", line.desk().public_key);
         Lockfile lock = line.pins();
         lock.engine.version = "0.0.1";
         line.sign(lock);
       },
       0, "slot a is live\ndeployed from `desk1`, a desk this line trusts\n", ""},
      {"comment-only list",
       [](const GateLine& line) {
         line.trust("desk1", line.desk().public_key);
         // Forgetting the last desk leaves a list with no desks, which refuses everything, while a
         // missing list lets any slot through.
         ASSERT_EQ(forget_desk(line.target(), "desk1").value(), 1U);
         line.sign(line.pins());
       },
       8, "",
       "this line trusts no desk any more (every one it trusted was forgotten), so it switches "
       "to nothing until one is trusted again. From the desk that deploys: velmor target trust "
       "<target>, then deploy again"},
      {"unsigned",
       [](const GateLine& line) {
         line.trust("desk1", line.desk().public_key);
         // Two desks are listed so that the refusal has to name both.
         line.trust("desk2", kUntrustedKey);
         line.lock(line.pins());
       },
       8, "",
       "this slot is not signed, and this line switches only to slots signed by a desk it "
       "trusts (desk1, desk2). On that desk: velmor sign <pipeline>, then send it again -- "
       "`velmor deploy` signs as it goes"},
      {"untrusted key",
       [](const GateLine& line) {
         line.trust("desk2", kUntrustedKey);
         line.sign(line.pins());
       },
       8, "", ""},  // the sentence names the key, filled in below
      {"lock edited after signing",
       [](const GateLine& line) {
         line.trust("desk1", line.desk().public_key);
         Lockfile lock = line.pins();
         line.sign(lock);
         // The lock changes after it was signed and is written back without a new signature.
         lock.pipeline_hash = "sha256:" + std::string(64, '0');
         line.lock(lock);
       },
       8, "",
       "this slot's pipeline.lock is not what the desk `desk1` signed: it was changed after "
       "signing. Sign and send it again from the desk"},
      {"pipeline.toml edited after locking",
       [](const GateLine& line) {
         line.trust("desk1", line.desk().public_key);
         line.sign(line.pins());
         std::string text = test::camera_inspection_reading("next.png");
         // Here the lock and its signature still agree; it is the slot's pipeline.toml that has
         // moved away from them.
         line.home().write_pipeline(text, line.slot());
       },
       8, "",
       "this slot holds something other than what the desk `desk1` signed (pipeline changed "
       "after signing). Sign and send it again from the desk"},
      {"only the engine among the differences named: a pinned file",
       [](const GateLine& line) {
         line.trust("desk1", line.desk().public_key);
         Lockfile lock = line.pins();
         lock.engine.version = "0.0.1";
         // The slot has no such plugin, and the altered lock is itself signed, so the signature
         // holds and the contents do not. The engine differs too, but the refusal must name only
         // the pinned file.
         lock.plugin.push_back({"gone", "1.0.0", "sha256:" + std::string(64, '1')});
         line.sign(lock);
       },
       8, "",
       "this slot holds something other than what the desk `desk1` signed (a pinned file "
       "changed after signing). Sign and send it again from the desk"},
      {"a folder where the list should be",
       [](const GateLine& line) {
         // A list that cannot be read must not count as no list, which would let any slot through.
         fs::create_directories(line.target() / "trusted-desks.toml");
         line.sign(line.pins());
       },
       8, "", ""},
      // Last: where no link can be made (Wine) the rest of the test is skipped.
      {"a link that leads nowhere where the list should be", nullptr, 8, "", ""},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GateLine line;
    if (c.prepare) {
      c.prepare(line);
    } else {
      // A check that follows links finds nothing here, just as with no list, yet the switch must
      // be refused. The link is made in the test body because a skip returns only from the
      // function it stands in, and in a lambda the test would carry on.
      VELMOR_SYMBOLIC_LINK(line.target() / "gone.toml", line.target() / "trusted-desks.toml",
                           os::LinkTarget::file);
      line.sign(line.pins());
    }
    const Switched switched = switch_to_a(line);
    EXPECT_EQ(switched.exit_code, c.exit_code) << switched.err;
    EXPECT_EQ(switched.out, c.out);
    const TargetState state = read_target_state(line.target()).value();
    const std::optional<DeployedRecord> record = read_deployed(line.slot());
    if (c.exit_code == 0) {
      EXPECT_EQ(switched.err, "");
      EXPECT_EQ(state, (TargetState{Slot::a, Slot::b}));
      ASSERT_TRUE(record.has_value());
      EXPECT_TRUE(record->live.has_value());
      // The slot was filled in place and never sent, so the record carries a live time alone.
      EXPECT_FALSE(record->sent.has_value());
      continue;
    }
    // Refused: nothing on disk changed.
    EXPECT_EQ(state, (TargetState{Slot::b, std::nullopt}));
    EXPECT_FALSE(record.has_value());
    std::string reason = c.reason;
    if (std::string(c.name) == "untrusted key") {
      // The desk's key is created anew for each case, so its first 12 characters are known only
      // now.
      reason = "this slot is signed by the desk `desk1` (key " +
               line.desk().public_key.substr(0, 12) +
               "), which this line does not trust; it trusts desk2. Deploy from one of those, or "
               "trust that desk from it: velmor target trust <target>";
    } else if (reason.empty()) {
      reason = (line.target() / "trusted-desks.toml").string() +
               " is damaged, so this line cannot say which desks it trusts";
      // Only the start is compared, since what follows the colon is the detail of the failed read
      // and differs between the folder and the link.
      EXPECT_TRUE(switched.err.starts_with("error: slot a was not switched to: " + reason + ": "))
          << switched.err;
      continue;
    }
    EXPECT_EQ(switched.err, gate_refusal(reason));
  }
}

}  // namespace
}  // namespace velmor::cli

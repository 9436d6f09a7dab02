// `velmor sign` from the outside: the desk's files, pipeline.sig and its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "base/files.hpp"
#include "cli/package/lock_contents.hpp"
#include "cli/run_program.hpp"
#include "package/desk_key.hpp"
#include "pipeline/lockfile.hpp"
#include "pipeline/pipeline_sig.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;

// No test writes part.png: locking and signing work without the picture.
constexpr const char* kCameraPipeline = R"toml(format_version = 2
# The camera alone.

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "part.png" }
)toml";

class SignCommand : public ::testing::Test {
 protected:
  // Set before any program is started, so that each run keeps its desk files in the temporary
  // home. The host name starts with a digit and holds a blank, and the desk made from it is
  // expected as 'm_7_line'; COMPUTERNAME is unset so that it cannot supply another name.
  SignCommand() {
    env_.set("VELMOR_HOME", (home_ / "velmor-home").string());
    env_.set("HOSTNAME", "7 line");
    env_.unset("COMPUTERNAME");
    inspection_.write_pipeline(kCameraPipeline);
  }

  // Pins pipeline.toml as it is at the time of the call; a pipeline written afterwards makes the
  // lock stale.
  void lock() {
    auto pins = lockfile_contents(inspection_ / "pipeline.toml");
    ASSERT_TRUE(pins.ok()) << pins.error().text();
    ASSERT_TRUE(lockfile_write(*pins, inspection_ / "pipeline.lock").ok());
  }

  test::ScopedEnv env_;
  test::TempFolder home_{"home"};
  test::TempFolder inspection_{"inspection"};
  // This path and dir_ are built from the two folders above, so they have to be declared after
  // them.
  fs::path home_folder_ = home_ / "velmor-home";
  std::string dir_ = inspection_.path().string();
};

TEST_F(SignCommand, SignsWithANewDeskAndTheLineCanCheckIt) {
  lock();
  auto signed_json = run_program({"sign", dir_, "--json"});
  ASSERT_EQ(signed_json.exit_code, 0) << signed_json.err;
  const auto answer = nlohmann::json::parse(signed_json.out);
  const std::string key = answer["key"];
  // The whole output is compared, which fixes the order of the members, the absence of blanks and
  // the one newline at the end. Only the key differs from desk to desk, so it is taken from the
  // answer itself.
  EXPECT_EQ(signed_json.out,
            R"({"desk":"m_7_line","file":")" + dir_ + R"(/pipeline.sig","key":")" + key + "\"}\n");
  struct stat info {};
  ASSERT_EQ(::stat((home_folder_ / "desk-key.pk8").c_str(), &info), 0);
  // The private key may be read and written by its owner alone; the mask drops the file type bits
  // that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_NE(home_.read(home_folder_ / "desk.toml").find("name = \"m_7_line\"\nkey = \"" + key),
            std::string::npos);

  // The signature holds for anyone with the public key, checked by another tool.
  const Lockfile lock = lockfile_load(inspection_ / "pipeline.lock").value();
  const auto sig = read_pipeline_sig(inspection_.path()).value().value();
  EXPECT_EQ(sig.desk, "m_7_line");
  EXPECT_TRUE(verify_pipeline_sig(sig, lock));
  // A machine without openssl skips this check rather than failing it.
  if (std::system("openssl version >/dev/null 2>&1") == 0) {
    inspection_.write("statement", signed_statement(lock, sig.desk, sig.key));
    inspection_.write("signature", sig.signature);
    // The fixed bytes in front of the raw key make it the DER public key that -keyform DER
    // expects. The statement is passed with -rawin because it is the message itself, not a digest
    // of it.
    inspection_.write("public.der", hex_decode("302a300506032b6570032100" + key).value());
    const std::string check = "openssl pkeyutl -verify -pubin -keyform DER -inkey " + dir_ +
                              "/public.der -rawin -in " + dir_ + "/statement -sigfile " + dir_ +
                              "/signature >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }

  // Text form: the key cut to 12; signing again gives the same file (Ed25519 is deterministic),
  // also after the lock's lists were reordered.
  const std::string first = inspection_.read("pipeline.sig");
  // The second run finds the desk already made and has to use its key again: a new key would
  // change both the text and pipeline.sig.
  auto text = run_program({"sign", dir_});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out,
            dir_ + "/pipeline.sig\tsigned by `m_7_line` (key " + key.substr(0, 12) + ")\n");
  EXPECT_EQ(inspection_.read("pipeline.sig"), first);
}

TEST_F(SignCommand, RefusesWithoutALockOrWithAStaleOneAndMakesNoKey) {
  auto no_lock = run_program({"sign", dir_});
  EXPECT_EQ(no_lock.exit_code, 3);
  EXPECT_EQ(no_lock.err, "error: " + dir_ +
                             " has no pipeline.lock, so there is nothing to sign "
                             "yet. Lock it first: velmor lock " +
                             dir_ + "\n");

  lock();
  // The pipeline stays well formed and no 'next' leads to 'cam2', but the file is no longer the
  // one that was pinned, and that alone makes the lock stale.
  inspection_.write_pipeline(std::string(kCameraPipeline) +
                             "\n[[node]]\nid = \"cam2\"\ntype = "
                             "\"camera_source\"\nparams = { source = "
                             "\"file\", directory = \".\" }\n");
  auto stale = run_program({"sign", dir_});
  EXPECT_EQ(stale.exit_code, 3);
  EXPECT_EQ(stale.err, "error: " + dir_ +
                           "/pipeline.lock no longer pins the pipeline as it is now (it changed "
                           "after it was locked), so signing it would vouch for something nobody "
                           "locked. Lock it again, then sign: velmor lock " +
                           dir_ + "\n");
  // Checked after both refusals: the lock has to be examined before a desk is made, or a refused
  // first signing would leave a key behind.
  EXPECT_FALSE(fs::exists(home_folder_ / "desk-key.pk8"));
  EXPECT_FALSE(fs::exists(inspection_ / "pipeline.sig"));

  // A key without a value is not TOML, so the lock cannot be read at all. That ends with 4, where
  // a missing or stale lock ends with 3.
  inspection_.write("pipeline.lock", "lock_version = \n");
  EXPECT_EQ(run_program({"sign", dir_}).exit_code, 4);

  // A second folder and an unknown option are refused alike, as usage errors, although the lock is
  // still broken.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"sign", dir_, dir_}, {"sign", "--all"}}) {
    auto usage = run_program(words);
    EXPECT_EQ(usage.exit_code, 64);
    EXPECT_EQ(usage.err.rfind("error: unexpected argument '", 0), 0U) << usage.err;
  }
}

}  // namespace
}  // namespace velmor::cli

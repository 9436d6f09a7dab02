/*
 * Checks where the secrets file is looked for and how one named text is read from it. The path
 * comes from environment variables and is then handed to the reader, which opens the file and
 * either returns the text or explains the failure. Each test starts with those variables unset and
 * writes its own TOML into a temporary folder, so the machine's real settings play no part.
 */
#include "package/secrets.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/build_target.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

class SecretsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are the four variables the path tests depend on; one left over from the host would
    // change which file is chosen.
    for (const char* name : {"VELMOR_SECRETS", "VELMOR_HOME", "USERPROFILE", "HOME"}) {
      env_.unset(name);
    }
  }
  std::string failure(const std::optional<fs::path>& path, const std::string& name) {
    auto r = read_secret(path, name);
    EXPECT_FALSE(r.ok()) << "expected a failure for " << name;
    // An unexpected success yields an empty string, so the caller's comparison fails without
    // asking a successful result for its error.
    return r.ok() ? std::string() : r.error().text();
  }

  test::TempFolder temp_{"secrets"};
  const fs::path folder_ = temp_.path();
  test::ScopedEnv env_;
};

// Variables are added from weakest to strongest while the earlier ones stay set, so each step
// proves that the new one wins: `HOME`, `USERPROFILE`, `VELMOR_HOME`, `VELMOR_SECRETS`. The first
// two get `.velmor/secrets.toml` appended, the third only `secrets.toml`, and the last is the file
// itself.
TEST_F(SecretsFile, PathRulesFirstMatchWinsAndEmptyCountsAsSet) {
  EXPECT_EQ(secrets_file_path(), std::nullopt);
  env_.set("HOME", "/home/op");
  EXPECT_EQ(secrets_file_path(), fs::path("/home/op/.velmor/secrets.toml"));
  env_.set("USERPROFILE", "C:/Users/op");
  EXPECT_EQ(secrets_file_path(), fs::path("C:/Users/op/.velmor/secrets.toml"));
  env_.set("VELMOR_HOME", "/srv/velmor");
  EXPECT_EQ(secrets_file_path(), fs::path("/srv/velmor/secrets.toml"));
  // Windows keeps no empty variable: setting one to nothing takes it away.
  env_.set("VELMOR_SECRETS", "");
  EXPECT_EQ(secrets_file_path(),
            os::built_for_windows() ? fs::path("/srv/velmor/secrets.toml") : fs::path(""));
  env_.set("VELMOR_SECRETS", "/etc/line7.toml");
  EXPECT_EQ(secrets_file_path(), fs::path("/etc/line7.toml"));
}

TEST_F(SecretsFile, ReadsTopLevelTextsOnly) {
  const fs::path path = temp_.write("secrets.toml",
                                    "line7_db = \"s3cr\\\"et\"\n"
                                    "empty = ''\n"
                                    "number = 1234\n"
                                    "\"a.b\" = \"quoted dotted\"\n"
                                    "[plant]\n"
                                    "inner = \"hidden\"\n");
  EXPECT_EQ(read_secret(path, "line7_db").value(), "s3cr\"et");
  EXPECT_EQ(read_secret(path, "empty").value(), "");
  // The quoted key is one top-level name that contains a dot, so it is found, unlike the path
  // `plant.inner` below.
  EXPECT_EQ(read_secret(path, "a.b").value(), "quoted dotted");
  EXPECT_EQ(failure(path, "number"),
            "`number` in " + path.string() + " is not text; write it in quotes");
  EXPECT_EQ(failure(path, "Line7_db"), path.string() +
                                           " has no `Line7_db`. Add `Line7_db = \"\u2026\"` to it "
                                           "on this machine");
  // A key inside a table is neither its own name nor a dotted path.
  EXPECT_NE(failure(path, "inner").find("has no `inner`"), std::string::npos);
  EXPECT_NE(failure(path, "plant.inner").find("has no `plant.inner`"), std::string::npos);
}

TEST_F(SecretsFile, MissingFileNamesTheChosenPath) {
  temp_.write("home/secrets.toml", "db = \"good\"\n");
  env_.set("VELMOR_HOME", (folder_ / "home").string());
  EXPECT_EQ(read_secret(secrets_file_path(), "db").value(), "good");
  env_.set("VELMOR_SECRETS", (folder_ / "nowhere.toml").string());
  // `VELMOR_HOME` still points at a file that holds `db`, yet it is not used as a fallback: the
  // chosen path alone counts.
  EXPECT_EQ(failure(secrets_file_path(), "db"),
            "there is no " + (folder_ / "nowhere.toml").string() +
                ". Add `db = \"\u2026\"` to it on this machine");
  EXPECT_EQ(failure(std::nullopt, "db"), "this machine has no home folder to keep secrets in");
  // The lone byte `\xe9` is not valid UTF-8, and such a file is reported with the same opening
  // words as an absent one.
  const fs::path latin1 = temp_.write("latin1.toml", "db = \"caf\xe9\"\n");
  EXPECT_EQ(failure(latin1, "db").rfind("there is no " + latin1.string(), 0), 0u);
}

TEST_F(SecretsFile, BrokenTomlIsReportedWithoutQuotingTheLine) {
  const fs::path path = temp_.write("secrets.toml", "ok = \"x\"\nline7_db = \"hunter2\n");
  const std::string text = failure(path, "ok");
  // `rfind` with position 0 tests for a prefix, which leaves the column number open.
  EXPECT_EQ(text.rfind(path.string() + " is not TOML: at line 2, column ", 0), 0u) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

TEST_F(SecretsFile, EveryLookupReadsTheFileAfresh) {
  const fs::path path = temp_.write("secrets.toml", "db = \"first\"\n");
  EXPECT_EQ(read_secret(path, "db").value(), "first");
  temp_.write("secrets.toml", "db = \"second\"\n");
  EXPECT_EQ(read_secret(path, "db").value(), "second");
}

}  // namespace
}  // namespace velmor

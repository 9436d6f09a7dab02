#include "cli/support/update_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

constexpr const char* kThisBuild = "0.1.0-beta.2";

bool newer(const char* version) {
  const auto candidate = parse_release_version(version);
  return candidate && is_newer_release(*candidate, *parse_release_version(kThisBuild));
}

TEST(UpdateCheck, OrdersReleasesAgainstThisBuild) {
  for (const char* version : {"0.1.0-beta.3", "0.1.0-beta.10", "0.1.0-rc.1", "0.1.0", "0.1.1",
                              "0.1.0-beta.2.1", " v0.1.1 ", "vv0.1.1", "0.2.0-alpha", "+0.2"}) {
    EXPECT_TRUE(newer(version)) << version;
  }
  for (const char* version : {"0.1.0-beta.2", "0.1-beta.2", "0.1.0.0-beta.2", "0.1.0-beta.1",
                              "0.1.0-beta", "0.1.0-alpha.9", "0.1.0-beta.02", "0.0.9"}) {
    EXPECT_FALSE(newer(version)) << version;
  }
  for (const char* text : {"1.0.0+build", "1.2.3.4.5", "0.2..0", "", "V0.2.0", "1.+", "-beta",
                           "18446744073709551616"}) {
    EXPECT_FALSE(parse_release_version(text)) << text;
  }
  EXPECT_TRUE(parse_release_version("18446744073709551615"));
  const auto pre = parse_release_version("1.0-");
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->prerelease, "");
}

TEST(UpdateCheck, ReadsTheRecordAndAnswersOnlyANewerOne) {
  test::TempFolder folder;
  test::ScopedEnv env;
  env.set("VELMOR_HOME", (folder / "home").string());
  const auto check = [&](const std::string& text) {
    folder.write("latest.json", text);
    env.set("VELMOR_LATEST", (folder / "latest.json").string());
    return update_check(kThisBuild);
  };
  EXPECT_EQ(check(R"({"version":" v0.1.1 ","url":"u","lines_must_update":true,"x":1})").dump(),
            R"({"lines_must_update":true,"url":"u","version":" v0.1.1 "})");
  EXPECT_EQ(
      check(R"({"version":"0.1.1","url":"u","lines_must_update":"yes"})")["lines_must_update"],
      false);
  for (const char* bad :
       {R"({"version":"0.1.0-beta.2","url":"u"})", R"({"version":1,"url":"u"})", R"(["0.1.1"])",
        R"({"version":"0.1.1"})", "{", R"({"version":"0.1.1","url":"u"} x)"}) {
    EXPECT_TRUE(check(bad).is_null()) << bad;
  }
  // An empty VELMOR_LATEST reads the per-user folder's latest.json.
  env.set("VELMOR_LATEST", "");
  EXPECT_TRUE(update_check(kThisBuild).is_null());
  folder.write("home/latest.json", R"({"version":"1.0","url":"u"})");
  EXPECT_EQ(update_check(kThisBuild)["version"], "1.0");
}

// A record changed on disk shows once the kept one is no longer fresh, not before.
TEST(UpdateCheck, KeptCheckReadsAgainOnlyOnceStale) {
  test::TempFolder folder;
  test::ScopedEnv env;
  env.set("VELMOR_HOME", (folder / "home").string());
  env.set("VELMOR_LATEST", (folder / "latest.json").string());
  folder.write("latest.json", R"({"version":"1.0","url":"u"})");
  const auto kept = update_check_kept(kThisBuild, std::chrono::hours(1));
  const auto stale_at_once = update_check_kept(kThisBuild, std::chrono::nanoseconds(0));
  EXPECT_EQ(kept()["version"], "1.0");
  EXPECT_EQ(stale_at_once()["version"], "1.0");
  folder.write("latest.json", R"({"version":"2.0","url":"u"})");
  EXPECT_EQ(kept()["version"], "1.0");
  EXPECT_EQ(stale_at_once()["version"], "2.0");
}

}  // namespace
}  // namespace velmor::cli

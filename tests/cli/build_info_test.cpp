/*
 * Checks how a build's identity is read from JSON, shortened for people, ordered against another
 * build and turned into mismatch or downgrade messages. Ordering rests on commit, dirty mark and
 * build time, while the mismatch message rests on the protocol number, so two different builds can
 * still work together. The last test runs the target version command against an in-memory table of
 * targets, captures what it prints, and compares that with text put together by the same
 * formatting functions the earlier tests check.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/build_info.hpp"
#include "cli/target/target_version.hpp"

namespace velmor::cli {
namespace {

// The version text is fixed, so cases differ just in commit, dirty mark, build time and protocol.
BuildInfo build(std::string commit, bool dirty, std::string built, std::uint32_t protocol = 1) {
  return BuildInfo{"0.1.0-beta.2", std::move(commit), dirty, std::move(built), protocol};
}

TEST(BuildInfo, ReadBackFromJson) {
  // Compact, with the keys in alphabetical order, because the round trip below compares text and
  // not parsed values. Another spacing or key order would fail there.
  const std::string good =
      R"({"built":"2026-11-30T18:20:30Z","commit":"0c14f24","dirty":true,"protocol":1,)"
      R"("version":"0.1.0-beta.2"})";
  const auto info = build_info_from_json(nlohmann::json::parse(good));
  ASSERT_TRUE(info);
  EXPECT_EQ(build_info_to_json(*info), good);

  // Parses `good` afresh on each call, so a change made for one check can't leak into the next.
  auto with = [&](const char* key, nlohmann::json value) {
    nlohmann::json object = nlohmann::json::parse(good);
    if (value.is_discarded()) {
      object.erase(key);
    } else {
      object[key] = std::move(value);
    }
    return object;
  };
  // A discarded value is the signal to erase the key. Null can't serve for that, since a key that
  // is present but null is a case of its own below.
  const nlohmann::json gone(nlohmann::json::value_t::discarded);
  for (const char* key : {"version", "commit", "dirty", "built", "protocol"}) {
    EXPECT_FALSE(build_info_from_json(with(key, gone))) << key << " missing";
  }
  EXPECT_FALSE(build_info_from_json(with("version", 1)));
  EXPECT_FALSE(build_info_from_json(with("commit", nullptr)));
  EXPECT_FALSE(build_info_from_json(with("dirty", "true")));
  EXPECT_FALSE(build_info_from_json(with("built", false)));
  // The protocol must be an unsigned 32-bit integer: `1.0` and `1e0` parse as floating point, `-1`
  // is negative, 4294967296 is 2^32 and so one too large, and the last is a string.
  for (const char* protocol : {"1.0", "1e0", "-1", "4294967296", "\"1\""}) {
    EXPECT_FALSE(build_info_from_json(with("protocol", nlohmann::json::parse(protocol))))
        << protocol;
  }
  // 2^32 - 1, the largest protocol that fits, must come through without wrapping.
  const auto top = build_info_from_json(with("protocol", 4294967295U));
  ASSERT_TRUE(top);
  EXPECT_EQ(top->protocol, 4294967295U);
  // An unknown key doesn't make the object unreadable, so a build that reports more fields can
  // still be read.
  EXPECT_TRUE(build_info_from_json(with("extra", "kept apart")));
  EXPECT_FALSE(build_info_from_json(nlohmann::json::array()));
  // Strings are taken as they stand.
  EXPECT_EQ(build_info_from_json(with("commit", " a "))->commit, " a ");
}

TEST(BuildInfo, TextFormsCutTheDateOnlyBetweenCharacters) {
  EXPECT_EQ(version_text(build("0c14f24", true, "2026-11-30T18:11:26Z")),
            "velmor 0.1.0-beta.2 (0c14f24-dirty, 2026-11-30, protocol 1)");
  EXPECT_EQ(build_text_short(build("0c14f24", false, "2026-11-30")), "0c14f24, 2026-11-30");
  // The first nine bytes are `2026-11-3` and the two-byte é fills bytes ten and eleven. A cut
  // after ten bytes would split it, so the text stays whole.
  EXPECT_EQ(build_text_short(build("c", false, "2026-11-3\xC3\xA9Z")), "c, 2026-11-3\xC3\xA9Z");
}

TEST(BuildInfo, CompareBuilds) {
  struct Case {
    BuildInfo here;
    std::optional<BuildInfo> target;
    // Where the target stands as seen from `here`: `newer` means that the target is the newer one.
    BuildOrder order;
  };
  // Two dirty builds of one commit, about nine minutes apart. A dirty commit doesn't fix the
  // contents, so here the time decides, unlike for clean builds.
  const BuildInfo linux_build = build("0c14f24", true, "2026-11-30T18:20:30Z");
  const BuildInfo windows_build = build("0c14f24", true, "2026-11-30T18:11:26Z");
  // An `unknown` commit on either side gives no order, even with a later date. With equal times, a
  // clean and a dirty build of one commit, or builds of two commits, can't be ordered either.
  const std::vector<Case> cases = {
      {linux_build, std::nullopt, BuildOrder::unknown},
      {linux_build, build("unknown", false, "2026-12-01T00:00:00Z"), BuildOrder::unknown},
      {build("unknown", false, "x"), linux_build, BuildOrder::unknown},
      // Clean builds of one commit are the same, whenever they were built.
      {build("abc", false, "2026-01-01T00:00:00Z"), build("abc", false, "2026-02-01T00:00:00Z"),
       BuildOrder::same},
      {windows_build, linux_build, BuildOrder::newer},
      {linux_build, windows_build, BuildOrder::older},
      {build("abc", false, "2026-01-01T00:00:00Z"), build("abc", true, "2026-01-01T00:00:00Z"),
       BuildOrder::unknown},
      {build("abc", true, "2026-01-01T00:00:00Z"), build("abc", true, "2026-01-01T00:00:00Z"),
       BuildOrder::same},
      {build("abc", false, "2026-01-01T00:00:00Z"), build("def", false, "2026-01-01T00:00:00Z"),
       BuildOrder::unknown},
      // The shorter text is the smaller when one begins the other.
      {build("abc", false, "2026-01-01"), build("def", false, "2026-01-01T00:00:00Z"),
       BuildOrder::newer},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(compare_builds(cases[i].here, cases[i].target), cases[i].order) << "case " << i;
  }
}

TEST(BuildInfo, MismatchAndDowngradeMessages) {
  // Protocol 2 leaves room for a target on either side, 3 and 1.
  const BuildInfo here = build("0c14f24", true, "2026-11-30T18:11:26Z", 2);
  EXPECT_FALSE(build_mismatch_message("line-3", here, build("zzz", false, "2020-01-01", 2)));
  EXPECT_EQ(build_mismatch_message("line-3", here, build("abc", false, "2026-12-01T00:00:00Z", 3)),
            "line-3 runs a newer Velmor (abc, 2026-12-01; this computer has 0c14f24-dirty, "
            "2026-11-30). Update this computer to match.");
  // The target's date is later than ours, yet it counts as older: its protocol 1 is below our 2,
  // and the protocol chooses the wording.
  EXPECT_EQ(build_mismatch_message("line-3", here, build("abc", false, "2026-12-01T00:00:00Z", 1)),
            "line-3 runs an older Velmor (abc, 2026-12-01; this computer has 0c14f24-dirty, "
            "2026-11-30). Update it first: Target page, line-3, Match this computer, or `velmor "
            "target update line-3`.");
  EXPECT_EQ(build_mismatch_message("l", here, std::nullopt),
            "l runs an older Velmor (a build from before builds said which they were; this "
            "computer has 0c14f24-dirty, 2026-11-30). Update it first: Target page, l, Match this "
            "computer, or `velmor target update l`.");

  // A newer build of the same protocol works together, yet an update would downgrade it.
  const BuildInfo newer = build("0c14f24", true, "2026-11-30T18:20:30Z", 2);
  EXPECT_FALSE(build_mismatch_message("l", here, newer));
  // Both dates print as 2026-11-30 because the text drops the time, but the order still comes from
  // the full times, 18:11:26 here against 18:20:30 there.
  EXPECT_EQ(downgrade_refusal_message("l", here, newer),
            "l runs a newer Velmor (0c14f24-dirty, 2026-11-30; this computer has 0c14f24-dirty, "
            "2026-11-30), and an update from here would put an older one there. Update this "
            "computer to match; nothing on l changed.");
  // The other way round the update moves the target forward, so there is nothing to refuse.
  EXPECT_FALSE(downgrade_refusal_message("l", newer, here));
  EXPECT_FALSE(downgrade_refusal_message("l", here, std::nullopt));
}

// A stand-in for the agent client: a table of targets with the build each one's agent reports.
class FakeTargets : public TargetServices {
 public:
  struct Entry {
    bool folder = false;
    // Empty stands for an agent too old to report its build.
    std::optional<BuildInfo> build;
    std::optional<std::string> account;
  };
  std::map<std::string, Entry> entries;

  // Gives three distinct answers: an error for an unknown name, success with no record for a
  // folder on this computer, and a record for a machine.
  Result<std::optional<TargetRecord>> read_targets(std::string_view name) override {
    const auto it = entries.find(std::string(name));
    if (it == entries.end()) return Error("no target is called `" + std::string(name) + "`");
    if (it->second.folder) return std::optional<TargetRecord>();
    return std::optional<TargetRecord>(TargetRecord{std::string(name), "10.0.0.5:7374", "", ""});
  }
  // `operator[]` would add an empty entry for an unknown name, so the record should come from
  // `read_targets`.
  Result<std::optional<BuildInfo>> target_build_info(const TargetRecord& record) override {
    return entries[record.name].build;
  }
  std::optional<std::string> read_target_account(std::string_view name) override {
    return entries[std::string(name)].account;
  }
};

struct Printed {
  Result<int> result;
  std::string out;
};

// The capture has to start before the command and end after it. The command runs in a statement of
// its own, so its output is complete when the text is fetched.
Printed run_target_version(FakeTargets& targets, const std::vector<std::string>& words) {
  ::testing::internal::CaptureStdout();
  Result<int> result = target_version(words, targets);
  return {std::move(result), ::testing::internal::GetCapturedStdout()};
}

TEST(TargetVersion, LinesJsonAndRefusals) {
  // The running program's own build, so the expected text is put together from it and doesn't
  // depend on where or when the tests were built.
  const BuildInfo here = build_info();
  FakeTargets targets;
  targets.entries["line-1"] = {false, here, "ops"};
  targets.entries["old"] = {false, std::nullopt, std::nullopt};
  targets.entries["bench"] = {true, std::nullopt, std::nullopt};

  // The option may stand on either side of the name and may be repeated.
  auto same = run_target_version(targets, {"--json", "line-1", "--json"});
  ASSERT_TRUE(same.result.ok());
  const std::string desk = build_info_to_json(here);
  EXPECT_EQ(same.out, R"({"account":"ops","compare":"same","compatible":true,"desk":)" + desk +
                          R"(,"machine":)" + desk + R"(,"target":"line-1"})" + "\n");

  // A target too old to work with is still a successful answer: the mismatch message is printed as
  // part of the output, not returned as an error.
  auto old = run_target_version(targets, {"old"});
  ASSERT_TRUE(old.result.ok());
  EXPECT_EQ(old.out, "this computer  " + version_text(here) +
                         "\nold  a Velmor from before builds said which they were\n" +
                         *build_mismatch_message("old", here, std::nullopt) + "\n");
  auto old_json = run_target_version(targets, {"old", "--json"});
  EXPECT_EQ(old_json.out, R"({"account":null,"compare":"unknown","compatible":false,"desk":)" +
                              desk + R"(,"machine":null,"target":"old"})" + "\n");

  auto line = run_target_version(targets, {"line-1"});
  EXPECT_EQ(line.out, "this computer  " + version_text(here) + "\nline-1  " + version_text(here) +
                          "\nline-1 runs the same build as this computer, and the two work "
                          "together\n");

  auto folder = run_target_version(targets, {"bench"});
  ASSERT_FALSE(folder.result.ok());
  EXPECT_EQ(folder.result.error().text(),
            "`bench` is a folder on this computer, so it runs this computer's Velmor: " +
                version_text(here));
  // The refusal must come before the line about this computer is printed.
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(run_target_version(targets, {"nobody"}).result.error().text(),
            "no target is called `nobody`");

  // No name, two names, an unknown option, and a bare `--`, which is refused as well and doesn't
  // end the options.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"--all", "a"}, {"a", "--"}}) {
    auto refused = run_target_version(targets, words);
    ASSERT_FALSE(refused.result.ok());
    EXPECT_EQ(refused.result.error().kind(), ErrorKind::Usage);
  }
  // A one-character word is a name.
  targets.entries["-"] = {false, here, std::nullopt};
  EXPECT_TRUE(run_target_version(targets, {"-"}).result.ok());
}

}  // namespace
}  // namespace velmor::cli

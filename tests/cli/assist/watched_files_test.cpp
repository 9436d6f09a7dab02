/*
 * Checks how changes to watched files are noticed by comparing content fingerprints. watch()
 * records the state at the start, the test alters files, and report_changed_files returns a
 * `changed` event for each difference and stores the new fingerprint. That stored state is what
 * keeps one change from being reported twice, so several tests call it again and expect nothing.
 */
#include "cli/assist/watched_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// Events are compared as JSON text, which makes a failed check readable.
std::vector<std::string> texts(const std::vector<AssistEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(json_text(event));
  return out;
}

std::string changed(const std::filesystem::path& path) {
  return json_text(AssistEvent{{"event", "changed"}, {"path", path.generic_string()}});
}

class WatchedFiles : public ::testing::Test {
 protected:
  // Declared first because the two paths below are built from it, and members are initialised in
  // this order.
  test::TempFolder folder{"watched"};
  std::filesystem::path pipeline = folder / "pipeline.toml";
  std::filesystem::path draft = folder / ".pipeline.draft.toml";

  // Call it after the starting files are written: the fingerprints taken here are what later
  // reports compare against. The pipeline is at index 0 and the draft at index 1.
  std::vector<WatchedFile> watch() {
    return {{pipeline, file_fingerprint(pipeline)}, {draft, file_fingerprint(draft)}};
  }
};

TEST_F(WatchedFiles, FingerprintIsTheDigestOfTheBytes) {
  folder.write("pipeline.toml", "abc");
  // The digest is the well-known SHA-256 of "abc". value_or makes a missing fingerprint fail as a
  // plain mismatch with "none".
  EXPECT_EQ(file_fingerprint(pipeline).value_or("none"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(file_fingerprint(draft).has_value());
  EXPECT_FALSE(file_fingerprint(folder.path()).has_value());  // a folder cannot be read
}

TEST_F(WatchedFiles, ACreatedFileIsReportedOnce) {
  auto watched = watch();
  EXPECT_TRUE(report_changed_files(watched).empty());  // both missing, still missing
  folder.write("pipeline.toml", "x = 1\n");
  EXPECT_EQ(texts(report_changed_files(watched)), std::vector{changed(pipeline)});
  // The report updates the caller's list in place, which is why the next call is silent.
  EXPECT_EQ(watched[0].fingerprint, file_fingerprint(pipeline));
  EXPECT_TRUE(report_changed_files(watched).empty());
}

TEST_F(WatchedFiles, ADeletedFileIsReportedOnce) {
  folder.write("pipeline.toml", "x = 1\n");
  auto watched = watch();
  std::filesystem::remove(pipeline);
  EXPECT_EQ(texts(report_changed_files(watched)), std::vector{changed(pipeline)});
  // A deleted file is stored as having no fingerprint, the same state as one that never existed,
  // so creating it again would count as a change.
  EXPECT_FALSE(watched[0].fingerprint.has_value());
  EXPECT_TRUE(report_changed_files(watched).empty());
}

// Only the content at the time of each call matters: the removal in between goes unseen, and a new
// modification time is no change.
TEST_F(WatchedFiles, TheSameBytesRewrittenAreNoChange) {
  folder.write("pipeline.toml", "x = 1\n");
  auto watched = watch();
  std::filesystem::remove(pipeline);
  folder.write("pipeline.toml", "x = 1\n");
  EXPECT_TRUE(report_changed_files(watched).empty());
}

TEST_F(WatchedFiles, BothChangedAreReportedInListOrder) {
  folder.write("pipeline.toml", "x = 1\n");
  folder.write(".pipeline.draft.toml", "x = 1\n");
  auto watched = watch();
  // The draft changes first on disk; the events still follow the list.
  folder.write(".pipeline.draft.toml", "x = 2\n");
  folder.write("pipeline.toml", "x = 3\n");
  // The extra parentheses keep the macro from taking the comma inside the braces as the start of
  // another argument.
  EXPECT_EQ(texts(report_changed_files(watched)), (std::vector{changed(pipeline), changed(draft)}));
}

TEST_F(WatchedFiles, AFileThatStaysUnreadableIsNoChange) {
  // A folder in the file's place cannot be read, before and after.
  std::filesystem::create_directory(pipeline);
  auto watched = watch();
  // Makes sure the folder really counts as unreadable; otherwise the empty report below would
  // prove nothing.
  ASSERT_FALSE(watched[0].fingerprint.has_value());
  EXPECT_TRUE(report_changed_files(watched).empty());
  std::vector<WatchedFile> none;
  EXPECT_TRUE(report_changed_files(none).empty());
}

}  // namespace
}  // namespace velmor::cli

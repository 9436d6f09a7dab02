// The captures index: the first listing caches every sidecar and picture size it read, a listing
// of an unchanged project opens no capture file and writes nothing, changed, recent and deleted
// files are read again or dropped, a damaged cache is ignored whole, and a save that cannot be
// made is silent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "capture_fixture.hpp"
#include "gym/capture_listing.hpp"
#include "gym/captures_index.hpp"
#include "os/file.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;
using fixture::age;
using fixture::CountingFiles;

std::uint64_t modified_ns(const fs::path& path) {
  os::FileStatus status;
  EXPECT_EQ(os::status_of(path, status, true), 0) << path;
  return static_cast<std::uint64_t>(status.modified_ns);
}

std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

using fixture::ThreeCaptures;

TEST(CapturesIndex, FirstListingCachesEverythingAndAnUnchangedOneOpensNothing) {
  ThreeCaptures project;
  const std::uint64_t before = now_ns();
  std::vector<Capture> first;
  EXPECT_EQ(project.list(&first), 6);
  ASSERT_EQ(first.size(), 3u);
  const CapturesJson written = project.cached();
  EXPECT_GE(written.began, before);
  EXPECT_EQ(written.sidecars.size(), 3u);
  EXPECT_EQ(written.sizes.size(), 3u);
  EXPECT_EQ(written.sidecars.at("000002.toml"),
            (CachedSidecar{21, modified_ns(project.captures / "000002.toml"),
                           "label.class = \"good\"\n"}));
  const std::string bytes = project.temp.read(project.json);
  const std::uint64_t written_at = modified_ns(project.json);

  std::vector<Capture> second;
  EXPECT_EQ(project.list(&second), 0);
  EXPECT_EQ(project.temp.read(project.json), bytes);
  EXPECT_EQ(modified_ns(project.json), written_at);
  ASSERT_EQ(second.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(second[i].id, first[i].id);
    EXPECT_EQ(second[i].picture, first[i].picture);
  }
}

TEST(CapturesIndex, WritesOneCompactLineInKeyOrder) {
  velmor::test::TempFolder temp("gym-index-bytes");
  GymProject project =
      fixture::make_project(temp, fixture::gym_toml("classify", {"good"}, 0, 0, 64, 48));
  const fs::path sidecar = temp.write("gym/parts/captures/0001.toml", "label.class = \"good\"");
  const fs::path picture =
      temp.write_bytes("gym/parts/captures/0001.png", fixture::picture_bytes(64, 48));
  age(sidecar, 10);
  age(picture, 10);
  ASSERT_EQ(list_captures(project).size(), 1u);

  const std::string text = temp.read("gym/parts/.velmor/captures.json");
  const std::string head = "{\"began\":";
  ASSERT_TRUE(text.starts_with(head)) << text;
  const std::string began = text.substr(head.size(), text.find(',') - head.size());
  ASSERT_FALSE(began.empty());
  ASSERT_EQ(began.find_first_not_of("0123456789"), std::string::npos) << text;
  const std::string expected = head + began + ",\"sidecars\":{\"0001.toml\":[20," +
                               std::to_string(modified_ns(sidecar)) +
                               ",\"label.class = \\\"good\\\"\"]},\"sizes\":{" + "\"0001.png\":[" +
                               std::to_string(fs::file_size(picture)) + "," +
                               std::to_string(modified_ns(picture)) + ",64,48]},\"version\":1}";
  EXPECT_EQ(text, expected);
}

TEST(CapturesIndex, ReadsAgainOnlyWhatChangedAndDropsWhatIsGone) {
  ThreeCaptures project;
  ASSERT_EQ(project.list(), 6);
  const std::uint64_t first_began = project.cached().began;

  // Another size: read again, saved with the new listing's time.
  project.write_capture("000002", "label.class = \"bad\"\n");
  EXPECT_EQ(project.list(), 2);
  CapturesJson cache = project.cached();
  EXPECT_GT(cache.began, first_began);
  EXPECT_EQ(cache.sidecars.at("000002.toml").text, "label.class = \"bad\"\n");
  EXPECT_EQ(cache.sidecars.size(), 3u);

  // Gone: the folder decides, and the save drops its entries.
  fs::remove(project.captures / "000003.toml");
  fs::remove(project.captures / "000003.png");
  EXPECT_EQ(project.list(), 0);
  cache = project.cached();
  EXPECT_FALSE(cache.sidecars.contains("000003.toml"));
  EXPECT_FALSE(cache.sizes.contains("000003.png"));
  EXPECT_EQ(cache.sidecars.size(), 2u);
}

TEST(CapturesIndex, AFileChangedJustBeforeTheListingIsReadAgainNextTime) {
  ThreeCaptures project;
  project.write_capture("000003", "label.class = \"good\"\n", 1);
  ASSERT_EQ(project.list(), 6);
  EXPECT_TRUE(project.cached().sidecars.contains("000003.toml"));
  const std::uint64_t first_began = project.cached().began;
  // Cached by the first listing, but changed less than 2 s before it began.
  EXPECT_EQ(project.list(), 2);
  EXPECT_GT(project.cached().began, first_began);
}

TEST(CapturesIndex, ADamagedCacheIsIgnoredWholeAndRebuilt) {
  ThreeCaptures project;
  ASSERT_EQ(project.list(), 6);
  const std::string good = project.temp.read(project.json);
  ASSERT_TRUE(read_captures_json_text(good).has_value());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // The first sidecar member cut to its size and time.
  std::string short_member = good;
  const std::size_t text_at = short_member.find(",\"label", short_member.find("[21,"));
  ASSERT_NE(text_at, std::string::npos);
  short_member.erase(text_at, short_member.find(']', text_at) - text_at);
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"version 2", replaced("\"version\":1", "\"version\":2")},
      {"version 1.0", replaced("\"version\":1", "\"version\":1.0")},
      {"a sidecar of two elements", short_member},
      {"a negative size", replaced("[21,", "[-21,")},
      {"no began", replaced("\"began\":", "\"begun\":")},
      {"a text after the object", good + "x"},
      {"an array", "[" + good + "]"},
      {"nesting past the bound",
       replaced("\"version\":1",
                "\"deep\":" + std::string(300, '[') + std::string(300, ']') + ",\"version\":1")},
      {"not JSON", "{\"began\":"},
  };
  for (const auto& [what, text] : damaged) {
    EXPECT_FALSE(read_captures_json_text(text).has_value()) << what;
  }
  // Members after those an entry needs, and keys the format does not have, are passed over.
  EXPECT_TRUE(read_captures_json_text(replaced("\"version\":1", "\"other\":[{}],\"version\":1"))
                  .has_value());
  EXPECT_TRUE(read_captures_json_text(replaced(",64,48]", ",64,48,\"more\"]")).has_value());

  for (const std::string& text : {damaged[0].second, damaged[2].second}) {
    ASSERT_TRUE(write_file(project.json, text).ok());
    EXPECT_EQ(project.list(), 6);
    EXPECT_TRUE(read_captures_json_text(project.temp.read(project.json)).has_value());
  }
}

TEST(CapturesIndex, ASaveThatCannotBeMadeIsSilent) {
  ThreeCaptures project;
  // `.velmor` cannot be made: a file holds its name.
  project.temp.write("gym/parts/.velmor", "");
  std::vector<Capture> listed;
  EXPECT_EQ(project.list(&listed), 6);
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_EQ(project.list(), 6);
  EXPECT_TRUE(fs::is_regular_file(project.temp / "gym/parts/.velmor"));
  EXPECT_EQ(project.temp.read("gym/parts/.velmor"), "");
}

TEST(CapturesIndex, LooksUpPathsByTheirComponentsAndSavesWhenDue) {
  ThreeCaptures project;
  ASSERT_EQ(project.list(), 6);
  CountingFiles files;
  std::optional<OpenedIndex> opened =
      CapturesIndex::open(project.captures, project.temp / "gym/parts", files);
  ASSERT_TRUE(opened);
  CapturesIndex& index = opened->index;
  EXPECT_TRUE(index.sidecar_text(project.temp / "gym/parts/./captures/000001.toml").ok());
  EXPECT_TRUE(index.picture_size(project.temp / "gym/parts/captures/./000001.png").has_value());
  EXPECT_EQ(files.opened, 0);
  // A file outside the listed folder is always read from disk.
  project.temp.write("gym/parts/elsewhere/000001.toml", "x = 1\n");
  EXPECT_EQ(*index.sidecar_text(project.temp / "gym/parts/elsewhere/000001.toml"), "x = 1\n");
  EXPECT_EQ(files.opened, 1);
  EXPECT_FALSE(index.dirty);

  // Read afresh with the throttle passed: saved at once, the loaded entries still valid kept.
  fs::remove(project.json);
  index.save_interval = std::chrono::steady_clock::duration::zero();
  project.write_capture("000004", "label.class = \"good\"\n");
  index.listing["000004.toml"] = {fs::file_size(project.captures / "000004.toml"),
                                  modified_ns(project.captures / "000004.toml")};
  ASSERT_TRUE(index.sidecar_text(project.captures / "000004.toml").ok());
  EXPECT_FALSE(index.unsaved);
  EXPECT_EQ(project.cached().sidecars.size(), 4u);
}

TEST(CapturesIndex, SidecarStemsAreNamesEndingInLowerCaseToml) {
  velmor::test::TempFolder temp("gym-stems");
  temp.write("captures/.toml", "");
  temp.write("captures/UPPER.TOML", "");
  temp.write("captures/a.png", "");
  fs::create_directories(temp / "captures/folder.toml");
  std::optional<OpenedIndex> opened = CapturesIndex::open(temp / "captures", temp.path());
  ASSERT_TRUE(opened);
  std::vector<std::string> stems = opened->stems;
  std::sort(stems.begin(), stems.end());
  EXPECT_EQ(stems, (std::vector<std::string>{"", "folder"}));
  EXPECT_EQ(opened->index.listing.size(), 4u);
  EXPECT_FALSE(CapturesIndex::open(temp / "missing", temp.path()).has_value());
}

}  // namespace
}  // namespace velmor::gym

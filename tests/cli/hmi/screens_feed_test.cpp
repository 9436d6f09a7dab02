// `velmor run --publish`: the record each frame leaves in the screens feed, with the pictures its
// screens show, at the rate a running line publishes, and a feed that cannot be written leaving the
// run as it was.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_write.hpp"
#include "base/unix_clock.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/hmi/screens_feed.hpp"
#include "feed_fixture.hpp"
#include "os/process.hpp"
#include "support/peer_process.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A picture and a blob analysis that answers the pixels it kept as its highlight.
constexpr std::string_view kBlobPipeline = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "parts"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "parts"
type = "blob_analysis"
next = "result"
params = { image = "cam.image", output_image = { enabled = true } }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "cam.picture == 'part.png'" }
)toml";

class RunPublish : public FeedFixture {
 protected:
  ProgramOutput publish(const fs::path& pipeline, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"run", pipeline.string(), "--publish"};
    args.insert(args.end(), more.begin(), more.end());
    return velmor(args);
  }
  // The width `cam.image` is published at when the one view of the inspection shows it with
  // these settings.
  std::optional<std::uint32_t> published_width(const fs::path& line, const std::string& settings) {
    write_screen(line, "main.view.toml", view_text(image_element("pic", "cam.image", settings)));
    const ProgramOutput run = publish(line);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json record = feed(line);
    if (!record.contains("frames") || !record["frames"].contains("cam.image")) return std::nullopt;
    return record["frames"]["cam.image"]["width"].get<std::uint32_t>();
  }
};

// A publisher killed between writing its part and renaming it leaves the part behind; the next
// publisher removes it, and leaves alone the part of one still running.
TEST_F(RunPublish, APartAKilledPublisherLeftIsRemovedByTheNext) {
  const fs::path line = hello();
  const fs::path folder = feed_path(line).parent_path();
  const std::string running = "pipeline.live." + std::to_string(os::this_process_id()) + ".part";
  folder_.write(folder / "pipeline.live.999999999.part", "{\"seq\":1");
  folder_.write(folder / running, "{\"seq\":2");
  const ProgramOutput run = publish(line);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(part_files(line), std::vector<std::string>{running});
}

TEST_F(RunPublish, OneRunLeavesItsRecordWithTheDefaultPictureAndAnswersAsWithout) {
  const fs::path line = hello();
  const ProgramOutput plain = velmor({"run", line.string(), "--json"});
  const std::uint64_t before = now_unix_ms();
  const ProgramOutput run = publish(line, {"--json"});
  const std::uint64_t after = now_unix_ms();
  EXPECT_EQ(run.exit_code, plain.exit_code);
  EXPECT_EQ(run.out, plain.out);
  EXPECT_EQ(run.err, "");

  const std::string text = read_whole_file(feed_path(line).string());
  const nlohmann::json record = nlohmann::json::parse(text);
  EXPECT_EQ(json_text(record), text);  // compact, keys in byte order, no line end
  EXPECT_EQ(record["event"], "frame");
  EXPECT_EQ(record["seq"], 1);
  EXPECT_GE(record["at_ms"].get<std::uint64_t>(), before);
  EXPECT_LE(record["at_ms"].get<std::uint64_t>(), after);
  EXPECT_EQ(record["verdict"], "pass");
  EXPECT_EQ(record["node"], "cam");
  EXPECT_EQ(record["port"], "image");
  EXPECT_EQ(record["frame"], "cam.image");
  EXPECT_EQ(record["overlay_of"], "cam");
  ASSERT_EQ(record["frames"].size(), 1u);
  EXPECT_EQ(record["frames"]["cam.image"]["source_width"], 64);
  EXPECT_EQ(record["mode"], "operate");
  EXPECT_TRUE(record["variant"].is_null());
  EXPECT_EQ(record["state"], nlohmann::json::parse(R"({"adjust":{},"counters":{}})"));
  EXPECT_EQ(record["record"]["pipeline"], (line / "pipeline.toml").string());
  EXPECT_FALSE(record["record"].contains("mode"));
  EXPECT_TRUE(record["cycle_ms"].is_number());
  EXPECT_TRUE(part_files(line).empty());
}

TEST_F(RunPublish, SequenceCountsOnFromTheFeedFound) {
  struct Case {
    std::optional<std::string> found;
    std::uint64_t first;
  };
  const std::vector<Case> cases = {{R"({"event":"frame","seq":41})", 42},
                                   {"not json", 1},
                                   {std::nullopt, 1},
                                   {R"({"seq":"41"})", 1},
                                   {R"({"seq":-4})", 1}};
  const fs::path line = hello();
  for (const Case& c : cases) {
    fs::remove(feed_path(line));
    if (c.found) folder_.write(feed_path(line), *c.found);
    EXPECT_EQ(publish(line).exit_code, 0);
    EXPECT_EQ(feed(line)["seq"], c.first) << c.found.value_or("no feed");
  }
  EXPECT_EQ(publish(line).exit_code, 0);
  EXPECT_EQ(feed(line)["seq"], 2);
}

TEST_F(RunPublish, ViewsChooseTheWidthOfTheirPictures) {
  const fs::path line = hello();
  wide_part(line, 3000);
  EXPECT_EQ(published_width(line, "width = 10\n"), 64u);
  EXPECT_EQ(published_width(line, "width = 5000\n"), 2048u);
  EXPECT_EQ(published_width(line, "width = 300\n"), 300u);
  EXPECT_EQ(published_width(line, ""), 900u);
  // A width that is not a whole number does not read as a screen, so the view asks for nothing.
  EXPECT_EQ(published_width(line, "width = \"wide\"\n"), std::nullopt);
  EXPECT_EQ(published_width(line, ""), 900u);
  // With views the record carries what they show and no default picture.
  const nlohmann::json record = feed(line);
  EXPECT_FALSE(record.contains("node"));
  EXPECT_FALSE(record.contains("overlay_of"));
  EXPECT_EQ(record["frames"].size(), 1u);
}

TEST_F(RunPublish, APictureTwoViewsShowIsSentOnceAtTheWidest) {
  const fs::path line = hello();
  wide_part(line, 3000);
  write_screen(line, "a.view.toml", view_text(image_element("pic", "cam.image", "width = 300\n")));
  write_screen(line, "b.view.toml", view_text(image_element("pic", "cam.image", "width = 1200\n")));
  ASSERT_EQ(publish(line).exit_code, 0);
  const nlohmann::json frames = feed(line)["frames"];
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames["cam.image"]["width"], 1200);
}

TEST_F(RunPublish, AMaskedPictureBringsTheHighlightsDrawnOnIt) {
  const fs::path line = inspection("line", kBlobPipeline);
  for (const auto& [settings, keys] : std::vector<std::pair<std::string, std::set<std::string>>>{
           {"mask = true\n", {"cam.image", "parts.output_image"}},
           {"mask = false\n", {"cam.image"}},
           {"", {"cam.image"}}}) {
    write_screen(line, "main.view.toml", view_text(image_element("pic", "cam.image", settings)));
    const ProgramOutput run = publish(line);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json record = feed(line);
    EXPECT_EQ(record["nodes"]["parts"]["highlight"], "parts.output_image");
    std::set<std::string> found;
    for (const auto& [key, value] : record["frames"].items()) found.insert(key);
    EXPECT_EQ(found, keys) << settings;
  }
}

TEST_F(RunPublish, ADraftPublishesToTheSameFeedAndReadsTheDraftViews) {
  const fs::path line = hello();
  wide_part(line, 3000);
  fs::copy_file(line / "pipeline.toml", line / ".pipeline.draft.toml");
  const fs::path view = write_screen(
      line, "main.view.toml", view_text(image_element("pic", "cam.image", "width = 1200\n")));
  folder_.write(cli::draft_path_of(view),
                view_text(image_element("pic", "cam.image", "width = 300\n")));

  ASSERT_EQ(publish(line).exit_code, 0);
  EXPECT_EQ(feed(line)["frames"]["cam.image"]["width"], 1200);
  ASSERT_EQ(publish(line / ".pipeline.draft.toml").exit_code, 0);
  const nlohmann::json record = feed(line);
  EXPECT_EQ(record["seq"], 2);
  EXPECT_EQ(record["frames"]["cam.image"]["width"], 300);
  EXPECT_EQ(record["record"]["pipeline"], (line / ".pipeline.draft.toml").string());
}

TEST_F(RunPublish, AFeedThatCannotBeWrittenIsNotedOnceAndChangesNothingElse) {
  const fs::path line = hello();
  fs::create_directories(feed_path(line));  // a folder holds the feed's name
  const ProgramOutput plain = velmor({"run", line.string(), "--json"});
  const std::string note_start =
      "note: the screens cannot be told about this run (writing " + feed_path(line).string() + ": ";
  const std::string note_end = "); the inspection goes on without them\n";
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--json"}, std::vector<std::string>{"--json", "--follow", "3"}}) {
    const ProgramOutput run = publish(line, more);
    EXPECT_EQ(run.exit_code, plain.exit_code);
    if (more.size() == 1) {
      EXPECT_EQ(run.out, plain.out);
    }
    EXPECT_TRUE(run.err.starts_with(note_start)) << run.err;
    EXPECT_TRUE(run.err.ends_with(note_end)) << run.err;
    EXPECT_EQ(run.err.find("note:", 1), std::string::npos) << run.err;  // once per run
    EXPECT_TRUE(part_files(line).empty());
  }
  EXPECT_TRUE(fs::is_directory(feed_path(line)));
}

TEST_F(RunPublish, AFailedPublishStillUsesUpItsSequenceNumber) {
  const fs::path line = hello();
  folder_.write(feed_path(line), R"({"seq":7})");
  cli::ScreensFeed screens = cli::open_screens_feed(line / "pipeline.toml");
  EXPECT_EQ(screens.seq, 7u);
  fs::remove(feed_path(line));
  fs::create_directories(feed_path(line));
  cli::publish_frame_to_screens(screens, nlohmann::json::object());
  EXPECT_TRUE(screens.warned);
  fs::remove(feed_path(line));
  cli::publish_frame_to_screens(screens, nlohmann::json::object());
  EXPECT_EQ(feed(line)["seq"], 9);
  EXPECT_TRUE(part_files(line).empty());
}

TEST_F(RunPublish, ACountedFollowAlwaysLeavesItsLastFrame) {
  const fs::path line = inspection();
  const ProgramOutput run = publish(line, {"--follow", "40", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json counter = feed(line)["state"]["counters"]["rejects"];
  EXPECT_EQ(counter["pass"].get<int>() + counter["warn"].get<int>() + counter["fail"].get<int>() +
                counter["none"].get<int>(),
            40)
      << counter;
}

// A follow hands its pictures to the feed as a single run does: the same frames and node objects,
// picture for picture, with views that mask a picture and without views (the preview alone).
TEST_F(RunPublish, AFollowPublishesThePicturesASingleRunDoes) {
  const fs::path masked = inspection("masked", kBlobPipeline);
  write_screen(masked, "main.view.toml",
               view_text(image_element("pic", "cam.image", "mask = true\nwidth = 200\n")));
  const fs::path plain = hello();
  wide_part(plain, 1200);
  for (const fs::path& line : {masked, plain}) {
    ASSERT_EQ(publish(line).exit_code, 0);
    const nlohmann::json single = feed(line);
    const ProgramOutput run = publish(line, {"--follow", "3", "--json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json followed = feed(line);
    EXPECT_GE(followed["seq"].get<int>(), single["seq"].get<int>() + 2) << line;
    EXPECT_FALSE(followed["frames"].empty()) << line;
    EXPECT_EQ(followed["frames"], single["frames"]) << line;
    EXPECT_EQ(followed["nodes"], single["nodes"]) << line;
    EXPECT_TRUE(part_files(line).empty());
  }
}

// A line left running: what the feed shows follows its screens, and records come about every
// 100 ms however fast the frames are.
class RunningLine : public FeedFixture {
 protected:
  void start(const fs::path& line) {
    line_.emplace(std::vector<std::string>{VELMOR_BIN_DIR "/velmor", "run", line.string(),
                                           "--follow", "--publish", "--json"});
    ASSERT_TRUE(line_->started());
  }
  std::optional<PeerProcess> line_;
};

TEST_F(RunningLine, ViewsAddedAndRemovedTakeEffectWhileItRuns) {
  const fs::path line = hello();
  wide_part(line, 1000);
  start(line);
  ASSERT_TRUE(wait_until([&] { return feed(line).contains("node"); }));
  const fs::path view = write_screen(line, "main.view.toml",
                                     view_text(image_element("pic", "cam.image", "width = 300\n")));
  EXPECT_TRUE(wait_until([&] {
    const nlohmann::json record = feed(line);
    return record.is_object() && !record.contains("node") &&
           record["frames"].value("cam.image", nlohmann::json::object()).value("width", 0) == 300;
  }));
  fs::remove(view);
  EXPECT_TRUE(wait_until([&] {
    const nlohmann::json record = feed(line);
    return record.is_object() && record.contains("node") &&
           record["frames"].value("cam.image", nlohmann::json::object()).value("width", 0) == 900;
  }));
}

// The line goes on publishing, never two frames within a tenth of a second: the records' own
// times say so over fifteen of them, however slowly a loaded machine runs the line.
TEST_F(RunningLine, PublishesAboutEveryTenthOfASecond) {
  const fs::path line = hello();
  start(line);
  nlohmann::json first;
  nlohmann::json last;
  const auto seq = [](const nlohmann::json& record) { return record["seq"].get<std::int64_t>(); };
  ASSERT_TRUE(wait_until(
      [&] {
        const nlohmann::json record = feed(line);
        if (!record.is_object() || !record.contains("seq")) return false;
        if (first.is_null()) first = record;
        last = record;
        return seq(last) >= seq(first) + 15;
      },
      120s))
      << "fewer than 15 frames came; the last: " << last.dump();
  const std::int64_t took = last["at_ms"].get<std::int64_t>() - first["at_ms"].get<std::int64_t>();
  // A millisecond of rounding at each end.
  EXPECT_GE(took + 2, (seq(last) - seq(first)) * cli::kFeedInterval.count()) << took;
}

}  // namespace
}  // namespace velmor::test

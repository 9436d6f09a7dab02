// `velmor hmi watch`: the events it prints for a feed file the test writes, its options and their
// refusals, the idle events of a quiet line, and a screen that goes away ending it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unix_clock.hpp"
#include "feed_fixture.hpp"
#include "support/peer_process.hpp"

// POSIX leaves it to the program to declare this. It is handed to `posix_spawn` below so that the
// child gets the test's environment.
extern char** environ;

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Parsing is told not to throw, because a running watcher's output may be read in the middle of a
// line. Such a line becomes a discarded value and still takes its place in the result.
std::vector<nlohmann::json> json_lines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

// A record whose frames hold the picture of the camera, a blob's highlight over it and a picture
// of another node.
nlohmann::json three_picture_record(std::uint64_t seq) {
  // `at_ms` of 0 is only a filler; the tests that check the age set their own time. The node
  // `blob` ties `cam.image` to `blob.highlight`, which is the link the masked view test relies on.
  nlohmann::json record = nlohmann::json::parse(R"({"event":"frame","at_ms":0,"verdict":"pass",
    "frames":{"cam.image":{"width":1},"blob.highlight":{"width":2},"other.image":{"width":3}},
    "nodes":{"blob":{"frame":"cam.image","highlight":"blob.highlight"},
             "other":{"frame":"other.image"}}})");
  record["seq"] = seq;
  return record;
}

// Tests run the command in two ways. `watch` waits for it to end and returns its output; `start`
// leaves it running, and `printed` and `wait_for_lines` then follow the file it writes to.
class HmiWatch : public FeedFixture {
 protected:
  void SetUp() override { line_ = hello(); }

  // The feed is one file holding one record, so a write takes the place of the record before. A
  // test that needs a record to be noticed has to give the watcher time before it writes the next.
  void write_feed(const nlohmann::json& record) const {
    folder_.write(feed_path(line_), record.dump());
  }
  // Returns only when the command ends, so the options must make it end: `--once`, `--frames`, or
  // something it refuses.
  ProgramOutput watch(std::vector<std::string> more) const {
    std::vector<std::string> args = {"hmi", "watch", line_.string()};
    args.insert(args.end(), more.begin(), more.end());
    return velmor(args);
  }
  // `hmi watch` left running, its output going to a file of the test's folder.
  void start(std::vector<std::string> more) {
    std::vector<std::string> args = {VELMOR_BIN_DIR "/velmor", "hmi", "watch", line_.string(),
                                     "--json"};
    args.insert(args.end(), more.begin(), more.end());
    watching_.emplace(args, root_ / "watch.out");
    ASSERT_TRUE(watching_->started());
  }
  std::vector<nlohmann::json> printed() const {
    return json_lines(read_whole_file((root_ / "watch.out").string()));
  }
  // Waits for at least `count` lines, so a test that must rule out extra events checks the exact
  // number afterwards.
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit = 20s) const {
    return wait_until([&] { return printed().size() >= count; }, limit);
  }

  fs::path line_;
  std::optional<PeerProcess> watching_;
};

// The record is dated 1.5 seconds back, so its age is at least 1500 ms; the upper bound is wide to
// allow for a slow machine. With `age_ms` taken out, the event must equal the record, which shows
// that nothing else was added or dropped.
TEST_F(HmiWatch, OncePrintsTheRecordInTheFeedWithItsAge) {
  nlohmann::json record = three_picture_record(7);
  record["at_ms"] = now_unix_ms() - 1500;
  write_feed(record);
  const ProgramOutput run = watch({"--once", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<nlohmann::json> lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_GE(lines[0]["age_ms"].get<std::uint64_t>(), 1500u);
  EXPECT_LT(lines[0]["age_ms"].get<std::uint64_t>(), 60000u);
  nlohmann::json shown = lines[0];
  shown.erase("age_ms");
  EXPECT_EQ(shown, record);  // without --view every picture stays
  EXPECT_TRUE(run.out.ends_with("}\n"));
}

TEST_F(HmiWatch, ARecordFromAClockAheadIsNoOlderThanNow) {
  nlohmann::json record = three_picture_record(3);
  // An hour ahead. Now minus `at_ms` would be negative, and the age is held at 0 instead.
  record["at_ms"] = now_unix_ms() + 3'600'000;
  write_feed(record);
  const ProgramOutput run = watch({"--frames", "+1", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(json_lines(run.out).at(0)["age_ms"], 0);
}

// Run from the parent folder with the relative name `line`, so that the suggested command repeats
// exactly that word. An empty feed is reported as an event with exit code 0, not as an error.
TEST_F(HmiWatch, NothingPublishedSaysHowWithTheArgumentAsTyped) {
  const ProgramOutput run =
      run_program_in(root_.string(), {"hmi", "watch", "line", "--once", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            R"({"event":"nothing","how":"nothing has been published for this inspection yet. )"
            R"(Start it with `velmor run line --follow --publish`, or on a line `velmor watch )"
            R"(<target> --publish`"})"
            "\n");
}

// Without `--json` the command refuses to run, with or without other options. A count must be
// digits with at most a `+` in front, and not zero; 18446744073709551616 is 2^64, one more than an
// unsigned 64-bit number holds.
TEST_F(HmiWatch, RefusesWhatWasTypedWrong) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "`hmi watch` prints one JSON event per line, for a screen: add --json"},
      {{"--once"}, "`hmi watch` prints one JSON event per line, for a screen: add --json"},
      {{"--json", "--view"}, "--view needs a view's name"},
      {{"--json", "--frames"}, "--frames needs a number"},
      {{"--json", "--frames", "0"}, "--frames is a count, not `0`"},
      {{"--json", "--frames", "-3"}, "--frames is a count, not `-3`"},
      {{"--json", "--frames", "1e3"}, "--frames is a count, not `1e3`"},
      {{"--json", "--frames", "+"}, "--frames is a count, not `+`"},
      {{"--json", "--frames", ""}, "--frames is a count, not ``"},
      {{"--json", "--frames", "18446744073709551616"},
       "--frames is a count, not `18446744073709551616`"},
      {{"--json", "--fast"}, "unknown option '--fast'"},
  };
  for (const auto& [more, message] : cases) {
    const ProgramOutput run = watch(more);
    EXPECT_EQ(run.exit_code, 64) << message;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("error: " + message + "\n")) << run.err;
  }
}

TEST_F(HmiWatch, AViewThatIsNotThereEndsItBeforeAnyEvent) {
  // The count is read (a `+` before its digits is allowed) and the view is looked for next.
  for (const std::string view : {"supervisor", "../evil"}) {
    const ProgramOutput run = watch({"--json", "--frames", "+3", "--view", view});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    // There is no feed either, so empty output shows that the view is looked for before the
    // nothing event would be printed.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("there is no view `" + view + "`"), std::string::npos) << run.err;
  }
}

// A view gets only the pictures it draws. With `mask = true` on `cam.image`, the highlight of
// `blob` is kept as well, because that node's frame is `cam.image`; without it only the picture
// stays. `other.image` is dropped both times.
TEST_F(HmiWatch, AViewKeepsItsPicturesAndTheHighlightsOfAMaskedOne) {
  write_feed(three_picture_record(4));
  for (const auto& [settings, keys] : std::vector<std::pair<std::string, std::set<std::string>>>{
           {"mask = true\n", {"cam.image", "blob.highlight"}}, {"", {"cam.image"}}}) {
    write_screen(line_, "main.view.toml", view_text(image_element("pic", "cam.image", settings)));
    const ProgramOutput run = watch({"--view", "main", "--once", "--json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json frames = json_lines(run.out).at(0)["frames"];
    std::set<std::string> found;
    for (const auto& [key, value] : frames.items()) found.insert(key);
    EXPECT_EQ(found, keys) << settings;
  }
}

TEST_F(HmiWatch, FollowsNewRecordsOnlyAfterSayingNothingOnce) {
  // The limit counts records and not the nothing event, so `--frames 2` ends after three lines.
  start({"--frames", "2"});
  ASSERT_TRUE(wait_for_lines(1));
  std::this_thread::sleep_for(100ms);  // a few polls more without a feed say nothing again
  write_feed(three_picture_record(1));
  ASSERT_TRUE(wait_for_lines(2));
  std::this_thread::sleep_for(100ms);
  nlohmann::json again = three_picture_record(1);
  // The changed verdict would give a repeated record away if it were printed; the line for seq 1
  // must still say `pass`.
  again["verdict"] = "fail";
  write_feed(again);  // the same seq again
  // Gives the watcher time to see the repeated record. Written over at once, it might never be
  // read, and the test would prove nothing.
  std::this_thread::sleep_for(100ms);
  write_feed(three_picture_record(2));
  EXPECT_EQ(watching_->wait(20s), 0);
  const std::vector<nlohmann::json> lines = printed();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["event"], "nothing");
  EXPECT_EQ(lines[1]["seq"], 1);
  EXPECT_EQ(lines[1]["verdict"], "pass");
  EXPECT_EQ(lines[2]["seq"], 2);
}

TEST_F(HmiWatch, AQuietLineIsSaidIdleEveryFiveSeconds) {
  write_feed(three_picture_record(5));
  start({});
  // The three lines are the frame and the idle events at about 5 and 10 seconds, so 14 seconds
  // leaves some to spare.
  ASSERT_TRUE(wait_for_lines(3, 14s));
  write_feed(three_picture_record(6));
  ASSERT_TRUE(wait_for_lines(4));
  std::this_thread::sleep_for(1s);  // no idle event follows the new frame at once
  const std::vector<nlohmann::json> lines = printed();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["seq"], 5);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(lines[i]["event"], "idle");
    EXPECT_EQ(lines[i]["seq"], 5);
    // Counted from the last new record, not from the idle event before: the first lies in 5000 to
    // 5999 ms, the second in 10000 to 10999 ms.
    const auto for_ms = lines[i]["for_ms"].get<std::uint64_t>();
    EXPECT_GE(for_ms, 5000u * i);
    EXPECT_LT(for_ms, 5000u * i + 1000);
  }
  EXPECT_EQ(lines[3]["seq"], 6);
}

// The test plays the screen by holding the reading end of the pipe the watcher prints to, then
// closing it. The process is spawned by hand because its standard output has to be that pipe.
TEST_F(HmiWatch, AScreenThatGoesAwayEndsIt) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  // The child must not keep a copy of the reading end. While any copy is open the pipe still has a
  // reader, and the watcher's writes would not fail.
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words = {VELMOR_BIN_DIR "/velmor", "hmi", "watch", line_.string(),
                                    "--json"};
  std::vector<char*> argv;
  // The pointers lead into `words`, which therefore has to stay unchanged until the spawn. The
  // list must end in a null pointer.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  char first = 0;
  EXPECT_EQ(::read(pipe_ends[0], &first, 1), 1);  // the nothing event has begun
  ::close(pipe_ends[0]);
  // Gives the watcher something to print now that nobody reads, since it is a write to the closed
  // pipe that tells it the screen has gone.
  write_feed(three_picture_record(1));
  int status = 0;
  pid_t done = 0;
  // `WNOHANG` keeps the wait from blocking, so a watcher that never ends fails the test after 10
  // seconds instead of hanging it.
  const bool ended =
      wait_until([&] { return (done = ::waitpid(pid, &status, WNOHANG)) == pid; }, 10s);
  // Killed and reaped before the assertion, which would otherwise leave the test with the process
  // still running.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended);
  // It must exit by itself with code 3; a process ended by the broken pipe's signal would fail
  // this check.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace velmor::test

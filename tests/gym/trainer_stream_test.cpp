// Following the trainer's output: every line into the log as it came, the progress people see
// (or the JSON lines passed on), what is remembered for the run record, and the reason taken from
// the trainer's standard error when it says none.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gym/trainer/trainer_stream.hpp"
#include "os/file.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

TEST(EpochProgressLine, WritesTheScoresTheEventHolds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"epoch":3,"epochs":30,"loss":0.12345,"train":{"accuracy":0.9234}})",
       "epoch 3/30  loss 0.1235  train 92.3%"},
      // A held-out accuracy alone: two spaces, the words and the percentage.
      {R"({"epoch":1,"epochs":2,"loss":1,"train":{"accuracy":0.0625},"held_out":{"accuracy":0.5}})",
       "epoch 1/2  loss 1.0000  train 6.2%  held out 50.0%"},
      // An empty or null held_out still has its place.
      {R"({"epoch":2,"epochs":2,"loss":0.5,"train":{},"held_out":null})",
       "epoch 2/2  loss 0.5000  train -  held out -"},
      {R"({"epoch":2,"epochs":4,"loss":0.25,"train":{"accuracy":1,"mean_iou":0.5},)"
       R"("held_out":{"accuracy":0.75,"mean_iou":0.456}})",
       "epoch 2/4  loss 0.2500  train 100.0%  held out 75.0% (IoU 0.46)"},
      {R"({"epoch":5,"epochs":5,"loss":0.1,"train":{"accuracy":0.5},)"
       R"("held_out":{"accuracy":0.5,"precision":0.25,"recall":null}})",
       "epoch 5/5  loss 0.1000  train 50.0%  held out 50.0% (precision 25.0%, recall -)"},
      {R"({"loss":"high"})", "epoch null/null  loss NaN  train -"},
      {R"({"fit":true,"train":{"accuracy":1},"held_out":null})",
       "good parts passed: 100.0% of those fitted, - of those held out; defects caught: -"},
      {R"({"fit":true,"train":{"accuracy":0.95},"held_out":{"accuracy":0.9,"caught":0.5}})",
       "good parts passed: 95.0% of those fitted, 90.0% of those held out; defects caught: 50.0%"},
  };
  for (const auto& [event, line] : cases) {
    EXPECT_EQ(epoch_progress_line(nlohmann::json::parse(event)), line) << event;
  }
}

// The stream on a log file of the test's own, with what it prints kept.
class Stream {
 public:
  explicit Stream(bool json) {
    log_ =
        os::open_file(temp_ / "log.jsonl",
                      os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate, 0600)
            .fd;
    stream_.emplace(log_, json, out, err);
  }
  ~Stream() { os::close(log_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Hands the text over in the pieces given, then ends the stream.
  void feed(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) ASSERT_TRUE(stream_->take(piece).ok());
    ASSERT_TRUE(stream_->finish().ok());
  }
  std::string log() const { return temp_.read("log.jsonl"); }
  const StreamMemory& memory() const { return stream_->memory(); }

  std::ostringstream out;
  std::ostringstream err;

 private:
  test::TempFolder temp_{"trainer-stream"};
  int log_ = -1;
  std::optional<TrainerStream> stream_;
};

TEST(TrainerStream, ShowsEachEventAndLogsEveryLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Not JSON, and JSON without an event: in the log only.
      {"UserWarning: something a library says", ""},
      {R"({"no":"event"})", ""},
      {R"({"event":5})", ""},
      {R"({"event":"start","device":"cuda","torch":"2.4.1","train":8,"held_out":2})",
       "training on the graphics card\n"},
      {R"({"event":"start","device":"CUDA","torch":"2.4.1"})", "training on the processor\n"},
      {R"({"event":"log","line":"Downloading the model"})", "Downloading the model\n"},
      {R"({"event":"log","line":5})", "\n"},
      {R"({"event":"epoch","epoch":1,"epochs":2,"loss":0.5,"train":{"accuracy":0.5}})",
       "epoch 1/2  loss 0.5000  train 50.0%\n"},
      {R"({"event":"fitted","good":4,"patches":1024,"kept":102.0})",
       "fitted on 4 good capture(s): 1024 patches, 102.0 kept\n"},
      {R"({"event":"weights","weights":[0.5,1.25]})", "class weights [0.5,1.25]\n"},
      {R"({"event":"anchors","smallest_px":8,"count":12})",
       "anchors from 8 to null px, 12 a picture\n"},
      {R"({"event":"error","message":"too few"})", ""},
      {R"({"event":"exported","file":"model.onnx"})", ""},
      {R"({"event":"what"})", ""},
  };
  for (const auto& [line, shown] : cases) {
    for (const bool json : {false, true}) {
      Stream stream(json);
      stream.feed({line + "\n"});
      EXPECT_EQ(stream.log(), line + "\n") << line;
      const bool parses = !nlohmann::json::parse(line, nullptr, false).is_discarded();
      EXPECT_EQ(stream.out.str(), json && parses ? line + "\n" : "") << line;
      EXPECT_EQ(stream.err.str(), json ? "" : shown) << line;
    }
  }
}

TEST(TrainerStream, SplitsLinesAsTheyCome) {
  Stream stream(true);
  // A line across pieces, a carriage return before a line feed (even the two in two pieces), an
  // empty line and a last line without a line feed.
  stream.feed({R"({"event":"log",)",
               R"("line":"a"})"
               "\r\n"
               R"({"event":"log","line":"b"})",
               "\r", "\n\n", R"({"event":"log","line":"c"})"});
  EXPECT_EQ(stream.log(),
            "{\"event\":\"log\",\"line\":\"a\"}\n{\"event\":\"log\",\"line\":\"b\"}\n\n"
            "{\"event\":\"log\",\"line\":\"c\"}\n");
  EXPECT_EQ(stream.out.str(),
            "{\"event\":\"log\",\"line\":\"a\"}\n{\"event\":\"log\",\"line\":\"b\"}\n"
            "{\"event\":\"log\",\"line\":\"c\"}\n");

  // A carriage return that ends the output stays: only one before a line feed is dropped.
  Stream last(false);
  last.feed({"tail\r"});
  EXPECT_EQ(last.log(), "tail\r\n");
}

TEST(TrainerStream, LogsBadBytesAndLongLinesWithoutReadingThem) {
  Stream stream(true);
  // A stray byte that is not UTF-8 makes the line no event, and the log holds U+FFFD for it.
  stream.feed({"{\"event\":\"error\",\"message\":\"x\xff\"}\n", "caf\xc3", "\xa9\n"});
  EXPECT_EQ(stream.log(), "{\"event\":\"error\",\"message\":\"x\xef\xbf\xbd\"}\ncaf\xc3\xa9\n");
  EXPECT_EQ(stream.out.str(), "");
  EXPECT_FALSE(stream.memory().failure);

  // A line past the limit, in pieces that cut a character and its line ending in two, is logged
  // whole and never read as an event.
  const std::string head = R"({"event":"error","message":")";
  const std::string filler(kLongestEventLine, 'a');
  Stream long_line(true);
  long_line.feed({head, filler, "\xc3", "\xa9\"}\r", "\n", R"({"event":"log","line":"next"})"});
  EXPECT_EQ(long_line.log(),
            head + filler + "\xc3\xa9\"}\n" + R"({"event":"log","line":"next"})" + "\n");
  EXPECT_EQ(long_line.out.str(), R"({"event":"log","line":"next"})"
                                 "\n");
  EXPECT_FALSE(long_line.memory().failure);
}

TEST(TrainerStream, RemembersTheLastEpochTheLastErrorAndTheFirstStart) {
  Stream stream(false);
  stream.feed({
      R"({"event":"start","device":"cpu","torch":"2.4.1"})"
      "\n",
      R"({"event":"start","device":"cuda","torch":"9"})"
      "\n",
      R"({"event":"epoch","epoch":1,"loss":0.5})"
      "\n",
      R"({"event":"epoch","epoch":2,"loss":0.25})"
      "\n",
      R"({"event":"error","message":"first"})"
      "\n",
  });
  EXPECT_EQ(stream.memory().environment, (TrainerEnvironment{"cpu", "2.4.1"}));
  EXPECT_EQ(stream.memory().last_epoch,
            nlohmann::json::parse(R"({"event":"epoch","epoch":2,"loss":0.25})"));
  EXPECT_EQ(stream.memory().failure, "first");

  // An error without a text message clears the one before; a start without texts leaves them empty.
  Stream cleared(false);
  cleared.feed({R"({"event":"error","message":"first"})"
                "\n",
                R"({"event":"error","message":7})"
                "\n",
                R"({"event":"start","device":1})"
                "\n"});
  EXPECT_FALSE(cleared.memory().failure);
  EXPECT_EQ(cleared.memory().environment, (TrainerEnvironment{"", ""}));
  EXPECT_FALSE(cleared.memory().last_epoch);
}

TEST(StderrTailReason, JoinsTheLastFiveLines) {
  test::TempFolder run("stderr-tail");
  const std::string lead = "the trainer stopped without a model: ";
  EXPECT_EQ(stderr_tail_reason(run.path()), lead);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", lead},
      {"Traceback\n  File x\nValueError: bad\n", lead + "Traceback /   File x / ValueError: bad"},
      {"1\r\n2\n\n4\n5\n6\n7", lead + " / 4 / 5 / 6 / 7"},
      {"ok\n\xff\n", lead},
  };
  for (const auto& [text, reason] : cases) {
    run.write("stderr.txt", text);
    EXPECT_EQ(stderr_tail_reason(run.path()), reason) << text;
  }
}

}  // namespace
}  // namespace velmor::gym

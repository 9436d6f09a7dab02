// What the trainer prints on its standard output while it runs: one JSON event a line, every
// line kept in the run's log.jsonl as it arrives, shown to a person as progress on standard error
// (or passed on unchanged under --json), and three things remembered for the run record: the
// last epoch, the last error message and the environment the trainer started in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmor::gym {

// A line longer than this is kept in the log but not read as an event.
inline constexpr std::size_t kLongestEventLine = std::size_t{1} << 20;

// Where the trainer said it trains: its `device` and `torch` texts, empty when not texts.
struct TrainerEnvironment {
  std::string device;
  std::string torch;
  friend bool operator==(const TrainerEnvironment&, const TrainerEnvironment&) = default;
};

// What the stream leaves for the run record.
struct StreamMemory {
  std::optional<nlohmann::json> last_epoch;       // the whole last "epoch" event
  std::optional<std::string> failure;             // the `message` of the last "error" event
  std::optional<TrainerEnvironment> environment;  // from the first "start" event
};

// The progress line of an "epoch" event: the anomaly fit's pass rates, or the epoch, its loss
// and the train (and held-out) scores.
std::string epoch_progress_line(const nlohmann::json& event);

// The reason of a run that stopped without a model and without an error event: the last five
// lines of the run folder's stderr.txt joined by " / ", after "the trainer stopped without a
// model: ".
std::string stderr_tail_reason(const std::filesystem::path& run_folder);

// Follows the trainer's standard output handed over a piece at a time. Each line (a carriage
// return before its line feed dropped; text after the last line feed is a line too) is appended
// to the log, then read as an event. A line that is not UTF-8 is logged with U+FFFD in place of
// the bad bytes and read as no event, as is a line over kLongestEventLine, which is never held
// whole. What the lines of a piece add to the log and print is written, and flushed, once the
// piece has been read.
class TrainerStream {
 public:
  // `log` is an open file descriptor this object writes to (and does not close); `out` and `err`
  // take the JSON lines under `json` and the progress lines without it.
  TrainerStream(int log, bool json, std::ostream& out, std::ostream& err);

  // The next piece of the output; a failure to write the log is the system's error.
  Status take(std::string_view piece);
  // The end of the output: a last line without a line feed is read now, and all is written.
  Status finish();

  const StreamMemory& memory() const { return memory_; }

 private:
  void line(std::string_view text);
  void event(std::string_view text, nlohmann::json value);
  void log_line_part(std::string_view text);
  Status flush();

  int log_;
  bool json_;
  std::ostream& out_;
  std::ostream& err_;
  std::string pending_;          // the start of a line whose line feed has not come yet
  bool pending_logged_ = false;  // part of it is in the log already: a line too long to read
  std::string log_text_;         // what the piece adds to the log
  std::string printed_;          // what the piece prints
  StreamMemory memory_;
};

// Reads the trainer's standard output `fd` to its end through an 8 KiB buffer into `stream`,
// pausing a millisecond whenever it has read all there was; the failure of a read or of the log.
Status read_trainer_output(int fd, TrainerStream& stream);

}  // namespace velmor::gym

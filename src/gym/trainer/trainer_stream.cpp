#include "gym/trainer/trainer_stream.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/fd_io.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "gym/percent_text.hpp"
#include "os/file.hpp"

namespace velmor::gym {
namespace {

const nlohmann::json kAbsent;

// The member `key` of an object, or null.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return kAbsent;
  const auto found = object.find(key);
  return found == object.end() ? kAbsent : *found;
}

// The metric `key` inside the event's group object `group` (train or held_out), or null.
const nlohmann::json& metric(const nlohmann::json& event, std::string_view group,
                             std::string_view key) {
  return member(member(event, group), key);
}

std::string compact(const nlohmann::json& value) {
  return json_text(value);
}

std::string text_or_empty(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string_view without_carriage_return(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// How much of `text` can be logged now without cutting a character or a line ending in two:
// a trailing carriage return and a trailing unfinished UTF-8 sequence wait for what follows.
std::size_t settled_length(std::string_view text) {
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\r') --end;
  for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
    const auto byte = static_cast<unsigned char>(text[end - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (needs > back) end -= back;
    break;
  }
  return end;
}

// How long the reader waits, once it has read all the trainer has printed, before it reads on.
constexpr std::chrono::milliseconds kGatherPause{1};

}  // namespace

std::string epoch_progress_line(const nlohmann::json& event) {
  if (member(event, "fit") == nlohmann::json(true)) {
    return "good parts passed: " + percent_text(metric(event, "train", "accuracy")) +
           " of those fitted, " + percent_text(metric(event, "held_out", "accuracy")) +
           " of those held out; defects caught: " +
           percent_text(metric(event, "held_out", "caught"));
  }
  const nlohmann::json& loss = member(event, "loss");
  std::string text = "epoch " + compact(member(event, "epoch")) + "/" +
                     compact(member(event, "epochs")) + "  loss " +
                     (loss.is_number() ? fixed_text(loss.get<double>(), 4) : "NaN") + "  train " +
                     percent_text(metric(event, "train", "accuracy"));
  if (event.is_object() && event.contains("held_out")) {
    text += "  held out " + percent_text(metric(event, "held_out", "accuracy"));
  }
  const nlohmann::json& iou = metric(event, "held_out", "mean_iou");
  if (iou.is_number()) text += " (IoU " + fixed_text(iou.get<double>(), 2) + ")";
  const nlohmann::json& held_out = member(event, "held_out");
  if (held_out.is_object() && held_out.contains("precision")) {
    text += " (precision " + percent_text(metric(event, "held_out", "precision")) + ", recall " +
            percent_text(metric(event, "held_out", "recall")) + ")";
  }
  return text;
}

std::string stderr_tail_reason(const std::filesystem::path& run_folder) {
  Result<std::string> read = read_file(run_folder / "stderr.txt");
  const std::string text = read && utf8_valid(*read) ? std::move(*read) : std::string();
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(without_carriage_return(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const std::size_t first = lines.size() > 5 ? lines.size() - 5 : 0;
  const std::vector<std::string_view> tail(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                           lines.end());
  return "the trainer stopped without a model: " + join_texts(tail, " / ");
}

TrainerStream::TrainerStream(int log, bool json, std::ostream& out, std::ostream& err)
    : log_(log), json_(json), out_(out), err_(err) {}

Status TrainerStream::take(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(piece);
      if (pending_.size() > kLongestEventLine) {
        // Too long to be an event: what has come goes to the log, and nothing of it is kept.
        const std::size_t settled = settled_length(pending_);
        log_line_part(std::string_view(pending_).substr(0, settled));
        pending_.erase(0, settled);
        pending_logged_ = true;
      }
      break;
    }
    const std::string_view head = piece.substr(0, end);
    piece.remove_prefix(end + 1);
    if (pending_.empty() && !pending_logged_) {
      line(without_carriage_return(head));
      continue;
    }
    pending_.append(head);
    if (pending_logged_) {
      log_line_part(without_carriage_return(pending_));
      log_text_ += '\n';
    } else {
      line(without_carriage_return(pending_));
    }
    pending_.clear();
    pending_logged_ = false;
  }
  return flush();
}

Status TrainerStream::finish() {
  if (pending_logged_) {
    log_line_part(pending_);
    log_text_ += '\n';
  } else if (!pending_.empty()) {
    line(pending_);
  }
  pending_.clear();
  pending_logged_ = false;
  return flush();
}

void TrainerStream::log_line_part(std::string_view text) {
  if (utf8_valid(text)) {
    log_text_ += text;
  } else {
    log_text_ += utf8_lossy(text);
  }
}

void TrainerStream::line(std::string_view text) {
  log_line_part(text);
  log_text_ += '\n';
  // Bytes that are not UTF-8 (a stray byte from a library) and lines too long to be an event are
  // kept in the log only.
  if (text.size() > kLongestEventLine || !utf8_valid(text)) return;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return;
  event(text, std::move(value));
}

void TrainerStream::event(std::string_view text, nlohmann::json value) {
  if (json_) {
    printed_ += text;
    printed_ += '\n';
  }
  const nlohmann::json& kind = member(value, "event");
  if (!kind.is_string()) return;
  const std::string name = kind.get<std::string>();

  std::optional<std::string> shown;
  if (name == "start") {
    shown = std::string("training on the ") +
            (member(value, "device") == nlohmann::json("cuda") ? "graphics card" : "processor");
    // One environment: a second start would only repeat a section of the record.
    if (!memory_.environment) {
      memory_.environment = TrainerEnvironment{text_or_empty(member(value, "device")),
                                               text_or_empty(member(value, "torch"))};
    }
  } else if (name == "log") {
    shown = text_or_empty(member(value, "line"));
  } else if (name == "epoch") {
    shown = epoch_progress_line(value);
    memory_.last_epoch = std::move(value);
  } else if (name == "fitted") {
    shown = "fitted on " + compact(member(value, "good")) +
            " good capture(s): " + compact(member(value, "patches")) + " patches, " +
            compact(member(value, "kept")) + " kept";
  } else if (name == "weights") {
    shown = "class weights " + compact(member(value, "weights"));
  } else if (name == "anchors") {
    shown = "anchors from " + compact(member(value, "smallest_px")) + " to " +
            compact(member(value, "largest_px")) + " px, " + compact(member(value, "count")) +
            " a picture";
  } else if (name == "error") {
    const nlohmann::json& message = member(value, "message");
    memory_.failure =
        message.is_string() ? std::optional(message.get<std::string>()) : std::nullopt;
  }
  if (shown && !json_) {
    printed_ += *shown;
    printed_ += '\n';
  }
}

Status TrainerStream::flush() {
  if (!log_text_.empty()) {
    const int failed = write_all_fd(log_, log_text_);
    log_text_.clear();
    if (failed != 0) return os_error(failed);
  }
  if (!printed_.empty()) {
    std::ostream& to = json_ ? out_ : err_;
    to.write(printed_.data(), static_cast<std::streamsize>(printed_.size()));
    to.flush();
    printed_.clear();
  }
  return {};
}

Status read_trainer_output(int fd, TrainerStream& stream) {
  std::array<char, 8192> buffer{};
  while (true) {
    const std::ptrdiff_t got = os::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) return stream.finish();
    VELMOR_CHECK(stream.take(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    // Caught up with the trainer: a moment's pause lets its next lines gather in the pipe, so a
    // trainer that prints fast is not woken up against this reader at every line.
    if (static_cast<std::size_t>(got) < buffer.size()) std::this_thread::sleep_for(kGatherPause);
  }
}

}  // namespace velmor::gym

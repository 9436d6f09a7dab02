/*
 * Hands lines read from a child program's pipe to another thread. One loop reads the pipe, cuts it
 * into lines and gives each to a callback; the callback either queues the line in a shared channel
 * or gathers it into one text. One mutex guards the channel's queue, its sender count and the flag
 * that the receiver is gone, and the count reaching zero is what ends the receiver's wait.
 */
#include "cli/shell/threads.hpp"

#include <cerrno>
#include <functional>

#include "base/utf8.hpp"
#include "os/file.hpp"

namespace velmor::cli {

LineChannel::Sender::Sender(std::shared_ptr<LineChannel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex_);
  ++channel_->senders_;
}

// Delegates so that the copy is counted too; otherwise the first sender destroyed would end the
// channel for the rest.
LineChannel::Sender::Sender(const Sender& other) : Sender(other.channel_) {}

LineChannel::Sender::~Sender() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex_);
  // The last sender wakes a waiting receiver, which would otherwise sleep on with no line to come.
  if (--channel_->senders_ == 0) channel_->ready_.notify_all();
}

bool LineChannel::Sender::send(std::string line) const {
  std::lock_guard lock(channel_->mutex_);
  if (channel_->receiver_gone_) return false;
  channel_->lines_.push_back(std::move(line));
  channel_->ready_.notify_one();
  return true;
}

LineChannel::Receiver::~Receiver() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex_);
  channel_->receiver_gone_ = true;
  channel_->lines_.clear();
}

std::optional<std::string> LineChannel::Receiver::receive() {
  std::unique_lock lock(channel_->mutex_);
  channel_->ready_.wait(lock, [&] { return !channel_->lines_.empty() || channel_->senders_ == 0; });
  // Queued lines are handed out before the end is reported, even when the senders are already
  // gone.
  if (channel_->lines_.empty()) return std::nullopt;
  std::string line = std::move(channel_->lines_.front());
  channel_->lines_.pop_front();
  return line;
}

std::pair<LineChannel::Sender, LineChannel::Receiver> LineChannel::open() {
  auto channel = std::make_shared<LineChannel>();
  // The temporaries are moved into the pair and left with a null channel, so their destructors
  // neither lower the count nor mark the receiver gone.
  return {Sender(channel), Receiver(channel)};
}

bool read_pipe_lines(int fd, const std::function<bool(std::string)>& take) {
  char buffer[8192];
  std::string pending;
  auto give = [&](std::string line) -> bool {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Checked on the whole line, so a character split between two reads is not taken for bad text.
    if (!utf8_valid(line)) return false;
    return take(std::move(line));
  };
  bool going = true;
  bool ended = false;
  while (going) {
    const std::ptrdiff_t got = os::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = got == 0 && (pending.empty() || give(std::move(pending)));
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!give(pending.substr(start, end - start))) {
        going = false;
        break;
      }
    }
    // Keeps the unfinished line for the next read: after "ab\ncd", start is 3 and "cd" stays.
    pending.erase(0, start);
  }
  os::close(fd);
  return ended;
}

void line_pump(int fd, LineChannel::Sender sender, bool stop_when_unheard) {
  // Sending comes first in the test; with stop_when_unheard false the answer is true regardless,
  // so the pipe keeps being drained and the child does not block on a full one.
  read_pipe_lines(
      fd, [&](std::string line) { return sender.send(std::move(line)) || !stop_when_unheard; });
}

std::string stderr_collector(int fd) {
  std::string text;
  read_pipe_lines(fd, [&](std::string line) {
    text += line;
    text += '\n';
    return true;
  });
  return text;
}

}  // namespace velmor::cli

#include "platform/line_relay.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "base/utf8.hpp"

namespace velmor::platform {
namespace {

// An unbounded channel of lines from several senders, closed once every sender has finished.
class LineChannel {
 public:
  explicit LineChannel(int senders) : open_senders_(senders) {}

  void send(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }

  void finish() {
    {
      std::lock_guard lock(mutex_);
      --open_senders_;
    }
    ready_.notify_one();
  }

  // The next line; false once the channel is empty and every sender has finished.
  bool receive(std::string& line) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !lines_.empty() || open_senders_ == 0; });
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  int open_senders_;
};

// Sends one line; false when the pipe is to be read no further.
bool send_line(LineChannel& channel, std::string line, LineEnd end) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (end == LineEnd::at_invalid_utf8 && !utf8_valid(line)) return false;
  channel.send(std::move(line));
  return true;
}

// Reads `fd` to its end (or to the line that stops it), sending each line; closes it.
void read_lines(int fd, LineChannel& channel, LineEnd end) {
  std::string pending;
  char buffer[4096];
  bool reading = true;
  while (reading) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t stop; reading && (stop = pending.find('\n', start)) != std::string::npos;
         start = stop + 1) {
      reading = send_line(channel, pending.substr(start, stop - start), end);
    }
    pending.erase(0, start);
  }
  if (reading && !pending.empty()) send_line(channel, std::move(pending), end);
  ::close(fd);
  channel.finish();
}

}  // namespace

void relay_lines(int first, int second, const std::function<void(std::string_view)>& line,
                 LineEnd end) {
  LineChannel channel(2);
  std::thread first_reader(read_lines, first, std::ref(channel), end);
  std::thread second_reader(read_lines, second, std::ref(channel), end);
  std::string next;
  while (channel.receive(next)) line(next);
  first_reader.join();
  second_reader.join();
}

}  // namespace velmor::platform

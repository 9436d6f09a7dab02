// Bodies of the background threads that read a child program's pipes line by line while the
// command does something else.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor::cli {

// An unbounded channel of lines: any number of senders, one receiver. The receiver sees the end
// once every sender is gone; a sender sees the receiver gone.
class LineChannel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<LineChannel> channel);
    Sender(const Sender& other);
    // A moved-from sender holds nothing and counts for nothing.
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    ~Sender();
    // False when the receiver is gone.
    bool send(std::string line) const;

   private:
    std::shared_ptr<LineChannel> channel_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<LineChannel> channel) : channel_(std::move(channel)) {}
    Receiver(Receiver&&) = default;
    ~Receiver();
    // The next line, waiting for it; none once every sender is gone and nothing is left.
    std::optional<std::string> receive();

   private:
    std::shared_ptr<LineChannel> channel_;
  };

  // A new channel: one sender and its receiver.
  static std::pair<Sender, Receiver> open();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  std::size_t senders_ = 0;
  bool receiver_gone_ = false;
};

// Reads the pipe `fd` (owned: closed at the end) line by line and sends each line, without its
// line feed and a carriage return before it; a last piece without a line feed is a line too.
// Text that is not UTF-8, and read errors, end it silently. When the receiver is gone it stops if
// `stop_when_unheard`, else it reads on and drops the lines.
void line_pump(int fd, LineChannel::Sender sender, bool stop_when_unheard);

// Calls `take` with each line of the pipe `fd` (owned: closed at the end), split as line_pump
// splits them, until it answers false: true when the input ended, false when `take` stopped it,
// a read failed or a line was not UTF-8.
bool read_pipe_lines(int fd, const std::function<bool(std::string)>& take);

// Reads the pipe `fd` (owned) to its end and gives every line followed by one line feed.
std::string stderr_collector(int fd);

}  // namespace velmor::cli

// Receiving many datagrams from one UDP socket with one system call where the system has one
// (recvmmsg): each message is received into up to three parts of memory in turn, which the caller
// names before each receive, and reports its length and its sender.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velmor::net {

// A piece of memory a datagram's bytes go to.
struct ScatterPart {
  void* data = nullptr;
  std::size_t size = 0;
};

class DatagramBatchReceiver {
 public:
  static constexpr std::size_t capacity = 64;
  static constexpr std::size_t max_parts = 3;

  DatagramBatchReceiver();
  DatagramBatchReceiver(const DatagramBatchReceiver&) = delete;
  DatagramBatchReceiver& operator=(const DatagramBatchReceiver&) = delete;
  ~DatagramBatchReceiver();

  // Message `index` of the next receive goes to `parts` in turn (at most max_parts).
  void set_parts(std::size_t index, std::span<const ScatterPart> parts);

  // Waits for the first datagram on `fd` (at most the socket's receive time-out) and takes those
  // already waiting behind it, up to `capacity`. Gives their number: 0 on a time-out or failure.
  std::size_t receive(int fd);

  // The datagram's length (cut to the sum of its parts) and its sender's IPv4 address (0 for
  // another family).
  std::size_t size(std::size_t index) const { return sizes_[index]; }
  std::uint32_t sender_ipv4(std::size_t index) const { return senders_[index]; }

 private:
  // The system's message headers, made once.
  struct Messages;
  std::unique_ptr<Messages> messages_;
  std::array<std::size_t, capacity> sizes_{};
  std::array<std::uint32_t, capacity> senders_{};
};

}  // namespace velmor::net

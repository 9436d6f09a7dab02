// A batch of stream datagrams taken from a socket with one system call. Each message has a
// 16384-byte buffer of its own; the bytes after a message's 8-byte header may instead be aimed at
// a place the caller chooses (where a picture's next data packet belongs), with whatever does not
// fit there going on in the message's own buffer. A message that turns out not to belong at its
// place is taken back: its bytes move into its own buffer and the place gets its zeros again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gige/received_datagram.hpp"
#include "net/datagram_batch_receiver.hpp"

namespace velmor::gige {

class DatagramBatch {
 public:
  static constexpr std::size_t capacity = net::DatagramBatchReceiver::capacity;

  DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Forgets every aim.
  void clear_aims();
  // Aims message `index`'s bytes after the header at `place`, `size` bytes of zeros (at most
  // 16376), for the data packet numbered `packet_id`.
  void aim(std::size_t index, std::uint8_t* place, std::size_t size, std::uint32_t packet_id);

  // Waits for the first datagram (at most the socket's receive time-out) and takes those already
  // waiting behind it, up to `capacity`. Gives their number: 0 on a time-out or failure.
  std::size_t receive(int fd);

  // The datagram's length (cut to 16384 bytes) and its sender's IPv4 address (0 for another
  // family).
  std::size_t size(std::size_t index) const { return receiver_.size(index); }
  std::uint32_t sender_ipv4(std::size_t index) const { return receiver_.sender_ipv4(index); }
  // The 8-byte header; the whole datagram once it is taken back or was never aimed.
  const std::uint8_t* header(std::size_t index) const { return buffer(index); }
  // The bytes after the header, wherever they lie.
  const std::uint8_t* payload(std::size_t index) const;
  // Whether the bytes after the header lie whole at the message's place.
  bool in_place(std::size_t index) const;
  std::uint32_t aimed_id(std::size_t index) const { return aimed_ids_[index]; }
  // Moves the bytes that landed at the message's place into its own buffer behind its header and
  // puts zeros back at the place; does nothing for a message that was not aimed.
  void take_back(std::size_t index);
  // The message as one received datagram.
  ReceivedDatagram datagram(std::size_t index) const {
    return {header(index), payload(index), size(index), sender_ipv4(index)};
  }

 private:
  std::uint8_t* buffer(std::size_t index) { return buffers_.data() + index * stream_datagram_size; }
  const std::uint8_t* buffer(std::size_t index) const {
    return buffers_.data() + index * stream_datagram_size;
  }
  // The bytes after the header that went to the place.
  std::size_t landed(std::size_t index) const;

  std::vector<std::uint8_t> buffers_;
  net::DatagramBatchReceiver receiver_;
  std::array<std::uint8_t*, capacity> places_{};
  std::array<std::size_t, capacity> place_sizes_{};
  std::array<std::uint32_t, capacity> aimed_ids_{};
};

}  // namespace velmor::gige

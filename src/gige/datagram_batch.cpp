#include "gige/datagram_batch.hpp"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmor::gige {

DatagramBatch::DatagramBatch() : buffers_(capacity * stream_datagram_size) {}

void DatagramBatch::clear_aims() {
  places_.fill(nullptr);
}

void DatagramBatch::aim(std::size_t index, std::uint8_t* place, std::size_t size,
                        std::uint32_t packet_id) {
  places_[index] = place;
  place_sizes_[index] = std::min(size, stream_datagram_size - stream_header_size);
  aimed_ids_[index] = packet_id;
}

std::size_t DatagramBatch::receive(int fd) {
  for (std::size_t i = 0; i < capacity; ++i) {
    std::array<iovec, 3>& parts = parts_[i];
    msghdr& m = messages_[i].msg_hdr;
    std::uint8_t* own = buffer(i);
    if (places_[i] != nullptr) {
      const std::size_t at_place = place_sizes_[i];
      parts[0] = {own, stream_header_size};
      parts[1] = {places_[i], at_place};
      // The rest follows in the message's own buffer exactly where it would lie had the bytes at
      // the place gone there too, so taking back needs only the place's bytes moved.
      parts[2] = {own + stream_header_size + at_place,
                  stream_datagram_size - stream_header_size - at_place};
      m.msg_iovlen = 3;
    } else {
      parts[0] = {own, stream_datagram_size};
      m.msg_iovlen = 1;
    }
    m.msg_iov = parts.data();
    m.msg_name = &senders_[i];
    m.msg_namelen = sizeof senders_[i];
    m.msg_control = nullptr;
    m.msg_controllen = 0;
    m.msg_flags = 0;
    messages_[i].msg_len = 0;
  }
  for (;;) {
    const int got = ::recvmmsg(fd, messages_.data(), capacity, MSG_WAITFORONE, nullptr);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

std::uint32_t DatagramBatch::sender_ipv4(std::size_t index) const {
  const sockaddr_storage& from = senders_[index];
  if (from.ss_family != AF_INET) return 0;
  sockaddr_in v4{};
  std::memcpy(&v4, &from, sizeof v4);
  return ntohl(v4.sin_addr.s_addr);
}

std::size_t DatagramBatch::landed(std::size_t index) const {
  const std::size_t length = size(index);
  if (places_[index] == nullptr || length <= stream_header_size) return 0;
  return std::min(length - stream_header_size, place_sizes_[index]);
}

bool DatagramBatch::in_place(std::size_t index) const {
  const std::size_t length = size(index);
  return places_[index] != nullptr && length >= stream_header_size &&
         length - stream_header_size <= place_sizes_[index];
}

const std::uint8_t* DatagramBatch::payload(std::size_t index) const {
  return in_place(index) ? places_[index] : buffer(index) + stream_header_size;
}

void DatagramBatch::take_back(std::size_t index) {
  const std::size_t count = landed(index);
  if (count > 0) {
    std::memcpy(buffer(index) + stream_header_size, places_[index], count);
    std::memset(places_[index], 0, count);
  }
  places_[index] = nullptr;
}

}  // namespace velmor::gige

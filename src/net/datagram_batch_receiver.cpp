/*
 * Takes up to capacity datagrams in one call, each scattered over buffers the caller lends.
 * set_parts ties buffers to a slot; only their pointers are kept, so they must outlive each
 * receive that uses them. receive then fills the slots in order from 0 and returns how many it
 * filled, leaving their byte counts and IPv4 senders in sizes_ and senders_. The parts of a slot
 * stay set from call to call.
 */
#include "net/datagram_batch_receiver.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socket_system.hpp"

#ifndef _WIN32
#include <sys/uio.h>
#endif

namespace velmor::net {

namespace {

// The IPv4 address of a sender, 0 for another family.
std::uint32_t ipv4_of(const sockaddr_storage& from) {
  if (from.ss_family != AF_INET) return 0;
  sockaddr_in v4{};
  std::memcpy(&v4, &from, sizeof v4);
  return ntohl(v4.sin_addr.s_addr);
}

}  // namespace

#ifdef _WIN32

struct DatagramBatchReceiver::Messages {
  std::array<std::array<WSABUF, max_parts>, capacity> parts{};
  std::array<DWORD, capacity> part_counts{};
  std::array<std::size_t, capacity> part_bytes{};
  std::array<sockaddr_storage, capacity> senders{};
};

void DatagramBatchReceiver::set_parts(std::size_t index, std::span<const ScatterPart> parts) {
  const std::size_t count = std::min(parts.size(), max_parts);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    messages_->parts[index][i].buf = static_cast<char*>(parts[i].data);
    messages_->parts[index][i].len = static_cast<ULONG>(parts[i].size);
    total += parts[i].size;
  }
  messages_->part_counts[index] = static_cast<DWORD>(count);
  // Kept for receive, which reports it as the size of a datagram cut short: parts of 12 and 1200
  // bytes give 1212.
  messages_->part_bytes[index] = total;
}

std::size_t DatagramBatchReceiver::receive(int fd) {
  // Winsock has no call for many datagrams: the first is waited for (the socket's time-out
  // bounds the wait), and each one after it is taken while the socket says one waits.
  sizes_.fill(0);
  std::size_t got = 0;
  while (got < capacity) {
    if (got > 0 && poll_socket(fd, POLLIN, 0) <= 0) break;
    DWORD bytes = 0;
    DWORD flags = 0;
    INT size = sizeof(sockaddr_storage);
    sockaddr_storage& from = messages_->senders[got];
    // Cleared so that ipv4_of gives 0, not the sender of an earlier call, if no address is
    // written.
    from.ss_family = 0;
    const int status =
        ::WSARecvFrom(native_socket(fd), messages_->parts[got].data(), messages_->part_counts[got],
                      &bytes, &flags, reinterpret_cast<sockaddr*>(&from), &size, nullptr, nullptr);
    if (status == SOCKET_ERROR) {
      const int code = ::WSAGetLastError();
      if (code == WSAEINTR) continue;
      // A datagram longer than its parts fills them and the rest is lost, as elsewhere.
      if (code != WSAEMSGSIZE) break;
      bytes = static_cast<DWORD>(messages_->part_bytes[got]);
    }
    sizes_[got] = bytes;
    senders_[got] = ipv4_of(from);
    ++got;
  }
  return got;
}

#else

struct DatagramBatchReceiver::Messages {
  std::array<mmsghdr, capacity> headers{};
  std::array<std::array<iovec, max_parts>, capacity> parts{};
  std::array<sockaddr_storage, capacity> senders{};
};

void DatagramBatchReceiver::set_parts(std::size_t index, std::span<const ScatterPart> parts) {
  const std::size_t count = std::min(parts.size(), max_parts);
  for (std::size_t i = 0; i < count; ++i) {
    messages_->parts[index][i] = {parts[i].data, parts[i].size};
  }
  messages_->headers[index].msg_hdr.msg_iovlen = count;
}

std::size_t DatagramBatchReceiver::receive(int fd) {
  sizes_.fill(0);
  // The kernel writes the name length, flags and byte count back into the headers, so they are set
  // afresh before each call.
  for (std::size_t i = 0; i < capacity; ++i) {
    msghdr& m = messages_->headers[i].msg_hdr;
    m.msg_iov = messages_->parts[i].data();
    m.msg_name = &messages_->senders[i];
    m.msg_namelen = sizeof messages_->senders[i];
    m.msg_control = nullptr;
    m.msg_controllen = 0;
    m.msg_flags = 0;
    messages_->headers[i].msg_len = 0;
  }
  for (;;) {
    // MSG_WAITFORONE blocks for the first datagram only, then takes what is already queued.
    const int got = ::recvmmsg(fd, messages_->headers.data(), capacity, MSG_WAITFORONE, nullptr);
    if (got >= 0) {
      const auto count = static_cast<std::size_t>(got);
      for (std::size_t i = 0; i < count; ++i) {
        sizes_[i] = messages_->headers[i].msg_len;
        senders_[i] = ipv4_of(messages_->senders[i]);
      }
      return count;
    }
    if (errno != EINTR) return 0;
  }
}

#endif

DatagramBatchReceiver::DatagramBatchReceiver() : messages_(std::make_unique<Messages>()) {}

// Defined here, where Messages is a complete type, as deleting it through the unique pointer
// requires.
DatagramBatchReceiver::~DatagramBatchReceiver() = default;

}  // namespace velmor::net

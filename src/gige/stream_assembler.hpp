// The receiving thread's assembly of pictures without its socket and thread: datagrams handed in
// one at a time, as the thread hands in each one it receives, for the fuzz harness and the tests
// of what a camera's packets make.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "gige/gvsp.hpp"
#include "gige/received_datagram.hpp"

namespace velmor::gige {

class StreamAssembler {
 public:
  // Pictures of up to `payload_size` bytes from `camera`, handed to `shared`'s queue and counted
  // there. Resend requests are made but go nowhere, as from a closed socket.
  StreamAssembler(std::shared_ptr<StreamShared> shared, Ipv4 camera, std::uint64_t payload_size);
  StreamAssembler(const StreamAssembler&) = delete;
  StreamAssembler& operator=(const StreamAssembler&) = delete;

  void take(const ReceivedDatagram& datagram, const std::optional<SocketAddress>& resend);
  // As the thread does once a pending picture's resend wait has passed.
  void pass_resend_wait(const std::optional<SocketAddress>& resend);

 private:
  // The receiving thread's own loop, of a type only gvsp.cpp knows.
  std::shared_ptr<void> loop_;
};

}  // namespace velmor::gige

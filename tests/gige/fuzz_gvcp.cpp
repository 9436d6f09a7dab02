// libFuzzer harness of what the camera client reads on the control channel. The input is the
// camera's datagrams (records of a 16-bit length and that many bytes), queued on a loopback UDP
// socket before the client asks: it reads a register, reads memory in several pieces, writes a
// register and reads the first URL, each try waiting a millisecond. Every failure says why, and a
// read of memory that succeeds gives exactly the bytes asked for. The same datagrams read as
// discovery answers give texts within their fields.
//
// A PENDINGACK's announced time is taken as none and a third one is dropped: the time a camera may
// ask for is bounded at a minute, which the tests check, and an input must cost milliseconds.
#include <chrono>
#include <cstdint>
#include <vector>

#include "gige/device.hpp"
#include "gige/discovery.hpp"
#include "gige/gvcp.hpp"
#include "support/fuzz_check.hpp"
#include "support/fuzz_peer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::gige;
  using velmor::test::fuzz_require;
  using velmor::test::require_message_if_failed;
  if (size > (1u << 16)) return 0;
  velmor::test::UdpPair pair = velmor::test::udp_pair();
  std::span<const std::uint8_t> rest(data, size);
  std::vector<Bytes> datagrams;
  int pending = 0;
  while (rest.size() >= 2 && datagrams.size() < 64) {
    const std::size_t length =
        std::min<std::size_t>((std::size_t{rest[0]} << 8) | rest[1], rest.size() - 2);
    Bytes datagram(rest.begin() + 2, rest.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    rest = rest.subspan(2 + length);
    if (datagram.size() >= 4 && get_u16(datagram, 2) == ack_pending) {
      if (++pending > 2) continue;
      std::fill(datagram.begin() + 8, datagram.begin() + std::min<std::size_t>(datagram.size(), 12),
                0);
    }
    datagrams.push_back(std::move(datagram));
  }
  for (const auto& datagram : datagrams) (void)pair.peer.send(datagram);

  const Ipv4 loopback(0x7F000001);
  ControlChannel channel(loopback, loopback, std::move(pair.ours));
  fuzz_require(channel
                   .with_state([](ChannelState& state) -> velmor::Status {
                     state.per_try_wait = std::chrono::milliseconds(1);
                     return velmor::ok();
                   })
                   .ok());
  require_message_if_failed(gige_read_register(channel, reg_gvcp_capability));
  const velmor::Result<Bytes> memory = gige_read_memory(channel, reg_first_url, 700);
  require_message_if_failed(memory);
  if (memory.ok()) fuzz_require(memory->size() == 700);
  require_message_if_failed(gige_write_register(channel, reg_heartbeat_timeout, 3000));
  require_message_if_failed(read_first_url(channel));

  NetworkCard card;
  card.name = "lo";
  card.address = loopback;
  card.prefix_length = 8;
  for (const auto& datagram : datagrams) {
    const DiscoveryRecord record = discovery_record(card, loopback, datagram);
    fuzz_require(record.manufacturer.size() <= 3 * 32 && record.model.size() <= 3 * 32 &&
                 record.serial.size() <= 3 * 16);
  }
  return 0;
}

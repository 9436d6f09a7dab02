// libFuzzer harness of the picture stream's assembly: leader, data and trailer packets (and
// anything else) handed in as the receiving thread hands them in. Every picture handed on holds
// between 1 byte and the picture size, with nothing written outside it.
//
// The input: two bytes of picture size less one, then records of a 16-bit length, a flag byte
// (bit 0: the pending picture's resend wait passes first; bit 1: from another sender than the
// camera) and that many bytes of datagram.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "gige/stream_assembler.hpp"
#include "support/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::gige;
  using velmor::test::fuzz_require;
  velmor::test::FuzzBytes input(data, size);
  const std::uint64_t payload_size =
      1 + ((std::uint64_t{input.take_byte()} << 8) | input.take_byte());
  constexpr std::uint32_t kCamera = 0x0A000002;
  auto shared = std::make_shared<StreamShared>();
  const std::optional<SocketAddress> resend = SocketAddress{Ipv4(0x7F000001), 9};
  StreamAssembler assembler(shared, Ipv4(kCamera), payload_size);
  std::uint64_t delivered = 0;
  std::span<const std::uint8_t> rest = input.rest();
  while (rest.size() >= 3) {
    const std::size_t length =
        std::min<std::size_t>((std::size_t{rest[0]} << 8) | rest[1], rest.size() - 3);
    const std::uint8_t flags = rest[2];
    // The datagram in a buffer of its own length, so that a read past it is seen.
    const std::unique_ptr<std::uint8_t[]> datagram(new std::uint8_t[length]);
    std::copy_n(rest.data() + 3, length, datagram.get());
    rest = rest.subspan(3 + length);
    if ((flags & 1) != 0) assembler.pass_resend_wait(resend);
    ReceivedDatagram received;
    received.header = datagram.get();
    received.payload = datagram.get() + std::min<std::size_t>(length, stream_header_size);
    received.size = length;
    received.sender = (flags & 2) != 0 ? kCamera + 1 : kCamera;
    assembler.take(received, resend);
    std::lock_guard<std::mutex> held(shared->queue_lock);
    while (!shared->queue.empty()) {
      const StreamFrame& frame = shared->queue.front();
      fuzz_require(!frame.data.empty() && frame.data.size() <= payload_size);
      shared->queue.pop_front();
      ++delivered;
    }
  }
  fuzz_require(shared->frames.load() == delivered);
  return 0;
}

// libFuzzer harness of what the fake ADS device (`velmor comms fake` of an ADS link) reads from
// the network: the input is sent to it on a loopback connection whose sending side then ends.
// What it answers is whole AMS/TCP frames, each AMS header holding the length of the data after it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "comms_ads/fake.hpp"
#include "support/fuzz_check.hpp"
#include "support/fuzz_peer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::ads;
  using velmor::test::fuzz_require;
  if (size > (1u << 16)) return 0;
  static FakeAdsDevice* const device = [] {
    velmor::Result<FakeAdsDevice> started =
        start_fake_ads_device("127.0.0.1:0",
                              {{"MAIN.count", "INT"},
                               {"MAIN.text", "STRING(80)"},
                               {"MAIN.flags", "ARRAY [0..3] OF BOOL"}},
                              true, ~0ULL, std::chrono::seconds(60));
    if (!started.ok()) std::abort();
    return new FakeAdsDevice(std::move(*started));
  }();
  const std::string answers = velmor::test::answers_of(
      device->port(), std::string_view(reinterpret_cast<const char*>(data), size));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(answers.data()),
                                            answers.size());
  std::size_t at = 0;
  while (bytes.size() - at >= kTcpHeaderSize) {
    const std::uint16_t command = get_u16(bytes, at);
    const std::size_t length = get_u32(bytes, at + 2);
    if (bytes.size() - at - kTcpHeaderSize < length) break;
    const auto frame = bytes.subspan(at + kTcpHeaderSize, length);
    if (command == 0) {
      const velmor::Result<AmsHeader> header = AmsHeader::parse(frame);
      fuzz_require(header.ok() && header->data_length == length - kAmsHeaderSize);
    } else {
      fuzz_require(command == kRouterPortRequest && length == 8);
    }
    at += kTcpHeaderSize + length;
  }
  // Events the device reports pile up unread; they are taken so that a long run holds none.
  while (device->next_event(std::chrono::milliseconds(0))) {
  }
  return 0;
}

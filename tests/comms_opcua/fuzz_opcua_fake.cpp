// libFuzzer harness of what the fake OPC UA server (`velmor comms fake` of an OPC UA link) reads
// from the network: the input is sent to it on a loopback connection whose sending side then
// ends. What it answers is whole chunks of the message types a server sends, each as long as its
// size field says.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "comms_opcua/client.hpp"
#include "comms_opcua/fake_server.hpp"
#include "support/fuzz_check.hpp"
#include "support/fuzz_peer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::opcua;
  using velmor::test::fuzz_require;
  if (size > (1u << 16)) return 0;
  static const std::unique_ptr<FakeOpcuaServer> server = [] {
    velmor::Result<std::unique_ptr<FakeOpcuaServer>> started = start_fake_opcua_server(
        "127.0.0.1:0",
        {{"ns=4;s=GVL.count", Variant::of(std::int32_t{3})},
         {"ns=4;s=GVL.text", Variant::string("hello")},
         {"ns=4;s=GVL.flags", Variant::array({Variant::of(true), Variant::of(false)})}});
    if (!started.ok()) std::abort();
    return std::move(*started);
  }();
  const std::string answers = velmor::test::answers_of(
      server->port(), std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view rest = answers;
  while (rest.size() >= 8) {
    OpcuaReader reader(rest.substr(4, 4));
    const std::uint32_t length = read_u32(reader).value();
    if (rest.size() < length) break;
    const std::string_view type = rest.substr(0, 3);
    fuzz_require(length >= 8 && length <= kMaxChunkSize);
    fuzz_require(type == "ACK" || type == "ERR" || type == "OPN" || type == "MSG" || type == "CLO");
    rest.remove_prefix(length);
  }
  return 0;
}

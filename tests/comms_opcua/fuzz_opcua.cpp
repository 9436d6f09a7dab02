// libFuzzer harness of the OPC UA client's readers. The input is what a server sends, over a
// loopback connection: the client says Hello, opens its channel and session, reads, writes and
// browses, and closes; every failure says why. The same bytes read as a Variant are encoded again
// and read back to the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comms_opcua/client.hpp"
#include "support/fuzz_check.hpp"
#include "support/fuzz_peer.hpp"

namespace {

using namespace velmor::opcua;
using velmor::test::fuzz_require;
using velmor::test::require_message_if_failed;

void run_client(std::string_view bytes) {
  velmor::test::FedConnection connection = velmor::test::fed_connection(bytes);
  const Connector connector = [&connection](const std::string&, std::chrono::milliseconds) {
    return velmor::Result<Socket>(std::move(connection.ours));
  };
  velmor::Result<std::unique_ptr<OpcuaClient>> client =
      OpcuaClient::connect("opc.tcp://127.0.0.1:4840", std::chrono::seconds(10), connector);
  require_message_if_failed(client);
  if (!client.ok()) return;
  const std::vector<NodeId> nodes = {NodeId::string(4, "GVL.count"), NodeId::string(4, "GVL.text")};
  const velmor::Result<std::vector<ReadResult>> read = (*client)->read(nodes, 13);
  require_message_if_failed(read);
  require_message_if_failed((*client)->write(nodes[0], Variant::of(std::int32_t{5})));
  const velmor::Result<std::vector<BrowseReference>> browsed =
      (*client)->browse(NodeId::numeric(0, 85), 50);
  require_message_if_failed(browsed);
}

void check_variant(std::string_view bytes) {
  OpcuaReader reader(bytes);
  const velmor::Result<Variant> value = read_variant(reader);
  require_message_if_failed(value);
  if (!value.ok()) return;
  // A type the client does not decode is held without its value, and nothing writes it.
  const auto other = [](const Variant& v) { return v.kind() == Variant::Kind::Other; };
  if (other(*value) || (value->is_array() && std::ranges::any_of(value->items(), other))) return;
  Buffer encoded;
  encode_variant(encoded, *value);
  OpcuaReader again(encoded);
  const velmor::Result<Variant> reread = read_variant(again);
  fuzz_require(reread.ok() && again.remaining() == 0);
  Buffer twice;
  encode_variant(twice, *reread);
  fuzz_require(twice == encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  run_client(bytes);
  check_variant(bytes);
  OpcuaReader reader(bytes);
  require_message_if_failed(read_data_value(reader));
  return 0;
}

// libFuzzer harness of the EtherNet/IP readers. The input is what a controller sends our client,
// over a loopback connection: the client opens its session and reads, writes and lists tags; every
// failure says why, and a value it decodes is encoded again to bytes that decode to the same
// bytes. The same input read as packets is what the fake controller answers: an answer is one whole
// encapsulation packet, its length field its data's length; and a packet's header written again
// with its data reads back the same.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "comms_enip/connection.hpp"
#include "comms_enip/fake_logix.hpp"
#include "support/fuzz_check.hpp"
#include "support/fuzz_peer.hpp"

namespace {

using namespace velmor::enip;
using velmor::test::fuzz_require;
using velmor::test::require_message_if_failed;

// A decoded value's bytes read back give the same bytes.
void check_round_trip(const LogixValue& value) {
  const std::string bytes = logix_value_bytes(value);
  const velmor::Result<LogixValue> again = logix_decode_value(bytes);
  if (value.kind == LogixKind::Array || value.kind == LogixKind::Other) return;
  // A text grown past a STRING's capacity by its invalid bytes' replacements is not written back
  // (the link refuses it before it is encoded).
  if (value.kind == LogixKind::String && value.text.size() > kStringCapacity) return;
  fuzz_require(again.ok() && logix_value_bytes(*again) == bytes);
}

void run_client(std::string_view bytes) {
  velmor::test::FedConnection connection = velmor::test::fed_connection(bytes);
  fuzz_require(connection.ours.set_timeouts(std::chrono::seconds(10)).ok());
  velmor::Result<EipConnection> session =
      EipConnection::start("127.0.0.1:44818", std::move(connection.ours), std::uint8_t{0});
  require_message_if_failed(session);
  if (!session.ok()) return;
  const velmor::Result<LogixValue> one = session->read_tag("Program:Main.Counts[2]");
  require_message_if_failed(one);
  if (one.ok()) check_round_trip(*one);
  const velmor::Result<std::vector<LogixValue>> many = session->read_elements("Results[0]", 4);
  require_message_if_failed(many);
  if (many.ok()) fuzz_require(many->size() == 4);
  require_message_if_failed(session->write_tag("Text", LogixValue::string("ok")));
  require_message_if_failed(session->write_elements(
      "Results[1]",
      {LogixValue::of_integer(LogixKind::Dint, 7), LogixValue::of_integer(LogixKind::Dint, -1)}));
  const velmor::Result<std::vector<SymbolEntry>> listed = session->list_tags();
  require_message_if_failed(listed);
  if (listed.ok()) fuzz_require(listed->size() <= kListingCap + 1000);
}

void run_fake_controller(std::string_view bytes) {
  FakeTags tags;
  tags.tags.emplace("Counts", LogixValue::of_integer(LogixKind::Dint, 3));
  tags.tags.emplace("Results",
                    LogixValue::array({LogixValue::real32(1.5f), LogixValue::real32(2)}));
  tags.tags.emplace("Text", LogixValue::string("velmor"));
  while (bytes.size() >= kEncapHeaderSize) {
    EncapPacket packet = encap_header(bytes.substr(0, kEncapHeaderSize));
    const std::size_t length = le16(bytes, 2);
    bytes.remove_prefix(kEncapHeaderSize);
    packet.data = std::string(bytes.substr(0, length));
    bytes.remove_prefix(std::min(length, bytes.size()));
    const std::optional<std::string> answer = logix_answer(packet, tags);
    if (!answer) break;
    fuzz_require(answer->size() >= kEncapHeaderSize &&
                 le16(*answer, 2) == answer->size() - kEncapHeaderSize);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  run_client(bytes);
  run_fake_controller(bytes);
  // The readers of reply parts on their own, as the client and the controller use them.
  require_message_if_failed(parse_cip_reply(bytes));
  require_message_if_failed(cpf_unconnected_data(bytes));
  const velmor::Result<LogixValue> value = logix_decode_value(bytes);
  require_message_if_failed(value);
  if (value.ok()) check_round_trip(*value);
  (void)cip_path_tag_name(bytes);
  if (bytes.size() >= kEncapHeaderSize) {
    // A header read and written again with its data reads back the same.
    const EncapPacket header = encap_header(bytes.substr(0, kEncapHeaderSize));
    const std::string_view rest = bytes.substr(kEncapHeaderSize);
    const std::string packet = encap_packet(header.command, header.session, header.context, rest);
    const EncapPacket again = encap_header(std::string_view(packet).substr(0, kEncapHeaderSize));
    fuzz_require(again.command == header.command && again.session == header.session &&
                 again.context == header.context && le16(packet, 2) == (rest.size() & 0xFFFF));
  }
  return 0;
}

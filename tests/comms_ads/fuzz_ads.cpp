// libFuzzer harness of the ADS client's readers. The input is what the AMS router and the PLC
// send, over a loopback connection: the client registers with the router (when the first byte is
// odd) and reads the state, reads and writes by address and by symbol, and uploads the symbol
// table; every failure says why. The symbol table reader and the AMS header reader see the same
// bytes on their own: a header read back from its frame is the header.
#include <chrono>
#include <cstdint>
#include <utility>

#include "comms_ads/client.hpp"
#include "support/fuzz_check.hpp"
#include "support/fuzz_peer.hpp"

namespace {

using namespace velmor::ads;
using velmor::test::fuzz_require;
using velmor::test::require_message_if_failed;

void run_client(bool router, std::string_view bytes) {
  velmor::test::FedConnection connection = velmor::test::fed_connection(bytes);
  AdsSettings settings;
  settings.host = "127.0.0.1";
  settings.timeout = std::chrono::seconds(10);
  settings.target = {5, 1, 2, 3, 1, 1};
  settings.source = {10, 0, 0, 2, 1, 1};
  settings.source_port = router ? 0 : 32905;
  velmor::Result<AdsClient> client = AdsClient::start(std::move(connection.ours), settings);
  require_message_if_failed(client);
  if (!client.ok()) return;
  require_message_if_failed(client->read_state());
  const velmor::Result<Bytes> read = client->read(0x4020, 0, 4);
  require_message_if_failed(read);
  if (read.ok()) fuzz_require(read->size() <= (std::size_t{64} << 20));
  const std::uint8_t word[] = {1, 0};
  require_message_if_failed(client->write(0x4020, 0, word));
  require_message_if_failed(client->read_symbol("MAIN.count", 2));
  require_message_if_failed(client->write_symbol("MAIN.count", word));
  require_message_if_failed(client->upload_symbols());
}

void check_header(std::span<const std::uint8_t> bytes) {
  const velmor::Result<AmsHeader> header = AmsHeader::parse(bytes);
  require_message_if_failed(header);
  if (!header.ok()) return;
  const std::span<const std::uint8_t> data = bytes.subspan(kAmsHeaderSize);
  const Bytes frame = build_ams_frame(*header, data);
  fuzz_require(frame.size() == kTcpHeaderSize + kAmsHeaderSize + data.size());
  const velmor::Result<AmsHeader> again =
      AmsHeader::parse(std::span<const std::uint8_t>(frame).subspan(kTcpHeaderSize));
  fuzz_require(again.ok() && again->invoke_id == header->invoke_id &&
               again->command == header->command && again->error_code == header->error_code &&
               again->data_length == data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  velmor::test::FuzzBytes input(data, size);
  const std::uint8_t way = input.take_byte();
  run_client((way & 1) != 0, input.rest_text());
  check_header(input.rest());
  const velmor::Result<std::vector<AdsSymbol>> table = parse_symbol_table(input.rest(), way);
  require_message_if_failed(table);
  if (table.ok()) {
    // The entries written again parse as the same entries, their comments aside.
    Bytes again;
    for (AdsSymbol symbol : *table) {
      // A text made longer by its invalid bytes' replacements may outgrow the 16-bit lengths.
      if (symbol.name.size() > 0xFFFF || symbol.type.size() > 0xFFFF) return 0;
      symbol.comment.clear();
      append_symbol_entry(again, symbol);
    }
    const velmor::Result<std::vector<AdsSymbol>> reread =
        parse_symbol_table(again, static_cast<std::uint32_t>(table->size()));
    fuzz_require(reread.ok() && reread->size() == table->size());
    for (std::size_t i = 0; i < table->size(); ++i)
      fuzz_require((*reread)[i].name == (*table)[i].name && (*reread)[i].type == (*table)[i].type);
  }
  return 0;
}

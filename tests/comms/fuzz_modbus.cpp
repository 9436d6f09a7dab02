// libFuzzer harness of the Modbus readers on both sides. As a client over Modbus TCP, the input is
// what the server sends on a loopback connection while the client reads 130 registers (two
// requests) and writes three: every failure says why, and a read gives exactly the registers
// asked for. As a server, the input is read as RTU request frames, as the RTU-over-TCP server reads
// them, and each PDU is answered against a register image: an answer is its request's function
// code, or that code with the exception bit and one exception code. As an RTU client, the input
// is read as an answer frame; a frame read whole is built again into the same bytes.
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "comms/modbus_client.hpp"
#include "comms/modbus_frame.hpp"
#include "support/fuzz_check.hpp"
#include "support/fuzz_peer.hpp"

namespace {

using namespace velmor::comms;
using velmor::test::fuzz_require;
using velmor::test::require_message_if_failed;

void run_tcp_client(std::string_view bytes) {
  velmor::test::FedConnection connection = velmor::test::fed_connection(bytes);
  fuzz_require(connection.ours.set_timeouts(std::chrono::seconds(10)).ok());
  TcpClientTransport client(TcpLineStream(std::move(connection.ours)), 1);
  const velmor::Result<std::vector<std::uint16_t>> read = client.read_registers(100, 130);
  require_message_if_failed(read);
  if (read.ok()) fuzz_require(read->size() == 130);
  const std::uint16_t values[] = {1, 2, 0xFFFF};
  require_message_if_failed(client.write_registers(7, values));
}

void check_answer(std::string_view request, const std::string& answer) {
  fuzz_require(!answer.empty() && answer.size() <= 253);
  const auto function = static_cast<std::uint8_t>(request[0]);
  const auto answered = static_cast<std::uint8_t>(answer[0]);
  fuzz_require(answered == function || (answered == (function | 0x80) && answer.size() == 2));
}

void run_servers(std::string_view bytes, std::vector<std::uint16_t>& image) {
  std::size_t at = 0;
  for (int frames = 0; frames < 64 && at < bytes.size(); ++frames) {
    ReceivedLine line(bytes.substr(at));
    const RtuRead read = read_rtu_frame(line, RtuSide::Request);
    if (!read.ok) {
      fuzz_require(!read.error.text.empty());
      break;
    }
    at += line.used();
    fuzz_require(!read.frame.pdu.empty());
    check_answer(read.frame.pdu, serve_request(image, read.frame.pdu));
  }
  // The whole input as one PDU, as the Modbus TCP server hands on what follows a header.
  if (!bytes.empty()) check_answer(bytes, serve_request(image, bytes));
}

void run_rtu_client(std::string_view bytes) {
  ReceivedLine line(bytes);
  const RtuRead read = read_rtu_frame(line, RtuSide::Answer);
  if (!read.ok) {
    fuzz_require(!read.error.text.empty());
    return;
  }
  fuzz_require(build_rtu_frame(read.frame.unit, read.frame.pdu) == bytes.substr(0, line.used()));
  require_message_if_failed(check_read_answer(read.frame.pdu, 0, 3));
  require_message_if_failed(check_write_answer(read.frame.pdu, 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  run_tcp_client(bytes);
  static std::vector<std::uint16_t> image(kImageRegisters, 0);
  run_servers(bytes, image);
  run_rtu_client(bytes);
  return 0;
}

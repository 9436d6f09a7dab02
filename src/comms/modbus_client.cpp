/*
 * Turns reads and writes of a run of registers into Modbus requests and carries each over TCP or a
 * serial line. PduTransport cuts the run into batches, hands each request PDU to the derived
 * class's transact, and checks the answer PDU that comes back. Over TCP the PDU gets a header
 * whose transaction number picks out its answer; over RTU it gets a unit and a CRC, and the next
 * frame is taken as the answer. Requests go one at a time, and the first failure ends the call.
 */
#include "comms/modbus_client.hpp"

#include <algorithm>
#include <thread>

#include "comms/modbus_frame.hpp"

namespace velmor::comms {

Result<std::vector<std::uint16_t>> PduTransport::read_registers(std::uint16_t start,
                                                                std::uint16_t count) {
  std::vector<std::uint16_t> registers;
  registers.reserve(count);
  std::uint32_t at = start;
  std::uint32_t left = count;
  // A count of 300 from register 100 becomes 125 from 100, 125 from 225 and 50 from 350. A failed
  // batch drops what was read so far; a count of 0 sends nothing and gives an empty vector.
  while (left > 0) {
    const auto quantity =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(left, kMaxReadQuantity));
    const auto from = static_cast<std::uint16_t>(at);
    VELMOR_TRY_ASSIGN(const std::string answer, transact(modbus_read_request(from, quantity)));
    VELMOR_TRY_ASSIGN(const std::vector<std::uint16_t> chunk,
                      check_read_answer(answer, from, quantity));
    registers.insert(registers.end(), chunk.begin(), chunk.end());
    at += quantity;
    left -= quantity;
  }
  return registers;
}

Status PduTransport::write_registers(std::uint16_t start, std::span<const std::uint16_t> values) {
  std::uint32_t at = start;
  // 200 values from register 0 go out as 123 at 0 and 77 at 123. Batches already acknowledged stay
  // written when a later one fails.
  while (!values.empty()) {
    const std::size_t quantity = std::min<std::size_t>(values.size(), kMaxWriteQuantity);
    const auto from = static_cast<std::uint16_t>(at);
    VELMOR_TRY_ASSIGN(const std::string answer,
                      transact(modbus_write_request(from, values.first(quantity))));
    VELMOR_CHECK(check_write_answer(answer, from));
    values = values.subspan(quantity);
    at += quantity;
  }
  return ok();
}

Result<std::string> TcpClientTransport::transact(std::string_view pdu) {
  transaction_ = static_cast<std::uint16_t>(transaction_ + 1);
  std::string frame;
  frame.reserve(7 + pdu.size());
  put_be16(frame, transaction_);
  put_be16(frame, 0);
  // The length counts the unit byte and the PDU: a 5-byte read request gives 6, in a frame of 12
  // bytes.
  put_be16(frame, static_cast<std::uint16_t>(pdu.size() + 1));
  frame.push_back(static_cast<char>(unit_));
  frame.append(pdu);
  VELMOR_CHECK(stream_.write_all(frame));
  for (;;) {
    char header[7];
    if (std::optional<IoError> error = read_exact(stream_, header, sizeof header)) {
      return modbus_io_error(*error);
    }
    const std::string_view head(header, sizeof header);
    const std::uint16_t length = be16(head, 4);
    // Must come before the subtraction below, where a length of 0 would wrap; the cap keeps the
    // answer to 259 bytes.
    if (length < kMinHeaderLength || length > kMaxHeaderLength) {
      return Error("the far side sent a Modbus header with length " + std::to_string(length) +
                       "; is it a Modbus server?",
                   ErrorKind::Hardware);
    }
    std::string answer(length - 1U, '\0');
    if (std::optional<IoError> error = read_exact(stream_, answer.data(), answer.size())) {
      return modbus_io_error(*error);
    }
    // A late answer to an earlier, timed-out request is skipped here. Its body has been read by
    // now, so the stream stands at the next header.
    if (be16(head, 0) == transaction_) return answer;
  }
}

Result<std::string> RtuClientTransport::transact(std::string_view pdu) {
  // RTU frames are told apart by silence, so the line has to rest before a new one starts.
  std::this_thread::sleep_for(silent_interval_);
  VELMOR_CHECK(line_->write_all(build_rtu_frame(unit_, pdu)));
  VELMOR_CHECK(line_->flush());
  RtuRead read = read_rtu_frame(*line_, RtuSide::Answer);
  if (!read.ok) {
    if (read.error.kind == IoFailure::TimedOut || read.error.kind == IoFailure::Ended) {
      return Error("unit " + std::to_string(unit_) + " did not answer within the link's timeout",
                   ErrorKind::Hardware);
    }
    return Error(read.error.text, ErrorKind::Hardware);
  }
  if (read.frame.unit != unit_) {
    return Error("unit " + std::to_string(read.frame.unit) + " answered a question put to unit " +
                     std::to_string(unit_) + "; two devices share an address on this line",
                 ErrorKind::Hardware);
  }
  return std::move(read.frame.pdu);
}

Result<std::unique_ptr<TcpClientTransport>> connect_modbus_tcp(const TcpEndpoint& endpoint,
                                                               std::uint8_t unit,
                                                               std::chrono::nanoseconds limit) {
  VELMOR_TRY_ASSIGN(TcpSocket socket, connect_endpoint(endpoint, limit, "Modbus server"));
  TcpLineStream stream(std::move(socket));
  // This limit ends the waiting in transact when the server stays silent.
  VELMOR_CHECK(stream.set_read_timeout(limit));
  return std::make_unique<TcpClientTransport>(std::move(stream), unit);
}

Result<std::unique_ptr<RtuClientTransport>> open_rtu_client(const SerialSettings& settings,
                                                            std::uint8_t unit,
                                                            std::chrono::nanoseconds limit) {
  VELMOR_TRY_ASSIGN(std::unique_ptr<LineStream> line, open_serial_line(settings, limit));
  return std::make_unique<RtuClientTransport>(std::move(line), unit,
                                              rtu_silent_interval(settings.baud));
}

}  // namespace velmor::comms

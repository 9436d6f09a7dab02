// Reaching a Modbus server as a client: Modbus TCP over a TCP connection, and Modbus RTU over a
// serial line (a port of this computer, or a serial device server). Both offer the same register
// transport; long reads and writes are split into requests the protocol allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/line.hpp"
#include "comms/tcp.hpp"

namespace velmor::comms {

// What a Modbus link reads and writes registers through. One caller at a time.
class RegisterTransport {
 public:
  virtual ~RegisterTransport() = default;
  // `count` registers from `start`; a failure drops what was already read.
  virtual Result<std::vector<std::uint16_t>> read_registers(std::uint16_t start,
                                                            std::uint16_t count) = 0;
  // The values from `start` in order; a failure leaves the chunks already written written.
  virtual Status write_registers(std::uint16_t start, std::span<const std::uint16_t> values) = 0;
};

// A transport that moves one PDU to the server and its answer back, with reads split at 125
// registers and writes at 123.
class PduTransport : public RegisterTransport {
 public:
  Result<std::vector<std::uint16_t>> read_registers(std::uint16_t start, std::uint16_t count) final;
  Status write_registers(std::uint16_t start, std::span<const std::uint16_t> values) final;

  // One request PDU in, its answer PDU out.
  virtual Result<std::string> transact(std::string_view pdu) = 0;
};

// Modbus TCP: transaction ids count from 1 and wrap to 0; answers to earlier requests are
// skipped; the connection is never made again. `last_transaction` is the id the count goes on
// from (0 for a new link, so the first request is 1).
class TcpClientTransport final : public PduTransport {
 public:
  TcpClientTransport(TcpLineStream stream, std::uint8_t unit, std::uint16_t last_transaction = 0)
      : stream_(std::move(stream)), transaction_(last_transaction), unit_(unit) {}
  Result<std::string> transact(std::string_view pdu) override;
  std::uint16_t transaction_id() const { return transaction_; }

 private:
  TcpLineStream stream_;
  std::uint16_t transaction_;
  std::uint8_t unit_;
};

// Modbus RTU: the silent interval before every request; a failed transaction leaves the line as
// it is.
class RtuClientTransport final : public PduTransport {
 public:
  RtuClientTransport(std::unique_ptr<LineStream> line, std::uint8_t unit,
                     std::chrono::nanoseconds silent_interval)
      : line_(std::move(line)), unit_(unit), silent_interval_(silent_interval) {}
  Result<std::string> transact(std::string_view pdu) override;

 private:
  std::unique_ptr<LineStream> line_;
  std::uint8_t unit_;
  std::chrono::nanoseconds silent_interval_;
};

// Connects to a Modbus server at `endpoint` within `limit`, which is also each answer's time
// limit.
Result<std::unique_ptr<TcpClientTransport>> connect_modbus_tcp(const TcpEndpoint& endpoint,
                                                               std::uint8_t unit,
                                                               std::chrono::nanoseconds limit);

// Opens the serial line and talks RTU on it as a client of `unit`.
Result<std::unique_ptr<RtuClientTransport>> open_rtu_client(const SerialSettings& settings,
                                                            std::uint8_t unit,
                                                            std::chrono::nanoseconds limit);

}  // namespace velmor::comms

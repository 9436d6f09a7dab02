// The bytes of Modbus on the wire: the request PDUs the client sends and the answers it accepts,
// what the server answers to every request, the texts of exception codes, the Modbus TCP header,
// and the RTU frame with its CRC, its frame-length rules and its silent interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/line.hpp"
#include "net/socket.hpp"

namespace velmor::comms {

// The most registers one read request carries, and one write request.
inline constexpr std::uint16_t kMaxReadQuantity = 125;
inline constexpr std::uint16_t kMaxWriteQuantity = 123;
// The usable lengths of a Modbus TCP header (unit id and a PDU of 1 to 259 bytes).
inline constexpr std::uint16_t kMinHeaderLength = 2;
inline constexpr std::uint16_t kMaxHeaderLength = 260;
// Registers of the inspection's image.
inline constexpr std::size_t kImageRegisters = 65536;

// The function-3 request: read `quantity` holding registers from `start`.
std::string modbus_read_request(std::uint16_t start, std::uint16_t quantity);
// The function-16 request: write `values` from `start`.
std::string modbus_write_request(std::uint16_t start, std::span<const std::uint16_t> values);

// One register per two bytes, the first byte the high one; `bytes` holds an even number of them.
std::vector<std::uint16_t> register_words(std::string_view bytes);

// The text the client shows for an exception code ("it has no register at that address").
std::string_view exception_text(std::uint8_t code);

// The registers of a function-3 answer, or the failure naming the start register.
Result<std::vector<std::uint16_t>> check_read_answer(std::string_view pdu, std::uint16_t start,
                                                     std::uint16_t quantity);
// Success for a function-16 answer, else the failure naming the start register.
Status check_write_answer(std::string_view pdu, std::uint16_t start);

// The answer PDU for one request PDU against `registers` (the whole image). Never fails: a request
// the server cannot carry out gets its exception answer.
std::string serve_request(std::span<std::uint16_t> registers, std::string_view pdu);

// CRC-16/MODBUS over `bytes`.
std::uint16_t modbus_crc(std::string_view bytes);

// An RTU frame: the unit, the PDU, the CRC low byte first.
std::string build_rtu_frame(std::uint8_t unit, std::string_view pdu);

struct RtuFrame {
  std::uint8_t unit = 0;
  std::string pdu;
};

// How an I/O operation on the line failed (its read time-out passed, the stream ended, the bytes
// made no frame, or the system refused), in words.
using net::IoError;
using net::IoFailure;

// A frame read from the line, or how reading it failed.
struct RtuRead {
  bool ok = false;
  RtuFrame frame;
  IoError error;
};

// Which frames the reader expects: answers (a client) or requests (a server).
enum class RtuSide { Answer, Request };

// Reads exactly the bytes of one RTU frame, as many as its function code says for that side, and
// checks its CRC. An unknown function code fails at once, before more bytes are read.
RtuRead read_rtu_frame(LineStream& line, RtuSide side);
// Checks and strips the CRC of a whole frame.
RtuRead check_rtu_crc(std::string_view frame);

// Reads exactly `size` bytes; a short read is the line's own failure.
std::optional<IoError> read_exact(LineStream& line, char* data, std::size_t size);
// The failure of one read as the I/O error it is.
IoError io_error_of(const LineRead& read);

// A failed read of a Modbus TCP answer in words: "no answer within the link's timeout" when the
// read time-out passed, else "the connection failed: {}".
Error modbus_io_error(const IoError& error);

// The quiet time before each RTU request at `baud`: 3.5 characters of 11 bits, at least 1.75 ms.
std::chrono::nanoseconds rtu_silent_interval(std::uint32_t baud);

// The 16-bit big-endian number at `bytes[at]`.
inline std::uint16_t be16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) |
                                    static_cast<std::uint8_t>(bytes[at + 1]));
}
inline void put_be16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

}  // namespace velmor::comms

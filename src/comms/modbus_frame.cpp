/*
 * Builds and checks the bytes of Modbus messages for both ends of a link. A client makes a request
 * PDU here and later passes the answer to the matching check, which yields registers, success or
 * an error in words; a server passes a request to serve_request, which reads or changes the
 * register span and returns the answer PDU. On a serial line the PDU travels inside a frame with
 * unit and CRC, and the reader works out the frame's length from its function code while the bytes
 * arrive. No state is kept between calls.
 */
#include "comms/modbus_frame.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace velmor::comms {

namespace {

// Set in the function byte of an answer that reports a refusal: function 3 comes back as 0x83.
constexpr std::uint8_t kExceptionBit = 0x80;

// The 256-entry table of CRC-16/MODBUS (reflected polynomial 0xA001).
constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  // The counter is 16 bits wide because an 8-bit one would wrap before reaching 256 and never end
  // the loop.
  for (std::uint16_t i = 0; i < 256; ++i) {
    std::uint16_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      // Each step shifts out the low bit and folds in the polynomial if that bit was 1. For i = 1
      // the first step gives 0xA001, the second 0xF001, and the eighth 0xC0C1.
      crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = make_crc_table();

// The cast matters where char is signed: 0x83 would otherwise read as -125. There is no bounds
// check, so callers test the length first.
std::uint8_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

std::string exception_answer(std::uint8_t function, std::uint8_t code) {
  return std::string{static_cast<char>(function | kExceptionBit), static_cast<char>(code)};
}

// Serves functions 3 and 4 from the same registers and echoes whichever was asked. A wrong length
// gives code 1, a bad quantity code 3, and a range past the end code 2.
std::string serve_read(std::span<std::uint16_t> registers, std::string_view pdu) {
  const std::uint8_t function = byte_at(pdu, 0);
  if (pdu.size() != 5) return exception_answer(function, 1);
  const std::uint16_t start = be16(pdu, 1);
  const std::uint16_t quantity = be16(pdu, 3);
  if (quantity == 0 || quantity > kMaxReadQuantity) return exception_answer(function, 3);
  // Added as size_t so that the sum cannot wrap: 65535 + 2 gives 65537 and is refused, where 16
  // bits would give 1.
  if (std::size_t{start} + quantity > registers.size()) return exception_answer(function, 2);
  std::string answer;
  answer.reserve(2 + 2 * std::size_t{quantity});
  answer.push_back(static_cast<char>(function));
  // Fits one byte, since the quantity check above caps it at 2 * 125 = 250.
  answer.push_back(static_cast<char>(2 * quantity));
  for (std::size_t i = 0; i < quantity; ++i) put_be16(answer, registers[start + i]);
  return answer;
}

std::string serve_write_single(std::span<std::uint16_t> registers, std::string_view pdu) {
  if (pdu.size() != 5) return exception_answer(6, 1);
  const std::uint16_t address = be16(pdu, 1);
  if (address >= registers.size()) return exception_answer(6, 2);
  registers[address] = be16(pdu, 3);
  // A successful single write is acknowledged by echoing the whole request.
  return std::string(pdu);
}

std::string serve_write_multiple(std::span<std::uint16_t> registers, std::string_view pdu) {
  if (pdu.size() < 6) return exception_answer(16, 1);
  const std::uint16_t start = be16(pdu, 1);
  const std::uint16_t quantity = be16(pdu, 3);
  const std::size_t byte_count = byte_at(pdu, 5);
  // Quantity, byte count and real length must agree: 2 registers need a byte count of 4 and a PDU
  // of 10 bytes. This also keeps the copy loop below inside the PDU.
  if (quantity == 0 || quantity > kMaxWriteQuantity ||
      pdu.size() != 6 + 2 * std::size_t{quantity} || byte_count != 2 * std::size_t{quantity}) {
    return exception_answer(16, 3);
  }
  if (std::size_t{start} + quantity > registers.size()) return exception_answer(16, 2);
  // Reached only after every check has passed, so a refused request leaves the registers
  // untouched.
  for (std::size_t i = 0; i < quantity; ++i) registers[start + i] = be16(pdu, 6 + 2 * i);
  return std::string(pdu.substr(0, 5));
}

IoError invalid_data(std::string text) {
  return IoError{IoFailure::InvalidData, std::move(text)};
}

}  // namespace

// Two registers from 100 give the bytes 03 00 64 00 02.
std::string modbus_read_request(std::uint16_t start, std::uint16_t quantity) {
  std::string pdu(1, static_cast<char>(3));
  put_be16(pdu, start);
  put_be16(pdu, quantity);
  return pdu;
}

std::string modbus_write_request(std::uint16_t start, std::span<const std::uint16_t> values) {
  const auto quantity = static_cast<std::uint16_t>(values.size());
  std::string pdu(1, static_cast<char>(16));
  pdu.reserve(6 + 2 * values.size());
  put_be16(pdu, start);
  put_be16(pdu, quantity);
  // The byte count has a single byte, so callers must keep to kMaxWriteQuantity: 123 registers
  // give 246.
  pdu.push_back(static_cast<char>(2 * quantity));
  for (std::uint16_t value : values) put_be16(pdu, value);
  return pdu;
}

std::string_view exception_text(std::uint8_t code) {
  switch (code) {
    case 1:
      return "it does not support that function";
    case 2:
      return "it has no register at that address";
    case 3:
      return "it refused the value";
    case 4:
      return "it failed while doing it";
    case 6:
      return "it is busy";
    case 10:
    case 11:
      return "the gateway could not reach the device behind it";
    default:
      return "it refused, with a code this does not know";
  }
}

std::vector<std::uint16_t> register_words(std::string_view bytes) {
  // Halving drops an odd last byte, which keeps be16 from reading past the end.
  std::vector<std::uint16_t> registers(bytes.size() / 2);
  for (std::size_t i = 0; i < registers.size(); ++i) registers[i] = be16(bytes, 2 * i);
  return registers;
}

Result<std::vector<std::uint16_t>> check_read_answer(std::string_view pdu, std::uint16_t start,
                                                     std::uint16_t quantity) {
  const std::string where = "reading register " + std::to_string(start) + ": ";
  auto malformed = [&] {
    return Error(where + "the answer is not a Modbus read answer", ErrorKind::Hardware);
  };
  if (pdu.size() < 2) return malformed();
  // Tested before the shape, because an exception answer is only a function and a code and would
  // otherwise be reported as malformed.
  if ((byte_at(pdu, 0) & kExceptionBit) != 0) {
    return Error(where + std::string(exception_text(byte_at(pdu, 1))), ErrorKind::Hardware);
  }
  const std::size_t count = byte_at(pdu, 1);
  // For a quantity of 2 the answer must be 03, a byte count of 4 and four data bytes, 6 in all.
  if (byte_at(pdu, 0) != 3 || count != 2 * std::size_t{quantity} || pdu.size() != 2 + count) {
    return malformed();
  }
  return register_words(pdu.substr(2));
}

Status check_write_answer(std::string_view pdu, std::uint16_t start) {
  const std::string where = "writing register " + std::to_string(start) + ": ";
  if (pdu.size() >= 2 && (byte_at(pdu, 0) & kExceptionBit) != 0) {
    return Error(where + std::string(exception_text(byte_at(pdu, 1))), ErrorKind::Hardware);
  }
  if (!pdu.empty() && byte_at(pdu, 0) == 16) return ok();
  return Error(where + "the answer is not a Modbus write answer", ErrorKind::Hardware);
}

std::string serve_request(std::span<std::uint16_t> registers, std::string_view pdu) {
  // There is no function code to echo, so 0 stands in and the answer is 80 01.
  if (pdu.empty()) return exception_answer(0, 1);
  const std::uint8_t function = byte_at(pdu, 0);
  switch (function) {
    case 3:
    case 4:
      return serve_read(registers, pdu);
    case 6:
      return serve_write_single(registers, pdu);
    case 16:
      return serve_write_multiple(registers, pdu);
    default:
      return exception_answer(function, 1);
  }
}

std::uint16_t modbus_crc(std::string_view bytes) {
  std::uint16_t crc = 0xFFFF;
  for (char c : bytes) {
    // The low byte of the running value, combined with the next byte, picks the table entry, which
    // does eight single-bit steps at once.
    crc = static_cast<std::uint16_t>((crc >> 8) ^
                                     kCrcTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFFU]);
  }
  return crc;
}

std::string build_rtu_frame(std::uint8_t unit, std::string_view pdu) {
  std::string frame;
  frame.reserve(pdu.size() + 3);
  frame.push_back(static_cast<char>(unit));
  frame.append(pdu);
  // Taken while the frame holds just the unit and the PDU, so both are covered and the CRC itself
  // is not.
  const std::uint16_t crc = modbus_crc(frame);
  frame.push_back(static_cast<char>(crc & 0xFF));
  frame.push_back(static_cast<char>(crc >> 8));
  return frame;
}

// Meant for a read that returned no bytes. With neither a time-out nor an error number, that is
// the end of the stream.
IoError io_error_of(const LineRead& read) {
  if (read.timed_out()) return IoError{IoFailure::TimedOut, "the read timed out"};
  if (read.error == 0) return IoError{IoFailure::Ended, "the other end closed the connection"};
  return IoError{IoFailure::Other, std::strerror(read.error)};
}

std::optional<IoError> read_exact(LineStream& line, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const LineRead read = line.read(data + done, size - done);
    // A read may return fewer bytes than asked for, and the loop goes on; only a count of 0 is a
    // failure.
    if (read.count == 0) return io_error_of(read);
    done += read.count;
  }
  return std::nullopt;
}

RtuRead check_rtu_crc(std::string_view frame) {
  RtuRead result;
  // The shortest frame is unit, function and two CRC bytes.
  if (frame.size() < 4) {
    result.error =
        invalid_data("a frame with a bad CRC: noise on the line, or the wrong baud rate or parity");
    return result;
  }
  const std::size_t body = frame.size() - 2;
  // The low byte comes first here, the reverse of the big-endian register values in the PDU.
  const std::uint16_t sent =
      static_cast<std::uint16_t>(byte_at(frame, body) | (byte_at(frame, body + 1) << 8));
  if (modbus_crc(frame.substr(0, body)) != sent) {
    result.error =
        invalid_data("a frame with a bad CRC: noise on the line, or the wrong baud rate or parity");
    return result;
  }
  result.ok = true;
  result.frame.unit = byte_at(frame, 0);
  result.frame.pdu = std::string(frame.substr(1, body - 1));
  return result;
}

RtuRead read_rtu_frame(LineStream& line, RtuSide side) {
  RtuRead failed;
  std::string frame(2, '\0');
  auto more = [&](std::size_t count) -> bool {
    const std::size_t at = frame.size();
    frame.resize(at + count);
    // The pointer is taken after the resize, which may have moved the buffer.
    if (std::optional<IoError> error = read_exact(line, frame.data() + at, count)) {
      failed.error = std::move(*error);
      return false;
    }
    return true;
  };
  if (std::optional<IoError> error = read_exact(line, frame.data(), 2)) {
    failed.error = std::move(*error);
    return failed;
  }
  const std::uint8_t function = byte_at(frame, 1);
  const bool answer = side == RtuSide::Answer;
  // A refusal is 5 bytes in all: unit, function, code and CRC.
  if ((function & kExceptionBit) != 0) {
    if (!more(3)) return failed;
  } else if (function == 3 || function == 4) {
    if (answer) {
      // The byte count has to be read before the rest can be sized: a count of 4 leaves 4 data
      // bytes and 2 of CRC, 9 in all.
      if (!more(1) || !more(std::size_t{byte_at(frame, 2)} + 2)) return failed;
    } else if (!more(6)) {
      return failed;
    }
  } else if (function == 6) {
    if (!more(6)) return failed;
  } else if (function == 16) {
    // A write answer is fixed at 8 bytes. A request carries its byte count at index 6, so five
    // more bytes are read to reach it, then the data and CRC.
    if (answer) {
      if (!more(6)) return failed;
    } else if (!more(5) || !more(std::size_t{byte_at(frame, 6)} + 2)) {
      return failed;
    }
  } else {
    failed.error =
        invalid_data("function code " + std::to_string(function) + " is not one this speaks");
    return failed;
  }
  return check_rtu_crc(frame);
}

Error modbus_io_error(const IoError& error) {
  if (error.kind == IoFailure::TimedOut) {
    return Error("no answer within the link's timeout", ErrorKind::Hardware);
  }
  return Error("the connection failed: " + error.text, ErrorKind::Hardware);
}

std::chrono::nanoseconds rtu_silent_interval(std::uint32_t baud) {
  constexpr std::chrono::nanoseconds kFloor = std::chrono::microseconds(1750);
  // Guards the division below.
  if (baud == 0) return kFloor;
  // 3.5 characters of 11 bits: 38.5 bit times, in nanoseconds.
  const auto interval = std::chrono::nanoseconds(38'500'000'000LL / baud);
  // 9600 baud gives about 4.01 ms; from 22000 baud up the floor of 1.75 ms applies.
  return std::max(interval, kFloor);
}

}  // namespace velmor::comms

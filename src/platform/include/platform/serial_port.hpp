// The system's serial ports: opening one with its line settings, timed reads, whole writes,
// waiting until what was written has left, and the list of this machine's ports. A port is held
// as a descriptor, closed with close_serial_port.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::platform {

enum class SerialParity { none, even, odd };

struct SerialPortSettings {
  std::string port;  // the system's name of the port, such as /dev/ttyUSB0 or COM3
  std::uint32_t baud = 9600;
  std::uint8_t data_bits = 8;
  SerialParity parity = SerialParity::none;
  std::uint8_t stop_bits = 1;
};

// Opens and sets up the port `settings.port`: raw bytes, the baud rate, data bits, parity and
// stop bits given, no flow control, the DTR line as the driver has it, blocking writes. A
// failure's root (kind Hardware) is the system's text, without the port's name.
Result<int> open_serial_port(const SerialPortSettings& settings);
void close_serial_port(int fd);

// What one read gave: the bytes read, or none with the error number (EAGAIN when no byte came in
// the time given).
struct SerialRead {
  std::size_t count = 0;
  int error = 0;
};
// Waits at most `wait` for bytes, then reads what is there, at most `size` bytes.
SerialRead read_serial_port(int fd, char* data, std::size_t size, std::chrono::milliseconds wait);
// Writes all of `bytes`: 0, or the error number of the write that failed.
int write_serial_port(int fd, std::string_view bytes);
// Waits until every byte written has left the port: 0, or the error number.
int drain_serial_port(int fd);

// The serial ports of this machine, hardware ports first, then pseudo-terminals, each sorted.
std::vector<std::string> serial_port_names();

}  // namespace velmor::platform

// The serial-port facility under the serial lines: opening a port with its settings, and the
// list of this machine's ports.
#pragma once

#include <chrono>

#include "base/result.hpp"
#include "comms/line.hpp"

namespace velmor::comms {

// Opens and sets up the port named `settings.port`: raw bytes, the baud rate, data bits, parity
// and stop bits given, no flow control, the DTR line as the driver has it. A failure's root is
// the facility's own text, without the port's name.
Result<int> open_serial_port(const SerialSettings& settings);

// A LineStream over an open serial port; reads wait for bytes up to the time-out.
class SerialLineStream final : public LineStream {
 public:
  SerialLineStream(int fd, std::chrono::nanoseconds limit) : fd_(fd), limit_(limit) {}
  SerialLineStream(const SerialLineStream&) = delete;
  SerialLineStream& operator=(const SerialLineStream&) = delete;
  ~SerialLineStream() override;
  LineRead read(char* data, std::size_t size) override;
  Status write_all(std::string_view bytes) override;
  Status flush() override;
  Status set_read_timeout(std::chrono::nanoseconds limit) override;

 private:
  int fd_;
  std::chrono::nanoseconds limit_;
};

}  // namespace velmor::comms

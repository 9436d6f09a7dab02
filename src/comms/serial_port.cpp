/*
 * Puts the line stream interface on top of the platform's serial functions. Settings are turned
 * into the platform's form on opening, and nonzero error numbers from writing and draining become
 * a failed Status. A SerialLineStream works on an already open descriptor, and its read limit can
 * change between reads.
 */
#include "comms/serial_port.hpp"

#include <algorithm>

#include "platform/serial_port.hpp"

namespace velmor::comms {

namespace {

platform::SerialParity parity_of(Parity parity) {
  switch (parity) {
    case Parity::Even:
      return platform::SerialParity::even;
    case Parity::Odd:
      return platform::SerialParity::odd;
    // A setting other than even or odd opens the port without parity.
    default:
      return platform::SerialParity::none;
  }
}

}  // namespace

Result<int> open_serial_port(const SerialSettings& settings) {
  return platform::open_serial_port(
      platform::SerialPortSettings{settings.port, settings.baud, settings.data_bits,
                                   parity_of(settings.parity), settings.stop_bits});
}

SerialLineStream::~SerialLineStream() {
  // The stream owns the descriptor it was given; copying is deleted, so two streams cannot close
  // the same one.
  platform::close_serial_port(fd_);
}

LineRead SerialLineStream::read(char* data, std::size_t size) {
  // At least 1 ms, rounded up to whole milliseconds as the wait always was.
  const auto wait =
      std::max(std::chrono::ceil<std::chrono::milliseconds>(limit_), std::chrono::milliseconds(1));
  const platform::SerialRead got = platform::read_serial_port(fd_, data, size, wait);
  return {got.count, got.error};
}

Status SerialLineStream::write_all(std::string_view bytes) {
  if (const int error = platform::write_serial_port(fd_, bytes); error != 0) {
    return os_error(error);
  }
  return ok();
}

Status SerialLineStream::flush() {
  // Waits until every byte written has left the port.
  if (const int error = platform::drain_serial_port(fd_); error != 0) return os_error(error);
  return ok();
}

Status SerialLineStream::set_read_timeout(std::chrono::nanoseconds limit) {
  // Takes effect at the next read, which works out its wait afresh: a limit of 1.2 ms waits up to
  // 2 ms, and a limit of 0 up to 1 ms.
  limit_ = limit;
  return ok();
}

std::vector<std::string> serial_port_names() {
  return platform::serial_port_names();
}

}  // namespace velmor::comms

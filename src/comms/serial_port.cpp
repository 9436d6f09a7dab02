// Kept apart from every file that includes <termios.h>: the kernel's termios2, which sets any
// baud rate a driver takes, is declared by <asm/termbits.h>, whose struct termios differs.
#include "comms/serial_port.hpp"

#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fd_io.hpp"
#include "comms/system_text.hpp"
#include "net/socket.hpp"

namespace velmor::comms {

namespace {

tcflag_t size_flag(std::uint8_t data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

Result<int> open_serial_port(const SerialSettings& settings) {
  const int fd = ::open(settings.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error(system_text(errno), ErrorKind::Hardware);
  auto fail = [fd](std::string text) {
    ::close(fd);
    return Error(std::move(text), ErrorKind::Hardware);
  };
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return fail(system_text(errno));
  // Raw: no line editing, no echo, no signals, no translation of bytes either way.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD);
  tio.c_cflag |= CLOCAL | CREAD | size_flag(settings.data_bits) | BOTHER;
  if (settings.parity != Parity::None) {
    tio.c_cflag |= PARENB;
    tio.c_iflag |= INPCK;
    if (settings.parity == Parity::Odd) tio.c_cflag |= PARODD;
  }
  if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
  // The input speed follows the output speed.
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
  tio.c_cflag |= BOTHER << IBSHIFT;
  tio.c_ispeed = settings.baud;
  tio.c_ospeed = settings.baud;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::ioctl(fd, TCSETS2, &tio) != 0) {
    if (errno == EINVAL) {
      return fail("the port does not take " + std::to_string(settings.baud) + " baud");
    }
    return fail(system_text(errno));
  }
  termios2 back{};
  if (::ioctl(fd, TCGETS2, &back) != 0) return fail(system_text(errno));
  if (back.c_ospeed != settings.baud) {
    return fail("the port does not take " + std::to_string(settings.baud) + " baud (it set " +
                std::to_string(back.c_ospeed) + ")");
  }
  // Writes block until the driver takes the bytes; reads wait in poll, bounded by the time-out.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(system_text(errno));
  return fd;
}

SerialLineStream::~SerialLineStream() {
  ::close(fd_);
}

LineRead SerialLineStream::read(char* data, std::size_t size) {
  // At least 1 ms, rounded up to whole milliseconds as the wait always was.
  const auto wait =
      std::max(std::chrono::ceil<std::chrono::milliseconds>(limit_), std::chrono::milliseconds(1));
  if (!net::wait_readable(fd_, net::Clock::now() + wait)) return {0, EAGAIN};
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

Status SerialLineStream::write_all(std::string_view bytes) {
  if (const int error = write_all_fd(fd_, bytes); error != 0) return os_error(error);
  return ok();
}

Status SerialLineStream::flush() {
  // Waits until every byte written has left the port.
  if (::ioctl(fd_, TCSBRK, 1) != 0) return os_error(errno);
  return ok();
}

Status SerialLineStream::set_read_timeout(std::chrono::nanoseconds limit) {
  limit_ = limit;
  return ok();
}

std::vector<std::string> serial_port_names() {
  auto exists = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  };
  auto entries = [](const char* folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder)) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    return names;
  };
  std::vector<std::string> hardware;
  for (const std::string& name : entries("/sys/class/tty")) {
    // Consoles and virtual terminals have no device behind them.
    struct stat st {};
    const std::string device = "/sys/class/tty/" + name + "/device";
    if (::stat(device.c_str(), &st) != 0) continue;
    if (exists("/dev/" + name)) hardware.push_back("/dev/" + name);
  }
  std::sort(hardware.begin(), hardware.end());
  std::vector<std::pair<long, std::string>> terminals;
  for (const std::string& name : entries("/dev/pts")) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (exists("/dev/pts/" + name)) terminals.emplace_back(std::stol(name), "/dev/pts/" + name);
  }
  std::sort(terminals.begin(), terminals.end());
  for (auto& [number, path] : terminals) hardware.push_back(std::move(path));
  return hardware;
}

}  // namespace velmor::comms

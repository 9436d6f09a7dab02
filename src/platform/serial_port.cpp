#include "platform/serial_port.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <system_error>

#include "os/windows_api.hpp"
#include "platform/win32_text.hpp"
#else
// The kernel's termios2, which sets any baud rate a driver takes, is declared by
// <asm/termbits.h>, whose own struct termios differs from the C library's. Its termios is renamed
// while it is read, so that the two can meet in one unit of a batched build.
#define termios velmor_kernel_termios
#include <asm/termbits.h>
#undef termios
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd_io.hpp"
#endif

namespace velmor::platform {

#ifdef _WIN32

namespace {

// The failure of the last Win32 call on a serial port, in the system's words.
Error serial_failure() {
  return Error(std::system_category().message(static_cast<int>(::GetLastError())),
               ErrorKind::Hardware);
}

// The device path of a port: COM3 is \\.\COM3 (the only form that reaches COM10 and above).
std::wstring device_path(const std::string& port) {
  std::wstring wide = win32::wide_of(port);
  if (wide.starts_with(L"\\\\.\\")) return wide;
  return L"\\\\.\\" + wide;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

Result<int> open_serial_port(const SerialPortSettings& settings) {
  const HANDLE port =
      ::CreateFileW(device_path(settings.port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return serial_failure();
  auto fail = [port](Error error) {
    ::CloseHandle(port);
    return error;
  };
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (::GetCommState(port, &dcb) == 0) return fail(serial_failure());
  // Raw bytes: no flow control of either kind, no replaced or dropped bytes, and the DTR line as
  // the driver has it.
  dcb.BaudRate = settings.baud;
  dcb.ByteSize = settings.data_bits;
  dcb.Parity = settings.parity == SerialParity::even  ? EVENPARITY
               : settings.parity == SerialParity::odd ? ODDPARITY
                                                      : NOPARITY;
  dcb.fParity = settings.parity != SerialParity::none;
  dcb.StopBits = settings.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
  }
  if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (::SetCommState(port, &dcb) == 0) {
    if (::GetLastError() == ERROR_INVALID_PARAMETER) {
      return fail(Error("the port does not take " + std::to_string(settings.baud) + " baud",
                        ErrorKind::Hardware));
    }
    return fail(serial_failure());
  }
  DCB back{};
  back.DCBlength = sizeof back;
  if (::GetCommState(port, &back) == 0) return fail(serial_failure());
  if (back.BaudRate != settings.baud) {
    return fail(Error("the port does not take " + std::to_string(settings.baud) + " baud (it set " +
                          std::to_string(back.BaudRate) + ")",
                      ErrorKind::Hardware));
  }
  // Writes wait until the driver takes the bytes; each read sets its own time-out.
  COMMTIMEOUTS timeouts{};
  if (::SetCommTimeouts(port, &timeouts) == 0) return fail(serial_failure());
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(port), _O_BINARY);
  if (fd < 0) return fail(Error(std::strerror(errno), ErrorKind::Hardware));
  return fd;
}

void close_serial_port(int fd) {
  ::_close(fd);
}

SerialRead read_serial_port(int fd, char* data, std::size_t size, std::chrono::milliseconds wait) {
  const HANDLE port = handle_of(fd);
  // A read that ends as soon as a byte is there, or after `wait` when none comes.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant =
      static_cast<DWORD>(std::clamp<long long>(wait.count(), 1, MAXDWORD - 1));
  if (::SetCommTimeouts(port, &timeouts) == 0) {
    return {0, os::errno_from_windows(::GetLastError())};
  }
  DWORD got = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (::ReadFile(port, data, asked, &got, nullptr) == 0) {
    return {0, os::errno_from_windows(::GetLastError())};
  }
  if (got == 0) return {0, EAGAIN};
  return {got, 0};
}

int write_serial_port(int fd, std::string_view bytes) {
  const HANDLE port = handle_of(fd);
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (::WriteFile(port, bytes.data(), chunk, &put, nullptr) == 0) {
      return os::errno_from_windows(::GetLastError());
    }
    bytes.remove_prefix(put);
  }
  return 0;
}

int drain_serial_port(int fd) {
  // A serial port's buffers are flushed when every byte written has been sent.
  if (::FlushFileBuffers(handle_of(fd)) == 0) return os::errno_from_windows(::GetLastError());
  return 0;
}

std::vector<std::string> serial_port_names() {
  // The system lists the serial ports it has drivers for under SERIALCOMM: each value's data is a
  // port name such as COM3.
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return names;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t value_name[256];
    DWORD name_length = 256;
    wchar_t data[256];
    DWORD data_bytes = sizeof data;
    DWORD type = 0;
    const LONG status = ::RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &data_bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    int length = static_cast<int>(data_bytes / sizeof(wchar_t));
    while (length > 0 && data[length - 1] == L'\0') --length;
    if (length > 0)
      names.push_back(
          win32::utf8_of_wide(std::wstring_view(data, static_cast<std::size_t>(length))));
  }
  ::RegCloseKey(key);
  std::sort(names.begin(), names.end());
  return names;
}

#else

namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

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

// Whether `fd` has something to read (or is in error) before `until`; interruptions are waited
// out.
bool wait_serial_readable(int fd, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // Rounded up, so that a wait never ends before its limit.
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
}

}  // namespace

Result<int> open_serial_port(const SerialPortSettings& settings) {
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
  if (settings.parity != SerialParity::none) {
    tio.c_cflag |= PARENB;
    tio.c_iflag |= INPCK;
    if (settings.parity == SerialParity::odd) tio.c_cflag |= PARODD;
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

void close_serial_port(int fd) {
  ::close(fd);
}

SerialRead read_serial_port(int fd, char* data, std::size_t size, std::chrono::milliseconds wait) {
  if (!wait_serial_readable(fd, std::chrono::steady_clock::now() + wait)) return {0, EAGAIN};
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

int write_serial_port(int fd, std::string_view bytes) {
  return write_all_fd(fd, bytes);
}

int drain_serial_port(int fd) {
  return ::ioctl(fd, TCSBRK, 1) != 0 ? errno : 0;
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
  std::vector<std::pair<long, std::string> > terminals;
  for (const std::string& name : entries("/dev/pts")) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (exists("/dev/pts/" + name)) terminals.emplace_back(std::stol(name), "/dev/pts/" + name);
  }
  std::sort(terminals.begin(), terminals.end());
  for (auto& [number, path] : terminals) hardware.push_back(std::move(path));
  return hardware;
}

#endif

}  // namespace velmor::platform

#include "platform/terminal_password.hpp"

#include <cerrno>
#include <string>
#include <utility>

#ifdef _WIN32
#include "os/windows_api.hpp"

#include "platform/win32_text.hpp"
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace velmor {
namespace {

// The longest line taken; the buffer is reserved up front so that it never moves (and leaves no
// copy of the password behind) while the line is read.
constexpr std::size_t kMaxPasswordBytes = 1024;

#ifdef _WIN32

// A console handle (CONIN$ or CONOUT$, the console whatever the standard streams are), closed
// when dropped.
class ConsoleHandle {
 public:
  explicit ConsoleHandle(const wchar_t* name)
      : handle_(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
  ConsoleHandle(const ConsoleHandle&) = delete;
  ConsoleHandle& operator=(const ConsoleHandle&) = delete;
  ~ConsoleHandle() {
    if (open()) ::CloseHandle(handle_);
  }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool write_console(HANDLE console, std::string_view text) {
  const std::wstring wide = platform::win32::wide_of(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD wrote = 0;
    if (!::WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                         &wrote, nullptr) ||
        wrote == 0) {
      return false;
    }
    done += wrote;
  }
  return true;
}

// Reads up to the line feed (or the end) into `line`, whose room is reserved; false when reading
// failed.
bool read_console_line(HANDLE console, std::wstring& line) {
  wchar_t unit = 0;
  while (line.size() < kMaxPasswordBytes) {
    DWORD got = 0;
    if (!::ReadConsoleW(console, &unit, 1, &got, nullptr)) return false;
    if (got == 0 || unit == L'\n') break;
    line.push_back(unit);
  }
  while (!line.empty() && line.back() == L'\r') line.pop_back();
  return true;
}

}  // namespace

// The console is read with its echo off (line input stays on, so the line is edited and ended
// as usual) and its mode put back afterwards; the line end the user typed is not shown, so one
// is written in its place.
Result<SecretText> read_terminal_password(std::string_view prompt) {
  const ConsoleHandle input(L"CONIN$");
  const ConsoleHandle output(L"CONOUT$");
  if (!input.open() || !output.open()) return platform::win32::last_error();
  DWORD shown = 0;
  if (!::GetConsoleMode(input.get(), &shown)) return platform::win32::last_error();
  const DWORD hidden = (shown & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT;
  std::wstring line;
  line.reserve(kMaxPasswordBytes);
  const bool prompted =
      write_console(output.get(), prompt) && ::SetConsoleMode(input.get(), hidden);
  const Error prompt_error = platform::win32::last_error();
  const bool read = prompted && read_console_line(input.get(), line);
  const Error read_error = platform::win32::last_error();
  ::SetConsoleMode(input.get(), shown);
  if (prompted) write_console(output.get(), "\r\n");
  // Converted straight into room made up front (three bytes for each unit at most), so no copy
  // of the password is left behind anywhere but in the secret and the wiped line.
  std::string text(line.size() * 3, '\0');
  const int bytes =
      line.empty()
          ? 0
          : ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                  text.data(), static_cast<int>(text.size()), nullptr, nullptr);
  text.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  SecretText secret(std::move(text));
  if (!prompted) return prompt_error;
  if (!read) return read_error;
  return secret;
}

#else

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Reads up to the line feed (or the end); false when reading failed.
bool read_line(int fd, std::string& line) {
  char byte = 0;
  while (line.size() < kMaxPasswordBytes) {
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0 || byte == '\n') break;
    line.push_back(byte);
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

Result<SecretText> read_terminal_password(std::string_view prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  termios shown{};
  if (::tcgetattr(fd, &shown) != 0) {
    const int error = errno;
    ::close(fd);
    return os_error(error);
  }
  termios hidden = shown;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ECHONL;
  std::string line;
  line.reserve(kMaxPasswordBytes);
  const bool prompted = write_all(fd, prompt) && ::tcsetattr(fd, TCSAFLUSH, &hidden) == 0;
  const int prompt_error = errno;
  const bool read = prompted && read_line(fd, line);
  const int read_error = errno;
  ::tcsetattr(fd, TCSAFLUSH, &shown);
  ::close(fd);
  SecretText secret(std::move(line));
  if (!prompted) return os_error(prompt_error);
  if (!read) return os_error(read_error);
  return secret;
}

#endif

}  // namespace velmor

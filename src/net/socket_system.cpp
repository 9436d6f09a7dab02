#include "net/socket_system.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "net/socket.hpp"

#ifdef _WIN32
#include <mswsock.h>

#include <mutex>
#include <string>
#else
#include <sys/ioctl.h>
#endif

namespace velmor::net {

#ifdef _WIN32

namespace {

// Winsock's error codes beside the errno values of the same meaning.
struct WinsockCode {
  int winsock;
  int posix;
};
constexpr WinsockCode kWinsockCodes[] = {
    {WSAEINTR, EINTR},
    {WSAEBADF, EBADF},
    {WSAEACCES, EACCES},
    {WSAEFAULT, EFAULT},
    {WSAEINVAL, EINVAL},
    {WSAEMFILE, EMFILE},
    // A call that would wait is EAGAIN, as on Linux, where EWOULDBLOCK is the same number; the
    // second row gives EWOULDBLOCK its words too.
    {WSAEWOULDBLOCK, EAGAIN},
    {WSAEWOULDBLOCK, EWOULDBLOCK},
    {WSAEINPROGRESS, EINPROGRESS},
    {WSAEALREADY, EALREADY},
    {WSAENOTSOCK, ENOTSOCK},
    {WSAEDESTADDRREQ, EDESTADDRREQ},
    {WSAEMSGSIZE, EMSGSIZE},
    {WSAEPROTOTYPE, EPROTOTYPE},
    {WSAENOPROTOOPT, ENOPROTOOPT},
    {WSAEPROTONOSUPPORT, EPROTONOSUPPORT},
    {WSAEOPNOTSUPP, EOPNOTSUPP},
    {WSAEAFNOSUPPORT, EAFNOSUPPORT},
    {WSAEADDRINUSE, EADDRINUSE},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
    {WSAENETDOWN, ENETDOWN},
    {WSAENETUNREACH, ENETUNREACH},
    {WSAENETRESET, ENETRESET},
    {WSAECONNABORTED, ECONNABORTED},
    {WSAECONNRESET, ECONNRESET},
    {WSAENOBUFS, ENOBUFS},
    {WSAEISCONN, EISCONN},
    {WSAENOTCONN, ENOTCONN},
    {WSAESHUTDOWN, EPIPE},
    {WSAETIMEDOUT, ETIMEDOUT},
    {WSAECONNREFUSED, ECONNREFUSED},
    {WSAEHOSTUNREACH, EHOSTUNREACH},
};

// A socket handle as a descriptor; one that does not fit an int is closed and refused.
int descriptor_of(SOCKET socket) {
  if (socket == INVALID_SOCKET) return -1;
  if (socket > static_cast<SOCKET>(INT_MAX)) {
    ::closesocket(socket);
    ::WSASetLastError(WSAEMFILE);
    return -1;
  }
  return static_cast<int>(socket);
}

// Windows' own words for the Winsock errors the program meets, for a system whose message table
// lacks them (Wine's has no Winsock texts).
struct WinsockText {
  int winsock;
  const char* text;
};
constexpr WinsockText kWinsockTexts[] = {
    {WSAECONNREFUSED, "No connection could be made because the target machine actively refused it"},
    {WSAECONNRESET, "An existing connection was forcibly closed by the remote host"},
    {WSAETIMEDOUT,
     "A connection attempt failed because the connected party did not properly respond after a "
     "period of time, or established connection failed because connected host has failed to "
     "respond"},
    {WSAEHOSTUNREACH, "A socket operation was attempted to an unreachable host"},
    {WSAENETUNREACH, "A socket operation was attempted to an unreachable network"},
    {WSAEADDRINUSE,
     "Only one usage of each socket address (protocol/network address/port) is normally "
     "permitted"},
};

}  // namespace

std::string windows_error_text(int code) {
  wchar_t* wide = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string text;
  if (length > 0 && wide != nullptr) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                            nullptr, nullptr);
    text.resize(static_cast<std::size_t>(std::max(bytes, 0)));
    ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes, nullptr,
                          nullptr);
  }
  if (wide != nullptr) ::LocalFree(wide);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (!text.empty()) return text;
  for (const WinsockText& known : kWinsockTexts) {
    if (known.winsock == code) return known.text;
  }
  return "system error " + std::to_string(code);
}

TransferSize transfer_size(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

void start_sockets() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data{};
    // A failure shows in the first socket call, which then reports WSANOTINITIALISED.
    (void)::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

ssize_t transfer_result(long long result) {
  if (result < 0) errno = socket_errno();
  return static_cast<ssize_t>(result);
}

int socket_errno() {
  return socket_errno_of(::WSAGetLastError());
}

int socket_errno_of(int code) {
  for (const WinsockCode& known : kWinsockCodes) {
    if (known.winsock == code) return known.posix;
  }
  return code;
}

std::string socket_error_text(int code) {
  for (const WinsockCode& known : kWinsockCodes) {
    if (known.posix == code) return windows_error_text(known.winsock);
  }
  if (code >= WSABASEERR) return windows_error_text(code);
  return std::strerror(code);
}

int open_socket(int family, int type, bool nonblocking) {
  start_sockets();
  const int fd = descriptor_of(
      ::WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (fd >= 0 && type == SOCK_DGRAM) {
    // Winsock fails the next receive of a datagram socket with WSAECONNRESET when a datagram it
    // sent met a closed port (ICMP port unreachable); elsewhere only a connected socket hears of
    // it. Switched off, a receiver goes on waiting for the datagrams that do come.
    BOOL report = FALSE;
    DWORD returned = 0;
    (void)::WSAIoctl(native_socket(fd), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0,
                     &returned, nullptr, nullptr);
  }
  if (fd >= 0 && nonblocking && set_nonblocking(fd, true) != 0) {
    const int code = ::WSAGetLastError();
    close_socket(fd);
    ::WSASetLastError(code);
    return -1;
  }
  return fd;
}

int accept_socket(int listener, sockaddr* peer, socklen_t* size) {
  const int fd = descriptor_of(::accept(native_socket(listener), peer, size));
  if (fd < 0) return -1;
  // An accepted socket takes the listener's non-blocking mode and can be inherited; it is to be
  // a blocking socket of this process alone, as elsewhere.
  (void)::SetHandleInformation(reinterpret_cast<HANDLE>(native_socket(fd)), HANDLE_FLAG_INHERIT, 0);
  if (set_nonblocking(fd, false) != 0) {
    const int code = ::WSAGetLastError();
    close_socket(fd);
    ::WSASetLastError(code);
    return -1;
  }
  return fd;
}

Result<int> duplicate_socket(int fd) {
  // Winsock duplicates a socket by describing it for a process, here this one, and opening a new
  // handle from that description; both handles then share the one connection.
  WSAPROTOCOL_INFOW info{};
  if (::WSADuplicateSocketW(native_socket(fd), ::GetCurrentProcessId(), &info) != 0) {
    return last_socket_error();
  }
  const int copy =
      descriptor_of(::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info,
                                 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (copy < 0) return last_socket_error();
  return copy;
}

void close_socket(int fd) {
  ::closesocket(native_socket(fd));
}

namespace {

// Switches a socket-level option on: 0, or -1 with socket_errno() set.
int switch_on(int fd, int option) {
  const BOOL on = TRUE;
  return ::setsockopt(native_socket(fd), SOL_SOCKET, option, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0
             ? 0
             : -1;
}

}  // namespace

int hold_address_alone(int fd) {
  return switch_on(fd, SO_EXCLUSIVEADDRUSE);
}

int share_address(int fd) {
  return switch_on(fd, SO_REUSEADDR);
}

int set_nonblocking(int fd, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(native_socket(fd), FIONBIO, &mode) == 0 ? 0 : -1;
}

int set_timeout_option(int fd, int option, std::chrono::microseconds limit) {
  // Winsock takes the time-out in whole milliseconds; a part millisecond rounds up so that a
  // time-out is never shorter than asked, nor zero (none at all) when one was asked.
  const DWORD ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(limit).count());
  return ::setsockopt(native_socket(fd), SOL_SOCKET, option, reinterpret_cast<const char*>(&ms),
                      sizeof ms) == 0
             ? 0
             : -1;
}

std::chrono::microseconds timeout_option(int fd, int option) {
  DWORD ms = 0;
  int size = sizeof ms;
  if (::getsockopt(native_socket(fd), SOL_SOCKET, option, reinterpret_cast<char*>(&ms), &size) !=
      0) {
    return std::chrono::microseconds::zero();
  }
  return std::chrono::milliseconds(ms);
}

int poll_socket(int fd, short events, int ms) {
  // Bytes already waiting make the socket readable. Wine answers FIONREAD from the socket's own
  // descriptor, where each WSAPoll is a round trip to its server and a wait a second one, so a
  // read of what has come costs no poll.
  if ((events & POLLIN) != 0 && bytes_waiting(fd) > 0) return 1;
  WSAPOLLFD p{};
  p.fd = native_socket(fd);
  p.events = events;
  const int ready = ::WSAPoll(&p, 1, ms);
  return ready == SOCKET_ERROR ? -1 : ready;
}

int poll_sockets(std::vector<PolledSocket>& sockets, int ms) {
  std::vector<WSAPOLLFD> polled(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    polled[i].fd = native_socket(sockets[i].fd);
    polled[i].events = sockets[i].events;
  }
  const int ready = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), ms);
  if (ready == SOCKET_ERROR) return -1;
  for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].came = polled[i].revents;
  return ready;
}

int wait_connect_end(int fd, int ms) {
  fd_set written;
  fd_set failed;
  FD_ZERO(&written);
  FD_ZERO(&failed);
  FD_SET(native_socket(fd), &written);
  FD_SET(native_socket(fd), &failed);
  timeval limit{};
  limit.tv_sec = ms / 1000;
  limit.tv_usec = (ms % 1000) * 1000;
  // The first argument is ignored by Winsock.
  const int ready = ::select(0, nullptr, &written, &failed, ms < 0 ? nullptr : &limit);
  return ready == SOCKET_ERROR ? -1 : (ready > 0 ? 1 : 0);
}

void fail_connect_on_unreachable(int fd) {
  // TCP_FAIL_CONNECT_ON_ICMP_ERROR of ws2ipdef.h, which older headers lack.
  constexpr int kFailConnectOnIcmpError = 18;
  const DWORD on = 1;
  (void)::setsockopt(native_socket(fd), IPPROTO_TCP, kFailConnectOnIcmpError,
                     reinterpret_cast<const char*>(&on), sizeof on);
}

std::size_t bytes_waiting(int fd) {
  u_long waiting = 0;
  return ::ioctlsocket(native_socket(fd), FIONREAD, &waiting) == 0 ? waiting : 0;
}

#else

TransferSize transfer_size(std::size_t size) {
  return size;
}

void start_sockets() {}

ssize_t transfer_result(long long result) {
  return static_cast<ssize_t>(result);
}

int socket_errno() {
  return errno;
}

int socket_errno_of(int code) {
  return code;
}

std::string socket_error_text(int code) {
  return std::strerror(code);
}

int open_socket(int family, int type, bool nonblocking) {
  return ::socket(family, type | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
}

int accept_socket(int listener, sockaddr* peer, socklen_t* size) {
  return ::accept4(listener, peer, size, SOCK_CLOEXEC);
}

Result<int> duplicate_socket(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return last_socket_error();
  return copy;
}

void close_socket(int fd) {
  ::close(fd);
}

int hold_address_alone(int) {
  return 0;
}

int share_address(int fd) {
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0 ? -1 : 0;
}

int set_timeout_option(int fd, int option, std::chrono::microseconds limit) {
  const long long micros = limit.count();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

std::chrono::microseconds timeout_option(int fd, int option) {
  timeval tv{};
  socklen_t size = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, option, &tv, &size) != 0) {
    return std::chrono::microseconds::zero();
  }
  return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
}

int poll_socket(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, ms);
}

int poll_sockets(std::vector<PolledSocket>& sockets, int ms) {
  std::vector<pollfd> polled(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i)
    polled[i] = {sockets[i].fd, sockets[i].events, 0};
  const int ready = ::poll(polled.data(), static_cast<nfds_t>(polled.size()), ms);
  if (ready < 0) return -1;
  for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].came = polled[i].revents;
  return ready;
}

int wait_connect_end(int fd, int ms) {
  pollfd p{fd, POLLOUT, 0};
  const int ready = ::poll(&p, 1, ms);
  return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

void fail_connect_on_unreachable(int) {}

std::size_t bytes_waiting(int fd) {
  int waiting = 0;
  return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting)
                                                             : 0;
}

#endif

Error last_socket_error() {
  return socket_error(socket_errno());
}

}  // namespace velmor::net

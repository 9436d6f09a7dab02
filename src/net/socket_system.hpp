// The system's socket interface for net's own sources, and the few calls that hide how Winsock 2
// differs from the POSIX sockets: starting the library, creating and closing a socket, the error
// of the last call in errno's terms, switching blocking off, and time-out options.
//
// Descriptors are ints on every system. On Windows an int holds the SOCKET's value: socket
// handles are kernel handles, whose values the system keeps within 32 bits so that 32-bit and
// 64-bit processes can share them; a handle that does not fit is refused where it is made.
#pragma once

#ifdef _WIN32
// clang-format off
#include "os/windows_api.hpp"
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::net {

#ifdef _WIN32
// The system's own socket handle.
using NativeSocket = SOCKET;
// Send flags that keep a write to a closed peer from raising a signal (Windows raises none).
inline constexpr int kNoSignal = 0;
// Send and receive flags for a call that must not wait; Winsock has none, so the calls that use
// it are made on non-blocking sockets or after a wait says they will not block.
inline constexpr int kDontWait = 0;
// The error of a non-blocking connect that goes on in the background.
inline constexpr int kConnectPending = EAGAIN;
// The option that lets a listener take a port left in TIME_WAIT and never one a listener holds
// (Windows' SO_REUSEADDR would take a held port too).
inline constexpr int kListenerAddressOption = SO_EXCLUSIVEADDRUSE;
// The send flag that holds a write back for the next (Winsock has none; Nagle's algorithm may
// still join the two).
inline constexpr int kMoreFollows = 0;
// The ways of a shutdown.
inline constexpr int kShutReceiving = SD_RECEIVE;
inline constexpr int kShutSending = SD_SEND;
inline constexpr int kShutBoth = SD_BOTH;
// The length argument of send and recv.
using TransferSize = int;
// The system's words for Win32 or Winsock error `code`, in UTF-8.
std::string windows_error_text(int code);
#else
using NativeSocket = int;
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline constexpr int kDontWait = MSG_DONTWAIT;
inline constexpr int kConnectPending = EINPROGRESS;
inline constexpr int kListenerAddressOption = SO_REUSEADDR;
inline constexpr int kMoreFollows = MSG_MORE;
inline constexpr int kShutReceiving = SHUT_RD;
inline constexpr int kShutSending = SHUT_WR;
inline constexpr int kShutBoth = SHUT_RDWR;
using TransferSize = std::size_t;
#endif

// The result of one send or recv (a count, or -1), with errno set to the call's error on a
// failure (Winsock reports it elsewhere), so that the loops of base/fd_io.hpp read it there.
ssize_t transfer_result(long long result);

// The native handle behind descriptor `fd` (-1 becomes the system's invalid handle).
inline NativeSocket native_socket(int fd) {
  return static_cast<NativeSocket>(fd);
}

// `size` as the length argument of one send or recv; a longer transfer moves the rest later.
TransferSize transfer_size(std::size_t size);

// Starts the system's socket library once, before the first socket or name lookup (Winsock
// wants WSAStartup); does nothing where there is no such library.
void start_sockets();

// The error number of the last failed socket call on this thread, in errno's terms (Winsock's
// codes are turned into the errno values of the same meaning).
int socket_errno();
// The system's socket error `code` (as SO_ERROR gives it) in errno's terms.
int socket_errno_of(int code);
// The system's words for socket error `code` (in errno's terms).
std::string socket_error_text(int code);
// The failure of the last socket call: socket_error(socket_errno()).
Error last_socket_error();

// A new socket of `family` and `type` (SOCK_STREAM, SOCK_DGRAM), not inherited by child
// processes, non-blocking when asked: its descriptor, or -1 with socket_errno() set.
int open_socket(int family, int type, bool nonblocking);
// Accepts a connection on `listener` (the new socket not inherited by child processes), storing
// the peer's address: its descriptor, or -1 with socket_errno() set.
int accept_socket(int listener, sockaddr* peer, socklen_t* size);
// A second descriptor of the same socket, not inherited by child processes.
Result<int> duplicate_socket(int fd);
// Closes `fd`.
void close_socket(int fd);
// Before a socket of a server binds: on Windows, no other socket may then bind its address and
// port, not even one that asks to share it (SO_EXCLUSIVEADDRUSE); elsewhere the system already
// refuses that, and nothing is set. 0, or -1 with socket_errno() set.
int hold_address_alone(int fd);
// Before a bind that shares its address and port with sockets that ask the same (SO_REUSEADDR).
// 0, or -1 with socket_errno() set.
int share_address(int fd);
// Sets or clears non-blocking mode: 0, or -1 with socket_errno() set.
int set_nonblocking(int fd, bool on);
// A time-out option (SO_RCVTIMEO, SO_SNDTIMEO) of `limit`, none for zero: 0, or -1 with
// socket_errno() set.
int set_timeout_option(int fd, int option, std::chrono::microseconds limit);
// The time-out option's value, zero when none is set or it cannot be read.
std::chrono::microseconds timeout_option(int fd, int option);
// Waits for `events` (POLLIN, POLLOUT) on `fd` for up to `ms` milliseconds (-1: without end):
// as poll answers (the count ready, 0 on time-out, -1 with socket_errno() set).
int poll_socket(int fd, short events, int ms);
// One socket of a wait on many: the events waited for (POLLIN), and those that came (POLLIN,
// POLLHUP, POLLERR), set by poll_sockets.
struct PolledSocket {
  int fd = -1;
  short events = 0;
  short came = 0;
};
// Waits for the events of every one of `sockets` for up to `ms` milliseconds (-1: without end),
// as poll answers.
int poll_sockets(std::vector<PolledSocket>& sockets, int ms);
// Waits for a connect begun on the non-blocking `fd` to end, taken or refused, for up to `ms`
// milliseconds: 1 when it ended (SO_ERROR then says how), 0 on time-out, -1 with socket_errno()
// set. Windows tells a failed connect only in the except set of select (WSAPoll, before Windows 10
// version 2004, not at all); poll's POLLOUT, with POLLERR, tells both ends elsewhere.
int wait_connect_end(int fd, int ms);
// Before a connect on `fd`: has an ICMP error (host or network unreachable) end it at once, as
// TCP does on Linux, rather than the attempt going on until its time is up (an option of
// Windows 10 version 2004 and later; an older system refuses it, which is ignored).
void fail_connect_on_unreachable(int fd);
// How many bytes wait to be read on `fd` now (FIONREAD); 0 on a failure.
std::size_t bytes_waiting(int fd);

}  // namespace velmor::net

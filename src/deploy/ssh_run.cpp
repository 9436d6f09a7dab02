// A command on the line PC: one session channel, the input fed in as the window allows while the
// output is read, both streams kept apart, and the exit status when the server sends one.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "base/utf8.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_session.hpp"
#include "net/socket.hpp"

namespace velmor {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kInputPiece = 8192;
// What is kept of each stream; the rest is read and dropped, so a command that prints without
// end cannot exhaust this computer's memory.
constexpr std::size_t kKeptPerStream = std::size_t{8} << 20;
constexpr auto kIdleLimit = 120s;
// The longest single wait for the socket, so that state libssh has already taken in is looked at
// again soon.
constexpr auto kPollStep = 100ms;

struct ChannelFree {
  void operator()(ssh_channel channel) const {
    ssh_channel_close(channel);
    ssh_channel_free(channel);
  }
};
using ChannelHandle = std::unique_ptr<ssh_channel_struct, ChannelFree>;

// One output stream: what is kept and how much was dropped beyond it.
struct StreamBytes {
  std::string kept;
  std::size_t dropped = 0;

  void add(const char* bytes, std::size_t count) {
    const std::size_t room = kKeptPerStream - std::min(kKeptPerStream, kept.size());
    const std::size_t taken = std::min(room, count);
    kept.append(bytes, taken);
    dropped += count - taken;
  }

  std::string text() const {
    std::string shown = utf8_lossy(kept);
    if (dropped > 0) {
      if (!shown.empty() && shown.back() != '\n') shown += '\n';
      shown += "[" + std::to_string(dropped) +
               " more bytes of this output were dropped: only the first 8 MiB is kept]\n";
    }
    return shown;
  }
};

// Reads what has arrived on one stream without waiting. Returns the bytes read, 0 when none,
// or a negative libssh code (SSH_EOF at the stream's end, SSH_ERROR when the connection ended).
int drain(ssh_channel channel, bool errors, StreamBytes& into) {
  char buffer[32768];
  int total = 0;
  for (;;) {
    const int got = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, errors ? 1 : 0);
    if (got <= 0) return total > 0 ? total : got;
    into.add(buffer, static_cast<std::size_t>(got));
    total += got;
  }
}

void wait_for_socket(ssh_session session, Clock::duration limit) {
  const socket_t fd = ssh_get_fd(session);
  if (fd == SSH_INVALID_SOCKET) return;
  const auto step = std::min<Clock::duration>(limit, kPollStep);
  net::wait_readable_once(
      static_cast<int>(fd),
      std::chrono::duration_cast<std::chrono::milliseconds>(step) + std::chrono::milliseconds(1));
}

}  // namespace

Result<CommandOutput> SshConnection::run(std::string_view command,
                                         const std::optional<std::string_view>& input) {
  ssh_session session = session_->handle.get();
  ChannelHandle channel(ssh_channel_new(session));
  if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) {
    return ssh_client_error(session);
  }
  const std::string command_text(command);
  if (ssh_channel_request_exec(channel.get(), command_text.c_str()) != SSH_OK) {
    return ssh_client_error(session);
  }
  const std::string_view feed = input.value_or(std::string_view{});
  std::size_t fed = 0;
  bool eof_sent = false;
  StreamBytes out;
  StreamBytes err;
  auto last_activity = Clock::now();
  bool ended = false;  // the connection went, or stayed silent past the idle limit
  for (;;) {
    bool progress = false;
    if (!eof_sent) {
      // Only as much as the server's window takes, so that the write never blocks while the
      // command waits for its output to be read.
      const std::size_t window = ssh_channel_window_size(channel.get());
      if (fed < feed.size() && window > 0) {
        const std::size_t piece = std::min({kInputPiece, window, feed.size() - fed});
        const int wrote =
            ssh_channel_write(channel.get(), feed.data() + fed, static_cast<std::uint32_t>(piece));
        if (wrote < 0) return ssh_client_error(session);
        fed += static_cast<std::size_t>(wrote);
        progress = wrote > 0;
      }
      if (fed == feed.size()) {
        if (ssh_channel_send_eof(channel.get()) != SSH_OK) return ssh_client_error(session);
        eof_sent = true;
        progress = true;
      }
    }
    const int got_out = drain(channel.get(), false, out);
    const int got_err = drain(channel.get(), true, err);
    if (got_out > 0 || got_err > 0) progress = true;
    if (got_out == SSH_ERROR || got_err == SSH_ERROR || ssh_is_connected(session) == 0) {
      ended = true;
      break;
    }
    // Both streams ended: nothing more can come but the status and the close, which
    // ssh_channel_get_exit_status waits for below (reading at end of stream takes in no more
    // messages).
    if (got_out == SSH_EOF && got_err == SSH_EOF) break;
    if (!progress && ssh_channel_is_closed(channel.get()) != 0) break;
    const auto now = Clock::now();
    if (progress) {
      last_activity = now;
      continue;
    }
    if (now - last_activity >= kIdleLimit) {
      // The connection is given up, as libssh gives up a blocking call after this long.
      ssh_disconnect(session);
      ended = true;
      break;
    }
    wait_for_socket(session, kIdleLimit - (now - last_activity));
  }
  // A command that ended before it took all its input still gets the end of it.
  if (!ended && !eof_sent) static_cast<void>(ssh_channel_send_eof(channel.get()));
  CommandOutput output;
  output.standard_output = out.text();
  output.standard_error = err.text();
  // The status comes before the channel closes; -1 when none came (the wait is bounded by the
  // session's 120 s).
  output.code = ended ? -1 : ssh_channel_get_exit_status(channel.get());
  // A session that ended frees its channels itself, when it disconnects.
  if (ended) [[maybe_unused]]
    ssh_channel freed_by_session = channel.release();
  return output;
}

}  // namespace velmor

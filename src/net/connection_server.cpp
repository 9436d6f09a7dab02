#include "net/connection_server.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmor::net {

namespace {

using namespace std::chrono_literals;

// The ids epoll reports: the listener, the stop signal, then one per connection, never reused,
// so that an event for a connection closed in the same pass finds nothing.
constexpr std::uint64_t kListenerId = 0;
constexpr std::uint64_t kStopId = 1;
constexpr std::uint64_t kFirstConnectionId = 2;

// How long accepting pauses after a failure other than "nothing waiting" (out of descriptors,
// say), so that a listener that stays readable does not spin the thread.
constexpr auto kAcceptPause = 50ms;
// The most connections taken from the backlog in one pass, so that a flood of connections
// leaves time for the open ones.
constexpr int kAcceptsPerPass = 64;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kEventsPerWait = 64;

Status watch(int epoll, int op, int fd, std::uint32_t events, std::uint64_t id) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  if (::epoll_ctl(epoll, op, fd, &event) != 0) return socket_error(errno);
  return ok();
}

int wait_ms(Clock::time_point due, Clock::time_point now) {
  if (due == Clock::time_point::max()) return -1;
  if (due <= now) return 0;
  const long long ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

}  // namespace

struct ConnectionServer::State {
  struct Connection {
    Socket socket;
    SocketAddress peer;
    std::unique_ptr<ConnectionHandler> handler;
    std::string input;
    std::string output;
    std::size_t sent = 0;  // of `output`
    Clock::time_point heard;
    bool writing = false;  // waiting for room to send instead of for bytes to read
    bool closing = false;
  };

  Listener listener;
  ServerLimits limits;
  HandlerFactory factory;
  DropNote dropped;
  std::uint16_t port = 0;
  int epoll = -1;
  int stop_signal = -1;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> open{0};
  std::thread thread;

  std::unordered_map<std::uint64_t, Connection> connections;
  std::uint64_t next_id = kFirstConnectionId;
  std::uint64_t accepted = 0;
  Clock::time_point due = Clock::time_point::max();  // the next sweep
  Clock::time_point accept_resumes = Clock::time_point::max();
  std::vector<char> chunk = std::vector<char>(kReadChunk);

  ~State() {
    if (epoll >= 0) ::close(epoll);
    if (stop_signal >= 0) ::close(stop_signal);
  }

  void run();
  void accept_waiting(Clock::time_point now);
  void open_connection(Listener::Accepted accepted, Clock::time_point now);
  void drop_quietest(const SocketAddress& newer);
  void on_event(std::uint64_t id, std::uint32_t events, Clock::time_point now);
  void receive(std::uint64_t id, Connection& connection, Clock::time_point now);
  void flush(std::uint64_t id, Connection& connection);
  void wake(std::uint64_t id, Connection& connection, Clock::time_point now);
  void sweep(Clock::time_point now);
  void close(std::uint64_t id);
  void plan(const Connection& connection) {
    due = std::min({due, connection.heard + limits.idle_limit, connection.handler->wake_at()});
  }
};

void ConnectionServer::State::run() {
  std::vector<epoll_event> events(kEventsPerWait);
  while (!stopping.load()) {
    const int count =
        ::epoll_wait(epoll, events.data(), kEventsPerWait, wait_ms(due, Clock::now()));
    if (count < 0 && errno != EINTR) break;
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      const std::uint64_t id = events[static_cast<std::size_t>(i)].data.u64;
      if (id == kStopId) continue;
      if (id == kListenerId) {
        accept_waiting(now);
      } else {
        on_event(id, events[static_cast<std::size_t>(i)].events, now);
      }
    }
    if (now >= due) sweep(now);
  }
  connections.clear();
  open.store(0);
  listener.close();
}

void ConnectionServer::State::accept_waiting(Clock::time_point now) {
  for (int i = 0; i < kAcceptsPerPass; ++i) {
    Result<std::optional<Listener::Accepted>> accepted = listener.accept();
    if (!accepted.ok()) {
      // Out of descriptors or another failure of the system: pause, then try again.
      (void)watch(epoll, EPOLL_CTL_MOD, listener.fd(), 0, kListenerId);
      accept_resumes = now + kAcceptPause;
      due = std::min(due, accept_resumes);
      return;
    }
    if (!accepted->has_value()) return;
    open_connection(std::move(**accepted), now);
    if (++this->accepted >= limits.max_accepted) {
      // The last one there is room for: nothing more is accepted.
      (void)::epoll_ctl(epoll, EPOLL_CTL_DEL, listener.fd(), nullptr);
      listener.close();
      accept_resumes = Clock::time_point::max();
      return;
    }
  }
}

void ConnectionServer::State::open_connection(Listener::Accepted accepted, Clock::time_point now) {
  if (!accepted.socket.set_blocking(false).ok()) return;
  accepted.socket.set_no_delay();
  std::unique_ptr<ConnectionHandler> handler = factory(accepted.peer);
  if (!handler) return;
  if (connections.size() >= std::max<std::size_t>(limits.max_connections, 1)) {
    drop_quietest(accepted.peer);
  }
  const std::uint64_t id = next_id++;
  if (!watch(epoll, EPOLL_CTL_ADD, accepted.socket.fd(), EPOLLIN, id).ok()) return;
  Connection& connection = connections[id];
  connection.socket = std::move(accepted.socket);
  connection.peer = accepted.peer;
  connection.handler = std::move(handler);
  connection.heard = now;
  open.store(connections.size());
  if (connection.handler->wake_at() <= now) {
    wake(id, connection, now);
    if (!connections.contains(id)) return;
  }
  plan(connection);
}

void ConnectionServer::State::drop_quietest(const SocketAddress& newer) {
  // Of connections last heard at the same time, the one accepted first goes.
  const auto quietest =
      std::min_element(connections.begin(), connections.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second.heard, a.first) < std::pair(b.second.heard, b.first);
      });
  if (quietest == connections.end()) return;
  const SocketAddress peer = quietest->second.peer;
  close(quietest->first);
  if (dropped) dropped(peer, newer);
}

void ConnectionServer::State::on_event(std::uint64_t id, std::uint32_t events,
                                       Clock::time_point now) {
  const auto found = connections.find(id);
  if (found == connections.end()) return;
  Connection& connection = found->second;
  if (connection.writing) {
    if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) flush(id, connection);
    return;
  }
  receive(id, connection, now);
}

void ConnectionServer::State::receive(std::uint64_t id, Connection& connection,
                                      Clock::time_point now) {
  const std::size_t room = std::min(kReadChunk, limits.max_input - connection.input.size());
  const ssize_t got = ::recv(connection.socket.fd(), chunk.data(), room, MSG_DONTWAIT);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    close(id);
    return;
  }
  if (got == 0) {
    close(id);
    return;
  }
  connection.heard = now;
  connection.input.append(chunk.data(), static_cast<std::size_t>(got));
  if (!connection.handler->serve(connection.input, connection.output) ||
      connection.input.size() >= limits.max_input) {
    connection.closing = true;
  }
  flush(id, connection);
  if (const auto kept = connections.find(id); kept != connections.end()) plan(kept->second);
}

void ConnectionServer::State::flush(std::uint64_t id, Connection& connection) {
  while (connection.sent < connection.output.size()) {
    const ssize_t sent =
        ::send(connection.socket.fd(), connection.output.data() + connection.sent,
               connection.output.size() - connection.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      connection.sent += static_cast<std::size_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      close(id);
      return;
    }
    // No room: wait for some, reading nothing more from this peer until its answers are out.
    if (!connection.writing) {
      connection.writing = true;
      if (!watch(epoll, EPOLL_CTL_MOD, connection.socket.fd(), EPOLLOUT, id).ok()) close(id);
    }
    return;
  }
  connection.output.clear();
  connection.sent = 0;
  if (connection.closing) {
    close(id);
    return;
  }
  if (connection.writing) {
    connection.writing = false;
    if (!watch(epoll, EPOLL_CTL_MOD, connection.socket.fd(), EPOLLIN, id).ok()) close(id);
  }
}

void ConnectionServer::State::wake(std::uint64_t id, Connection& connection,
                                   Clock::time_point now) {
  (void)now;
  if (connection.writing || connection.closing) return;
  if (!connection.handler->wake(connection.output)) connection.closing = true;
  flush(id, connection);
}

void ConnectionServer::State::sweep(Clock::time_point now) {
  due = Clock::time_point::max();
  if (accept_resumes <= now && listener.is_open()) {
    accept_resumes = Clock::time_point::max();
    (void)watch(epoll, EPOLL_CTL_MOD, listener.fd(), EPOLLIN, kListenerId);
  }
  due = std::min(due, accept_resumes);
  std::vector<std::uint64_t> quiet;
  std::vector<std::uint64_t> waking;
  for (const auto& [id, connection] : connections) {
    if (now - connection.heard >= limits.idle_limit) {
      quiet.push_back(id);
    } else if (connection.handler->wake_at() <= now) {
      waking.push_back(id);
    }
  }
  for (const std::uint64_t id : quiet) close(id);
  for (const std::uint64_t id : waking) {
    const auto found = connections.find(id);
    if (found != connections.end()) wake(id, found->second, now);
  }
  for (const auto& [id, connection] : connections) plan(connection);
}

void ConnectionServer::State::close(std::uint64_t id) {
  connections.erase(id);
  open.store(connections.size());
}

ConnectionServer::ConnectionServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ConnectionServer::~ConnectionServer() {
  stop();
}

Result<std::unique_ptr<ConnectionServer>> ConnectionServer::start(Listener listener,
                                                                  ServerLimits limits,
                                                                  HandlerFactory factory,
                                                                  DropNote dropped) {
  auto state = std::make_unique<State>();
  VELMOR_TRY_ASSIGN(const SocketAddress local, listener.local_address());
  state->port = local.port();
  state->listener = std::move(listener);
  state->limits = limits;
  state->limits.max_input = std::max<std::size_t>(limits.max_input, 1);
  state->factory = std::move(factory);
  state->dropped = std::move(dropped);
  state->epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (state->epoll < 0) return socket_error(errno);
  state->stop_signal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stop_signal < 0) return socket_error(errno);
  VELMOR_CHECK(watch(state->epoll, EPOLL_CTL_ADD, state->stop_signal, EPOLLIN, kStopId));
  VELMOR_CHECK(watch(state->epoll, EPOLL_CTL_ADD, state->listener.fd(), EPOLLIN, kListenerId));
  State* running = state.get();
  try {
    state->thread = std::thread([running] { running->run(); });
  } catch (const std::system_error& e) {
    return Error(std::string("cannot start the server's thread: ") + e.what(), ErrorKind::Io);
  }
  return std::unique_ptr<ConnectionServer>(new ConnectionServer(std::move(state)));
}

std::uint16_t ConnectionServer::port() const {
  return state_->port;
}

std::size_t ConnectionServer::open_connections() const {
  return state_->open.load();
}

void ConnectionServer::stop() {
  if (!state_ || state_->stopping.exchange(true)) return;
  const std::uint64_t one = 1;
  (void)::write(state_->stop_signal, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace velmor::net

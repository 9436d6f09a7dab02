/*
 * Runs a TCP server that passes bytes between non-blocking connections and one handler for each.
 * An accepted socket gets its handler from the factory; receive hands incoming bytes to the
 * handler's serve, and flush sends the answers, parking the connection while the peer takes no
 * more. Sweep closes idle connections and wakes handlers whose time has come. On Windows one
 * thread polls everything; elsewhere several workers, each with its own epoll and lock, share the
 * connections, and worker 0 accepts. Stop joins the threads before it clears what they used.
 */
#include "net/connection_server.hpp"

#ifdef _WIN32
#include "net/socket_system.hpp"
#else
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmor::net {

#ifdef _WIN32

// Windows has no epoll: one thread waits on the listener and every connection with WSAPoll, and
// looks at the stop flag at least every 50 ms. The limits, the idle closing, the wakes and the
// dropping of the quietest connection are those of the Linux server.

namespace {

using namespace std::chrono_literals;

constexpr auto kPollStopCheck = 50ms;
constexpr auto kPollAcceptPause = 50ms;
constexpr int kPollAcceptsPerPass = 64;
constexpr std::size_t kPollReadChunk = std::size_t{64} * 1024;

}  // namespace

// Needs no lock: while the thread runs, the public methods reach only the port, which is set
// before it starts, and the two atomics. Stop touches the rest after joining the thread.
struct ConnectionServer::State {
  struct Connection {
    Socket socket;
    SocketAddress peer;
    std::unique_ptr<ConnectionHandler> handler;
    std::string input;
    std::string output;
    std::size_t sent = 0;  // of `output`
    // Moved forward by received bytes only, so sending answers does not put off the idle limit.
    Clock::time_point heard;
    bool writing = false;  // waiting for room to send instead of for bytes to read
    // Set when the handler is finished or the input is full; flush closes the connection once the
    // output is out.
    bool closing = false;
  };

  Listener listener;
  ServerLimits limits;
  HandlerFactory factory;
  DropNote dropped;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> open{0};
  // Used by the server's thread alone while it runs.
  std::unordered_map<std::uint64_t, Connection> connections;
  // Ids are not reused and grow in order of acceptance, which drop_quietest uses to break ties.
  std::uint64_t next_id = 0;
  std::uint64_t accepted = 0;
  // The end of a pause in accepting; max means that there is no pause.
  Clock::time_point accept_resumes = Clock::time_point::max();
  std::vector<char> chunk = std::vector<char>(kPollReadChunk);
  std::thread thread;

  void run();
  Clock::time_point next_due() const;
  void accept_waiting(Clock::time_point now);
  void open_connection(Listener::Accepted accepted, Clock::time_point now);
  void drop_quietest(const SocketAddress& newer);
  void receive(std::uint64_t id, Connection& connection, Clock::time_point now);
  void flush(std::uint64_t id, Connection& connection);
  void wake(std::uint64_t id, Connection& connection);
  void sweep(Clock::time_point now);
  void close(std::uint64_t id);
};

// The earliest moment at which sweep has work: the end of an accept pause, an idle limit or a
// wake.
Clock::time_point ConnectionServer::State::next_due() const {
  Clock::time_point due = accept_resumes;
  for (const auto& [id, connection] : connections) {
    due = std::min(due, connection.heard + limits.idle_limit);
    // A connection in either state cannot be woken, so counting its overdue wake would make every
    // wait 0 and spin the thread.
    if (!connection.writing && !connection.closing) {
      due = std::min(due, connection.handler->wake_at());
    }
  }
  return due;
}

void ConnectionServer::State::run() {
  std::vector<WSAPOLLFD> watched;
  std::vector<std::uint64_t> ids;  // beside `watched`; the listener is the one past the last id
  constexpr std::uint64_t kListener = ~std::uint64_t{0};
  while (!stopping.load()) {
    Clock::time_point now = Clock::now();
    const Clock::time_point due = next_due();
    watched.clear();
    ids.clear();
    // While accepting is paused the listener is left out, since a connection still waiting on it
    // would end each poll at once.
    if (listener.is_open() && accept_resumes == Clock::time_point::max()) {
      watched.push_back(WSAPOLLFD{native_socket(listener.fd()), POLLRDNORM, 0});
      ids.push_back(kListener);
    }
    for (const auto& [id, connection] : connections) {
      const short events = connection.writing ? POLLWRNORM : POLLRDNORM;
      watched.push_back(WSAPOLLFD{native_socket(connection.socket.fd()), events, 0});
      ids.push_back(id);
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollStopCheck);
    if (due != Clock::time_point::max()) {
      // Rounded up, so that the poll does not end just short of the due time: 2.3 ms becomes 3 ms,
      // a time already past becomes 0, and 50 ms stays the ceiling.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                std::max(due - now, Clock::duration::zero())));
    }
    int ready = 0;
    // WSAPoll refuses an empty set, so with nothing to watch the thread sleeps for the same time
    // instead.
    if (watched.empty()) {
      std::this_thread::sleep_for(wait);
    } else {
      ready = ::WSAPoll(watched.data(), static_cast<ULONG>(watched.size()),
                        static_cast<INT>(wait.count()));
      // A failed poll may return at once; sleeping keeps the loop from spinning. The pass below is
      // skipped, as ready is negative.
      if (ready == SOCKET_ERROR) std::this_thread::sleep_for(wait);
    }
    // Read again because the wait may have taken up to 50 ms, and idle times count from this
    // value.
    now = Clock::now();
    for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      if (ids[i] == kListener) {
        accept_waiting(now);
        continue;
      }
      // The set was built before this pass, and accepting a newcomer may have closed one of its
      // connections since, so each is looked up again by id.
      const auto found = connections.find(ids[i]);
      if (found == connections.end()) continue;
      Connection& connection = found->second;
      if (connection.writing) {
        flush(ids[i], connection);
      } else {
        receive(ids[i], connection, now);
      }
    }
    if (now >= due) sweep(now);
  }
}

void ConnectionServer::State::accept_waiting(Clock::time_point now) {
  for (int i = 0; i < kPollAcceptsPerPass; ++i) {
    Result<std::optional<Listener::Accepted>> waiting = listener.accept();
    if (!waiting.ok()) {
      // Out of descriptors or another failure of the system: pause, then try again.
      accept_resumes = now + kPollAcceptPause;
      return;
    }
    if (!waiting->has_value()) return;
    // The last one there is room for: the listener closes before it is served, so that nobody
    // who comes once it has been answered is let in by the system's backlog.
    const bool last = ++accepted >= limits.max_accepted;
    // The count includes sockets that open_connection then turns away, and a limit of 0 acts like
    // 1.
    if (last) {
      listener.close();
      accept_resumes = Clock::time_point::max();
    }
    open_connection(std::move(**waiting), now);
    if (last) return;
  }
}

void ConnectionServer::State::open_connection(Listener::Accepted accepted, Clock::time_point now) {
  // One blocking socket could hold up every other connection on this thread, so a socket that
  // cannot be switched is given up.
  if (!accepted.socket.set_blocking(false).ok()) return;
  accepted.socket.set_no_delay();
  // Asked before room is made, so that a peer the factory turns down with null costs no open
  // connection its place.
  std::unique_ptr<ConnectionHandler> handler = factory(accepted.peer);
  if (!handler) return;
  // A limit of 0 counts as 1. The newcomer is let in either way; an older connection makes way for
  // it.
  if (open.load() >= std::max<std::size_t>(limits.max_connections, 1)) {
    drop_quietest(accepted.peer);
  }
  const std::uint64_t id = next_id++;
  Connection& connection = connections[id];
  connection.socket = std::move(accepted.socket);
  connection.peer = accepted.peer;
  connection.handler = std::move(handler);
  connection.heard = now;
  open.fetch_add(1);
  // Lets a handler speak first, before its peer has sent anything.
  if (connection.handler->wake_at() <= now) wake(id, connection);
}

void ConnectionServer::State::drop_quietest(const SocketAddress& newer) {
  std::optional<std::uint64_t> quietest;
  Clock::time_point heard = Clock::time_point::max();
  // Of connections last heard at the same time, the one accepted first goes.
  for (const auto& [id, connection] : connections) {
    // Compares time first and id second: of ids 7 and 9 heard at the same moment, 7 goes.
    if (!quietest || std::pair(connection.heard, id) < std::pair(heard, *quietest)) {
      quietest = id;
      heard = connection.heard;
    }
  }
  if (!quietest) return;
  // Copied, because close destroys the connection that holds it.
  const SocketAddress peer = connections.at(*quietest).peer;
  close(*quietest);
  if (dropped) dropped(peer, newer);
}

void ConnectionServer::State::receive(std::uint64_t id, Connection& connection,
                                      Clock::time_point now) {
  // At least 1: an input that reaches the limit sets closing, and a closing connection is not read
  // again. With room 0, recv would return 0 and look like the peer's end. A limit of 100 with 70
  // bytes kept leaves 30.
  const std::size_t room = std::min(kPollReadChunk, limits.max_input - connection.input.size());
  const long long got =
      ::recv(native_socket(connection.socket.fd()), chunk.data(), transfer_size(room), 0);
  if (got < 0) {
    const int code = socket_errno();
    // Nothing to read after all, or an interrupted call: the next poll reports the socket again if
    // bytes are there.
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return;
    close(id);
    return;
  }
  // The peer has finished sending. No answer is lost, as a connection with unsent output is not
  // read.
  if (got == 0) {
    close(id);
    return;
  }
  connection.heard = now;
  connection.input.append(chunk.data(), static_cast<std::size_t>(got));
  // Input still held from earlier reads is passed along with the new bytes. An input left at its
  // limit could take no more, so that closes the connection just as a false from the handler does.
  if (!connection.handler->serve(connection.input, connection.output) ||
      connection.input.size() >= limits.max_input) {
    connection.closing = true;
  }
  flush(id, connection);
}

// Sends on from where the last call stopped and may destroy the connection, so callers must not
// use their reference afterwards.
void ConnectionServer::State::flush(std::uint64_t id, Connection& connection) {
  while (connection.sent < connection.output.size()) {
    const long long sent =
        ::send(native_socket(connection.socket.fd()), connection.output.data() + connection.sent,
               transfer_size(connection.output.size() - connection.sent), 0);
    if (sent >= 0) {
      connection.sent += static_cast<std::size_t>(sent);
      continue;
    }
    const int code = socket_errno();
    if (code == EINTR) continue;
    if (code != EAGAIN && code != EWOULDBLOCK) {
      close(id);
      return;
    }
    // No room: wait for some, reading nothing more from this peer until its answers are out.
    connection.writing = true;
    return;
  }
  // The output is dropped only when all of it has gone, together with the offset into it.
  connection.output.clear();
  connection.sent = 0;
  if (connection.closing) {
    close(id);
    return;
  }
  connection.writing = false;
}

void ConnectionServer::State::wake(std::uint64_t id, Connection& connection) {
  if (connection.writing || connection.closing) return;
  // False means that the handler is finished, but what it has just written is still sent before
  // the close.
  if (!connection.handler->wake(connection.output)) connection.closing = true;
  flush(id, connection);
}

void ConnectionServer::State::sweep(Clock::time_point now) {
  // With the pause cleared, run puts the listener back among the watched sockets on its next turn.
  if (accept_resumes <= now) accept_resumes = Clock::time_point::max();
  // Ids are collected first, because closing erases from the map and would invalidate the iterator
  // walking it.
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
    if (found != connections.end()) wake(id, found->second);
  }
}

void ConnectionServer::State::close(std::uint64_t id) {
  // Closing an id twice does nothing, so the open count drops once for each connection. The erase
  // destroys the socket and the handler.
  if (connections.erase(id) == 0) return;
  open.fetch_sub(1);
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
  // Read while the listener is still here, before it is moved into the state.
  VELMOR_TRY_ASSIGN(const SocketAddress local, listener.local_address());
  state->port = local.port();
  state->listener = std::move(listener);
  state->limits = limits;
  // At least 1, or receive would have no room to read into.
  state->limits.max_input = std::max<std::size_t>(limits.max_input, 1);
  state->factory = std::move(factory);
  state->dropped = std::move(dropped);
  auto server = std::unique_ptr<ConnectionServer>(new ConnectionServer(std::move(state)));
  try {
    // The state stays at its heap address, and the server's destructor joins the thread before
    // freeing it, so the plain pointer remains valid.
    State* running = server->state_.get();
    server->state_->thread = std::thread([running] { running->run(); });
  } catch (const std::system_error& e) {
    return Error(std::string("cannot start the server's thread: ") + e.what(), ErrorKind::Io);
  }
  return server;
}

std::uint16_t ConnectionServer::port() const {
  return state_->port;
}

std::size_t ConnectionServer::open_connections() const {
  return state_->open.load();
}

// Only the first call does the work. It must not come from a handler or a callback on the server's
// thread, which would then be joining itself. The thread sees the flag after its current poll, 50
// ms at most, and its current pass.
void ConnectionServer::stop() {
  if (!state_ || state_->stopping.exchange(true)) return;
  if (state_->thread.joinable()) state_->thread.join();
  state_->connections.clear();
  state_->open.store(0);
  state_->listener.close();
}

#else

namespace {

using namespace std::chrono_literals;

// The ids epoll reports: the listener, the stop signal, a worker's nudge, then one per
// connection, never reused, so that an event for a connection closed in the same pass finds
// nothing.
constexpr std::uint64_t kListenerId = 0;
constexpr std::uint64_t kStopId = 1;
constexpr std::uint64_t kNudgeId = 2;
constexpr std::uint64_t kFirstConnectionId = 3;

// The threads of one server: as many as the processor has cores, up to this many, so that 64
// busy PLCs are served side by side.
constexpr std::size_t kMostWorkers = 16;

// How long accepting pauses after a failure other than "nothing waiting" (out of descriptors,
// say), so that a listener that stays readable does not spin the thread.
constexpr auto kAcceptPause = 50ms;
// The most connections taken from the backlog in one pass, so that a flood of connections
// leaves time for the open ones.
constexpr int kAcceptsPerPass = 64;
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
constexpr int kEventsPerWait = 64;

// The id comes back with each event. No edge-triggered flag is used, so a socket with bytes left
// over is reported again and one read per event is enough.
Status watch(int epoll, int op, int fd, std::uint32_t events, std::uint64_t id) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  if (::epoll_ctl(epoll, op, fd, &event) != 0) return socket_error(errno);
  return ok();
}

// The timeout for epoll_wait: -1 waits without limit when nothing is due, and 0 returns at once
// when the time has passed. The rest is rounded up, so 0.2 ms becomes 1 instead of a run of zero
// waits.
int wait_ms(Clock::time_point due, Clock::time_point now) {
  if (due == Clock::time_point::max()) return -1;
  if (due <= now) return 0;
  const long long ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

}  // namespace

// Each worker serves its share of the connections on a thread of its own, behind its own lock;
// worker 0 also accepts, hands each new connection to the worker with the fewest, and closes the
// quietest connection of any worker when the server is full.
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

  // The mutex guards connections and due, which worker 0 also changes when it hands over or drops
  // a connection. The worker holds it for a whole pass of events but not while it waits.
  struct Worker {
    State* server = nullptr;
    int epoll = -1;
    int nudge = -1;  // written when another thread changed what this worker waits for
    std::mutex mutex;
    std::unordered_map<std::uint64_t, Connection> connections;
    // The size of connections, kept apart so that worker 0 can compare loads without taking every
    // lock.
    std::atomic<std::size_t> count{0};
    // May be too early, for example after a connection has closed; that costs one needless sweep.
    // Plan only brings it forward, and sweep alone sets it back.
    Clock::time_point due = Clock::time_point::max();  // the next sweep
    std::vector<char> chunk = std::vector<char>(kReadChunk);
    std::thread thread;

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
      // The leading :: picks the system call; a plain close would be the member that closes a
      // connection.
      if (epoll >= 0) ::close(epoll);
      if (nudge >= 0) ::close(nudge);
    }

    void run();
    void adopt(Listener::Accepted accepted, std::unique_ptr<ConnectionHandler> handler,
               Clock::time_point now);
    void on_event(std::uint64_t id, std::uint32_t events, Clock::time_point now);
    void receive(std::uint64_t id, Connection& connection, Clock::time_point now);
    void flush(std::uint64_t id, Connection& connection);
    void wake(std::uint64_t id, Connection& connection);
    void sweep(Clock::time_point now);
    void close(std::uint64_t id);
    void replan(std::uint64_t id);
    // Brings the next sweep forward to the connection's idle limit and to its wake, if it can be
    // woken now: one waiting for room to send is woken once its answers are out.
    void plan(const Connection& connection) {
      due = std::min(due, connection.heard + server->limits.idle_limit);
      if (!connection.writing && !connection.closing) {
        due = std::min(due, connection.handler->wake_at());
      }
    }
  };

  Listener listener;
  ServerLimits limits;
  HandlerFactory factory;
  DropNote dropped;
  std::uint16_t port = 0;
  int stop_signal = -1;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> open{0};
  // Filled before the first thread starts and not changed while the threads run, so it can be
  // walked without a lock.
  std::vector<std::unique_ptr<Worker>> workers;
  // Worker 0's own, used with its lock held.
  std::uint64_t next_id = kFirstConnectionId;
  std::uint64_t accepted = 0;
  Clock::time_point accept_resumes = Clock::time_point::max();

  ~State() {
    if (stop_signal >= 0) ::close(stop_signal);
  }

  void accept_waiting(Clock::time_point now);
  void open_connection(Listener::Accepted accepted, Clock::time_point now);
  void drop_quietest(const SocketAddress& newer);
};

void ConnectionServer::State::Worker::run() {
  std::vector<epoll_event> events(kEventsPerWait);
  while (!server->stopping.load()) {
    int wait = 0;
    {
      // Released before the wait, or worker 0 could not hand over a connection while this worker
      // sleeps. If due moves forward after this point, the nudge ends the wait.
      const std::lock_guard lock(mutex);
      wait = wait_ms(due, Clock::now());
    }
    const int count = ::epoll_wait(epoll, events.data(), kEventsPerWait, wait);
    // An interrupted wait goes on with a count of -1: the event loop does nothing, and a due sweep
    // still runs.
    if (count < 0 && errno != EINTR) break;
    const std::lock_guard lock(mutex);
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      const epoll_event& event = events[static_cast<std::size_t>(i)];
      const std::uint64_t id = event.data.u64;
      // Left unread on purpose: all workers share this descriptor, and it must stay readable to
      // wake each of them. The loop's condition then ends the thread.
      if (id == kStopId) continue;
      if (id == kNudgeId) {
        // Reading resets the counter; otherwise the descriptor would stay readable and end every
        // wait. Nothing else is needed, as the next turn works out its wait from the new due time.
        std::uint64_t drained = 0;
        (void)::read(nudge, &drained, sizeof drained);
      } else if (id == kListenerId) {
        // The listener is registered with worker 0 alone, so this runs on its thread with its lock
        // held, which the methods called from here count on.
        server->accept_waiting(now);
      } else {
        on_event(id, event.events, now);
      }
    }
    if (now >= due) sweep(now);
  }
}

void ConnectionServer::State::accept_waiting(Clock::time_point now) {
  Worker& acceptor = *workers.front();
  for (int i = 0; i < kAcceptsPerPass; ++i) {
    Result<std::optional<Listener::Accepted>> waiting = listener.accept();
    if (!waiting.ok()) {
      // Out of descriptors or another failure of the system: pause, then try again.
      (void)watch(acceptor.epoll, EPOLL_CTL_MOD, listener.fd(), 0, kListenerId);
      // The listener stays registered but asks for no events; worker 0's sweep turns it on again.
      // Bringing due forward makes sure that this sweep comes even with no connection open.
      accept_resumes = now + kAcceptPause;
      acceptor.due = std::min(acceptor.due, accept_resumes);
      return;
    }
    if (!waiting->has_value()) return;
    // The last one there is room for: the listener closes before it is served, so that nobody
    // who comes once it has been answered is let in by the system's backlog.
    const bool last = ++accepted >= limits.max_accepted;
    if (last) {
      (void)::epoll_ctl(acceptor.epoll, EPOLL_CTL_DEL, listener.fd(), nullptr);
      // Closed after its removal from epoll, which needs the descriptor to be valid still.
      listener.close();
      accept_resumes = Clock::time_point::max();
    }
    open_connection(std::move(**waiting), now);
    if (last) return;
  }
}

void ConnectionServer::State::open_connection(Listener::Accepted accepted, Clock::time_point now) {
  if (!accepted.socket.set_blocking(false).ok()) return;
  accepted.socket.set_no_delay();
  std::unique_ptr<ConnectionHandler> handler = factory(accepted.peer);
  if (!handler) return;
  if (open.load() >= std::max<std::size_t>(limits.max_connections, 1)) {
    drop_quietest(accepted.peer);
  }
  // The counts are read without locks and may be slightly old, which affects only the balance. A
  // tie goes to the earlier worker: with 3, 2 and 2, worker 1 gets the connection.
  Worker* least = workers.front().get();
  for (const auto& worker : workers) {
    if (worker->count.load() < least->count.load()) least = worker.get();
  }
  // Run already holds worker 0's lock, and locking a std::mutex twice on one thread is undefined.
  // No nudge is needed either, since this thread is awake and works out its next wait afterwards.
  if (least == workers.front().get()) {
    least->adopt(std::move(accepted), std::move(handler), now);
    return;
  }
  {
    const std::lock_guard lock(least->mutex);
    least->adopt(std::move(accepted), std::move(handler), now);
  }
  // A worker asleep in epoll_wait notices the added socket by itself, but its timeout was fixed
  // earlier and may be too long for the new connection's idle limit or wake.
  const std::uint64_t one = 1;
  (void)::write(least->nudge, &one, sizeof one);
}

void ConnectionServer::State::drop_quietest(const SocketAddress& newer) {
  // Worker 0's lock is held already; the others' are taken in order, and no other thread ever
  // holds two.
  std::vector<std::unique_lock<std::mutex>> locks;
  // All locks are held together, so the quietest connection cannot receive bytes or close between
  // being chosen and being dropped.
  for (std::size_t w = 1; w < workers.size(); ++w) locks.emplace_back(workers[w]->mutex);
  Worker* owner = nullptr;
  std::uint64_t quietest = 0;
  Clock::time_point heard = Clock::time_point::max();
  // Of connections last heard at the same time, the one accepted first goes.
  for (const auto& worker : workers) {
    for (const auto& [id, connection] : worker->connections) {
      if (owner == nullptr || std::pair(connection.heard, id) < std::pair(heard, quietest)) {
        owner = worker.get();
        quietest = id;
        heard = connection.heard;
      }
    }
  }
  if (owner == nullptr) return;
  const SocketAddress peer = owner->connections.at(quietest).peer;
  owner->close(quietest);
  // The other workers can go on while the callback runs; worker 0's lock is still held during it.
  locks.clear();
  if (dropped) dropped(peer, newer);
}

// The caller holds this worker's lock. Only worker 0's thread calls this, which is what keeps
// next_id free of races.
void ConnectionServer::State::Worker::adopt(Listener::Accepted accepted,
                                            std::unique_ptr<ConnectionHandler> handler,
                                            Clock::time_point now) {
  const std::uint64_t id = server->next_id++;
  Connection& connection = connections[id];
  connection.socket = std::move(accepted.socket);
  connection.peer = accepted.peer;
  connection.handler = std::move(handler);
  connection.heard = now;
  // On failure the entry is erased directly, not through close, because it has not been added to
  // the open count yet.
  if (!watch(epoll, EPOLL_CTL_ADD, connection.socket.fd(), EPOLLIN, id).ok()) {
    connections.erase(id);
    return;
  }
  count.store(connections.size());
  server->open.fetch_add(1);
  // The wake may close the connection again, so the next line goes by id and not by reference.
  if (connection.handler->wake_at() <= now) wake(id, connection);
  replan(id);
}

void ConnectionServer::State::Worker::on_event(std::uint64_t id, std::uint32_t events,
                                               Clock::time_point now) {
  const auto found = connections.find(id);
  if (found == connections.end()) return;
  Connection& connection = found->second;
  if (connection.writing) {
    // An error or hang-up is passed to flush as well: the send then fails and closes the
    // connection, where ignoring the event would have epoll report it endlessly.
    if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) flush(id, connection);
    replan(id);
    return;
  }
  // Errors and hang-ups come here too while reading, and recv tells them apart by its result.
  receive(id, connection, now);
}

void ConnectionServer::State::Worker::receive(std::uint64_t id, Connection& connection,
                                              Clock::time_point now) {
  // Never 0, since an input at the limit sets closing and such a connection is not read again.
  // With 65,000 of 65,536 bytes held, 536 may be read, so the input cannot grow past its limit.
  const std::size_t room = std::min(kReadChunk, server->limits.max_input - connection.input.size());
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
  // Read once per event, a chunk at most, so that a peer sending without pause cannot keep the
  // worker from its other connections.
  connection.input.append(chunk.data(), static_cast<std::size_t>(got));
  if (!connection.handler->serve(connection.input, connection.output) ||
      connection.input.size() >= server->limits.max_input) {
    connection.closing = true;
  }
  flush(id, connection);
  // By id, because flush may have destroyed the connection. Planning again is needed as serve may
  // have changed the handler's wake time.
  replan(id);
}

// Leaves the connection in one of three states: all sent and reading again, parked until there is
// room, or destroyed. Callers must look it up by id afterwards.
void ConnectionServer::State::Worker::flush(std::uint64_t id, Connection& connection) {
  while (connection.sent < connection.output.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an ordinary error; the default SIGPIPE would
    // end the process.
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
      // EPOLLOUT replaces EPOLLIN, so a peer that sends but does not read its answers is held back
      // by TCP instead of filling memory here. A later flush that still finds no room has nothing
      // to change.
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
  // Only a parked connection needs its interest set back, which spares a system call for the usual
  // answer that goes out at once.
  if (connection.writing) {
    connection.writing = false;
    if (!watch(epoll, EPOLL_CTL_MOD, connection.socket.fd(), EPOLLIN, id).ok()) close(id);
  }
}

void ConnectionServer::State::Worker::wake(std::uint64_t id, Connection& connection) {
  // A parked connection is passed over, so its output does not grow while the peer is not reading.
  // Its wake is planned again once the answers are out.
  if (connection.writing || connection.closing) return;
  if (!connection.handler->wake(connection.output)) connection.closing = true;
  flush(id, connection);
}

void ConnectionServer::State::Worker::sweep(Clock::time_point now) {
  // Starts afresh and is rebuilt from what is left at the end; without this, a due time in the
  // past would make every wait 0.
  due = Clock::time_point::max();
  if (this == server->workers.front().get()) {
    // A listener closed after the last permitted connection has no descriptor to turn on again.
    if (server->accept_resumes <= now && server->listener.is_open()) {
      server->accept_resumes = Clock::time_point::max();
      (void)watch(epoll, EPOLL_CTL_MOD, server->listener.fd(), EPOLLIN, kListenerId);
    }
    // A pause still running has to be counted again, as due was reset above; without a pause this
    // is max and changes nothing.
    due = std::min(due, server->accept_resumes);
  }
  std::vector<std::uint64_t> quiet;
  std::vector<std::uint64_t> waking;
  for (const auto& [id, connection] : connections) {
    // Idle closing comes before waking, so a connection due for both is closed without a wake. It
    // also applies to parked connections, which bounds how long a peer may leave its answers
    // unread.
    if (now - connection.heard >= server->limits.idle_limit) {
      quiet.push_back(id);
    } else if (connection.handler->wake_at() <= now) {
      waking.push_back(id);
    }
  }
  for (const std::uint64_t id : quiet) close(id);
  for (const std::uint64_t id : waking) {
    const auto found = connections.find(id);
    if (found != connections.end()) wake(id, found->second);
  }
  // Done last, so that closed connections no longer count and woken handlers give their new times.
  // One heard at 10 s with a limit of 30 s and a wake at 25 s makes the sweep due at 25 s.
  for (const auto& [id, connection] : connections) plan(connection);
}

void ConnectionServer::State::Worker::close(std::uint64_t id) {
  // Erasing destroys the socket and the handler, and an id already gone leaves both counts alone.
  // The caller holds this worker's lock, though the call may come from worker 0's thread.
  if (connections.erase(id) == 0) return;
  count.store(connections.size());
  server->open.fetch_sub(1);
}

// Looks the connection up again because the step before may have closed it, in which case there is
// nothing to plan.
void ConnectionServer::State::Worker::replan(std::uint64_t id) {
  const auto found = connections.find(id);
  if (found != connections.end()) plan(found->second);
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
  state->stop_signal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A failure from here on returns early, and the destructors of State and Worker close the
  // descriptors opened so far.
  if (state->stop_signal < 0) return socket_error(errno);
  // hardware_concurrency may return 0 when the number is unknown, which becomes 1 worker; 32 cores
  // give 16.
  const std::size_t count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostWorkers);
  for (std::size_t w = 0; w < count; ++w) {
    auto worker = std::make_unique<State::Worker>();
    // Stays valid when the state is handed to the server below, since only the unique_ptr moves
    // and not the object.
    worker->server = state.get();
    worker->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (worker->epoll < 0) return socket_error(errno);
    // Non-blocking, so that reading a nudge that has been drained already cannot stall the worker.
    worker->nudge = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (worker->nudge < 0) return socket_error(errno);
    VELMOR_CHECK(watch(worker->epoll, EPOLL_CTL_ADD, state->stop_signal, EPOLLIN, kStopId));
    VELMOR_CHECK(watch(worker->epoll, EPOLL_CTL_ADD, worker->nudge, EPOLLIN, kNudgeId));
    state->workers.push_back(std::move(worker));
  }
  VELMOR_CHECK(watch(state->workers.front()->epoll, EPOLL_CTL_ADD, state->listener.fd(), EPOLLIN,
                     kListenerId));
  auto server = std::unique_ptr<ConnectionServer>(new ConnectionServer(std::move(state)));
  // Threads start only once every worker exists and the listener is registered, because worker 0
  // may accept at once and walks the whole list.
  for (const auto& worker : server->state_->workers) {
    try {
      State::Worker* running = worker.get();
      worker->thread = std::thread([running] { running->run(); });
    } catch (const std::system_error& e) {
      // Workers started earlier are running already and must be joined before the state they use
      // is freed.
      server->stop();
      return Error(std::string("cannot start the server's thread: ") + e.what(), ErrorKind::Io);
    }
  }
  return server;
}

std::uint16_t ConnectionServer::port() const {
  return state_->port;
}

std::size_t ConnectionServer::open_connections() const {
  return state_->open.load();
}

// The first call does the work and later ones return at once. It must not be called from a handler
// or a callback, whose own thread would be among those joined.
void ConnectionServer::stop() {
  if (!state_ || state_->stopping.exchange(true)) return;
  const std::uint64_t one = 1;
  (void)::write(state_->stop_signal, &one, sizeof one);
  for (const auto& worker : state_->workers) {
    // A worker whose thread did not start, after a failure in start, is not joinable and is passed
    // over.
    if (worker->thread.joinable()) worker->thread.join();
  }
  // A second loop, because worker 0 may hand connections to the others until it has ended: nothing
  // is cleared until every thread is joined, and so no locks are needed.
  for (const auto& worker : state_->workers) {
    worker->connections.clear();
    worker->count.store(0);
  }
  state_->open.store(0);
  state_->listener.close();
}

#endif

}  // namespace velmor::net

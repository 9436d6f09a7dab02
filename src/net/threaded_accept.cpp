#include "net/threaded_accept.hpp"

#include "net/reused_threads.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "os/thread_wait.hpp"

namespace velmor::net {

namespace {

class PlacedConnection;

constexpr std::chrono::milliseconds kFirstBytesGrace{250};
// How long a thread whose connection closed waits for the next one before it ends.
constexpr std::chrono::seconds kThreadIdleTime{30};

// The places of every open connection: the count of trusted ones, and the strangers in the order
// they came. Each connection's second handle on its socket, taken once when it is admitted and
// kept while it is open, puts it out; a kept-alive connection's next request costs no new handle.
class PlaceRegistry {
 public:
  explicit PlaceRegistry(PlaceLimits limits)
      : trusted_limit_(std::max<std::size_t>(limits.trusted, 1)),
        stranger_limit_(std::max<std::size_t>(limits.strangers, 1)) {}

  // A place for a connection just accepted, made when a stranger's place is free or once a
  // stranger is put out: the oldest of those that have been silent for a while, else the oldest
  // of those that have sent something, else the oldest of all. `heard`: bytes of the new connection
  // are waiting already.
  std::unique_ptr<PlacedConnection> admit(const std::shared_ptr<PlaceRegistry>& self, Socket handle,
                                          bool heard, std::chrono::nanoseconds first_byte_time);

  // The connection has sent its first bytes: it goes after the silent ones when a place is wanted.
  void heard(std::uint64_t number);
  // The connection waits for its next request: it gives its trusted place back and takes a
  // stranger's as one not heard. False, and no place taken, when every stranger's place is taken
  // or it was put out already: it is to be closed.
  bool rest(std::uint64_t number);
  // Whether the connection was put out.
  bool out(std::uint64_t number);
  bool trust(std::uint64_t number);
  void leave(std::uint64_t number);

 private:
  enum class Standing { stranger, trusted, out };
  struct Stranger {
    bool heard = false;
    Clock::time_point came;
  };
  struct Placed {
    Standing standing = Standing::stranger;
    Socket handle;  // shut down to put the connection out
  };

  void put_out_a_stranger();

  os::Lock mutex_;
  os::Signal changed_;
  const std::size_t trusted_limit_;
  const std::size_t stranger_limit_;
  std::size_t trusted_ = 0;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Stranger> strangers_;  // oldest first
  std::map<std::uint64_t, Placed> placed_;
};

// Whether the first bytes of a request come on `socket` by `until`: readable, and not at its end.
bool request_bytes_come(const Socket& socket, Clock::time_point until) {
  if (!wait_readable(socket.fd(), until)) return false;
  // Bytes waiting are the request's; only a readable socket with none can be at its end.
  if (socket.bytes_waiting() > 0) return true;
  char first = 0;
  const Result<std::size_t> peeked = peek_some(socket.fd(), &first, 1);
  return peeked.ok() && *peeked > 0;
}

class PlacedConnection final : public ConnectionPlace {
 public:
  PlacedConnection(std::shared_ptr<PlaceRegistry> registry, std::uint64_t number,
                   std::chrono::nanoseconds first_byte_time)
      : registry_(std::move(registry)), number_(number), first_byte_time_(first_byte_time) {}
  ~PlacedConnection() override { registry_->leave(number_); }
  void heard() { registry_->heard(number_); }
  bool trust() override { return registry_->trust(number_); }
  bool await_next_request(const Socket& socket) override {
    if (!registry_->rest(number_)) return false;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(first_byte_time_);
    if (!request_bytes_come(socket, until)) return false;
    heard();
    return !registry_->out(number_);
  }

 private:
  std::shared_ptr<PlaceRegistry> registry_;
  std::uint64_t number_;
  std::chrono::nanoseconds first_byte_time_;
};

void PlaceRegistry::put_out_a_stranger() {
  // A peer's first bytes may come a moment after its connection was accepted: only one that has
  // said nothing for longer than that counts as silent.
  const Clock::time_point silent_since = Clock::now() - kFirstBytesGrace;
  auto chosen = std::find_if(strangers_.begin(), strangers_.end(), [&](const auto& stranger) {
    return !stranger.second.heard && stranger.second.came <= silent_since;
  });
  if (chosen == strangers_.end()) {
    chosen = std::find_if(strangers_.begin(), strangers_.end(),
                          [](const auto& stranger) { return stranger.second.heard; });
  }
  if (chosen == strangers_.end()) chosen = strangers_.begin();
  Placed& placed = placed_.at(chosen->first);
  placed.handle.shutdown(ShutdownSide::both);
  placed.standing = Standing::out;
  strangers_.erase(chosen);
  // One waiting for a trusted place may be the one put out.
  changed_.notify_all();
}

std::unique_ptr<PlacedConnection> PlaceRegistry::admit(const std::shared_ptr<PlaceRegistry>& self,
                                                       Socket handle, bool heard,
                                                       std::chrono::nanoseconds first_byte_time) {
  const std::lock_guard lock(mutex_);
  if (strangers_.size() >= stranger_limit_) put_out_a_stranger();
  const std::uint64_t number = next_++;
  strangers_.emplace(number, Stranger{heard, Clock::now()});
  placed_.emplace(number, Placed{Standing::stranger, std::move(handle)});
  return std::make_unique<PlacedConnection>(self, number, first_byte_time);
}

bool PlaceRegistry::rest(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  Standing& standing = placed_.at(number).standing;
  if (standing == Standing::out) return false;
  if (standing == Standing::trusted) {
    --trusted_;
    changed_.notify_all();
  }
  // A connection that has had its answer gives way to every other rather than push one out.
  if (standing != Standing::stranger && strangers_.size() >= stranger_limit_) {
    standing = Standing::out;
    return false;
  }
  standing = Standing::stranger;
  strangers_.insert_or_assign(number, Stranger{false, Clock::now()});
  return true;
}

bool PlaceRegistry::out(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  return placed_.at(number).standing == Standing::out;
}

void PlaceRegistry::heard(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  const auto found = strangers_.find(number);
  if (found != strangers_.end()) found->second.heard = true;
}

bool PlaceRegistry::trust(std::uint64_t number) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return placed_.at(number).standing != Standing::stranger || trusted_ < trusted_limit_;
  });
  Standing& standing = placed_.at(number).standing;
  if (standing == Standing::out) return false;
  if (standing == Standing::stranger) {
    strangers_.erase(number);
    standing = Standing::trusted;
    ++trusted_;
  }
  return true;
}

void PlaceRegistry::leave(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  const auto found = placed_.find(number);
  if (found == placed_.end()) return;
  if (found->second.standing == Standing::trusted) {
    --trusted_;
    changed_.notify_all();
  }
  strangers_.erase(number);
  placed_.erase(found);
}

// A connection just accepted, on its way to a thread.
struct Arrival {
  std::unique_ptr<PlacedConnection> place;
  Socket socket;
};

}  // namespace

bool UncountedPlace::await_next_request(const Socket& socket) {
  return request_bytes_come(socket, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       PlaceLimits{}.first_byte_time));
}

void accept_on_threads(const Listener& listener, PlaceLimits limits,
                       const ServePlacedConnection& serve) {
  // Shared with the threads, which may outlive any one turn of the loop.
  const auto registry = std::make_shared<PlaceRegistry>(limits);
  // As many threads wait for a connection as there are places: a burst of clients after a quiet
  // spell finds them ready.
  const auto threads = ReusedThreads::make(limits.trusted + limits.strangers, kThreadIdleTime);
  const auto shared_serve = std::make_shared<const ServePlacedConnection>(serve);
  for (;;) {
    Result<std::optional<Listener::Accepted>> accepted =
        listener.accept_within(std::chrono::hours(1));
    if (!accepted.ok() || !accepted->has_value()) continue;
    Socket socket = std::move((*accepted)->socket);
    // Without a second handle the stranger cannot be woken when put out; its own deadlines still
    // end it.
    Result<Socket> handle = socket.duplicate();
    const bool heard = socket.readable_now();
    // Held by the job, which a std::function must be able to copy.
    auto arrival = std::make_shared<Arrival>(
        Arrival{registry->admit(registry, handle.ok() ? std::move(*handle) : Socket(), heard,
                                limits.first_byte_time),
                std::move(socket)});
    // When no thread can be had the job goes unrun: the connection is closed unanswered and its
    // place is free again.
    (void)threads->run([arrival = std::move(arrival), serve = shared_serve, heard,
                        first_byte = limits.first_byte_time] {
      const std::unique_ptr<PlacedConnection> place = std::move(arrival->place);
      Socket socket = std::move(arrival->socket);
      // A peer that sends nothing at all is let go without being served.
      if (!heard && !wait_readable(socket.fd(), Clock::now() + first_byte)) return;
      place->heard();
      (*serve)(std::move(socket), *place);
    });
  }
}

}  // namespace velmor::net

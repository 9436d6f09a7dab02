#include "net/threaded_accept.hpp"

#include "net/reused_threads.hpp"
#include "net/waiting_room.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os/thread_wait.hpp"

namespace velmor::net {

namespace {

class PlacedConnection;

// What a connection had sent when it was given a place.
enum class FirstBytes { fragment, whole_start };

// How long after its answer a kept connection counts as about to send its next request.
constexpr std::chrono::milliseconds kNextRequestGrace{250};
// How long a newcomer waits, when places run out, for a stranger it may put out: one whose whole
// head is being judged is not (judging needs nothing more from its peer, so only a thread kept
// from running that long makes the wait end this way). Past it the lowest ranked of all goes.
constexpr std::chrono::seconds kNewcomerWait{1};
// How long a stranger that has just shown it speaks the protocol (come with a whole start,
// finished its handshake, had its head judged) is given for its next step before a newcomer may
// put it out. A peer that speaks the protocol takes a few round trips for it; under a flood of
// peers that each show that much and then trickle, newcomers come faster than a real client's
// next step if they may each put out the stalest at once, and the client is put out with the
// tricklers. So while every stranger is that fresh, a newcomer waits for the stalest to be past
// it: the tricklers in places are let go as fast as the time allows, never a client in its steps.
constexpr std::chrono::milliseconds kShowingTime{500};
// How long the accept loop leaves the listener alone when the system has no descriptor left for a
// new connection and none is held to give one back.
constexpr std::chrono::milliseconds kOutOfDescriptorsPause{100};
// How long a thread whose connection closed waits for the next one before it ends.
constexpr std::chrono::seconds kThreadIdleTime{30};

// The places of every open connection: the count of trusted ones, and the strangers in the order
// they came with what each has shown. Each connection's second handle on its socket, taken once
// when it is admitted and kept while it is open, puts it out; a kept-alive connection's next
// request costs no new handle.
class PlaceRegistry {
 public:
  explicit PlaceRegistry(PlaceLimits limits)
      : trusted_limit_(std::max<std::size_t>(limits.trusted, 1)),
        stranger_limit_(std::max<std::size_t>(limits.strangers, 1)),
        source_limit_(std::max<std::size_t>(stranger_limit_ / 2, 1)),
        known_limit_(limits.known),
        whole_start_(limits.whole_start),
        whole_start_stage_(limits.judged_from_whole_start ? Stage::judging : Stage::progressed) {}

  // A place for a connection just accepted from `source`, made when a stranger's place is free or
  // once a stranger is put out: one of the source that holds the most when that is more than its
  // share, else the lowest ranked of all. `first`: what of the new connection's bytes is waiting.
  // When only strangers the newcomer may not put out yet are left, it waits (kNewcomerWait).
  std::unique_ptr<PlacedConnection> admit(const std::shared_ptr<PlaceRegistry>& self, Socket handle,
                                          std::string source, FirstBytes first,
                                          const PlaceLimits& limits);

  // The connection has sent its first bytes, has shown it speaks the protocol, or is known: each
  // moves it later in the order of those put out.
  void heard(std::uint64_t number) { move_up(number, Stage::partial); }
  void showed_whole_start(std::uint64_t number) { move_up(number, whole_start_stage_); }
  void progressed(std::uint64_t number) { move_up(number, Stage::progressed); }
  void known(std::uint64_t number) { move_up(number, Stage::known); }
  void refused(std::uint64_t number);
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
  // What a stranger has shown (silent ones are ranked by age; refused ones go first of all, those
  // being judged only when nothing else can go).
  enum class Stage { silent, partial, judging, progressed, known, refused };
  struct Stranger {
    Stage stage = Stage::silent;
    Clock::time_point since;  // when it came or last moved up
  };
  struct Placed {
    Standing standing = Standing::stranger;
    Socket handle;  // shut down to put the connection out
    std::string source;
  };

  void move_up(std::uint64_t number, Stage stage);
  void changed();
  // How many of the strangers count against their places: the known ones have their own.
  std::size_t counted_strangers() const;
  // What the bytes waiting on `handle` show; none when none are waiting.
  std::optional<Stage> shown_by(const Socket& handle) const;
  // Whether a silent stranger's first bytes have come meanwhile, its stage moved up if so.
  bool look_again(std::uint64_t number, Stranger& stranger);
  // Puts out the lowest ranked stranger, of `from` only when given, to make room for a newcomer;
  // false when none may go for it until it is `late`.
  bool put_out_a_stranger(const std::string* from, bool late);
  // When the stalest of the strangers that showed progress a moment ago is past its showing time;
  // the greatest time when there is none.
  Clock::time_point next_showing_end() const;
  void add_stranger(std::uint64_t number, Stranger stranger);
  void remove_stranger(std::map<std::uint64_t, Stranger>::iterator stranger);

  os::Lock mutex_;
  os::Signal changed_;
  const std::size_t trusted_limit_;
  const std::size_t stranger_limit_;
  const std::size_t source_limit_;
  const std::size_t known_limit_;
  bool (*const whole_start_)(std::string_view first_bytes);
  const Stage whole_start_stage_;  // of a stranger that has sent a whole start
  std::uint64_t changes_ = 0;      // counts every change a waiter may look for
  std::size_t trusted_ = 0;
  std::size_t known_ = 0;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Stranger> strangers_;  // oldest first
  std::map<std::uint64_t, Placed> placed_;
  std::map<std::string, std::size_t> strangers_from_;  // by source address
};

// Whether the first bytes of a request come on `socket` by `until`: readable, and not at its end.
bool request_bytes_come(const Socket& socket, Clock::time_point until) {
  return wait_readable(socket.fd(), until) && first_bytes_came(socket);
}

// The most of a connection's first bytes looked at to judge its start: a whole TLS record and its
// header.
constexpr std::size_t kFirstBytesLooked = std::size_t{16} * 1024 + 5;

// Whether the bytes waiting on `socket` are a whole start of its protocol, by `whole_start`;
// `looked` holds them meanwhile.
bool shows_whole_start(const Socket& socket, bool (*whole_start)(std::string_view),
                       std::string& looked) {
  looked.resize(kFirstBytesLooked);
  const Result<std::size_t> peeked = peek_some(socket.fd(), looked.data(), looked.size());
  return peeked.ok() && whole_start(std::string_view(looked).substr(0, *peeked));
}

class PlacedConnection final : public ConnectionPlace {
 public:
  PlacedConnection(std::shared_ptr<PlaceRegistry> registry, std::uint64_t number,
                   const PlaceLimits& limits)
      : registry_(std::move(registry)),
        number_(number),
        first_byte_time_(limits.first_byte_time),
        whole_start_(limits.whole_start) {}
  ~PlacedConnection() override { registry_->leave(number_); }
  // Bytes came on `socket`: it has sent a fragment, or a whole start of its protocol.
  void heard(const Socket& socket) {
    std::string looked;
    if (whole_start_ != nullptr && shows_whole_start(socket, whole_start_, looked)) {
      registry_->showed_whole_start(number_);
    } else {
      registry_->heard(number_);
    }
  }
  bool trust() override { return registry_->trust(number_); }
  void progressed() override { registry_->progressed(number_); }
  void known() override { registry_->known(number_); }
  void refused() override { registry_->refused(number_); }
  bool await_next_request(const Socket& socket) override {
    if (!registry_->rest(number_)) return false;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(first_byte_time_);
    if (!request_bytes_come(socket, until)) return false;
    heard(socket);
    return !registry_->out(number_);
  }

 private:
  std::shared_ptr<PlaceRegistry> registry_;
  std::uint64_t number_;
  std::chrono::nanoseconds first_byte_time_;
  bool (*whole_start_)(std::string_view first_bytes);
};

void PlaceRegistry::add_stranger(std::uint64_t number, Stranger stranger) {
  if (stranger.stage == Stage::known) ++known_;
  strangers_.insert_or_assign(number, stranger);
  ++strangers_from_[placed_.at(number).source];
}

void PlaceRegistry::remove_stranger(std::map<std::uint64_t, Stranger>::iterator stranger) {
  if (stranger->second.stage == Stage::known) --known_;
  const auto from = strangers_from_.find(placed_.at(stranger->first).source);
  if (from != strangers_from_.end() && --from->second == 0) strangers_from_.erase(from);
  strangers_.erase(stranger);
}

void PlaceRegistry::refused(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  const auto found = strangers_.find(number);
  if (found == strangers_.end()) return;
  if (found->second.stage == Stage::known) --known_;
  found->second = Stranger{Stage::refused, Clock::now()};
  changed();
}

void PlaceRegistry::move_up(std::uint64_t number, Stage stage) {
  const std::lock_guard lock(mutex_);
  const auto found = strangers_.find(number);
  // Progress made again at the same stage (a handshake finished after its first record came)
  // makes the stranger fresh again.
  if (found == strangers_.end() || found->second.stage > stage) return;
  if (stage == Stage::known && found->second.stage != Stage::known) ++known_;
  found->second = Stranger{stage, Clock::now()};
  changed();
}

void PlaceRegistry::changed() {
  ++changes_;
  changed_.notify_all();
}

std::size_t PlaceRegistry::counted_strangers() const {
  return strangers_.size() - std::min(known_, known_limit_);
}

std::optional<PlaceRegistry::Stage> PlaceRegistry::shown_by(const Socket& handle) const {
  if (!handle.is_open()) return std::nullopt;
  const std::size_t waiting = std::min(handle.bytes_waiting(), kFirstBytesLooked);
  if (waiting == 0) return std::nullopt;
  std::string looked(waiting, '\0');
  const Result<std::size_t> peeked = peek_some(handle.fd(), looked.data(), looked.size());
  if (!peeked.ok() || *peeked == 0) return std::nullopt;
  const bool whole =
      whole_start_ != nullptr && whole_start_(std::string_view(looked).substr(0, *peeked));
  return whole ? whole_start_stage_ : Stage::partial;
}

bool PlaceRegistry::look_again(std::uint64_t number, Stranger& stranger) {
  // A silent stranger's thread has not yet said it heard anything, so it has read nothing: the
  // bytes waiting stay there while the lock is held, and a look at no more of them never blocks.
  if (stranger.stage != Stage::silent) return false;
  const std::optional<Stage> shown = shown_by(placed_.at(number).handle);
  if (!shown) return false;
  stranger = Stranger{*shown, Clock::now()};
  return true;
}

bool PlaceRegistry::put_out_a_stranger(const std::string* from, bool late) {
  // A kept connection's next request may come a moment after its answer: only one that has said
  // nothing for longer than that counts as silent; one that has not yet goes with those that made
  // sense, by age, after the fragments.
  const Clock::time_point now = Clock::now();
  const Clock::time_point silent_since = now - kNextRequestGrace;
  const Clock::time_point shown_since = now - kShowingTime;
  const auto rank = [&](const Stranger& stranger) {
    switch (stranger.stage) {
      case Stage::silent:
        return stranger.since <= silent_since ? 0 : 2;
      case Stage::partial:
        return 1;
      case Stage::progressed:
        // One still in its showing time goes only when the newcomer is late.
        return stranger.since <= shown_since ? 2 : 3;
      case Stage::judging:
        return 3;
      case Stage::known:
        return 4;
      case Stage::refused:
        return -1;
    }
    return 4;
  };
  // Until it is late, a newcomer puts out none that waits for its judgement.
  const int highest = late ? 4 : 2;
  for (;;) {
    // The lowest rank goes; within a rank the stalest, the one that came first when two tie.
    auto chosen = strangers_.end();
    for (auto at = strangers_.begin(); at != strangers_.end(); ++at) {
      if (from != nullptr && placed_.at(at->first).source != *from) continue;
      if (rank(at->second) > highest) continue;
      if (chosen == strangers_.end() || std::pair(rank(at->second), at->second.since) <
                                            std::pair(rank(chosen->second), chosen->second.since)) {
        chosen = at;
      }
    }
    if (chosen == strangers_.end()) return false;
    // The thread of one that seems silent may not have run yet: what has come since is looked
    // at, and the choice made again.
    if (look_again(chosen->first, chosen->second)) continue;
    Placed& placed = placed_.at(chosen->first);
    placed.handle.shutdown(ShutdownSide::both);
    placed.standing = Standing::out;
    remove_stranger(chosen);
    // One waiting for a trusted place may be the one put out.
    changed();
    return true;
  }
}

Clock::time_point PlaceRegistry::next_showing_end() const {
  const Clock::time_point shown_since = Clock::now() - kShowingTime;
  Clock::time_point stalest = Clock::time_point::max();
  for (const auto& [number, stranger] : strangers_) {
    if (stranger.stage == Stage::progressed && stranger.since > shown_since) {
      stalest = std::min(stalest, stranger.since);
    }
  }
  return stalest == Clock::time_point::max() ? stalest : stalest + kShowingTime;
}

std::unique_ptr<PlacedConnection> PlaceRegistry::admit(const std::shared_ptr<PlaceRegistry>& self,
                                                       Socket handle, std::string source,
                                                       FirstBytes first,
                                                       const PlaceLimits& limits) {
  std::unique_lock lock(mutex_);
  const Stage stage = first == FirstBytes::fragment ? Stage::partial : whole_start_stage_;
  const Clock::time_point late_at = Clock::now() + kNewcomerWait;
  while (counted_strangers() >= stranger_limit_) {
    // The source that holds the most places, past its share, gives one of its own.
    const auto most = std::max_element(
        strangers_from_.begin(), strangers_from_.end(),
        [](const auto& one, const auto& other) { return one.second < other.second; });
    const bool over = most != strangers_from_.end() && most->second > source_limit_;
    const Clock::time_point now = Clock::now();
    if (put_out_a_stranger(over ? &most->first : nullptr, now >= late_at)) break;
    // Woken by a change, by the stalest stranger's showing time passing, or by being late.
    const Clock::time_point wake = std::max(std::min(late_at, next_showing_end()), now);
    const std::uint64_t seen = changes_;
    changed_.wait_for(lock, wake - now, [&] { return changes_ != seen; });
  }
  const std::uint64_t number = next_++;
  placed_.emplace(number, Placed{Standing::stranger, std::move(handle), std::move(source)});
  add_stranger(number, Stranger{stage, Clock::now()});
  return std::make_unique<PlacedConnection>(self, number, limits);
}

bool PlaceRegistry::rest(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  Standing& standing = placed_.at(number).standing;
  if (standing == Standing::out) return false;
  if (standing == Standing::trusted) {
    --trusted_;
    changed();
  }
  // A connection that has had its answer gives way to every other rather than push one out.
  if (standing != Standing::stranger && counted_strangers() >= stranger_limit_) {
    standing = Standing::out;
    return false;
  }
  if (standing == Standing::stranger) {
    const auto found = strangers_.find(number);
    if (found != strangers_.end()) remove_stranger(found);
  }
  standing = Standing::stranger;
  add_stranger(number, Stranger{Stage::silent, Clock::now()});
  return true;
}

bool PlaceRegistry::out(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  return placed_.at(number).standing == Standing::out;
}

bool PlaceRegistry::trust(std::uint64_t number) {
  std::unique_lock lock(mutex_);
  // The judge trusted its head: while it waits for a trusted place it is a stranger the server
  // knows.
  if (const auto found = strangers_.find(number);
      found != strangers_.end() && found->second.stage != Stage::known) {
    ++known_;
    found->second = Stranger{Stage::known, Clock::now()};
    changed();
  }
  changed_.wait(lock, [&] {
    return placed_.at(number).standing != Standing::stranger || trusted_ < trusted_limit_;
  });
  Standing& standing = placed_.at(number).standing;
  if (standing == Standing::out) return false;
  if (standing == Standing::stranger) {
    const auto found = strangers_.find(number);
    if (found != strangers_.end()) remove_stranger(found);
    standing = Standing::trusted;
    ++trusted_;
    changed();
  }
  return true;
}

void PlaceRegistry::leave(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  const auto found = placed_.find(number);
  if (found == placed_.end()) return;
  if (found->second.standing == Standing::trusted) --trusted_;
  if (const auto stranger = strangers_.find(number); stranger != strangers_.end()) {
    remove_stranger(stranger);
  }
  placed_.erase(found);
  changed();
}

// A connection just accepted, on its way to a thread.
struct Arrival {
  std::unique_ptr<PlacedConnection> place;
  Socket socket;
};

}  // namespace

bool whole_tls_record(std::string_view first_bytes) {
  constexpr unsigned char kHandshakeRecord = 0x16;
  constexpr std::size_t kRecordHeader = 5;
  if (first_bytes.size() < kRecordHeader ||
      static_cast<unsigned char>(first_bytes[0]) != kHandshakeRecord) {
    return false;
  }
  const std::size_t length = (std::size_t{static_cast<unsigned char>(first_bytes[3])} << 8) |
                             static_cast<unsigned char>(first_bytes[4]);
  return length > 0 && first_bytes.size() >= kRecordHeader + length;
}

bool whole_http_head(std::string_view first_bytes) {
  const std::size_t line_end = first_bytes.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  return first_bytes.substr(0, line_end).find(" HTTP/1.") != std::string_view::npos &&
         first_bytes.find("\r\n\r\n") != std::string_view::npos;
}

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
  const auto threads =
      ReusedThreads::make(limits.trusted + limits.strangers + limits.known, kThreadIdleTime);
  const auto shared_serve = std::make_shared<const ServePlacedConnection>(serve);
  std::string looked;  // the first bytes of the connection being placed
  // A connection that has sent its first bytes: a place, then a thread.
  const auto place_and_serve = [&](Socket socket, std::string source) {
    // Without a second handle the stranger cannot be woken when put out; its own deadlines still
    // end it.
    Result<Socket> handle = socket.duplicate();
    const FirstBytes first =
        limits.whole_start != nullptr && shows_whole_start(socket, limits.whole_start, looked)
            ? FirstBytes::whole_start
            : FirstBytes::fragment;
    std::unique_ptr<PlacedConnection> place = registry->admit(
        registry, handle.ok() ? std::move(*handle) : Socket(), std::move(source), first, limits);
    // Held by the job, which a std::function must be able to copy.
    auto arrival = std::make_shared<Arrival>(Arrival{std::move(place), std::move(socket)});
    // When no thread can be had the job goes unrun: the connection is closed unanswered and its
    // place is free again.
    (void)threads->run([arrival = std::move(arrival), serve = shared_serve] {
      const std::unique_ptr<PlacedConnection> place = std::move(arrival->place);
      Socket socket = std::move(arrival->socket);
      place->heard(socket);
      (*serve)(std::move(socket), *place);
    });
  };
  WaitingRoom room(limits.waiting, limits.first_byte_time);
  bool listening = true;
  for (;;) {
    WaitingRoom::Seen seen =
        room.wait(listening ? listener.fd() : -1,
                  listening ? std::nullopt : std::optional(kOutOfDescriptorsPause));
    listening = true;
    for (WaitingRoom::Held& spoke : seen.spoke) {
      place_and_serve(std::move(spoke.socket), std::move(spoke.source));
    }
    if (!seen.incoming) continue;
    Result<std::optional<Listener::Accepted>> accepted = listener.accept();
    if (!accepted.ok()) {
      // With no descriptor left, the connection that has waited longest for its first bytes
      // gives its own; with none held, the listener is left alone a moment rather than asked
      // again at once.
      const int code = error_code_of(accepted.error());
      if ((code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM) &&
          !room.close_longest_waiting()) {
        listening = false;
      }
      continue;
    }
    if (!accepted->has_value()) continue;
    Socket socket = std::move((*accepted)->socket);
    std::string source = (*accepted)->peer.host_text();
    // A peer that sends nothing at all waits in the room, and is let go without being served.
    if (socket.readable_now()) {
      place_and_serve(std::move(socket), std::move(source));
    } else {
      room.hold(std::move(socket), std::move(source));
    }
  }
}

}  // namespace velmor::net

/*
 * Keeps incoming WebSocket messages within one shared memory budget. For each data frame the
 * reader first calls WsMessage::admit, which asks WsMemoryBudget for the extra room and may block,
 * then extend, which makes that part of the message's block usable and returns where the bytes go.
 * Releasing a message returns its block and its share of the budget, which wakes the messages
 * waiting for room. The budget's counts are guarded by its mutex; a WsMessage has no lock of its
 * own.
 */
#include "server/ws_message_memory.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "net/socket.hpp"
#include "os/memory.hpp"
#include "server/ws_frames.hpp"

namespace velmor::server {

namespace {

// A message's room is admitted, and its block made usable, in pieces of this size (a whole number
// of pages on both systems).
constexpr std::size_t kPiece = std::size_t{64} * 1024;

// The cap leaves headroom for the rounding, which therefore cannot overflow. Zero stays zero, and
// 1 byte becomes 65536.
std::size_t round_up_to_piece(std::uint64_t bytes) {
  const std::uint64_t most = std::numeric_limits<std::size_t>::max() / 2;
  const std::uint64_t capped = std::min(bytes, most);
  return static_cast<std::size_t>((capped + kPiece - 1) / kPiece * kPiece);
}

// Carries a breach code, so the client gets a close frame even when it was memory that ran out.
Error no_room_for_message(std::string message) {
  return Error(std::move(message), ErrorKind::Io)
      .detail(net::SocketFailure(net::IoFailure::InvalidData, 0))
      .detail(WsBreach(kWsTooBig));
}

}  // namespace

// Says whether, after this grant, the growing messages could still reach their full size one after
// another, so that they never all wait on each other. With a capacity of 100, A holding 40 of at
// most 80 and B asking for 30 of 80, 30 is free but A needs 40, so B must wait. Had B asked for
// 20, A could finish with the free 40 and give back its own 40, leaving 80 for the 60 B still
// needs.
bool WsMemoryBudget::finishable_after(std::uint64_t holder, const Ask& ask) const {
  if (ask.bytes > capacity_ - in_use_) return false;
  std::size_t free = capacity_ - in_use_ - ask.bytes;
  // What each growing message may still need, and what it gives back once it has it.
  std::vector<std::pair<std::size_t, std::size_t>> growing;
  const auto count = [&](std::size_t held, std::size_t most, bool finishing) {
    if (finishing) {
      free += held;
    } else {
      growing.emplace_back(std::min(most, capacity_) - std::min(held, most), held);
    }
  };
  for (const auto& [id, holding] : holdings_) {
    if (id != holder) count(holding.held, holding.most, holding.finishing);
  }
  const auto own = holdings_.find(holder);
  const std::size_t held = own == holdings_.end() ? 0 : own->second.held;
  count(held + ask.bytes, ask.most, ask.finishing);
  // Smallest need first: if even that one does not fit, no other order would work.
  std::sort(growing.begin(), growing.end());
  for (const auto& [need, gives_back] : growing) {
    if (need > free) return false;
    free += gives_back;
  }
  return true;
}

WsMemoryBudget::Granted WsMemoryBudget::admit(std::uint64_t& holder, const Ask& ask,
                                              std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  const auto own = holdings_.find(holder);
  const std::size_t held = own == holdings_.end() ? 0 : own->second.held;
  if (ask.bytes > capacity_ - std::min(held, capacity_)) return Granted::never;
  // An empty message takes no holding, so its holder stays 0 and there is nothing to give back.
  if (ask.bytes == 0 && own == holdings_.end()) return Granted::yes;
  if (ask.bytes > 0) {
    const auto finishable = [&] { return finishable_after(holder, ask); };
    ++waiting_;
    bool granted = true;
    if (until == std::chrono::steady_clock::time_point::max()) {
      room_.wait(lock, finishable);
    } else {
      granted = room_.wait_for(lock, until - std::chrono::steady_clock::now(), finishable);
    }
    --waiting_;
    if (!granted) return Granted::timed_out;
  }
  if (holder == 0) holder = next_holder_++;
  Holding& holding = holdings_[holder];
  holding.held += ask.bytes;
  holding.most = ask.most;
  holding.finishing = ask.finishing;
  in_use_ += ask.bytes;
  // A message that needs nothing more may let a waiting one through.
  if (ask.finishing) room_.notify_all();
  return Granted::yes;
}

void WsMemoryBudget::give_back(std::uint64_t holder) {
  {
    const std::lock_guard lock(mutex_);
    const auto own = holdings_.find(holder);
    if (own == holdings_.end()) return;
    in_use_ -= own->second.held;
    holdings_.erase(own);
  }
  // Wakes all waiters because their asks differ in size: a single one woken might still not fit
  // while another would.
  room_.notify_all();
}

std::size_t WsMemoryBudget::in_use() const {
  const std::lock_guard lock(mutex_);
  return in_use_;
}

std::size_t WsMemoryBudget::waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_;
}

WsMemoryBudget& ws_message_budget() {
  static WsMemoryBudget budget(kWsMessagesInFlight);
  return budget;
}

WsMessage& WsMessage::operator=(WsMessage&& other) noexcept {
  if (this == &other) return *this;
  release();
  limit_ = other.limit_;
  budget_ = other.budget_;
  // Leaves the other message without a holder or block, so its own release does not free them a
  // second time.
  holder_ = std::exchange(other.holder_, 0);
  data_ = std::exchange(other.data_, nullptr);
  reserved_ = std::exchange(other.reserved_, 0);
  admitted_ = std::exchange(other.admitted_, 0);
  usable_ = std::exchange(other.usable_, 0);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

Status WsMessage::admit(std::uint64_t length, bool finishing,
                        std::chrono::steady_clock::time_point until) {
  if (length > limit_ - std::min<std::uint64_t>(limit_, size_)) {
    return Error("a WebSocket message lengthened past its limit", ErrorKind::Other);
  }
  if (budget_ == nullptr) return Error("a WebSocket message without a budget", ErrorKind::Other);
  const std::size_t needed = round_up_to_piece(size_ + length);
  WsMemoryBudget::Ask ask;
  // Often zero, as room comes in whole pieces: a first frame of 70000 bytes is admitted as 131072,
  // which also covers a next one of 50000. The budget is still asked, since it must learn when the
  // message is finishing.
  ask.bytes = needed > admitted_ ? needed - admitted_ : 0;
  ask.most = round_up_to_piece(limit_);
  ask.finishing = finishing;
  switch (budget_->admit(holder_, ask, until)) {
    case WsMemoryBudget::Granted::yes:
      admitted_ += ask.bytes;
      return ok();
    case WsMemoryBudget::Granted::timed_out:
      return net::deadline_error().context("waiting for room for a WebSocket message");
    case WsMemoryBudget::Granted::never:
      break;
  }
  return no_room_for_message("a WebSocket message bigger than the memory set aside for messages");
}

Result<char*> WsMessage::extend(std::size_t more) {
  if (more > admitted_ - std::min(admitted_, size_)) {
    return Error("a WebSocket message lengthened past what was admitted", ErrorKind::Other);
  }
  if (more == 0) return data_ + size_;
  if (data_ == nullptr) {
    // The range covers the whole limit from the start, so the block never moves as it grows and
    // earlier pointers into it hold until release.
    reserved_ = round_up_to_piece(limit_);
    data_ = static_cast<char*>(os::reserve_address_space(reserved_));
    if (data_ == nullptr) {
      reserved_ = 0;
      return no_room_for_message("no memory is left for a WebSocket message");
    }
  }
  const std::size_t needed = round_up_to_piece(size_ + more);
  if (needed > usable_) {
    if (!os::make_accessible(data_ + usable_, needed - usable_)) {
      return no_room_for_message("no memory is left for a WebSocket message");
    }
    usable_ = needed;
  }
  char* const at = data_ + size_;
  size_ += more;
  return at;
}

void WsMessage::release() noexcept {
  // The block goes before the budget's share, so that a waiter is not granted room this message
  // still occupies.
  if (data_ != nullptr) os::release_address_space(data_, reserved_);
  if (budget_ != nullptr && holder_ != 0) budget_->give_back(holder_);
  holder_ = 0;
  data_ = nullptr;
  reserved_ = admitted_ = usable_ = size_ = 0;
}

}  // namespace velmor::server

#include "server/ws_message_memory.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "net/socket.hpp"
#include "os/memory.hpp"
#include "server/ws_frames.hpp"

namespace velmor::server {

namespace {

// A message's block is made usable, and counted, in pieces of this size (a whole number of pages
// on both systems).
constexpr std::size_t kPiece = std::size_t{64} * 1024;

std::size_t round_up_to_piece(std::uint64_t bytes) {
  const std::uint64_t most = std::numeric_limits<std::size_t>::max() / 2;
  const std::uint64_t capped = std::min(bytes, most);
  return static_cast<std::size_t>((capped + kPiece - 1) / kPiece * kPiece);
}

Error no_room_for_message(std::string message) {
  return Error(std::move(message), ErrorKind::Io)
      .detail(net::SocketFailure(net::IoFailure::InvalidData, 0))
      .detail(WsBreach(kWsTooBig));
}

}  // namespace

bool WsMemoryBudget::take(std::size_t bytes) noexcept {
  std::size_t used = in_use_.load();
  do {
    if (bytes > capacity_ - used) return false;
  } while (!in_use_.compare_exchange_weak(used, used + bytes));
  return true;
}

void WsMemoryBudget::give_back(std::size_t bytes) noexcept {
  in_use_.fetch_sub(bytes);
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
  data_ = std::exchange(other.data_, nullptr);
  reserved_ = std::exchange(other.reserved_, 0);
  usable_ = std::exchange(other.usable_, 0);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

Result<char*> WsMessage::extend(std::size_t more) {
  if (more > limit_ - std::min<std::uint64_t>(limit_, size_)) {
    return Error("a WebSocket message lengthened past its limit", ErrorKind::Other);
  }
  if (more == 0) return data_ + size_;
  if (budget_ == nullptr) return Error("a WebSocket message without a budget", ErrorKind::Other);
  if (data_ == nullptr) {
    reserved_ = round_up_to_piece(limit_);
    data_ = static_cast<char*>(os::reserve_address_space(reserved_));
    if (data_ == nullptr) {
      reserved_ = 0;
      return no_room_for_message("no memory is left for a WebSocket message");
    }
  }
  const std::size_t needed = round_up_to_piece(size_ + more);
  if (needed > usable_) {
    const std::size_t piece = needed - usable_;
    if (!budget_->take(piece)) {
      return no_room_for_message(
          "the WebSocket messages being read hold all the memory set aside for them");
    }
    if (!os::make_accessible(data_ + usable_, piece)) {
      budget_->give_back(piece);
      return no_room_for_message("no memory is left for a WebSocket message");
    }
    usable_ = needed;
  }
  char* const at = data_ + size_;
  size_ += more;
  return at;
}

void WsMessage::release() noexcept {
  if (data_ == nullptr) return;
  os::release_address_space(data_, reserved_);
  if (budget_ != nullptr) budget_->give_back(usable_);
  data_ = nullptr;
  reserved_ = usable_ = size_ = 0;
}

}  // namespace velmor::server

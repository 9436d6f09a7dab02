// The memory of the WebSocket messages being read: each message in one block of its own that grows
// in place as its bytes come and goes back to the system whole when the message is dropped, and
// one budget that all messages of all connections count against together.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace velmor::server {

// How much the messages being read on all of the server's connections may hold at once: three
// messages of the largest size a client may send.
inline constexpr std::size_t kWsMessagesInFlight = std::size_t{48} * 1024 * 1024;

// Bytes set aside for messages, taken as a message grows and given back when it goes. Safe to
// share between threads.
class WsMemoryBudget {
 public:
  explicit WsMemoryBudget(std::size_t capacity) : capacity_(capacity) {}
  WsMemoryBudget(const WsMemoryBudget&) = delete;
  WsMemoryBudget& operator=(const WsMemoryBudget&) = delete;

  // Takes `bytes` unless that would bring what is taken above the capacity; whether it took them.
  bool take(std::size_t bytes) noexcept;
  void give_back(std::size_t bytes) noexcept;
  std::size_t in_use() const noexcept { return in_use_.load(); }
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  const std::size_t capacity_;
  std::atomic<std::size_t> in_use_{0};
};

// The budget of the server's connections, kWsMessagesInFlight bytes.
WsMemoryBudget& ws_message_budget();

// One message as it is read: address space for `limit` bytes reserved at its first byte, made
// usable 64 KiB at a time as the bytes come, each piece taken from the budget first. Nothing is
// ever copied: a message is read straight into its block, and the block goes back to the system
// (and its pieces to the budget) when the message is dropped.
class WsMessage {
 public:
  WsMessage() = default;
  WsMessage(std::uint64_t limit, WsMemoryBudget& budget) : limit_(limit), budget_(&budget) {}
  WsMessage(WsMessage&& other) noexcept { *this = std::move(other); }
  WsMessage& operator=(WsMessage&& other) noexcept;
  WsMessage(const WsMessage&) = delete;
  WsMessage& operator=(const WsMessage&) = delete;
  ~WsMessage() { release(); }

  std::string_view bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

  // Lengthens the message by `more` bytes, whose place it gives for them to be written into. Fails
  // with a WsBreach of 1009 when the budget has no room for them or the system no memory; past
  // `limit` it is the caller's fault and fails too.
  Result<char*> extend(std::size_t more);

 private:
  void release() noexcept;

  std::uint64_t limit_ = 0;
  WsMemoryBudget* budget_ = nullptr;
  char* data_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t usable_ = 0;
  std::size_t size_ = 0;
};

}  // namespace velmor::server

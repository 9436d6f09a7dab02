// The memory of the WebSocket messages being read: each message in one block of its own that grows
// in place as its bytes come and goes back to the system whole when the message is dropped, and
// one budget that all messages of all connections count against together. A message is admitted
// into the budget frame by frame before the frame's payload is read: when there is no room the
// reader waits, its bytes left in the kernel, until other messages give room back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "base/result.hpp"
#include "os/thread_wait.hpp"

namespace velmor::server {

// How much the messages being read on all of the server's connections may hold at once: three
// messages of the largest size a client may send.
inline constexpr std::size_t kWsMessagesInFlight = std::size_t{48} * 1024 * 1024;

// Bytes set aside for messages, admitted a frame at a time and given back when a message goes.
// Safe to share between threads.
//
// The rule that keeps half-read messages from holding each other up for ever: a message is either
// finishing (the frame admitted last carried its end, so it needs nothing more) or growing (more
// frames are to come, each of which may take room, up to the message's most). Room is granted only
// when afterwards there is still an order in which every message holding room can be finished:
// finishing messages give theirs back once read, and then, the growing one needing least first,
// each growing one gets all it may still need from what is free and gives all it holds back. A
// grant that would leave no such order waits. So the messages holding room can always be finished
// in that order, whatever their clients send next, and the first of them never waits on another;
// a whole message is admitted by its announced length before a byte of it is read, and a
// fragmented one frame by frame. A message whose client stops sending keeps its room only as long
// as its reads may wait, and every wait for room is bounded by the same deadline, so a stalled
// peer delays others for no longer than a read may be silent. The order assumes that a message
// read whole is dropped soon by its reader, as the server's readers do.
class WsMemoryBudget {
 public:
  explicit WsMemoryBudget(std::size_t capacity) : capacity_(capacity) {}
  WsMemoryBudget(const WsMemoryBudget&) = delete;
  WsMemoryBudget& operator=(const WsMemoryBudget&) = delete;

  // What one admission asks for, on behalf of the message with the id `holder` (0 for one holding
  // nothing yet, given its id on the first grant).
  struct Ask {
    std::size_t bytes = 0;   // more room for the frame about to be read
    std::size_t most = 0;    // the most the message may ever hold
    bool finishing = false;  // the frame carries the message's end
  };
  enum class Granted { yes, timed_out, never };

  // Sets `ask.bytes` more aside for `holder`, waiting under the rule above until `until` (then
  // timed_out). never when the message could not fit in the whole budget even alone.
  Granted admit(std::uint64_t& holder, const Ask& ask, std::chrono::steady_clock::time_point until);
  // Gives back everything `holder` holds.
  void give_back(std::uint64_t holder);

  std::size_t in_use() const;
  // How many reads wait for room now.
  std::size_t waiting() const;
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  struct Holding {
    std::size_t held = 0;
    std::size_t most = 0;
    bool finishing = false;
  };
  bool finishable_after(std::uint64_t holder, const Ask& ask) const;

  const std::size_t capacity_;
  mutable os::Lock mutex_;
  os::Signal room_;
  std::size_t in_use_ = 0;
  std::size_t waiting_ = 0;
  std::uint64_t next_holder_ = 1;
  std::map<std::uint64_t, Holding> holdings_;
};

// The budget of the server's connections, kWsMessagesInFlight bytes.
WsMemoryBudget& ws_message_budget();

// One message as it is read: address space for `limit` bytes reserved at its first byte, room in
// the budget admitted a frame at a time before the frame is read, and memory made usable 64 KiB
// at a time as the bytes come. Nothing is ever copied: a message is read straight into its block,
// and the block goes back to the system (and its room to the budget) when the message is dropped.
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

  // Admits a frame of `length` more bytes, the message's last when `finishing`: waits for room in
  // the budget until `until`. A wait that outlasts it fails as a read past its deadline would; a
  // message that could not fit in the whole budget fails with a WsBreach of 1009. Past `limit` it
  // is the caller's fault and fails too.
  Status admit(std::uint64_t length, bool finishing, std::chrono::steady_clock::time_point until);
  // Lengthens the message by `more` admitted bytes, whose place it gives for them to be written
  // into. Fails with a WsBreach of 1009 when the system has no memory for them; past what was
  // admitted it is the caller's fault and fails too.
  Result<char*> extend(std::size_t more);

 private:
  void release() noexcept;

  std::uint64_t limit_ = 0;
  WsMemoryBudget* budget_ = nullptr;
  std::uint64_t holder_ = 0;
  char* data_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t admitted_ = 0;
  std::size_t usable_ = 0;
  std::size_t size_ = 0;
};

}  // namespace velmor::server

// Turns between processes on one state store: each frame reads the store, runs and writes it back
// while it holds the store's lock, so two runs on one store count every frame between them.
#pragma once

#include <chrono>
#include <filesystem>

#include "base/result.hpp"
#include "records/state_store.hpp"

namespace velmor {

// An exclusive advisory lock on a state store, held through a lock file beside it
// (`state.toml` -> `state.toml.lock`). The lock file stays, so no temporaries pile up; while held
// it names the holding process, for the error of a process that gave up waiting.
class StateFileLock {
 public:
  StateFileLock() = default;
  explicit StateFileLock(int fd) : fd_(fd) {}
  StateFileLock(StateFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  StateFileLock& operator=(StateFileLock&& other) noexcept;
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;
  ~StateFileLock();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The lock file of a state store.
std::filesystem::path state_lock_path(const std::filesystem::path& store);

// Takes the store's lock, waiting at most `wait` for another holder to let go; the error then
// names the process holding it. Creates the store's folder when it is missing.
Result<StateFileLock> lock_state_file(const std::filesystem::path& store,
                                      std::chrono::milliseconds wait);

// For a store with a file: takes its lock and, when another process wrote the file since this
// store last read or wrote it, takes in what that process stored (counters, adjustments, the
// variant and the persistent variables). A store without a file gives an empty lock.
Result<StateFileLock> state_store_begin_turn(StateStore& store, std::chrono::milliseconds wait);

// How long a run waits for another process's turn on the store before it gives up.
inline constexpr std::chrono::milliseconds kStateLockWait{10000};

}  // namespace velmor

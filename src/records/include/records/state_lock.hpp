// Turns between processes on one state store: each frame reads the store, runs and writes it back
// while it holds the store's lock, so two runs on one store count every frame between them.
#pragma once

#include <chrono>
#include <filesystem>

#include "base/locked_update.hpp"
#include "base/result.hpp"
#include "records/state_store.hpp"

namespace velmor {

// A store's lock is the lock of its file (`state.toml` -> `state.toml.lock`).
using StateFileLock = FileLock;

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

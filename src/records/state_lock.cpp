/*
 * Locks a state store's file and then brings the store up to date, so a turn starts from what the
 * last lock holder left.
 */
#include "records/state_lock.hpp"

namespace velmor {

std::filesystem::path state_lock_path(const std::filesystem::path& store) {
  return lock_path_beside(store);
}

Result<StateFileLock> lock_state_file(const std::filesystem::path& store,
                                      std::chrono::milliseconds wait) {
  return lock_file_beside(store, wait);
}

Result<StateFileLock> state_store_begin_turn(StateStore& store, std::chrono::milliseconds wait) {
  // An empty lock is a success here: nothing was locked.
  if (!store.path || !store.accumulate) return StateFileLock();
  VELMOR_TRY_ASSIGN(StateFileLock lock, lock_state_file(*store.path, wait));
  VELMOR_CHECK(state_store_refresh(store));
  return lock;
}

}  // namespace velmor

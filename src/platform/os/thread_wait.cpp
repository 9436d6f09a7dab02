/*
 * Builds a lock and a wakeable wait on Win32 slim locks, each object's state_ being the system
 * object itself, reinterpreted in place.
 */
#include "os/thread_wait.hpp"

#ifdef _WIN32

#include "os/windows_api.hpp"

namespace velmor::os {

// SRWLOCK and CONDITION_VARIABLE are each one pointer, all zero when fresh (SRWLOCK_INIT,
// CONDITION_VARIABLE_INIT).
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {

PSRWLOCK srw(void*& state) {
  return reinterpret_cast<PSRWLOCK>(&state);
}

PCONDITION_VARIABLE condition(void*& state) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&state);
}

}  // namespace

void Lock::lock() {
  ::AcquireSRWLockExclusive(srw(state_));
}

void Lock::unlock() {
  ::ReleaseSRWLockExclusive(srw(state_));
}

bool Lock::try_lock() {
  return ::TryAcquireSRWLockExclusive(srw(state_)) != 0;
}

void Signal::notify_one() {
  ::WakeConditionVariable(condition(state_));
}

void Signal::notify_all() {
  ::WakeAllConditionVariable(condition(state_));
}

// The caller must hold `lock`: it is released for the sleep and held again on return, even after a
// timeout. True may be a spurious wake, so the awaited condition must be checked again.
bool Signal::wait_ms(Lock& lock, unsigned long ms) {
  return ::SleepConditionVariableSRW(condition(state_), srw(lock.state_), ms, 0) != 0;
}

}  // namespace velmor::os

#endif

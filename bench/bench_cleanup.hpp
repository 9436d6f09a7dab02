// What a benchmark has to undo however it ends: the folders it made and the processes it started.
// Their owners undo them at a normal end; a benchmark stopped by SIGINT, SIGTERM or SIGHUP (or
// ended by SIGABRT) would run no destructor, so what is still listed here then is undone by the
// signal's handler: every listed process is stopped (SIGTERM, then SIGKILL after two seconds),
// every listed folder is removed by `rm -rf` (fork and execve are safe in a handler, a walk of
// the tree in this process is not), and the signal then ends the process as it would have.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace velmor::bench {

namespace cleanup_detail {

inline constexpr std::size_t kSlots = 64;
inline constexpr std::size_t kPathRoom = 1024;

// A slot is in use while its flag is set; the handler reads only slots whose flag it sees set.
struct FolderSlot {
  std::atomic<bool> used{false};
  char path[kPathRoom] = {};
};
inline FolderSlot folders[kSlots];
inline std::atomic<pid_t> children[kSlots];
inline std::mutex listing;

inline void remove_folder_now(const char* path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    char rm[] = "rm";
    char flags[] = "-rf";
    char end[] = "--";
    char* argv[] = {rm, flags, end, const_cast<char*>(path), nullptr};
    char* envp[] = {nullptr};
    ::execve("/bin/rm", argv, envp);
    ::_exit(127);
  }
  if (pid > 0) ::waitpid(pid, nullptr, 0);
}

// Sends SIGTERM and gives the process two seconds to end, then SIGKILL.
inline void stop_child_now(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int tick = 0; tick < 200; ++tick) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
    const struct timespec pause { 0, 10'000'000 };
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

inline void on_signal(int signal) {
  for (std::atomic<pid_t>& child : children) {
    const pid_t pid = child.exchange(0);
    if (pid > 0) stop_child_now(pid);
  }
  for (FolderSlot& slot : folders) {
    if (slot.used.exchange(false)) remove_folder_now(slot.path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

inline void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) {
      struct sigaction action {};
      action.sa_handler = on_signal;
      sigemptyset(&action.sa_mask);
      // A handler someone else set (the benchmark's own) is left alone.
      struct sigaction before {};
      if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) {
        ::sigaction(signal, &action, nullptr);
      }
    }
  });
}

}  // namespace cleanup_detail

// Lists `path` to be removed if the benchmark is stopped before it removes the folder itself.
inline void remember_folder(const std::string& path) {
  using namespace cleanup_detail;
  if (path.empty() || path.size() >= kPathRoom) return;
  install_handlers();
  const std::lock_guard lock(listing);
  for (FolderSlot& slot : folders) {
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return;
  }
}

inline void forget_folder(const std::string& path) {
  using namespace cleanup_detail;
  const std::lock_guard lock(listing);
  for (FolderSlot& slot : folders) {
    if (slot.used.load() && path == slot.path) {
      slot.used.store(false);
      return;
    }
  }
}

// Lists a started process to be stopped if the benchmark is stopped before it stops the process.
inline void remember_child(pid_t pid) {
  using namespace cleanup_detail;
  if (pid <= 0) return;
  install_handlers();
  for (std::atomic<pid_t>& child : children) {
    pid_t none = 0;
    if (child.compare_exchange_strong(none, pid)) return;
  }
}

inline void forget_child(pid_t pid) {
  for (std::atomic<pid_t>& child : cleanup_detail::children) {
    pid_t listed = pid;
    if (pid > 0 && child.compare_exchange_strong(listed, 0)) return;
  }
}

}  // namespace velmor::bench

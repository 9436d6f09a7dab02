#include "platform/child_watch.hpp"

#ifdef _WIN32

namespace velmor::platform {

std::optional<ChildWatched> watch_child_here(ContainedChild& /*child*/,
                                             const ChildWatchBounds& /*bounds*/) {
  // A Windows pipe cannot be waited on beside a process: the caller reads on threads.
  return std::nullopt;
}

}  // namespace velmor::platform

#else

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <new>

namespace velmor::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now until `until`, rounded up, at least 0.
int millis_until(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// One pipe being read: its descriptor (-1 once it ended) and whether its bytes are still kept.
struct Reading {
  int fd = -1;
  std::string* into = nullptr;
  bool kept = true;

  // Reads what one call brings; false at its end or on a failure other than an interruption.
  bool read_once() {
    char chunk[65536];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) return errno == EINTR;
    if (got == 0) return false;
    if (kept) {
      try {
        into->append(chunk, static_cast<std::size_t>(got));
      } catch (const std::bad_alloc&) {
        // A stream too large to hold counts as empty; it is still read so the child can go on.
        into->clear();
        into->shrink_to_fit();
        kept = false;
      }
    }
    return true;
  }
};

}  // namespace

std::optional<ChildWatched> watch_child_here(ContainedChild& child,
                                             const ChildWatchBounds& bounds) {
  ChildWatched watched;
  std::array<Reading, 2> pipes{Reading{child.output_fd(), &watched.output},
                               Reading{child.errors_fd(), &watched.errors}};
  // Readable once the child ends; without it (an old kernel) the child is looked at every few ms.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
  const auto stop_watching_end = [&pidfd] {
    if (pidfd >= 0) ::close(pidfd);
    pidfd = -1;
  };
  const auto ends_as = [&](ChildWatched::Outcome outcome) {
    stop_watching_end();
    if (outcome == ChildWatched::Outcome::timed_out ||
        outcome == ChildWatched::Outcome::abandoned) {
      child.kill_group();
    }
    watched.outcome = outcome;
    return std::optional<ChildWatched>(std::move(watched));
  };

  bool ended = false;
  Clock::time_point next_question = Clock::now() + bounds.period;
  for (;;) {
    if (!ended) {
      Result<std::optional<ChildEnd> > looked = child.try_wait();
      if (!looked.ok()) {
        watched.failure = looked.error().text();
        return ends_as(ChildWatched::Outcome::failed);
      }
      if (*looked) {
        ended = true;
        watched.end = **looked;
        stop_watching_end();
      }
    }
    if (ended && pipes[0].fd < 0 && pipes[1].fd < 0)
      return ends_as(ChildWatched::Outcome::finished);
    if (bounds.deadline && Clock::now() >= *bounds.deadline) {
      return ends_as(ChildWatched::Outcome::timed_out);
    }
    if (!ended && bounds.gone && Clock::now() >= next_question) {
      if (bounds.gone()) return ends_as(ChildWatched::Outcome::abandoned);
      next_question = Clock::now() + bounds.period;
    }

    // Wakes at the first bytes, the child's end, the next question or the deadline.
    // With nobody to ask, the only wake-ups while it runs are its bytes and its end: a question
    // time left in the past would turn the wait into a spin.
    int timeout = -1;
    if (!ended) {
      if (bounds.gone) timeout = millis_until(next_question);
      if (pidfd < 0) timeout = timeout < 0 ? 5 : std::min(timeout, 5);
    }
    if (bounds.deadline) {
      const int left = millis_until(*bounds.deadline);
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    std::array<pollfd, 3> entries{};
    std::array<Reading*, 3> owners{};
    nfds_t count = 0;
    for (Reading& pipe : pipes) {
      if (pipe.fd < 0) continue;
      owners[count] = &pipe;
      entries[count++] = {pipe.fd, POLLIN, 0};
    }
    if (pidfd >= 0) entries[count++] = {pidfd, POLLIN, 0};
    if (::poll(entries.data(), count, timeout) < 0 && errno != EINTR) {
      watched.failure = "the child's output could not be waited for";
      return ends_as(ChildWatched::Outcome::failed);
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (owners[i] == nullptr || entries[i].revents == 0) continue;
      if (!owners[i]->read_once()) owners[i]->fd = -1;  // its end; closed with the child
    }
  }
}

}  // namespace velmor::platform

#endif

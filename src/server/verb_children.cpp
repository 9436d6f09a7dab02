#include "server/verb_children.hpp"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "base/error.hpp"
#include "base/fd_io.hpp"
#include "base/inspection_lock.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "net/reused_threads.hpp"
#include "os/file.hpp"
#include "platform/child_watch.hpp"
#include "server/input_feed.hpp"

namespace velmor::server {
namespace {

using Clock = std::chrono::steady_clock;

// The route of install_run_verb_through_agent.
std::mutex& elsewhere_lock() {
  static std::mutex lock;
  return lock;
}
VerbElsewhere& elsewhere_route() {
  static VerbElsewhere route;
  return route;
}

std::optional<ChildOutput> run_elsewhere(const std::filesystem::path& folder,
                                         const std::vector<std::string>& argv) {
  VerbElsewhere route;
  {
    const std::lock_guard<std::mutex> hold(elsewhere_lock());
    route = elsewhere_route();
  }
  if (!route) return std::nullopt;
  return route(folder, argv);
}

// The two outputs as their reader threads fill them. The readers own it with the watchdog, so a
// reader still running when the watchdog gives up (a pipe held by a process that left the group)
// finishes on its own.
struct Drains {
  std::mutex lock;
  std::condition_variable changed;
  int finished = 0;
  std::string out_text;
  std::string err_text;
};

// The threads that read children's outputs, kept between verbs: a verb's two readers would
// otherwise cost two thread starts, which under Wine take longer than reading a short answer.
net::ReusedThreads& drain_threads() {
  static const std::shared_ptr<net::ReusedThreads> threads =
      net::ReusedThreads::make(64, std::chrono::seconds(30));
  return *threads;
}

void start_drain(const std::shared_ptr<Drains>& drains, int fd, std::string Drains::*into) {
  // A thread that cannot be started leaves the request without an answer, as a fault does.
  const bool started = drain_threads().run([drains, fd, into] {
    std::string bytes;
    try {
      bytes = drain_pipe(fd);
    } catch (const std::bad_alloc&) {
      bytes.clear();  // a reader that failed counts as empty output
    }
    const std::lock_guard<std::mutex> hold(drains->lock);
    (*drains).*into = std::move(bytes);
    ++drains->finished;
    drains->changed.notify_all();
  });
  if (!started)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

std::int32_t exit_code_of(const platform::ChildEnd& end) {
  return end.kind == platform::ChildEnd::Kind::exited ? end.code : -1;
}

std::chrono::nanoseconds less_grace(std::chrono::nanoseconds budget) {
  return budget > kBudgetGrace ? budget - std::chrono::nanoseconds(kBudgetGrace)
                               : std::chrono::nanoseconds(0);
}

// How long a verb with a budget waits for an inspection's lock: the asker's own budget (the
// child's less the grace) less the grace again, so its answer comes while someone still waits.
std::chrono::milliseconds lock_wait_within(std::chrono::nanoseconds budget) {
  const std::chrono::nanoseconds asked = less_grace(budget);
  return std::chrono::duration_cast<std::chrono::milliseconds>(less_grace(asked));
}

// The watch on the calling thread, where the system offers one: none where it does not.
std::optional<WatchdogOutcome> watch_here(platform::ContainedChild& child, ChildBudget budget,
                                          const ClientGone& gone) {
  platform::ChildWatchBounds bounds;
  if (budget) {
    bounds.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(*budget);
  }
  bounds.gone = gone;
  bounds.period = std::chrono::duration_cast<std::chrono::milliseconds>(kChildPoll);
  std::optional<platform::ChildWatched> watched = platform::watch_child_here(child, bounds);
  if (!watched) return std::nullopt;
  switch (watched->outcome) {
    case platform::ChildWatched::Outcome::finished:
      return ChildFinished{std::move(watched->output), std::move(watched->errors),
                           exit_code_of(watched->end)};
    case platform::ChildWatched::Outcome::timed_out:
      return ChildTimedOut{less_grace(budget.value_or(std::chrono::nanoseconds(0)))};
    case platform::ChildWatched::Outcome::abandoned:
      return ChildAbandoned{};
    case platform::ChildWatched::Outcome::failed:
      break;
  }
  return ChildFailed{std::move(watched->failure)};
}

}  // namespace

std::string verb_command_line(std::span<const std::string> argv) {
  std::string command = "velmor";
  for (const std::string& arg : argv) {
    command += ' ';
    command += arg;
  }
  return command;
}

void install_run_verb_through_agent(VerbElsewhere route) {
  const std::lock_guard<std::mutex> hold(elsewhere_lock());
  elsewhere_route() = std::move(route);
}

std::string drain_pipe(int fd) {
  std::string bytes;
  if (fd < 0) return bytes;
  read_to_end_fd(fd, bytes);
  os::close(fd);
  return bytes;
}

WatchdogOutcome child_watchdog(platform::ContainedChild child, ChildBudget budget,
                               const ClientGone& gone) {
  // A short verb's answer is read and waited for without handing it between threads.
  if (std::optional<WatchdogOutcome> here = watch_here(child, budget, gone)) {
    return std::move(*here);
  }
  const auto drains = std::make_shared<Drains>();
  start_drain(drains, child.release_output(), &Drains::out_text);
  start_drain(drains, child.release_errors(), &Drains::err_text);
  const Clock::time_point start = Clock::now();
  // The deadline as a plain time and a flag: an optional one read inside the loop is taken by
  // GCC's optimiser as possibly never set, and warned of.
  const bool bounded = budget.has_value();
  const std::chrono::nanoseconds allowed = budget.value_or(std::chrono::nanoseconds(0));
  const Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(allowed);

  const auto timed_out = [&]() -> WatchdogOutcome {
    child.kill_group();
    return ChildTimedOut{less_grace(allowed)};
  };
  for (;;) {
    Result<std::optional<platform::ChildEnd>> end = child.try_wait();
    if (!end.ok()) return ChildFailed{end.error().text()};
    if (*end) {
      // Its outputs are whole once every process holding the pipes has closed them; within
      // the budget, if there is one.
      std::unique_lock<std::mutex> hold(drains->lock);
      const auto both = [&] { return drains->finished == 2; };
      if (bounded) {
        if (!drains->changed.wait_until(hold, deadline, both)) {
          hold.unlock();
          return timed_out();
        }
      } else {
        drains->changed.wait(hold, both);
      }
      return ChildFinished{std::move(drains->out_text), std::move(drains->err_text),
                           exit_code_of(**end)};
    }
    if (bounded && Clock::now() >= deadline) return timed_out();
    if (gone && gone()) {
      child.kill_group();
      return ChildAbandoned{};
    }
    // Wakes as soon as the child ends, else after one poll period.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kChildPoll);
    if (bounded) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = std::max(std::chrono::milliseconds(0), std::min(wait, left));
    }
    (void)child.wait_for(wait);
  }
}

Result<ChildOutput> run_verb_child(const std::filesystem::path& program,
                                   const std::filesystem::path& folder,
                                   const std::vector<std::string>& argv,
                                   const std::optional<std::string>& input_text, ChildBudget budget,
                                   const ChildEnvironment& environment, const ClientGone& gone) {
  const std::string command = verb_command_line(argv);
  platform::ChildSpec spec;
  spec.argv.reserve(argv.size() + 1);
  spec.argv.push_back(path_utf8(program));
  spec.argv.insert(spec.argv.end(), argv.begin(), argv.end());
  spec.folder = folder;
  spec.input = input_text ? platform::ChildStream::pipe : platform::ChildStream::null;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  spec.environment = environment;
  if (budget) {
    // The verb gives up waiting for an inspection's lock before whoever asked gives up on it, so
    // that it answers, and changes nothing after the answer.
    spec.environment.emplace_back(kLockBudgetVariable,
                                  std::to_string(lock_wait_within(*budget).count()));
  }
  Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
  if (!child.ok()) {
    return Error(std::string(kChildDidNotStart) + " `" + command + "`: " + child.error().text());
  }

  std::optional<InputFeed> feed;
  WatchdogOutcome outcome;
  try {
    if (input_text) {
      const int input = child->release_input();
      if (input < 0) return Error("no stdin on the child");
      feed.emplace(input, *input_text);
    }
    outcome = child_watchdog(std::move(child).value(), budget, gone);
  } catch (const std::system_error& fault) {
    // A thread that cannot be started; the child's group went with its guard.
    return Error(std::string("cannot start a thread for the child: ") + fault.what());
  }
  if (const auto* late = std::get_if<ChildTimedOut>(&outcome)) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(late->budget).count();
    return Error("`" + command + "` did not finish in " + std::to_string(seconds) +
                 " s and was stopped");
  }
  if (std::holds_alternative<ChildAbandoned>(outcome)) {
    return Error("`" + command + "` was stopped: whoever asked for it went away");
  }
  // The child's group is gone, so the write has ended too. A child that ended without reading
  // all of its input (EPIPE) is no failure of the request: its answer is what it wrote.
  if (feed) {
    if (const int rc = feed->result(); rc != 0 && rc != EPIPE) return Error(os_error(rc).text());
  }
  if (auto* failed = std::get_if<ChildFailed>(&outcome)) return Error(std::move(failed->text));
  auto& finished = std::get<ChildFinished>(outcome);
  return ChildOutput{finished.exit, utf8_lossy(finished.out_text), utf8_lossy(finished.err_text),
                     command};
}

Result<ChildOutput> serve_run_child(const std::filesystem::path& folder,
                                    const std::vector<std::string>& argv,
                                    const std::optional<std::string>& input_text,
                                    ChildBudget budget) {
  return serve_run_child_for_client(folder, argv, input_text, budget, {});
}

Result<ChildOutput> serve_run_child_for_client(const std::filesystem::path& folder,
                                               const std::vector<std::string>& argv,
                                               const std::optional<std::string>& input_text,
                                               ChildBudget budget, const ClientGone& gone) {
  if (std::optional<ChildOutput> answered = run_elsewhere(folder, argv)) {
    answered->command = verb_command_line(argv);
    return std::move(*answered);
  }
  Result<std::filesystem::path> program = platform::own_executable_to_start();
  if (!program.ok()) return Error(program.error().text());
  return run_verb_child(*program, folder, argv, input_text, budget, {}, gone);
}

}  // namespace velmor::server

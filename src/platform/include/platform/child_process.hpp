// Child processes that never outlive their welcome. Every child leads a process group of its own,
// so it and everything it starts are stopped as one; every pipe this process makes for a child is
// close-on-exec, so a child started meanwhile never holds another child's pipe open. A tethered
// child is handed the read end of a pipe whose write end only this process holds: when this
// process ends, however it ends, the child sees end of file there and stops its own group.
// On Windows a child that is not detached is put in a job object of its own, which only this
// process holds and which ends every process in it when this process ends; that job is its group,
// and it stands in for the tether. Only the handles meant for a child are inherited by it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"

namespace velmor::platform {

struct ChildEnd {
  enum class Kind {
    exited,       // `code` is the exit status
    signalled,    // `code` is the signal that ended it (Windows has none: there this is an end
                  // whose exit code could not be read, and a killed child has exited)
    timed_out,    // it was killed at the limit
    not_started,  // `code` is the system's error number, `reason` its words
  };
  Kind kind = Kind::not_started;
  int code = 0;
  // Of a child not started: the system's reason, as the start met it (on Windows the sentence of
  // the system error, which the error number `code` words only roughly); empty: `code`'s words.
  std::string reason = {};

  bool succeeded() const { return kind == Kind::exited && code == 0; }
};

// How a child ended, in words for people: "exit status: 1"; for a signal its number and name,
// "signal: 9 (SIGKILL)"; "killed at the time limit"; or "not started: " and the system's reason.
std::string end_words(const ChildEnd& end);

// The failure of a child that could not be started (`end` not started): the system's reason, as
// an I/O failure with the StartFailure detail of its error number.
Error start_error(const ChildEnd& end);

// The environment variable that names a tethered child's end of its tether, a file descriptor.
inline constexpr std::string_view kTetherVariable = "VELMOR_TETHER_FD";

// Starts `argv` (the program first: a path, or with `search_path` a name looked up on PATH) with
// standard input, output and error on /dev/null, in a process group of its own (and with no
// tether), and waits for it at most `limit`; past that the whole group is killed and waited for.
ChildEnd run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                   bool search_path = false);

// How a child run by run_child_capturing ended, and what it wrote.
struct CapturedRun {
  ChildEnd end;
  std::string output;  // its standard output, byte for byte
  std::string errors;  // its standard error
};

// run_child, keeping what the child writes on standard output and standard error (standard input
// stays on /dev/null). Once the child has ended its group is killed and the pipes are read to
// their end; at the limit the whole group is killed and the output read so far is kept.
CapturedRun run_child_capturing(const std::vector<std::string>& argv,
                                std::chrono::milliseconds limit, bool search_path = false);

struct ChildSpec;

// The same for a child started as `spec` says (its folder, its environment), except that its
// standard input is /dev/null, its output and errors are captured, and it gets no tether.
CapturedRun run_child_capturing(ChildSpec spec, std::chrono::milliseconds limit);

// Where one of a child's standard streams goes.
enum class ChildStream {
  null,     // the null device
  pipe,     // a pipe this process holds the other end of
  console,  // this process's own stream of that number, shared with the child
};

// How a child is started.
struct ChildSpec {
  std::vector<std::string> argv;  // the program first, then its arguments
  std::filesystem::path folder;   // its working folder; empty: this process's
  ChildStream input = ChildStream::null;
  ChildStream output = ChildStream::null;
  ChildStream errors = ChildStream::null;
  // An open file that standard output and standard error both go to instead, when not -1; the
  // caller keeps it and closes it.
  int output_file = -1;
  // An open file that standard error alone goes to instead, when not -1 and `output_file` is
  // -1; the caller keeps it and closes it.
  int errors_file = -1;
  // Variables set on top of the inherited environment (replacing one of the same name).
  std::vector<std::pair<std::string, std::string>> environment;
  // Inherited variables the child does not get.
  std::vector<std::string> removed_environment;
  // Looks the program up on PATH when it holds no slash. On Windows a bare name (no folder, no
  // drive) is looked up so, any program named without an extension is tried with each of
  // PATHEXT's (.com, .exe, .bat, .cmd when it is not set), and a batch script runs through the
  // command interpreter with its arguments quoted for it.
  bool search_path = false;
  // Runs the child in a session of its own, with no tether: it may outlive this process. On
  // Windows it is started outside any job (leaving this process's, where that job allows it).
  bool detached = false;
  // Hands a child that is not detached the tether (a child of this program watches it; another
  // program is better started without it).
  bool tethered = true;
  // Windows only: the child's whole command line exactly as given, in place of the one quoted
  // from `argv` (whose first word then only names the program file), for a program that reads
  // its command line its own way, such as the command interpreter. Other systems do not read it.
  std::optional<std::string> verbatim_command_line;
};

// What a failure of ContainedChild::start, or a start_error, carries: the system's error number, so
// a caller can tell a program that is not there (ENOENT) from one that would not start.
struct StartFailure : ErrorDetail {
  explicit StartFailure(int value) : errno_value(value) {}
  int errno_value = 0;
};

// A started child: its process group and the pipes to it. Move-only; dropping it (or
// `kill_group`) kills the whole group, reaps the child and closes every pipe still held.
class ContainedChild {
 public:
  // Starts the child as `spec` says: the failure of making its pipes or of starting it, with its
  // StartFailure detail.
  static Result<ContainedChild> start(const ChildSpec& spec);

  ContainedChild(ContainedChild&& other) noexcept;
  ContainedChild& operator=(ContainedChild&& other) noexcept;
  ContainedChild(const ContainedChild&) = delete;
  ContainedChild& operator=(const ContainedChild&) = delete;
  ~ContainedChild();

  // The child's process id, which is also its process group's.
  int pid() const { return pid_; }

  // This process's ends of the pipes, -1 for a stream that is no pipe or was released.
  int input_fd() const { return input_; }
  int output_fd() const { return output_; }
  int errors_fd() const { return errors_; }
  // Hands the pipe over to the caller, who closes it; -1 when there is none.
  int release_input();
  int release_output();
  int release_errors();
  // Closes the standard-input pipe, so the child reads end of input.
  void close_input();

  // Whether the child has ended, without waiting: how it ended, or none while it runs; the
  // failure of asking the system.
  Result<std::optional<ChildEnd>> try_wait();
  // Waits for the child to end.
  ChildEnd wait();
  // Waits for the child to end: how it ended, or the failure of asking the system.
  Result<ChildEnd> wait_checked();
  // Waits at most `limit`: how it ended, or none while it still runs.
  std::optional<ChildEnd> wait_for(std::chrono::milliseconds limit);
  // How the child ended, once it has been waited for.
  const std::optional<ChildEnd>& ended() const { return end_; }

  // Kills the whole group (the child and every process in it) and reaps the child.
  void kill_group();
  // Lets the child go: this object forgets it and closes its pipes, so the child is neither
  // stopped nor reaped here. For a detached child that is meant to outlive this process.
  void disown();
  // Asks the whole group to end (SIGTERM; to the child alone when the group cannot be signalled)
  // and waits for the child, however long it takes. On Windows the group is sent Ctrl+Break, and
  // the job is ended when that cannot be sent or the child has not ended 5 s later.
  void terminate_group();

 private:
  friend ChildEnd run_child(const std::vector<std::string>&, std::chrono::milliseconds, bool);
  friend CapturedRun run_child_capturing(ChildSpec, std::chrono::milliseconds);
  ContainedChild() = default;
  // Starts the child into `child`: 0, or the errno of what failed.
  static int launch(const ChildSpec& spec, ContainedChild& child);
  void release();

  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  // The write end of the tether, held by this process alone (POSIX systems only).
  [[maybe_unused]] int tether_ = -1;
  std::optional<ChildEnd> end_;  // known once it has ended; reaped only by kill_group
  bool reaped_ = false;
  // Windows only: the child's process handle, and the job object that holds it and its
  // descendants (none when the child is detached or could not be put in one).
  [[maybe_unused]] void* process_ = nullptr;
  [[maybe_unused]] void* job_ = nullptr;
};

// Ends a process and every process it started: kills the process group `pid` leads and `pid`
// itself, then reaps it when it is this process's child. Every failure is ignored. Given this
// process's own id it ends this process too.
void kill_process_tree(int pid);

// Writes all of `bytes` to a pipe to a child: 0, or the errno of the write that failed. A child
// that has closed its end makes it fail with EPIPE, never a signal to this process.
int write_to_child(int fd, std::string_view bytes);

// This program's own executable file, as the system reports it for the running process.
Result<std::filesystem::path> own_executable();

// The file to start a child of this same program from. It is own_executable while that still
// names the file this process runs; once that file was replaced or removed on disk (the program
// rebuilt or updated in place), a name that still reaches the running one, so the children of a
// long-running server keep starting.
Result<std::filesystem::path> own_executable_to_start();

// In a child started tethered: takes the tether named by the environment (removing the variable,
// so the child's own children never see it) and watches it on a thread of its own; at end of
// file it kills this process's whole group. Call once, first thing, while one thread runs.
// Nothing happens in a process that was not handed a tether.
void start_tether_watch();

}  // namespace velmor::platform

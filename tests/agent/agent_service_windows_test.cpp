// The agent as the Windows service `VelmorAgent`, under the system's own control manager: typed
// in a console it refuses to start; registered with sc it starts, serves, runs its line and ends
// with it when told to stop; and `agent install` checks the account first, then registers,
// opens the port of and starts the service. Each test registers the one service name (or could
// take its place), so they run one at a time, and each deletes the service again, also when it
// fails.
#include "os/windows_api.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent_peers.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "cli/deploy/camera_inspection.hpp"
#include "cli/run_program.hpp"
#include "deploy/remote_machine.hpp"
#include "os/tree_removal.hpp"
#include "platform/child_process.hpp"
#include "platform/command_shell.hpp"
#include "support/recording_stand_in.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port nothing listens on now, on loopback, for an agent to listen on later. It is taken above
// the range Linux hands out to outgoing connections and to listeners on port 0 (up to 60999), so
// that under Wine no connection of a test running beside this one takes it in the meantime; the
// system's own choice is the last resort.
std::uint16_t free_port() {
  constexpr std::uint32_t kFirst = 61000;
  constexpr std::uint32_t kCount = 4500;
  const std::uint32_t offset = ::GetCurrentProcessId() * 7919U % kCount;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const auto port = static_cast<std::uint16_t>(kFirst + (offset + i) % kCount);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    if (net::listen(net::parse_socket_address(address).value()).ok()) return port;
  }
  Result<net::Listener> listener = net::listen(net::parse_socket_address("127.0.0.1:0").value());
  EXPECT_TRUE(listener.ok());
  if (!listener.ok()) return 0;
  return listener->local_address().value().port();
}

// What the agents of the line folders under `home` (the default line folder's place) wrote to
// their logs, for a failure's message: a service has no standard error, so an agent that cannot
// start says why there.
std::string line_logs(const fs::path& home) {
  std::string logs;
  std::error_code error;
  for (fs::recursive_directory_iterator at(home / "line", error), end; !error && at != end;
       at.increment(error)) {
    if (at->path().filename() == "runtime.log") {
      logs += "\n" + at->path().string() + ":\n" + read_file(at->path()).value_or("");
    }
  }
  return logs.empty() ? "\n(no line log under " + (home / "line").string() + ")" : logs;
}

// How long a case waits for what the manager or the agent does (a state, a file, a port, an
// end): a bound against a hang only, far past what a loaded machine takes.
constexpr std::chrono::seconds kEventBound{120};

// Whether `done` holds within `limit`, asked every 100 ms.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// The built program's file as the control manager is given it: a full path with its drive.
std::string program_file() {
  return fs::absolute(fs::path(VELMOR_BIN_DIR) / "velmor.exe").make_preferred().string();
}

// How long one command of these tests may run: far longer than any takes on a loaded machine,
// so only one that never ends reaches it; it is then ended with all it started, and the case
// fails naming it instead of hanging the run.
constexpr std::chrono::seconds kCommandBound{180};

// What a bounded run printed and how it ended, as the installer's runs give it: exit code -1 when
// the command did not end by exiting (ended at the bound, or never started).
CommandOutput bounded_output(const std::string& what, const platform::CapturedRun& run) {
  if (run.end.kind == platform::ChildEnd::Kind::timed_out) {
    ADD_FAILURE() << what << " was still running after " << kCommandBound.count()
                  << " s and was ended; it had printed: " << run.output << run.errors;
  }
  if (run.end.kind == platform::ChildEnd::Kind::not_started) {
    ADD_FAILURE() << what << " did not start: " << platform::end_words(run.end);
  }
  const bool exited = run.end.kind == platform::ChildEnd::Kind::exited;
  return CommandOutput{run.output, run.errors, exited ? run.end.code : -1};
}

// `command` through the command interpreter, as the installer runs its commands here.
CommandOutput run_command(const std::string& command) {
  return bounded_output(command, platform::run_child_capturing(
                                     platform::command_shell_child(command), kCommandBound));
}

// The built program with `args`, standard input empty.
test::ProgramOutput run_program(const std::vector<std::string>& args) {
  platform::ChildSpec spec;
  spec.argv.push_back(program_file());
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  const CommandOutput out = bounded_output("velmor " + join_texts(args, " "),
                                           platform::run_child_capturing(spec, kCommandBound));
  return test::ProgramOutput{out.code, out.standard_output, out.standard_error};
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Calls `use` with the service opened for `access`, when the manager opens it.
template <typename Use>
void with_service(DWORD access, const Use& use) {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return;
  if (SC_HANDLE service = ::OpenServiceW(manager, L"VelmorAgent", access)) {
    use(service);
    ::CloseServiceHandle(service);
  }
  ::CloseServiceHandle(manager);
}

// The id of the service's process while it has one, from the control manager.
std::optional<DWORD> service_process() {
  std::optional<DWORD> id;
  with_service(SERVICE_QUERY_STATUS, [&](SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                               sizeof status, &size) &&
        status.dwProcessId != 0) {
      id = status.dwProcessId;
    }
  });
  return id;
}

// A process watched from before it is asked to end, so its end and exit code can be read however
// soon it goes.
class WatchedProcess {
 public:
  explicit WatchedProcess(DWORD id)
      : handle_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {}
  ~WatchedProcess() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  bool opened() const { return handle_ != nullptr; }
  // Its exit code once it has ended within `limit`; none while it runs.
  std::optional<DWORD> exit_code(std::chrono::milliseconds limit) const {
    if (::WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(handle_, &code)) return std::nullopt;
    return code;
  }

 private:
  HANDLE handle_;
};

// Whether an agent answers its hello over TLS on `port` within the bound.
bool agent_answers(std::uint16_t port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const bool listening = within(kEventBound, [&] {
    return net::connect(net::parse_socket_address(address).value(), net::Clock::now() + 1s).ok();
  });
  EXPECT_TRUE(listening) << "nothing listened on " << address << " within " << kEventBound.count()
                         << " s";
  if (!listening) return false;
  const test::TlsAnswer answer = test::tls_exchange(address, test::get_request("/hello", {}));
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 200")) << answer.bytes;
  EXPECT_NE(answer.bytes.find("\"clock_ms\""), std::string::npos) << answer.bytes;
  return answer.bytes.starts_with("HTTP/1.1 200");
}

class AgentService : public ::testing::Test {
 protected:
  // A case ended from outside (its time limit) leaves its service behind: it goes first.
  AgentService() { remove_service(); }
  ~AgentService() override {
    remove_service();
    // The program file stays in use for a moment after its process has gone.
    if (installed_) {
      within(10s, [&] {
        std::error_code error;
        os::remove_tree(*installed_, error);
        return !error;
      });
    }
  }

  // Stops and deletes the service, ending its process if it will not stop.
  void remove_service() {
    if (const std::optional<DWORD> running = service_process()) {
      const WatchedProcess agent(*running);
      (void)sc("stop");
      if (agent.opened() && !agent.exit_code(15s)) {
        if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, *running)) {
          ::TerminateProcess(process, 1);
          ::CloseHandle(process);
        }
      }
    }
    (void)sc("delete");
  }

  // `sc.exe {verb} VelmorAgent`, run as the installer runs its commands.
  static CommandOutput sc(const std::string& verb) {
    return run_command("sc.exe " + verb + " VelmorAgent");
  }

  // Whether `sc query` shows the service in `state` within the bound.
  static bool reaches(const std::string& state) {
    return within(kEventBound,
                  [&] { return sc("query").standard_output.find(state) != std::string::npos; });
  }

  // A folder of the case's own that the service's agent and line work in: it is removed only
  // after the service is gone, as files a running line holds open cannot go.
  const test::TempFolder& service_folder(std::string_view label) {
    return service_folder_.emplace(label);
  }

  // The folder `agent install` filled, removed once the service is gone.
  std::optional<fs::path> installed_;

 private:
  std::optional<test::TempFolder> service_folder_;
};

// One of the group too: Wine's manager hands a service it is starting to whichever process asks
// for the dispatcher first, so a console run beside a start would take the service's place.
// Started by the test, not by the manager, the program says so before it asks for the
// dispatcher at all.
TEST_F(AgentService, TypedInAConsoleItSaysWhatInstallsTheServiceAndStartsNoAgent) {
  test::TempFolder root("service-console");
  const test::ProgramOutput out =
      run_program({"agent", "--service", "--home", (root / "home").string(), "--port", "0",
                   "--bind", "127.0.0.1", "--line", (root / "line").string()});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.err,
            "error: `velmor agent --service` is the form Windows' service manager starts the agent "
            "with; started any other way it does nothing. To install the agent as the service "
            "VelmorAgent, run `velmor agent install` in a console opened with Run as "
            "administrator; to run the agent in a console, leave out --service.\n");
  EXPECT_EQ(out.out, "");
  EXPECT_FALSE(fs::exists(root / "home" / "agent"));
  EXPECT_FALSE(fs::exists(root / "line"));
}

// The line runs the camera inspection made live in the line folder, a `velmor watch` child.
TEST_F(AgentService, RunsUnderTheControlManagerWithItsLineAndEndsWithItWhenStopped) {
  const test::TempFolder& root = service_folder("service-line");
  root.write_pipeline(test::kCameraInspection, "kit");
  root.copy_in(test::source_file("examples/hello/part.png"), "kit/part.png");
  const fs::path line = root / "line7";
  ASSERT_EQ(run_program({"push", (root / "kit").string(), line.string()}).exit_code, 0);
  ASSERT_EQ(run_program({"activate", line.string()}).exit_code, 0);

  const std::uint16_t port = free_port();
  const std::string command = program_file() + " agent --service --home " +
                              (root / "home").string() + " --port " + std::to_string(port) +
                              " --bind 127.0.0.1 --line " + line.string();
  const CommandOutput created =
      run_command("sc.exe create VelmorAgent binPath= \"" + command + "\" start= demand");
  ASSERT_EQ(created.code, 0) << created.standard_output << created.standard_error;
  const CommandOutput started = sc("start");
  ASSERT_EQ(started.code, 0) << started.standard_output << started.standard_error;
  ASSERT_TRUE(reaches("RUNNING")) << sc("query").standard_output
                                  << read_file(line / "runtime.log").value_or("");
  ASSERT_TRUE(agent_answers(port)) << read_file(line / "runtime.log").value_or("");

  const auto line_run = [&]() -> std::optional<DWORD> {
    std::optional<DWORD> id;
    within(kEventBound, [&] {
      const Result<std::string> text = read_file(line / "runtime.pid");
      if (text.ok() && !text->empty()) id = static_cast<DWORD>(std::stoul(*text));
      return id.has_value();
    });
    return id;
  };
  const std::optional<DWORD> child = line_run();
  ASSERT_TRUE(child) << "runtime.pid named no line run; runtime.log: "
                     << read_file(line / "runtime.log").value_or("");
  const std::optional<DWORD> agent_id = service_process();
  ASSERT_TRUE(agent_id);
  const WatchedProcess agent(*agent_id);
  const WatchedProcess line_child(*child);
  ASSERT_TRUE(agent.opened() && line_child.opened());

  const CommandOutput stopped = sc("stop");
  EXPECT_EQ(stopped.code, 0) << stopped.standard_output << stopped.standard_error;
  ASSERT_TRUE(reaches("STOPPED")) << sc("query").standard_output;
  EXPECT_NE(sc("query").standard_output.find("WIN32_EXIT_CODE    : 0 "), std::string::npos)
      << sc("query").standard_output;
  EXPECT_EQ(agent.exit_code(kEventBound), std::optional<DWORD>(0));
  EXPECT_TRUE(line_child.exit_code(kEventBound));
  EXPECT_FALSE(fs::exists(line / "runtime.pid"));

  // No stopped marker was written: the service started again runs the line again.
  ASSERT_EQ(sc("start").code, 0);
  ASSERT_TRUE(reaches("RUNNING"));
  const std::optional<DWORD> again = line_run();
  ASSERT_TRUE(again) << "runtime.pid named no line run again; runtime.log: "
                     << read_file(line / "runtime.log").value_or("");
  EXPECT_NE(*again, *child);
}

// The service's failure-actions flag as the control manager holds it; none when unreadable,
// with the system's error in `error`.
std::optional<bool> failure_actions_flag(DWORD& error) {
  error = 0;
  std::optional<bool> flag;
  with_service(SERVICE_QUERY_CONFIG, [&](SC_HANDLE service) {
    SERVICE_FAILURE_ACTIONS_FLAG read{};
    DWORD size = 0;
    if (::QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG,
                               reinterpret_cast<BYTE*>(&read), sizeof read, &size)) {
      flag = read.fFailureActionsOnNonCrashFailures != FALSE;
    } else {
      error = ::GetLastError();
    }
  });
  return flag;
}

// An agent that cannot serve (its port is taken) ends its service with exit code 1, having set
// the flag that makes the manager restart it, and leaves its error in the line's log, which has
// no standard error to go to.
TEST_F(AgentService, AnAgentThatCannotServeReportsStoppedWithOne) {
  const test::TempFolder& root = service_folder("service-taken");
  Result<net::Listener> taken = net::listen(net::parse_socket_address("127.0.0.1:0").value());
  ASSERT_TRUE(taken.ok());
  const std::uint16_t port = taken->local_address().value().port();
  const std::string command = program_file() + " agent --service --home " +
                              (root / "home").string() + " --port " + std::to_string(port) +
                              " --bind 127.0.0.1 --line " + (root / "line").string();
  const CommandOutput created =
      run_command("sc.exe create VelmorAgent binPath= \"" + command + "\" start= demand");
  ASSERT_EQ(created.code, 0) << created.standard_output << created.standard_error;
  (void)sc("start");
  EXPECT_TRUE(within(kEventBound, [&] {
    const std::string query = sc("query").standard_output;
    return query.find("STOPPED") != std::string::npos &&
           query.find("WIN32_EXIT_CODE    : 1 ") != std::string::npos;
  })) << sc("query").standard_output;
  EXPECT_FALSE(fs::exists(root / "line" / "runtime.pid"));
  // Wine's manager keeps no such flag (it answers ERROR_INVALID_LEVEL); Windows' shows it set.
  DWORD error = 0;
  const std::optional<bool> flag = failure_actions_flag(error);
  if (error != ERROR_INVALID_LEVEL) {
    EXPECT_EQ(flag, std::optional<bool>(true)) << error;
  }
  const std::string log = read_file(root / "line" / "runtime.log").value_or("");
  EXPECT_NE(log.find("velmor agent: the service stopped: error: "), std::string::npos) << log;
  EXPECT_NE(log.find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << log;
}

// `net session` answers for Wine whoever runs it, so a stand-in plays the console that is not
// elevated (System error 5, access denied) and one that is.
TEST_F(AgentService, InstallStopsAtThePrivilegeCheckWhenTheConsoleIsNotElevated) {
  test::RecordingStandIns stand_ins;
  stand_ins.add("net");
  stand_ins.answer("System error 5 has occurred.\r\n", 2);
  const test::ProgramOutput out = run_program({"agent", "install", "--port", "7374"});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(first_line(out.err),
            "error: registering a service needs an administrator. Open the console with Run as "
            "administrator (right-click it in the Start menu), and run `velmor agent install` "
            "again.");
  ASSERT_EQ(stand_ins.runs().size(), 1U);
  EXPECT_TRUE(stand_ins.runs()[0].ends_with(" session")) << stand_ins.runs()[0];
  EXPECT_NE(sc("query").code, 0) << "a service was registered";
  EXPECT_FALSE(fs::exists("C:\\ProgramData\\Velmor\\bin"));
}

// Through Wine's own sc; the firewall, which Wine lacks, is a recording stand-in for netsh. A
// second install over the running agent fails where Wine's sc falls short, and leaves the old
// agent running.
TEST_F(AgentService, InstallCopiesRegistersOpensThePortAndStartsTheAgent) {
  const fs::path installed = "C:\\ProgramData\\Velmor";
  ASSERT_FALSE(fs::exists(installed / "bin")) << "an agent is installed here already";
  installed_ = installed;
  test::RecordingStandIns stand_ins;
  stand_ins.add("net");
  stand_ins.add("netsh");
  const std::uint16_t port = free_port();
  const test::ProgramOutput out = run_program({"agent", "install", "--port", std::to_string(port)});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_TRUE(
      out.err.starts_with("Finding out what the computer runs\u2026\n"
                          "Copying velmor there\u2026\n"
                          "Registering it to start with the computer\u2026\n"
                          "Opening its port in the firewall\u2026\n"
                          "Starting it\u2026\n"
                          "Installed the agent as a service that starts with this "
                          "computer and restarts if it stops.\n"))
      << out.err;
  EXPECT_EQ(read_file(installed / "bin" / "velmor.exe").value_or("").size(),
            fs::file_size(program_file()));

  const std::vector<std::string> runs = stand_ins.runs();
  ASSERT_EQ(runs.size(), 4U) << join_texts(runs, "\n");
  EXPECT_TRUE(runs[0].ends_with(" session")) << runs[0];
  EXPECT_TRUE(runs[1].ends_with(" session")) << runs[1];
  EXPECT_TRUE(runs[2].ends_with(" advfirewall firewall delete rule name=\"Velmor agent\""))
      << runs[2];
  EXPECT_TRUE(
      runs[3].ends_with(" advfirewall firewall add rule name=\"Velmor agent\" dir=in "
                        "action=allow protocol=TCP localport=" +
                        std::to_string(port)))
      << runs[3];

  EXPECT_TRUE(reaches("RUNNING")) << sc("query").standard_output << line_logs(installed);
  EXPECT_TRUE(agent_answers(port)) << line_logs(installed);
  const std::optional<DWORD> agent_id = service_process();
  ASSERT_TRUE(agent_id);
  const WatchedProcess agent(*agent_id);
  // The agent keeps its state where the service's command line says.
  EXPECT_TRUE(within(kEventBound, [&] { return fs::exists(installed / "agent"); }));

  // Again over the running agent: Wine's sc has no `config` (nor `qc`), so the upgrade fails at
  // updating the service, after it stopped the agent; the old program goes back and runs again.
  const test::ProgramOutput again =
      run_program({"agent", "install", "--port", std::to_string(port)});
  EXPECT_EQ(again.exit_code, 3) << again.err;
  EXPECT_NE(again.err.find("error: updating the service failed (exit 1) and printed nothing\n"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("\nThe agent before it was put back and started again, so the "
                           "machine runs what it ran before.\n"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(agent.exit_code(kEventBound), std::optional<DWORD>(0));
  EXPECT_TRUE(reaches("RUNNING")) << sc("query").standard_output << line_logs(installed);
  EXPECT_TRUE(agent_answers(port)) << line_logs(installed);
  EXPECT_FALSE(fs::exists(installed / "bin" / "velmor-old.exe"));
  const std::optional<DWORD> put_back_id = service_process();
  ASSERT_TRUE(put_back_id);
  const WatchedProcess put_back(*put_back_id);

  (void)sc("stop");
  EXPECT_TRUE(reaches("STOPPED"));
  EXPECT_EQ(put_back.exit_code(kEventBound), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace velmor

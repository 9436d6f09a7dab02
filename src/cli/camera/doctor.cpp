/*
 * Runs the `camera doctor` verb: parses its words, has the checks made, prints the findings and
 * turns them into an exit code. With --fix it gathers the fixes that need an administrator into
 * one script, runs that in an elevated PowerShell, waits for the camera to answer and checks
 * again. The findings printed last, and the exit code, then come from the second run.
 */
#include "cli/camera/doctor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "base/fd_io.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/camera/doctor_facts.hpp"
#include "cli/camera/powershell.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gige/device.hpp"
#include "gige/gvcp.hpp"
#include "os/file.hpp"
#include "platform/private_folder.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;
using Findings = std::vector<DoctorFinding>;

constexpr std::chrono::seconds kAnswerAgainWithin{20};
constexpr std::chrono::milliseconds kAnswerAgainPause{500};

// Flushes at once, so the list of fixes is out before the wait for PowerShell begins.
void print_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void report(const Findings& findings, bool json) {
  if (!json) {
    print_out(findings_text(findings));
    return;
  }
  std::string out;
  JsonStream(out).begin_object().key("checks").value(findings_json(findings)).end_object();
  print_out(out + "\n");
}

// A warning alone still gives 0; one failed finding among any number of good ones gives 7.
int exit_code_of(const Findings& findings) {
  const bool failed = std::any_of(findings.begin(), findings.end(), [](const DoctorFinding& f) {
    return f.state == FindingState::Fail;
  });
  return failed ? 7 : 0;
}

// Writes the script as a new file that only this user can read, refusing a name that is taken
// or a link planted in its place.
Status write_script(const fs::path& path, const std::string& script) {
  const auto failed = [&](int error) {
    return os_error(error).context("writing " + path_utf8(path));
  };
  const os::Opened opened = os::open_file(path,
                                          os::OpenFlags::write | os::OpenFlags::create |
                                              os::OpenFlags::exclusive | os::OpenFlags::no_follow,
                                          0600);
  if (opened.fd < 0) return failed(opened.error);
  if (const int error = write_all_fd(opened.fd, script); error != 0) {
    // The write error is the one reported; the result of this close is dropped.
    os::close(opened.fd);
    return failed(error);
  }
  // Closing can be where a delayed write error first shows, so its result counts as part of the
  // write.
  if (const int error = os::close(opened.fd); error != 0) return failed(error);
  return ok();
}

// Waits until the camera answers a register read again (it may restart once its card's settings
// change), for at most 20 s.
void wait_for_camera(gige::Ipv4 address) {
  // A steady clock keeps the wait unaffected by changes to the system time. With a pause of 500 ms
  // between tries there are at most 40 tries in 20 s, and running out is not an error: the checks
  // that follow report a silent camera.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerAgainWithin;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Result<std::unique_ptr<gige::ControlChannel>> socket = gige::open_control_socket(address);
        socket.ok() && gige::gige_read_register(**socket, 0).ok())
      return;
    std::this_thread::sleep_for(kAnswerAgainPause);
  }
}

// Runs the picked fixes in one elevated PowerShell and checks again; the second run's findings.
Result<Findings> run_fixes(const std::string& argument, const Findings& first,
                           const std::vector<const DoctorFinding*>& picked, bool json,
                           const DoctorTimes& times) {
  PowerShellRunner& powershell = powershell_runner();
  // Tested before anything is written. The first findings are printed here because the error
  // returned below makes the caller skip its own report, and the message points to "the report
  // above".
  if (!powershell.can_start()) {
    report(first, json);
    return unavailable_error(
        "--fix runs these fixes in a PowerShell started as administrator, which only the Windows "
        "build of velmor can do, so nothing was changed. Run each fix marked (--fix) in the report "
        "above in a PowerShell opened as administrator on the computer the camera is plugged "
        "into, then run the doctor again.");
  }
  // Left out with --json, so that stdout holds just the JSON object.
  if (!json) {
    std::string lines = "Fixing, as administrator (Windows will ask):\n";
    for (const DoctorFinding* f : picked) lines += "  " + f->check + ": " + f->fix->text + "\n";
    print_out(lines);
  }
  // Each fix becomes its own line of the script, so one administrator prompt covers all of them.
  std::vector<std::string> fixes;
  for (const DoctorFinding* f : picked) fixes.push_back(f->fix->text);
  const std::string name = "velmor-doctor-" + std::to_string(::getpid()) + ".ps1";
  Result<platform::PrivateFolder> made = platform::PrivateFolder::make("velmor-doctor-");
  if (!made.ok()) return std::move(made).error().context("writing " + name);
  platform::PrivateFolder folder = std::move(*made);
  const fs::path script = folder.path() / utf8_path(name);
  VELMOR_CHECK(write_script(script, join_texts(fixes, "\n")));
  Result<int> ran = powershell.wait_for_exit(
      {"-NoProfile", "-NonInteractive", "-Command", elevated_run_command(script)});
  if (!ran.ok()) {
    // Keeps the folder on this path; on the normal path it goes in the scope below.
    folder.keep();
    return std::move(ran).error().context("starting PowerShell as administrator");
  }
  {
    // Moving the folder into a local removes it at the closing brace, after PowerShell has ended
    // but before the exit code is judged and the camera waited for.
    const platform::PrivateFolder gone = std::move(folder);  // the script and its folder go here
  }
  // This is the exit code of the outer PowerShell that ran `Start-Process`, not of the script. How
  // each fix turned out shows in the second run's findings.
  if (*ran != 0) {
    return Error(
        "the fixes did not run: Windows did not start them as administrator, which is what a "
        "declined prompt looks like. Run the doctor with --fix again and accept it, or run each "
        "fix above in a PowerShell opened as administrator.");
  }
  // If the argument no longer resolves, the wait is skipped and `doctor_checks` returns that error
  // itself.
  if (Result<gige::ResolvedCamera> again = resolve_camera_address(argument); again.ok())
    wait_for_camera(again->address);
  return doctor_checks(argument, times);
}

}  // namespace

// `-Wait` holds the outer PowerShell until the elevated one ends; without it the script could be
// deleted before it was read. The execution policy applies to that one process and leaves the
// computer's setting alone.
std::string elevated_run_command(const fs::path& script) {
  return "Start-Process powershell -Verb RunAs -Wait -ArgumentList "
         "'-NoProfile','-ExecutionPolicy','Bypass','-File','" +
         powershell_quoted(path_utf8(script)) + "'";
}

Result<int> camera_doctor(std::vector<std::string> words, const DoctorTimes& times) {
  // Comes before the loop, which refuses any word starting with `--` other than `--fix`.
  const bool json = take_json_flag(words);
  bool fix = false;
  std::optional<std::string> camera;
  for (const std::string& word : words) {
    if (word == "--fix") {
      fix = true;
    } else if (word.starts_with("--")) {
      return usage_error("camera doctor does not take " + word +
                         ": it takes <camera>, --fix and --json");
    } else if (camera) {
      return usage_error_str("camera doctor takes one camera");
    } else {
      camera = word;
    }
  }
  if (!camera)
    return usage_error_str("camera doctor needs <camera>: a name from `camera ls`, or an address");

  VELMOR_TRY_ASSIGN(Findings findings, doctor_checks(*camera, times));
  if (fix) {
    // These point into `findings`, which stays unchanged until `run_fixes` has returned its
    // result. A slow link, for example, warns with a plain fix and is not picked.
    std::vector<const DoctorFinding*> picked;
    for (const DoctorFinding& f : findings)
      if (f.state != FindingState::Ok && f.fix && f.fix->elevated) picked.push_back(&f);
    if (picked.empty()) {
      if (!json) print_out("Nothing here needs an administrator to fix.\n");
    } else {
      VELMOR_TRY_ASSIGN(findings, run_fixes(*camera, findings, picked, json, times));
    }
  }
  report(findings, json);
  return exit_code_of(findings);
}

}  // namespace velmor::cli

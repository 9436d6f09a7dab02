// A `velmor agent` of the built program for one test group: its home and line folders in a
// folder of the test's own, listening on a port the system chose on 127.0.0.1, and what its
// banner said (the address to reach it at and the fingerprint of its certificate).
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/std_regex.hpp"
#include "support/program_process.hpp"

namespace velmor::test {

struct AgentBanner {
  std::vector<std::string> lines;
  std::string address;      // "127.0.0.1:<port>"
  std::string fingerprint;  // "sha256:..."
};

// The banner's lines up to the one naming the line folder (or until the program stops printing),
// with the address of its first line and the fingerprint of its third.
inline AgentBanner read_banner(ProgramProcess& agent) {
  AgentBanner banner;
  while (banner.lines.size() < 6) {
    std::string line = agent.line();
    if (line.empty()) break;
    banner.lines.push_back(line);
    if (banner.lines.back().starts_with("runs the line in ")) break;
  }
  static const std::regex kFirst(R"(velmor agent 0\.1\.0 on (\S+), as `.+`)");
  static const std::regex kThird(R"(certificate (sha256:[0-9a-f]{64}))");
  std::smatch match;
  if (!banner.lines.empty() && std::regex_match(banner.lines[0], match, kFirst)) {
    banner.address = match[1];
  }
  if (banner.lines.size() > 2 && std::regex_match(banner.lines[2], match, kThird)) {
    banner.fingerprint = match[1];
  }
  return banner;
}

// The program's own description of its build (the tests carry a fixed one of their own): the
// line `velmor version` prints, and its JSON object.
inline std::string program_version_line(bool json) {
  std::vector<std::string> args{"version"};
  if (json) args.push_back("--json");
  ProgramProcess version(args);
  return version.line();
}

// The agent's home folder, its state folder and a line folder.
struct AgentFolders {
  std::filesystem::path home;
  std::filesystem::path line;
  std::filesystem::path state() const { return home / "agent"; }
};

// `velmor agent --home H --port 0 --bind 127.0.0.1 --line L` and any `more` options after those,
// under `launcher` when one is given (see ProgramProcess).
class AgentProcess {
 public:
  explicit AgentProcess(const AgentFolders& folders, const std::vector<std::string>& more = {},
                        const std::vector<std::string>& launcher = {}) {
    std::vector<std::string> args{"agent",     "--home", folders.home.string(),
                                  "--port",    "0",      "--bind",
                                  "127.0.0.1", "--line", folders.line.string()};
    args.insert(args.end(), more.begin(), more.end());
    process_ = std::make_unique<ProgramProcess>(args, launcher);
    banner_ = read_banner(*process_);
  }

  // An agent is asked to stop as its service manager would, so the line it runs ends with it.
  ~AgentProcess() {
    if (process_) (void)process_->end_with(SIGTERM);
  }
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // Sends `signal` to the agent and waits for it to end; its exit code (see ProgramProcess).
  int end_with(int signal) { return process_->end_with(signal); }

  const AgentBanner& banner() const { return banner_; }
  const std::string& address() const { return banner_.address; }
  const std::string& fingerprint() const { return banner_.fingerprint; }
  pid_t pid() const { return process_->pid(); }

 private:
  std::unique_ptr<ProgramProcess> process_;
  AgentBanner banner_;
};

}  // namespace velmor::test

/*
 * Serves a folder over HTTP on the loopback address from a Python child process, and packs two
 * scripts into a tar archive. The constructor starts the child and takes the port from the first
 * line it prints, waiting about 20 seconds at most; the destructor kills it. The archive function
 * shares no state with the server and gives the hash of the archive's bytes.
 */
#include "support/file_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "os/tree_removal.hpp"
#include "platform/child_process.hpp"

extern char** environ;

namespace velmor::test {

FileServer::FileServer(const std::filesystem::path& folder) {
  int out[2];
  // Both ends close on exec; the child keeps only the copy made as its standard output.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string dir = folder.string();
  // Port 0 lets the system pick a free port, and -u makes Python print it at once instead of
  // holding it in a buffer.
  std::vector<std::string> argv = {"/usr/bin/python3", "-u",     "-m",
                                   "http.server",      "--bind", "127.0.0.1",
                                   "--directory",      dir,      "0"};
  // These pointers reach into argv's strings, so argv must stay unchanged until the spawn.
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    ::close(out[0]);
    return;
  }
  // "Serving HTTP on 127.0.0.1 port 43210 (http://127.0.0.1:43210/) ..."
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{out[0], POLLIN, 0};
    if (::poll(&entry, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    // End of output before a newline means the child stopped early; it shows only because the
    // parent closed its own write end.
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  const std::size_t at = line.find("port ");
  if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 5);
}

FileServer::~FileServer() {
  // Waiting after the kill reaps the child, so no zombie stays behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace velmor::test

namespace velmor::test {

std::string write_uv_archive(const std::filesystem::path& archive, std::string_view uv,
                             std::string_view uvx) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path staging = archive.parent_path() / (archive.filename().string() + ".staging");
  const fs::path top = staging / "uv-x86_64-unknown-linux-gnu";
  fs::create_directories(top, error);
  if (error) return {};
  for (const auto& [name, script] : {std::pair{"uv", uv}, std::pair{"uvx", uvx}}) {
    std::ofstream out(top / name, std::ios::binary);
    if (!script.starts_with("#!")) out << "#!/bin/sh\n";
    out << script;
    out.close();
    fs::permissions(top / name, fs::perms::owner_all, error);
    // Checked after the close, so a failed flush is caught too.
    if (!out || error) return {};
  }
  // With -C the entries start at the top folder rather than at the staging path.
  const platform::ChildEnd made = platform::run_child(
      {"tar", "-czf", archive.string(), "-C", staging.string(), "uv-x86_64-unknown-linux-gnu"},
      std::chrono::seconds(60), true);
  os::remove_tree(staging, error);
  if (!made.succeeded()) return {};
  std::ifstream in(archive, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return sha256_hex(bytes);
}

}  // namespace velmor::test

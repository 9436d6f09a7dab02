#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "deploy/remote_machine.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "platform/child_process.hpp"
#include "platform/command_shell.hpp"
#include "platform/pipe_reading.hpp"

namespace velmor {

namespace {

namespace fs = std::filesystem;

// A Windows drive path written for SFTP ("/C:/...") as an ordinary drive path.
std::string_view without_drive_slash(std::string_view path) {
  const bool letter = path.size() >= 4 &&
                      ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z'));
  if (letter && path[0] == '/' && path[2] == ':') path.remove_prefix(1);
  return path;
}

// Whether `path` is this program's own file, both resolved to the files they name.
bool is_own_program(const fs::path& path) {
  const Result<fs::path> own = platform::own_executable();
  if (!own.ok()) return false;
  std::error_code error;
  const bool same = os::equivalent(*own, path, error);
  return !error && same;
}

}  // namespace

Result<CommandOutput> LocalMachine::run(std::string_view command,
                                        const std::optional<std::string_view>& input) {
  platform::ChildSpec spec = platform::command_shell_child(command);
  spec.input = input ? platform::ChildStream::pipe : platform::ChildStream::null;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  spec.tethered = false;
  Result<platform::ContainedChild> started = platform::ContainedChild::start(spec);
  if (!started.ok()) {
    return std::move(started).error().context("running " + std::string(command));
  }
  platform::ContainedChild& child = *started;

  // The input is written on a thread of its own, so a command that prints much before it reads
  // never stalls against this one.
  std::thread feeder;
  if (input) {
    const int fd = child.release_input();
    try {
      feeder = std::thread([fd, text = *input] {
        (void)platform::write_to_child(fd, text);
        (void)os::close(fd);
      });
    } catch (const std::system_error& fault) {
      (void)os::close(fd);
      return Error(std::string("cannot start a thread for the command's input: ") + fault.what())
          .context("running " + std::string(command));
    }
  }
  std::string out;
  std::string err;
  platform::read_two_pipes(child.release_output(), child.release_errors(), out, err);
  const platform::ChildEnd end = child.wait();
  if (feeder.joinable()) {
    // A process of the command's group that still holds the input open is ended with the group,
    // so the write cannot be left hanging.
    child.kill_group();
    feeder.join();
  }
  const std::int32_t code = end.kind == platform::ChildEnd::Kind::exited ? end.code : -1;
  return CommandOutput{utf8_lossy(out), utf8_lossy(err), code};
}

Status LocalMachine::upload(std::string_view contents, std::string_view path) {
  const fs::path target(utf8_path(without_drive_slash(path)));
  if (is_own_program(target)) return ok();
  std::error_code error;
  if (target.has_parent_path()) {
    os::create_directories(target.parent_path(), error);
    if (error) return os_error(error.value());
  }
  return write_file_atomic(target, contents);
}

Result<std::optional<platform::FileOwner>> LocalMachine::windows_folder_owner(
    std::string_view folder) {
  return platform::file_owner(utf8_path(folder));
}

}  // namespace velmor

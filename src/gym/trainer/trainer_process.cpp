#include "gym/trainer/trainer_process.hpp"

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

// A new empty file in place of any there, open for writing: the system's message alone when it
// cannot be made.
Result<RegularFile> create_empty(const fs::path& path) {
  const os::Opened opened = os::open_file(
      path, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate, 0644);
  if (opened.fd < 0) return os_error(opened.error);
  return RegularFile(opened.fd, 0);
}

}  // namespace

std::vector<std::string> trainer_command(const std::string& uv, const fs::path& environment_folder,
                                         const fs::path& script, const fs::path& export_folder,
                                         const fs::path& run_folder) {
  return {uv,
          "run",
          "--no-sync",
          "--project",
          path_utf8(environment_folder),
          "python",
          path_utf8(script),
          "--export",
          path_utf8(export_folder),
          "--run",
          path_utf8(run_folder)};
}

Result<TrainerEnd> run_trainer(const std::vector<std::string>& argv, const fs::path& run_folder,
                               bool json, std::ostream& out, std::ostream& err) {
  VELMOR_TRY_ASSIGN(RegularFile errors, create_empty(run_folder / "stderr.txt"));
  platform::ChildSpec spec;
  spec.argv = argv;
  spec.input = platform::ChildStream::console;
  spec.output = platform::ChildStream::pipe;
  spec.errors_file = errors.fd();
  spec.search_path = true;
  // uv and Python are not this program: they get no tether to watch.
  spec.tethered = false;
  Result<platform::ContainedChild> started = platform::ContainedChild::start(spec);
  if (!started) return std::move(started).error().context("starting the trainer");
  platform::ContainedChild trainer = std::move(*started);
  (void)errors.close();  // the trainer holds its own copy

  VELMOR_TRY_ASSIGN(RegularFile log, create_empty(run_folder / "log.jsonl"));
  TrainerStream stream(log.fd(), json, out, err);
  VELMOR_CHECK(read_trainer_output(trainer.output_fd(), stream));
  if (const int closed = log.close(); closed != 0) return os_error(closed);

  VELMOR_TRY_ASSIGN(const platform::ChildEnd end, trainer.wait_checked());
  return TrainerEnd{end, stream.memory()};
}

}  // namespace velmor::gym

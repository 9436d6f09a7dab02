#include "gym/trainer/environment_check.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "gym/trainer/environment_project.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "platform/child_process.hpp"
#include "platform/toolchain.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

// Importing PyTorch takes seconds; a probe that takes longer than this has hung.
constexpr std::chrono::milliseconds kProbeLimit{10 * 60'000};

constexpr std::string_view kProbeScript =
    "import torch, torchvision, onnx; print(torch.__version__, torch.cuda.is_available())";

constexpr std::string_view kNoUv =
    "uv is not installed, and it is what builds the training environment.";
constexpr std::string_view kNotBuilt =
    "the training environment has not been built on this machine.";
constexpr std::string_view kOtherBuild =
    "the training environment was built by another version of velmor, or for another machine's "
    "graphics card.";
constexpr std::string_view kIncomplete =
    "the training environment is incomplete: torch, torchvision or onnx will not load.";
constexpr std::string_view kCardUnused =
    "an NVIDIA card is here but PyTorch cannot use it, so training runs on the processor; updating "
    "the graphics driver usually fixes it";

EnvironmentStatus problem(std::string_view text) {
  EnvironmentStatus status;
  status.problem = text;
  status.fix = kEnvironmentFix;
  return status;
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return os::is_directory(path, error);
}

// The site-packages folder of the environment's .venv: the Windows layout Lib/site-packages, or
// the first entry of lib (in listing order) that holds one.
std::optional<fs::path> site_packages(const fs::path& venv) {
  if (is_folder(venv / "Lib" / "site-packages")) return venv / "Lib" / "site-packages";
  std::error_code error;
  os::FolderIterator entries(venv / "lib", error);
  if (error) return std::nullopt;
  for (; entries != os::FolderIterator(); entries.increment(error)) {
    if (error) return std::nullopt;
    fs::path candidate = entries->path() / "site-packages";
    if (is_folder(candidate)) return candidate;
  }
  return std::nullopt;
}

// The modification time in nanoseconds since 1970; none when unreadable or earlier.
std::optional<std::int64_t> modified_nanoseconds(const fs::path& path) {
  os::FileStatus facts;
  if (os::status_of(path, facts, true) != 0 || facts.modified_ns < 0) return std::nullopt;
  return facts.modified_ns;
}

// The probe's answer stored in probe.txt for `fingerprint`, when the file holds one.
std::optional<std::string> cached_answer(const fs::path& file, const std::string& fingerprint) {
  Result<std::string> text = read_file(file);
  if (!text || !utf8_valid(*text)) return std::nullopt;
  const std::size_t line_end = text->find('\n');
  if (line_end == std::string::npos || text->substr(0, line_end) != fingerprint) {
    return std::nullopt;
  }
  return text->substr(line_end + 1);
}

// Imports the packages in the environment: its trimmed answer, or none when it fails.
std::optional<std::string> run_probe(const std::optional<fs::path>& uv, const fs::path& folder) {
  platform::ChildSpec spec;
  spec.argv = {uv ? path_utf8(*uv) : std::string("uv"),
               "run",
               "--no-sync",
               "--project",
               path_utf8(folder),
               "python",
               "-c",
               std::string(kProbeScript)};
  spec.search_path = true;
  const platform::CapturedRun run = platform::run_child_capturing(std::move(spec), kProbeLimit);
  if (!run.end.succeeded()) return std::nullopt;
  return std::string(trim_ascii_space(utf8_lossy(run.output)));
}

}  // namespace

std::optional<std::string> environment_fingerprint(const fs::path& folder) {
  const std::optional<fs::path> packages = site_packages(folder / ".venv");
  if (!packages) return std::nullopt;
  std::string fingerprint;
  for (const fs::path& path :
       {folder / "pyproject.toml", folder / "uv.lock", folder / ".venv", *packages}) {
    const std::optional<std::int64_t> time = modified_nanoseconds(path);
    if (!time) return std::nullopt;
    if (!fingerprint.empty()) fingerprint += ' ';
    fingerprint += std::to_string(*time);
  }
  return fingerprint;
}

EnvironmentStatus check_environment() {
  const std::optional<fs::path> uv = platform::find_uv();
  if (!uv) return problem(kNoUv);
  const fs::path folder = platform::gym_env_folder();
  const std::string flavour = torch_flavour();

  Result<std::string> project = read_file(folder / "pyproject.toml");
  if (!project) return problem(kNotBuilt);
  if (replace_all(std::move(*project), "\r\n", "\n") !=
      replace_all(environment_project_text(flavour), "\r\n", "\n")) {
    return problem(kOtherBuild);
  }

  const std::optional<std::string> fingerprint = environment_fingerprint(folder);
  const fs::path cache = folder / "probe.txt";
  std::optional<std::string> answer;
  if (fingerprint) answer = cached_answer(cache, *fingerprint);
  if (!answer) {
    answer = run_probe(uv, folder);
    if (!answer) return problem(kIncomplete);
    // A cache that cannot be written only costs the next check a probe.
    if (fingerprint) (void)write_file_atomic(cache, *fingerprint + "\n" + *answer);
  }

  const std::vector<std::string_view> pieces = split_ascii_space(*answer);
  EnvironmentStatus status;
  if (!pieces.empty()) status.torch = pieces[0];
  status.device = pieces.size() > 1 && pieces[1] == "True" ? "cuda" : "cpu";
  if (flavour != kFlavourCpu && status.device == "cpu") status.note = kCardUnused;
  return status;
}

}  // namespace velmor::gym

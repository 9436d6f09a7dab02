#include "support/node_crate.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "node_builder/sdk.hpp"
#include "os/tree_removal.hpp"
#include "platform/child_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {
namespace fs = std::filesystem;

constexpr std::chrono::minutes kCargoLimit{10};

// The crate's files (outside `target`) with their texts, in path order, and the SDK's texts:
// what decides the module, as the name of its cache entry.
Result<std::string> crate_key(const fs::path& crate_folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(crate_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory() && it->path().filename() == "target") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), crate_folder));
  }
  if (error) return Error("listing " + crate_folder.string() + ": " + error.message());
  std::sort(files.begin(), files.end());
  std::string material;
  for (const fs::path& file : files) {
    VELMOR_TRY_ASSIGN(const std::string text, read_file(crate_folder / file));
    material += file.generic_string() + '\0' + std::to_string(text.size()) + '\0' + text;
  }
  for (const node_builder::SdkFile& file : node_builder::sdk_files()) {
    material += std::string(file.path) + '\0' + std::string(file.text);
  }
  VELMOR_TRY_ASSIGN(std::string digest, sha256_digest(material));
  return digest.substr(digest.find(':') + 1, 32);
}

// Holds an exclusive lock on a file for as long as it lives.
class FileLock {
 public:
  explicit FileLock(const fs::path& path)
      : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The one module cargo left in the release folder of a target folder.
Result<fs::path> built_module(const fs::path& target) {
  const fs::path release = target / "wasm32-unknown-unknown" / "release";
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(release, error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".wasm") return entry.path();
  }
  return Error("cargo succeeded but left no .wasm in " + release.string());
}

}  // namespace

Result<std::string> build_node_crate(const fs::path& crate_folder) {
  VELMOR_CHECK(node_builder::write_sdk(crate_folder.parent_path()));
  VELMOR_TRY_ASSIGN(const std::string key, crate_key(crate_folder));
  const fs::path cache = VELMOR_NODE_CRATE_CACHE;
  std::error_code error;
  fs::create_directories(cache, error);
  const fs::path module = cache / (key + ".wasm");
  const FileLock lock(cache / (key + ".lock"));
  if (Result<std::string> cached = read_file(module); cached.ok()) return cached;

  const fs::path target = cache / ("target-" + key);
  const platform::CapturedRun run =
      run_test_cargo({"build", "--release", "--target", "wasm32-unknown-unknown", "--manifest-path",
                      (crate_folder / "Cargo.toml").string()},
                     target);
  if (!run.end.succeeded()) {
    return Error("cargo failed to build " + crate_folder.string() + " (" +
                 platform::end_words(run.end) + "):\n" + run.errors + run.output);
  }
  VELMOR_TRY_ASSIGN(const fs::path built, built_module(target));
  VELMOR_TRY_ASSIGN(std::string bytes, read_file(built));
  VELMOR_CHECK(write_file_atomic(module, bytes));
  os::remove_tree(target, error);
  return bytes;
}

platform::CapturedRun run_test_cargo(const std::vector<std::string>& args, const fs::path& target) {
  const TempFolder home("cargo-home");
  fs::create_directories(home / "cargo");
  std::vector<std::string> argv = {
      "/usr/bin/env",
      "-i",
      "PATH=/usr/bin:/bin",
      "HOME=" + home.path().string(),
      "CARGO_HOME=" + (home / "cargo").string(),
      "CARGO_TARGET_DIR=" + target.string(),
      "/usr/bin/cargo",
      "--offline",
  };
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::run_child_capturing(argv, kCargoLimit);
}

}  // namespace velmor::test

#include "agent/work_scratch.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/unix_clock.hpp"
#include "records/run_record_files.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// What mkdtemp and mkstemps replace with characters of their own choosing.
constexpr std::string_view kUnique = "XXXXXX";

// The pattern "{work}/{kind}-{pid}-{seconds}-XXXXXX{extension}", the work folder made first.
Result<std::string> scratch_pattern(const fs::path& work, std::string_view kind,
                                    std::string_view extension) {
  if (Status made = create_folders(work); !made.ok()) {
    return std::move(made).error().context(fmt::format("creating {}", work.string()));
  }
  const std::string name =
      fmt::format("{}-{}-{}-{}{}", kind, ::getpid(), now_unix_seconds(), kUnique, extension);
  return (work / name).string();
}

}  // namespace

Result<WorkScratch> WorkScratch::folder(const fs::path& work, std::string_view kind) {
  VELMOR_TRY_ASSIGN(std::string pattern, scratch_pattern(work, kind, ""));
  if (::mkdtemp(pattern.data()) == nullptr) {
    return os_error(errno).context(fmt::format("creating {}", pattern));
  }
  return WorkScratch(std::move(pattern));
}

Result<WorkScratch> WorkScratch::file(const fs::path& work, std::string_view kind,
                                      std::string_view extension) {
  VELMOR_TRY_ASSIGN(std::string pattern, scratch_pattern(work, kind, extension));
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(extension.size()));
  if (fd < 0) return os_error(errno).context(fmt::format("creating {}", pattern));
  ::close(fd);
  return WorkScratch(std::move(pattern));
}

WorkScratch::WorkScratch(WorkScratch&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

WorkScratch::~WorkScratch() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace velmor

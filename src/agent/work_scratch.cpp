/*
 * Makes a uniquely named folder or file in a work folder and ties its life to one object. Both
 * factories build a name pattern, have the platform create the entry from it, and hand the
 * finished path to a WorkScratch. The object owns that path: a move passes the ownership on, and
 * the destructor removes the entry.
 */
#include "agent/work_scratch.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "os/process.hpp"
#include "os/tree_removal.hpp"
#include "platform/unique_names.hpp"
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
    return std::move(made).error().context(fmt::format("creating {}", path_utf8(work)));
  }
  // Kind `push`, process 412, second 5000 and extension `.bin` give push-412-5000-XXXXXX.bin. The
  // first parts can repeat within a second, so uniqueness rests on the six replaced characters.
  const std::string name = fmt::format("{}-{}-{}-{}{}", kind, os::this_process_id(),
                                       now_unix_seconds(), kUnique, extension);
  return path_utf8(work / utf8_path(name));
}

}  // namespace

Result<WorkScratch> WorkScratch::folder(const fs::path& work, std::string_view kind) {
  VELMOR_TRY_ASSIGN(std::string pattern, scratch_pattern(work, kind, ""));
  // Zero means created, and `pattern` then holds the real name; another value is the system's
  // error number.
  if (const int refused = platform::make_unique_folder(pattern)) {
    return os_error(refused).context(fmt::format("creating {}", pattern));
  }
  return WorkScratch(utf8_path(std::move(pattern)));
}

Result<WorkScratch> WorkScratch::file(const fs::path& work, std::string_view kind,
                                      std::string_view extension) {
  VELMOR_TRY_ASSIGN(std::string pattern, scratch_pattern(work, kind, extension));
  // The extension's length tells the call how many characters after the X's to leave alone.
  if (const int refused = platform::make_unique_file(pattern, extension.size())) {
    return os_error(refused).context(fmt::format("creating {}", pattern));
  }
  return WorkScratch(utf8_path(std::move(pattern)));
}

WorkScratch::WorkScratch(WorkScratch&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path has no promised value; clearing it keeps the old object's destructor from
  // deleting the entry the new object owns.
  other.path_.clear();
}

WorkScratch::~WorkScratch() {
  if (path_.empty()) return;
  // A destructor has nobody to report to, so the error is taken here and dropped.
  std::error_code ignored;
  os::remove_tree(path_, ignored);
}

}  // namespace velmor

// The lock that every command reading a file of an inspection in order to write it back holds from
// the read to the rename, so that two writers on one inspection, in two processes or two threads,
// take turns and lose nothing. Readers take no lock: each write replaces a whole file at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// An exclusive lock on an inspection folder, held through the system's lock on one lock file in
// the folder's `.velmor` folder; the file stays, and is never renamed. Letting go closes the file,
// and the system lets go of the lock of a process that ends in any way. Within one thread the lock
// is taken once: a further lock of the same folder while one is held shares it.
class InspectionLock {
 public:
  struct Held;

  InspectionLock() = default;
  explicit InspectionLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}

  bool held() const { return held_ != nullptr; }
  // Lets go now (or drops this share of it).
  void release() { held_.reset(); }

 private:
  std::shared_ptr<Held> held_;
};

// The lock file of an inspection folder.
std::filesystem::path inspection_lock_path(const std::filesystem::path& folder);

// How long a writer waits before it says on standard error what it waits for.
inline constexpr std::chrono::milliseconds kInspectionLockNotice{3000};

// How long at most this process waits for an inspection's lock: none (the start) waits as long as
// the holder keeps it. A program that answers someone who stops waiting after a while (the
// editor's verbs) sets it, so that it answers first and changes nothing after its answer.
void set_inspection_lock_budget(std::optional<std::chrono::milliseconds> budget);

// The environment variable through which the editor's server hands a verb its budget, in whole
// milliseconds.
inline constexpr const char* kLockBudgetVariable = "VELMOR_LOCK_BUDGET_MS";

// Takes the lock of the inspection in `folder`, waiting as long as another holder keeps it, or
// within the process's budget, failing with "waiting for process {}, which is changing the
// inspection in {}: this gave up after {} s, ..." once it is spent. After `notice` of waiting it
// writes one line on standard error naming the folder and, when known, the holding process. Where
// the folder is missing, or this user may not write the lock file (a read-only folder or disk), it
// gives an unheld lock, since no write back can follow there either; other failures to make or lock
// the file are errors.
Result<InspectionLock> lock_inspection(const std::filesystem::path& folder,
                                       std::chrono::milliseconds notice = kInspectionLockNotice);

// The inspection a folder directly in its `kind` folder belongs to (`gym/<project>`,
// `nodes/<node>`): the folder above that one when it holds a `pipeline.toml`; none otherwise.
std::optional<std::filesystem::path> inspection_holding(const std::filesystem::path& folder,
                                                        std::string_view kind);

// The process that holds the system's lock on an open lock file: the id the kernel's list of locks
// names when it can be read, else the id the holder wrote into the file; empty when neither says.
std::string lock_file_holder(int fd);

// Writes this process's id into an open lock file it holds, unless the file names it already.
void name_lock_holder(int fd);

}  // namespace velmor

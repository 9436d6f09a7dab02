#include "nodes/picture_read_ahead.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace velmor::nodes {
namespace {

// How long a file must have been left alone before a read of it ahead of time is trusted: well
// above the tick of the clock that stamps file changes.
constexpr std::int64_t kSettledNs = 100'000'000;

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{
      static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
      static_cast<std::int64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

PictureReadAhead::~PictureReadAhead() {
  {
    const std::lock_guard hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PictureReadAhead::set_more_frames(bool more) {
  const std::lock_guard hold(lock_);
  more_ = more;
}

Result<imaging::DecodedPicture> PictureReadAhead::take(
    const std::string& reader, const std::filesystem::path& file,
    const std::optional<std::filesystem::path>& next) {
  std::optional<Slot> mine;
  {
    std::unique_lock hold(lock_);
    Reads& reads = readers_[reader];
    std::optional<std::uint64_t> wanted;
    if (!reads.empty() && reads.front().file == file) {
      wanted = reads.front().ticket;
    } else {
      // What was read ahead for another file is of no use; a read of it still going on is
      // dropped when it ends.
      reads.clear();
    }
    if (next && more_ && !stopping_ && !thread_failed_) queue(reads, *next);
    if (wanted) {
      changed_.wait(hold, [&] {
        return reads.empty() || reads.front().ticket != *wanted || reads.front().done;
      });
      if (!reads.empty() && reads.front().ticket == *wanted) {
        mine = std::move(reads.front());
        reads.pop_front();
      }
    }
  }
  // A picture read ahead is used only when the file stayed the same through the read and until
  // now; otherwise it is read again, as it would have been without reading ahead.
  if (mine && mine->decoded && mine->settled && mine->before == mine->after &&
      mine->before == file_identity(file)) {
    return std::move(*mine->decoded);
  }
  return imaging::decode_picture_file(file);
}

void PictureReadAhead::queue(Reads& reads, const std::filesystem::path& file) {
  Slot slot;
  slot.file = file;
  slot.ticket = ++tickets_;
  reads.push_back(std::move(slot));
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // Without a thread every picture is read when it is wanted.
      thread_failed_ = true;
      reads.pop_back();
      return;
    }
  }
  changed_.notify_all();
}

void PictureReadAhead::work() {
  std::unique_lock hold(lock_);
  while (true) {
    // The oldest read not begun, of any source.
    Slot* next = nullptr;
    std::string reader;
    changed_.wait(hold, [&] {
      next = nullptr;
      for (auto& [name, reads] : readers_) {
        for (Slot& slot : reads) {
          if (slot.started || (next != nullptr && next->ticket < slot.ticket)) continue;
          next = &slot;
          reader = name;
        }
      }
      return stopping_ || next != nullptr;
    });
    if (stopping_) return;
    next->started = true;
    const std::filesystem::path file = next->file;
    const std::uint64_t ticket = next->ticket;
    hold.unlock();

    const std::int64_t began_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    const std::optional<FileIdentity> before = file_identity(file);
    const bool settled = before && began_ns - before->changed_ns >= kSettledNs;
    std::optional<Result<imaging::DecodedPicture>> decoded;
    try {
      decoded = imaging::decode_picture_file(file);
    } catch (...) {
      // Left for the source to meet when it reads the file itself.
      decoded.reset();
    }
    const std::optional<FileIdentity> after = file_identity(file);

    hold.lock();
    // A read whose slot is gone (its source wanted another file) is dropped.
    Reads& reads = readers_[reader];
    auto slot = std::find_if(reads.begin(), reads.end(),
                             [&](const Slot& held) { return held.ticket == ticket; });
    if (slot != reads.end()) {
      slot->before = before;
      slot->after = after;
      slot->settled = settled;
      slot->decoded = std::move(decoded);
      slot->done = true;
    }
    changed_.notify_all();
  }
}

}  // namespace velmor::nodes

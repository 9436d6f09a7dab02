#include "nodes/picture_read_ahead.hpp"

#include <sys/stat.h>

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

Result<imaging::DecodedPicture> PictureReadAhead::take(const std::string& reader,
                                                       const std::filesystem::path& file) {
  std::optional<Slot> mine;
  {
    std::unique_lock hold(lock_);
    auto found = slots_.find(reader);
    if (found != slots_.end() && found->second.file == file) {
      const std::uint64_t ticket = found->second.ticket;
      changed_.wait(hold, [&] {
        auto now = slots_.find(reader);
        return now == slots_.end() || now->second.ticket != ticket || now->second.done;
      });
      found = slots_.find(reader);
      if (found != slots_.end() && found->second.ticket == ticket) mine = std::move(found->second);
    }
    // What was read ahead for another file is of no use; a read of it still going on is
    // dropped when it ends.
    if (found != slots_.end()) slots_.erase(found);
  }
  // A picture read ahead is used only when the file stayed the same through the read and until
  // now; otherwise it is read again, as it would have been without reading ahead.
  if (mine && mine->decoded && mine->settled && mine->before == mine->after &&
      mine->before == file_identity(file)) {
    return std::move(*mine->decoded);
  }
  return imaging::decode_picture_file(file);
}

void PictureReadAhead::ahead(const std::string& reader, const std::filesystem::path& file) {
  {
    const std::lock_guard hold(lock_);
    if (!more_ || stopping_ || thread_failed_) return;
    Slot& slot = slots_[reader];
    slot = Slot{};
    slot.file = file;
    slot.ticket = ++tickets_;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        // Without a thread every picture is read when it is wanted.
        thread_failed_ = true;
        slots_.erase(reader);
        return;
      }
    }
  }
  changed_.notify_all();
}

void PictureReadAhead::work() {
  std::unique_lock hold(lock_);
  while (true) {
    auto next = slots_.end();
    changed_.wait(hold, [&] {
      next = slots_.end();
      for (auto at = slots_.begin(); at != slots_.end() && next == slots_.end(); ++at) {
        if (!at->second.started) next = at;
      }
      return stopping_ || next != slots_.end();
    });
    if (stopping_) return;
    next->second.started = true;
    const std::string reader = next->first;
    const std::filesystem::path file = next->second.file;
    const std::uint64_t ticket = next->second.ticket;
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
    auto slot = slots_.find(reader);
    if (slot != slots_.end() && slot->second.ticket == ticket) {
      slot->second.before = before;
      slot->second.after = after;
      slot->second.settled = settled;
      slot->second.decoded = std::move(decoded);
      slot->second.done = true;
    }
    changed_.notify_all();
  }
}

}  // namespace velmor::nodes

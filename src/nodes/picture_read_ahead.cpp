#include "nodes/picture_read_ahead.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "os/file.hpp"

namespace velmor::nodes {
namespace {

// How long a file must have been left alone before a read of it ahead of time is trusted: well
// above the tick of the clock that stamps file changes.
constexpr std::int64_t kSettledNs = 100'000'000;

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  os::FileStatus info;
  if (os::status_of(path, info, true) != 0) return std::nullopt;
  return FileIdentity{info.device, info.file_id, static_cast<std::int64_t>(info.size),
                      info.modified_ns, info.changed_ns};
}

ReadAhead read_ahead_now(const std::filesystem::path& file) {
  ReadAhead read;
  const std::int64_t began_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  read.before = file_identity(file);
  read.settled = read.before && began_ns - read.before->changed_ns >= kSettledNs;
  try {
    read.decoded = imaging::decode_picture_file(file);
  } catch (...) {
    // Left for the source to meet when it reads the file itself.
    read.decoded.reset();
  }
  read.after = file_identity(file);
  return read;
}

PictureReadAhead::~PictureReadAhead() {
  {
    const std::lock_guard hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PictureReadAhead::set_frames_to_follow(std::uint64_t frames) {
  const std::lock_guard hold(lock_);
  to_follow_ = frames;
}

void PictureReadAhead::read_first(const std::string& reader, const std::filesystem::path& file) {
  std::unique_lock hold(lock_);
  Reads& reads = readers_[reader];
  if (stopping_ || thread_failed_ || !reads.empty()) return;
  const std::size_t before = threads_.size();
  queue(reads, file);
  // A thread just started may wait for this one's processor until it blocks: waiting here for
  // it to begin has it run at once, and this thread woken on a processor of its own.
  if (threads_.size() > before) {
    changed_.wait(hold, [&] { return stopping_ || threads_begun_ == threads_.size(); });
  }
}

void PictureReadAhead::hand_in(const std::string& reader, const std::filesystem::path& file,
                               ReadAhead read) {
  const std::lock_guard hold(lock_);
  Reads& reads = readers_[reader];
  if (!reads.empty()) return;
  Slot slot;
  slot.file = file;
  slot.ticket = ++tickets_;
  slot.read = std::move(read);
  slot.started = true;
  slot.done = true;
  reads.push_back(std::move(slot));
}

Result<imaging::DecodedPicture> PictureReadAhead::take(
    const std::string& reader, const std::filesystem::path& file,
    const std::vector<std::filesystem::path>& next) {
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
    // Behind the coming read, the reads of the frames after it: those already queued for the
    // right files stay, the others are dropped, and the missing ones are queued.
    std::size_t ahead = 0;
    if (!stopping_ && !thread_failed_) {
      ahead = static_cast<std::size_t>(
          std::min<std::uint64_t>({to_follow_, kDepth, static_cast<std::uint64_t>(next.size())}));
    }
    const std::size_t behind = wanted ? 1 : 0;
    std::size_t kept = 0;
    while (kept < ahead && behind + kept < reads.size() && reads[behind + kept].file == next[kept])
      ++kept;
    reads.erase(reads.begin() + static_cast<std::ptrdiff_t>(std::min(behind + kept, reads.size())),
                reads.end());
    for (std::size_t i = kept; i < ahead && !thread_failed_; ++i) queue(reads, next[i]);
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
  if (mine && mine->read.decoded && mine->read.settled && mine->read.before == mine->read.after &&
      mine->read.before == file_identity(file)) {
    return std::move(*mine->read.decoded);
  }
  return imaging::decode_picture_file(file);
}

void PictureReadAhead::queue(Reads& reads, const std::filesystem::path& file) {
  Slot slot;
  slot.file = file;
  slot.ticket = ++tickets_;
  reads.push_back(std::move(slot));
  if (threads_.size() < kDepth) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Without a thread every picture is read when it is wanted; with one, the threads there
      // are read them all.
      if (threads_.empty()) {
        thread_failed_ = true;
        reads.pop_back();
        return;
      }
    }
  }
  changed_.notify_all();
}

void PictureReadAhead::work() {
  std::unique_lock hold(lock_);
  ++threads_begun_;
  changed_.notify_all();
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
    ReadAhead read = read_ahead_now(file);
    hold.lock();
    // A read whose slot is gone (its source wanted another file) is dropped.
    Reads& reads = readers_[reader];
    auto slot = std::find_if(reads.begin(), reads.end(),
                             [&](const Slot& held) { return held.ticket == ticket; });
    if (slot != reads.end()) {
      slot->read = std::move(read);
      slot->done = true;
    }
    changed_.notify_all();
  }
}

}  // namespace velmor::nodes

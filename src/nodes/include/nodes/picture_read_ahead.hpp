// Reading a folder source's next picture files while the nodes work on this frame: two threads
// for the sources of a pipeline and at most two pictures ahead for each, since decoding a picture
// takes longer than the nodes of most frames take to run, so that frames come faster than one
// decode after another. A picture read ahead is used only when its file has not changed since, so
// a run reads exactly what it would have read at the time. A file's change times tick with the
// system's coarse clock, so a file changed just before it was read ahead could change again
// unseen: such a file is read again when wanted.
// Off until the frame loop says that more frames follow, and never further ahead than they go;
// a run may also begin the read of its first picture before the pipeline is loaded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor::nodes {

// The shared-resource key under which the sources of a pipeline and its frame loop find it.
inline constexpr std::string_view kPictureReadAheadKey = "camera_source.read_ahead";

// What tells one version of a file from another: its device and inode, size, and the times of
// its last change of content and of state.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` now; none when it cannot be looked at.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// A picture read ahead of its use, with the file's identity before and after the read.
struct ReadAhead {
  std::optional<FileIdentity> before;  // when the read began
  std::optional<FileIdentity> after;   // when it ended
  bool settled = false;  // the file had been left alone for a while when the read began
  std::optional<Result<imaging::DecodedPicture>> decoded;  // none: the decoder threw
};

// Reads the picture at `file` now, on the calling thread, as a read ahead of its use.
ReadAhead read_ahead_now(const std::filesystem::path& file);

class PictureReadAhead {
 public:
  PictureReadAhead() = default;
  PictureReadAhead(const PictureReadAhead&) = delete;
  PictureReadAhead& operator=(const PictureReadAhead&) = delete;
  // Waits for the reads in progress, then ends the threads.
  ~PictureReadAhead();

  // How many pictures a source reads ahead at most, and how many threads read them.
  static constexpr std::size_t kDepth = 2;
  // Every frame to come, for a loop without an end.
  static constexpr std::uint64_t kEndless = UINT64_MAX;

  // How many frames follow the one about to run (kEndless: no end): a source reads ahead at most
  // that many pictures, none for the last frame.
  void set_frames_to_follow(std::uint64_t frames);

  // Begins reading `file` for the source `reader` before its first frame, as soon as the run
  // knows which picture that frame reads, so that the decode overlaps loading the rest of the
  // run. The source's take of that file uses it as it uses any read ahead; nothing is begun when
  // the source already has reads queued.
  void read_first(const std::string& reader, const std::filesystem::path& file);

  // Hands in `file` for the source `reader`, read before its first frame on a thread of the
  // run's own (read_ahead_now): the source's take of that file uses it as it uses any read ahead.
  // Nothing is kept when the source already has reads queued.
  void hand_in(const std::string& reader, const std::filesystem::path& file, ReadAhead read);

  // The picture at `file` for the source `reader`: the one read ahead for it when that is of this
  // file and the file is the same as before that read began, else decoded now. `next` names the
  // source's pictures for the frames after this one, in order: as many of them as frames follow
  // (at most kDepth) are read ahead, each starting as soon as a thread is free, so that the
  // threads go from one picture to the next without waiting for this call.
  Result<imaging::DecodedPicture> take(const std::string& reader, const std::filesystem::path& file,
                                       const std::vector<std::filesystem::path>& next);

 private:
  struct Slot {
    std::filesystem::path file;
    ReadAhead read;  // set when the read ends
    bool started = false;
    bool done = false;
    std::uint64_t ticket = 0;  // tells a slot from the one that replaced it
  };
  // A source's reads, oldest first: the one for its coming frame, then at most kDepth more.
  using Reads = std::deque<Slot>;

  // Queues `file` after a source's other reads, starting a thread while there are fewer than
  // kDepth.
  void queue(Reads& reads, const std::filesystem::path& file);
  void work();

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, Reads, std::less<>> readers_;
  std::uint64_t tickets_ = 0;
  std::uint64_t to_follow_ = 0;
  bool stopping_ = false;
  bool thread_failed_ = false;
  std::size_t threads_begun_ = 0;  // threads that have begun running
  std::vector<std::thread> threads_;
};

}  // namespace velmor::nodes

// Where the checks and the unpacking of a package read its bytes from: a package file, or bytes
// held in memory, which may still be arriving from the network while they are read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace velmor {

class PackageBytes {
 public:
  PackageBytes() = default;
  PackageBytes(const PackageBytes&) = delete;
  PackageBytes& operator=(const PackageBytes&) = delete;
  virtual ~PackageBytes() = default;

  // How many bytes the package has in all.
  virtual std::uint64_t size() const = 0;
  // Up to `most` bytes from `offset`, in one piece that stays readable until the next call; empty
  // only past the end. A failure carries the system's error, without the source's name.
  virtual Result<std::string_view> piece(std::uint64_t offset, std::size_t most) = 0;
};

// Bytes held in memory in blocks, written by one thread as they arrive and read by others at the
// same time: a read waits until the bytes it asks for are in. Each byte is held once, and the
// memory grows with what arrived: a thread of its own makes the next blocks ready, mapped for
// writing, a few blocks ahead of the bytes, so that the writing thread does not stop for that.
class ArrivingBytes final : public PackageBytes {
 public:
  // `size` bytes still to come, through space() and arrived().
  explicit ArrivingBytes(std::uint64_t size);
  // Bytes that are all there already; they are read where they are, not copied.
  explicit ArrivingBytes(std::string_view whole);
  ~ArrivingBytes() override;

  std::uint64_t size() const override { return size_; }
  // Waits until the piece is in: `most` bytes, or fewer where a block or the bytes end. Fails
  // when the bytes were cut off before it came.
  Result<std::string_view> piece(std::uint64_t offset, std::size_t most) override;

  // Where the next bytes to arrive go: the rest of the current block (empty once all came).
  // Only the writing thread calls this and arrived().
  std::span<char> space();
  // `count` more bytes were written to the start of space().
  void arrived(std::size_t count);
  // No more bytes will come: every read that waits for them fails.
  void cut_off();

 private:
  std::uint64_t size_;
  std::size_t block_bytes_;
  std::vector<std::unique_ptr<char[]>> owned_;
  std::vector<char*> blocks_;  // one per block, set before any of its bytes arrive
  std::mutex mutex_;
  std::condition_variable more_;
  // Blocks 0 to ready_ - 1 are made; the writing thread is in block writing_; the preparing
  // thread waits on `wanted_` when it is far enough ahead, and the writer on `made_`.
  std::size_t ready_ = 0;
  std::size_t writing_ = 0;
  bool stopping_ = false;
  std::condition_variable wanted_;
  std::condition_variable made_;
  std::size_t entered_ = SIZE_MAX;  // the block the writing thread last wrote to
  std::thread preparer_;

  // The preparing thread's work: each block made and mapped, kBlocksAhead ahead of the writer.
  void prepare_blocks();
  std::uint64_t arrived_ = 0;
  bool cut_off_ = false;
  // The least count of arrived bytes a waiting reader needs; the writer wakes readers only then.
  std::uint64_t awaited_ = UINT64_MAX;
};

}  // namespace velmor

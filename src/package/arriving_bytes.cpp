#include <algorithm>

#include "os/memory.hpp"
#include "package/package_bytes.hpp"

namespace velmor {

namespace {

// Arriving bytes are held in blocks of this size: large enough that a reader's piece seldom
// ends at a block's edge, small enough that memory follows what arrived closely.
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;
// Each block starts at a multiple of this, so that it can be backed by huge pages, which take a
// fraction of the system's work per byte to map.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// How many blocks past the one being written are made ready.
constexpr std::size_t kBlocksAhead = 4;

std::size_t block_count(std::uint64_t size, std::size_t block_bytes) {
  return static_cast<std::size_t>((size + block_bytes - 1) / block_bytes);
}

}  // namespace

ArrivingBytes::ArrivingBytes(std::uint64_t size)
    : size_(size),
      block_bytes_(kBlockBytes),
      owned_(block_count(size, kBlockBytes)),
      blocks_(owned_.size(), nullptr) {
  if (!owned_.empty()) preparer_ = std::thread([this] { prepare_blocks(); });
}

ArrivingBytes::ArrivingBytes(std::string_view whole)
    : size_(whole.size()),
      block_bytes_(std::max<std::size_t>(whole.size(), 1)),
      blocks_{const_cast<char*>(whole.data())},
      arrived_(whole.size()) {}

ArrivingBytes::~ArrivingBytes() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_all();
  if (preparer_.joinable()) preparer_.join();
}

void ArrivingBytes::prepare_blocks() {
  for (std::size_t block = 0; block < owned_.size(); ++block) {
    {
      std::unique_lock lock(mutex_);
      wanted_.wait(lock, [&] { return stopping_ || block <= writing_ + kBlocksAhead; });
      if (stopping_) return;
    }
    const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(
        block_bytes_, size_ - static_cast<std::uint64_t>(block) * block_bytes_));
    // Room to start at a huge page's edge; what is left out before it is never touched.
    std::unique_ptr<char[]> owned = std::make_unique_for_overwrite<char[]>(bytes + kHugePage);
    const auto address = reinterpret_cast<std::uintptr_t>(owned.get());
    char* start = owned.get() + (kHugePage - address % kHugePage) % kHugePage;
    os::offer_huge_pages(start, bytes);
    os::populate_for_writing(start, bytes);
    {
      const std::lock_guard lock(mutex_);
      owned_[block] = std::move(owned);
      blocks_[block] = start;
      ready_ = block + 1;
    }
    made_.notify_all();
  }
}

Result<std::string_view> ArrivingBytes::piece(std::uint64_t offset, std::size_t most) {
  if (offset >= size_ || most == 0) return std::string_view();
  const std::size_t block = static_cast<std::size_t>(offset / block_bytes_);
  const std::size_t within = static_cast<std::size_t>(offset % block_bytes_);
  const std::uint64_t block_end = std::min<std::uint64_t>(
      size_, static_cast<std::uint64_t>(block) * block_bytes_ + block_bytes_);
  const std::uint64_t end = block_end - offset > most ? offset + most : block_end;
  {
    std::unique_lock lock(mutex_);
    while (arrived_ < end && !cut_off_) {
      awaited_ = std::min(awaited_, end);
      more_.wait(lock);
    }
    if (arrived_ < end) {
      return Error("the bytes stopped coming at " + std::to_string(arrived_) + " of " +
                   std::to_string(size_));
    }
  }
  return std::string_view(blocks_[block] + within, static_cast<std::size_t>(end - offset));
}

std::span<char> ArrivingBytes::space() {
  // Only this thread changes arrived_, so it is read here without the lock.
  const std::uint64_t at = arrived_;
  if (at >= size_) return {};
  const std::size_t block = static_cast<std::size_t>(at / block_bytes_);
  const std::size_t within = static_cast<std::size_t>(at % block_bytes_);
  if (block != entered_) {
    // A new block: the preparing thread is told, and it is waited for if it is not made yet.
    std::unique_lock lock(mutex_);
    writing_ = block;
    wanted_.notify_all();
    made_.wait(lock, [&] { return ready_ > block; });
    entered_ = block;
  }
  const std::size_t left =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes_ - within, size_ - at));
  return {blocks_[block] + within, left};
}

void ArrivingBytes::arrived(std::size_t count) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    arrived_ += count;
    if (arrived_ >= awaited_) {
      awaited_ = UINT64_MAX;
      wake = true;
    }
  }
  if (wake) more_.notify_all();
}

void ArrivingBytes::cut_off() {
  {
    const std::lock_guard lock(mutex_);
    cut_off_ = true;
  }
  more_.notify_all();
}

}  // namespace velmor

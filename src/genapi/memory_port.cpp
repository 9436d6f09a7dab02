/*
 * Simulates a camera's registers as a sparse map from address to byte: the port calls count
 * themselves, while peek and store reach the same bytes without touching the counters.
 */
#include "genapi/memory_port.hpp"

namespace velmor::genapi {
namespace {

constexpr std::uint64_t kMaxRead = std::uint64_t{1} << 24;

}  // namespace

Result<Bytes> MemoryPort::read_memory(std::uint64_t address, std::uint64_t length) {
  ++reads_;
  // Checked before peek reserves the whole length; exactly 1 << 24 bytes still passes.
  if (length > kMaxRead)
    return Error("a read of " + std::to_string(length) +
                 " bytes is more than a simulated camera holds");
  return peek(address, length);
}

Status MemoryPort::write_memory(std::uint64_t address, std::span<const std::uint8_t> bytes) {
  ++writes_;
  store(address, bytes);
  return ok();
}

void MemoryPort::store(std::uint64_t address, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) memory_[address++] = b;
}

Bytes MemoryPort::peek(std::uint64_t address, std::uint64_t length) const {
  Bytes out;
  out.reserve(static_cast<std::size_t>(length));
  for (std::uint64_t i = 0; i < length; ++i) {
    // An address never stored reads as 0.
    auto it = memory_.find(address + i);
    out.push_back(it == memory_.end() ? 0 : it->second);
  }
  return out;
}

}  // namespace velmor::genapi

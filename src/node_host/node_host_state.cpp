/*
 * Gives host code range-checked access to a plug-in node's memory and makes the state a new node
 * instance starts with. A GuestMemory view is taken from a running instance, and guest_range turns
 * an address and length given by the guest into a host span, on which the byte and text helpers
 * are built. copy_picture_window makes its own checks and answers with number codes instead of an
 * Error. A view is a raw pointer and a size, so it must be taken again once guest code has run,
 * which can grow the memory.
 */
#include "node_host/node_host_state.hpp"

#include <cstring>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace velmor::node_host {
namespace fs = std::filesystem;

namespace {

// Widens a signed 32-bit value with its sign, as an unsigned 64-bit address or length.
std::uint64_t widened(std::int32_t value) {
  // The sign is kept so that a negative offset becomes huge and fails the range test: -1 turns
  // into 2^64 - 1.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// The subtraction comes after address <= size, so it cannot wrap, and address + length, which
// could, is not formed. With a size of 65536, 6 bytes at 65530 pass and 7 do not; an empty range
// at 65536 passes.
bool inside(const GuestMemory& memory, std::uint64_t address, std::uint64_t length) {
  return memory.present && address <= memory.size && length <= memory.size - address;
}

}  // namespace

// Goes two levels up by path text alone: a/b/c gives a. A path too short for that, such as b/c or
// /c, gives the node folder itself.
fs::path inspection_folder_of(const fs::path& node_folder) {
  const fs::path parent = node_folder.parent_path();
  if (parent.empty() || parent == node_folder) return node_folder;
  fs::path grandparent = parent.parent_path();
  if (grandparent.empty() || grandparent == parent) return node_folder;
  return grandparent;
}

NodeHostState new_host_state(const fs::path& node_folder) {
  NodeHostState state;
  state.inspection_folder = inspection_folder_of(node_folder);
  return state;
}

GuestMemory guest_memory(const wasm::Instance& instance) {
  if (!instance.exports_memory("memory")) return {};
  return GuestMemory{instance.memory_base(), instance.memory_size(), true};
}

Result<std::span<std::uint8_t>> guest_range(const GuestMemory& memory, std::int32_t addr,
                                            std::int32_t len) {
  // Guest addresses are unsigned 32-bit numbers carried as i32, so they are widened without the
  // sign: -2147483648 means address 2147483648.
  const std::uint64_t address = static_cast<std::uint32_t>(addr);
  const std::uint64_t length = static_cast<std::uint32_t>(len);
  if (!memory.present) return Error("the node exports no memory");
  if (!inside(memory, address, length)) {
    return Error(fmt::format("{} bytes at {} lie outside the node's memory of {} bytes", length,
                             address, memory.size));
  }
  return std::span<std::uint8_t>(memory.base + address, length);
}

Result<std::vector<std::uint8_t>> read_guest_bytes(const GuestMemory& memory, std::int32_t addr,
                                                   std::int32_t len) {
  VELMOR_TRY_ASSIGN(const std::span<std::uint8_t> range, guest_range(memory, addr, len));
  return std::vector<std::uint8_t>(range.begin(), range.end());
}

Result<std::string> read_guest_text(const GuestMemory& memory, std::int32_t addr,
                                    std::int32_t len) {
  VELMOR_TRY_ASSIGN(const std::span<std::uint8_t> range, guest_range(memory, addr, len));
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(range.data()), range.size()));
}

Status write_guest_bytes(const GuestMemory& memory, std::int32_t addr,
                         std::span<const std::uint8_t> bytes) {
  // Without this test the cast below would cut the length to 32 bits, and the memcpy would write
  // past the range that was checked.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Error(fmt::format("{} bytes do not fit any node's memory", bytes.size()));
  }
  VELMOR_TRY_ASSIGN(const std::span<std::uint8_t> range,
                    guest_range(memory, addr, static_cast<std::int32_t>(bytes.size())));
  if (!bytes.empty()) std::memcpy(range.data(), bytes.data(), bytes.size());
  return ok();
}

std::int32_t copy_picture_window(std::span<const Image> pictures, const GuestMemory& memory,
                                 std::int32_t handle, std::int32_t x, std::int32_t y,
                                 std::int32_t w, std::int32_t h, std::int32_t dst) {
  // Each check comes before the first write, so a negative result leaves the guest's memory
  // untouched: -1 for the handle, -2 for the window, -3 for the destination.
  if (handle < 0 || static_cast<std::uint64_t>(handle) >= pictures.size()) return -1;
  if (x < 0 || y < 0 || w < 0 || h < 0) return -2;
  const Frame& frame = pictures[static_cast<std::size_t>(handle)].frame;
  const auto ux = static_cast<std::uint64_t>(x);
  const auto uy = static_cast<std::uint64_t>(y);
  const auto uw = static_cast<std::uint64_t>(w);
  const auto uh = static_cast<std::uint64_t>(h);
  if (ux + uw > frame.width() || uy + uh > frame.height()) return -2;
  if (!memory.present) return -3;
  const std::uint64_t channels = frame.channels();
  const std::uint64_t row = uw * channels;
  const std::uint64_t total = row * uh;
  const std::uint64_t start = widened(dst);
  if (!inside(memory, start, total)) return -3;
  const std::uint8_t* pixels = frame.data().data();
  const std::uint64_t stride = std::uint64_t{frame.width()} * channels;
  // Rows land back to back in the guest but lie a full picture width apart in the source. For a
  // picture 100 wide with 3 channels, a window at x 10, y 5 starts at byte 5 * 300 + 30 = 1530.
  for (std::uint64_t i = 0; i < uh && row > 0; ++i) {
    std::memcpy(memory.base + start + i * row, pixels + (uy + i) * stride + ux * channels, row);
  }
  return 0;
}

Result<std::vector<std::uint8_t>> read_answered_pixels(const GuestMemory& memory,
                                                       std::uint64_t address,
                                                       std::uint64_t length) {
  if (!memory.present)
    return read_answered_pixels(std::span<const std::uint8_t>(), address, length);
  return read_answered_pixels(std::span<const std::uint8_t>(memory.base, memory.size), address,
                              length);
}

}  // namespace velmor::node_host

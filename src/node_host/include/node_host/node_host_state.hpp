// What a plug-in node's instance carries for the host functions (its host state), and the few
// operations through which host code touches the node's linear memory. Addresses and lengths come
// from the node as 32-bit integers; none of the operations reaches outside the memory: a range
// outside it is a failure (or, for the picture window, a status code), never an empty result.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/socket.hpp"
#include "node_host/wasm_engine.hpp"
#include "node_host/wire_values.hpp"

namespace velmor::node_host {

// The largest size a node's memory may grow to: 1 GiB.
inline constexpr std::uint64_t kNodeMemoryLimit = std::uint64_t{1} << 30;

// One TCP connection a node opened; a closed one keeps its place, so handles are never reused.
struct NodeConnection {
  net::Socket socket;
  bool closed = false;
};

// The host state of one node instance. Dropping it closes every connection still open.
struct NodeHostState {
  std::uint64_t memory_limit = kNodeMemoryLimit;
  // The pictures the node may read with `image_read` during a run; a handle is an index. Copies of
  // the input pictures, which share their pixels: nothing is copied into the table.
  LentPictures pictures;
  // The folder the file functions work under.
  std::filesystem::path inspection_folder;
  // The node's TCP connections in the order they were opened; a handle is an index.
  std::vector<NodeConnection> connections;
  // The text `io_error` hands the node.
  std::string last_io_error;
  // When blocking file and connection operations give up.
  std::chrono::steady_clock::time_point io_deadline = std::chrono::steady_clock::now();
  // Set: file and connection operations only say what they would have done.
  bool dry = true;
  // Set during a run call, clear during a configure call.
  bool in_run = false;
  // What the node's last panic reported through the `panic` import.
  std::optional<std::string> panic_text;
};

// The folder an inspection's node works under: the parent of the node folder's parent, or the
// node folder itself when it has no grandparent.
std::filesystem::path inspection_folder_of(const std::filesystem::path& node_folder);

// A fresh host state for a node of this folder.
NodeHostState new_host_state(const std::filesystem::path& node_folder);

// The node's exported memory `memory` as host code sees it; not present when the module exports
// no memory of that name. Valid until the node runs again.
struct GuestMemory {
  std::uint8_t* base = nullptr;
  std::uint64_t size = 0;
  bool present = false;
};

GuestMemory guest_memory(const wasm::Instance& instance);

// The `len` bytes at `addr` of the memory. Both are taken as unsigned 32-bit, as WebAssembly
// addresses them, so a negative one names a place far past any node's memory. Fails, touching
// nothing, when the memory is missing or the range runs past its end: "{len} bytes at {addr} lie
// outside the node's memory of {size} bytes" or "the node exports no memory".
Result<std::span<std::uint8_t>> guest_range(const GuestMemory& memory, std::int32_t addr,
                                            std::int32_t len);

// A copy of the guest_range's bytes, or its failure.
Result<std::vector<std::uint8_t>> read_guest_bytes(const GuestMemory& memory, std::int32_t addr,
                                                   std::int32_t len);

// The guest_range's bytes as text, ill-formed UTF-8 replaced by U+FFFD, or its failure.
Result<std::string> read_guest_text(const GuestMemory& memory, std::int32_t addr, std::int32_t len);

// Writes `bytes` at `addr` when guest_range(addr, their count) lies inside the memory, else
// writes nothing and gives its failure.
Status write_guest_bytes(const GuestMemory& memory, std::int32_t addr,
                         std::span<const std::uint8_t> bytes);

// The window (x, y, w, h) of picture `handle`, rows packed, copied into the memory at `dst`: 0
// done, -1 no such picture, -2 a negative coordinate or size or a window outside the picture, -3
// no memory or a destination outside it. The checks run in that order.
std::int32_t copy_picture_window(std::span<const Image> pictures, const GuestMemory& memory,
                                 std::int32_t handle, std::int32_t x, std::int32_t y,
                                 std::int32_t w, std::int32_t h, std::int32_t dst);

// The bytes at `address` of the node's memory, or "an answered picture's pixels are outside the
// node's memory" (checked before anything is allocated).
Result<std::vector<std::uint8_t>> read_answered_pixels(const GuestMemory& memory,
                                                       std::uint64_t address, std::uint64_t length);

// The host functions linked when the instance is made: the picture window, the panic text kept
// for the call's failure message, and the log line.
void link_node_imports(wasm::HostFunctions& host);

}  // namespace velmor::node_host

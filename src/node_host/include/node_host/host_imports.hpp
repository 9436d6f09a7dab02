// The bodies of the host functions a node calls beyond the picture window and the panic text:
// its log line, random bytes, the last refusal's sentence, and the capability functions (files in
// the inspection's folder, TCP connections, the machine's secrets). Each takes the instance's host
// state and memory and the node's own arguments, and answers the node's result code: 0 or more
// done, -1 refused, -2 failed, -3 out of time, -4 a preview, -5 asked while set up, -6 missing, -7
// no such connection. Every negative answer first sets the state's last I/O error to a sentence
// saying why. An address and length the node hands outside its memory (a text, its data or the
// room for an answer) are no answer at all: the function does nothing and fails, which ends the
// node's call with that failure's message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/manifest.hpp"
#include "node_host/node_host_state.hpp"

namespace velmor::node_host {

// The most one `tcp_recv` takes in; a node asking for more gets what one receive brings anyway.
inline constexpr std::int32_t kNodeRecvLimit = 16 << 20;

// What a host function answers the node: its result code, or the failure that ends the call.
using ImportAnswer = Result<std::int32_t>;

// Writes "node: {text}" and a line break to standard error at once; false when it could not.
bool write_node_log(std::string_view text);

ImportAnswer host_random_bytes(NodeHostState& state, const GuestMemory& memory, std::int32_t dst,
                               std::int32_t len);
ImportAnswer host_io_error(const NodeHostState& state, const GuestMemory& memory, std::int32_t dst,
                           std::int32_t cap);

// The file a node's path names inside `folder`, or none when the path is refused: empty, rooted,
// with a drive or other prefix, with a `..` component, or leading out of the folder through a
// symbolic link.
std::optional<std::filesystem::path> node_file_path(const std::filesystem::path& folder,
                                                    std::string_view path);

ImportAnswer host_file_append(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                              std::int32_t path_len, std::int32_t data, std::int32_t data_len);
ImportAnswer host_file_read(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                            std::int32_t path_len, std::int32_t dst, std::int32_t cap);
ImportAnswer host_file_list(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                            std::int32_t path_len, std::int32_t dst, std::int32_t cap);
ImportAnswer host_file_remove(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                              std::int32_t path_len);

ImportAnswer host_tcp_open(NodeHostState& state, const GuestMemory& memory, std::int32_t host,
                           std::int32_t host_len, std::int32_t port, std::int32_t timeout_ms);
ImportAnswer host_tcp_send(NodeHostState& state, const GuestMemory& memory, std::int32_t handle,
                           std::int32_t data, std::int32_t len, std::int32_t timeout_ms);
ImportAnswer host_tcp_recv(NodeHostState& state, const GuestMemory& memory, std::int32_t handle,
                           std::int32_t dst, std::int32_t cap, std::int32_t timeout_ms);
std::int32_t host_tcp_close(NodeHostState& state, std::int32_t handle);

// Reads the secret from the file `secrets_file_path` names.
ImportAnswer host_secret(NodeHostState& state, const GuestMemory& memory, std::int32_t name,
                         std::int32_t name_len, std::int32_t dst, std::int32_t cap);

// Offers `random_bytes` and `io_error`, then the functions of each declared capability.
void link_host_imports(wasm::HostFunctions& host, const Capabilities& capabilities);

}  // namespace velmor::node_host

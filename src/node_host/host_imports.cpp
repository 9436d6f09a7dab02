#include "node_host/host_imports.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fd_io.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/socket.hpp"
#include "package/secrets.hpp"
#include "platform/system_random.hpp"

namespace velmor::node_host {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using wasm::ValType;

constexpr std::string_view kNotWhileSetUp =
    "a node reaches files and connections only while it runs, never while it is set up";

std::int32_t refuse(NodeHostState& state, std::int32_t code, std::string text) {
  state.last_io_error = std::move(text);
  return code;
}

std::string system_error_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

std::int32_t write_result(const GuestMemory& memory, std::int32_t dst,
                          std::span<const std::uint8_t> bytes) {
  if (!write_guest_bytes(memory, dst, bytes)) return -1;
  return static_cast<std::int32_t>(bytes.size());
}

std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The room between `dst` (0 when negative) and the end of the memory; 0 when it lies beyond.
std::uint64_t room_at(const GuestMemory& memory, std::int32_t dst) {
  const std::uint64_t address = dst < 1 ? 0 : static_cast<std::uint64_t>(dst);
  if (!memory.present || address > memory.size) return 0;
  return memory.size - address;
}

// --- Paths ---------------------------------------------------------------------------------------

// Where `rel` leads from `dir`, following every symbolic link on the way (at most 40).
std::optional<fs::path> follow_links(fs::path dir, const fs::path& rel, int& hops) {
  for (const fs::path& part : rel) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      dir = dir.parent_path();
      continue;
    }
    fs::path next = dir / part;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(next, error))) {
      dir = std::move(next);
      continue;
    }
    if (++hops > 40) return std::nullopt;
    const fs::path target = fs::read_symlink(next, error);
    if (error) return std::nullopt;
    std::optional<fs::path> reached =
        target.is_absolute() ? follow_links(target.root_path(), target.relative_path(), hops)
                             : follow_links(dir, target, hops);
    if (!reached) return std::nullopt;
    dir = std::move(*reached);
  }
  return dir;
}

bool lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::string refused_path_text(std::string_view path) {
  return fmt::format(
      "`{}` is not a path in the inspection's folder. Write it relative to the folder, such as "
      "`logs/{{date}}.csv`, without `..` or a drive.",
      path);
}

// --- Waits ---------------------------------------------------------------------------------------

// How long a network call may wait: its timeout (at least 1 ms) or what is left until the I/O
// deadline, whichever is smaller; none when nothing is left.
std::optional<Clock::duration> network_wait(const NodeHostState& state, std::int32_t timeout_ms,
                                            Clock::time_point now) {
  const Clock::duration asked = std::chrono::milliseconds(std::max(timeout_ms, 1));
  if (state.io_deadline <= now) return std::nullopt;
  const Clock::duration wait = std::min(asked, state.io_deadline - now);
  if (wait <= Clock::duration::zero()) return std::nullopt;
  return wait;
}

long long whole_ms(Clock::duration wait) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
}

NodeConnection* open_connection(NodeHostState& state, std::int32_t handle) {
  const auto index = static_cast<std::size_t>(std::max(handle, 0));
  if (index >= state.connections.size() || state.connections[index].closed) return nullptr;
  return &state.connections[index];
}

std::int32_t no_connection(NodeHostState& state, std::int32_t handle) {
  return refuse(state, -7, fmt::format("there is no connection {}", handle));
}

// --- Linking -------------------------------------------------------------------------------------

std::int32_t arg_i32(const std::uint64_t* args, int i) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(args[i]));
}

NodeHostState& state_of(wasm::HostCall& call) {
  return *static_cast<NodeHostState*>(call.host_state());
}

wasm::FuncType i32_signature(std::size_t parameters, bool result) {
  wasm::FuncType type;
  type.params.assign(parameters, ValType::I32);
  if (result) type.results.push_back(ValType::I32);
  return type;
}

using FourArgBody = std::int32_t (*)(NodeHostState&, const GuestMemory&, std::int32_t, std::int32_t,
                                     std::int32_t, std::int32_t);

void add_four(wasm::HostFunctions& host, const char* name, FourArgBody body) {
  host.add("velmor", name, i32_signature(4, true),
           [body](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
             results[0] = static_cast<std::uint32_t>(
                 body(state_of(call), guest_memory(call.instance()), arg_i32(args, 0),
                      arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3)));
           });
}

}  // namespace

bool write_node_log(std::string_view text) {
  const std::string line = fmt::format("node: {}\n", text);
  return write_all_fd(STDERR_FILENO, line) == 0;
}

std::int32_t host_random_bytes(NodeHostState& state, const GuestMemory& memory, std::int32_t dst,
                               std::int32_t len) {
  const std::size_t count = len < 1 ? 0 : static_cast<std::size_t>(len);
  if (count == 0) return write_guest_bytes(memory, dst, {}) ? 0 : -1;
  // Drawn only when the destination can take them, so a node cannot make the host allocate more
  // than its own memory holds.
  if (count > room_at(memory, dst)) return -1;
  std::vector<std::uint8_t> bytes(count);
  if (!fill_system_random(bytes)) return refuse(state, -2, "this machine gave no random bytes");
  return write_guest_bytes(memory, dst, bytes) ? 0 : -1;
}

std::int32_t host_io_error(const NodeHostState& state, const GuestMemory& memory, std::int32_t dst,
                           std::int32_t cap) {
  const std::size_t count =
      std::min(state.last_io_error.size(), static_cast<std::size_t>(std::max(cap, 0)));
  return write_result(memory, dst,
                      text_bytes(std::string_view(state.last_io_error).substr(0, count)));
}

std::optional<fs::path> node_file_path(const fs::path& folder, std::string_view path) {
  if (path.empty()) return std::nullopt;
  const fs::path relative(path);
  if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  for (const fs::path& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::error_code error;
  fs::path root = fs::weakly_canonical(fs::absolute(folder, error), error);
  if (error) root = fs::absolute(folder, error).lexically_normal();
  int hops = 0;
  const std::optional<fs::path> reached = follow_links(root, relative, hops);
  if (!reached || !lies_within(reached->lexically_normal(), root)) return std::nullopt;
  return folder / relative;
}

std::int32_t host_file_append(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                              std::int32_t path_len, std::int32_t data, std::int32_t data_len) {
  const std::string name = read_guest_string(memory, path, path_len);
  const std::vector<std::uint8_t> bytes = read_guest_bytes(memory, data, data_len);
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const std::optional<fs::path> file = node_file_path(state.inspection_folder, name);
  if (!file) return refuse(state, -1, refused_path_text(name));
  if (state.dry) {
    return refuse(state, -4, fmt::format("would have added {} bytes to {}", bytes.size(), name));
  }
  std::error_code error;
  fs::create_directories(file->parent_path(), error);
  if (error) {
    return refuse(state, -2, fmt::format("creating the folder for {}: {}", name, error.message()));
  }
  const int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return refuse(state, -2, fmt::format("writing {}: {}", name, system_error_text(errno)));
  int failure =
      write_all_fd(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) {
    return refuse(state, -2, fmt::format("writing {}: {}", name, system_error_text(failure)));
  }
  return 0;
}

std::int32_t host_file_read(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                            std::int32_t path_len, std::int32_t dst, std::int32_t cap) {
  const std::string name = read_guest_string(memory, path, path_len);
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const std::optional<fs::path> file = node_file_path(state.inspection_folder, name);
  if (!file) return refuse(state, -1, refused_path_text(name));
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return refuse(state, -6, fmt::format("there is no {}", name));
    return refuse(state, -2, fmt::format("reading {}: {}", name, system_error_text(errno)));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The buffer holds what can be used: no more than the file has, or for what has no size (a
  // device, a pipe) the room at the destination; never simply the node's cap.
  std::size_t want = cap < 1 ? 0 : static_cast<std::size_t>(cap);
  struct stat info {};
  const std::uint64_t room = room_at(memory, dst);
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    want = std::min<std::uint64_t>(want, static_cast<std::uint64_t>(info.st_size));
    if (want > room) return -1;
  } else {
    want = std::min<std::uint64_t>(want, room);
  }
  std::vector<std::uint8_t> bytes(want);
  const Filled filled = fill_all(reinterpret_cast<char*>(bytes.data()), want,
                                 [fd](char* into, std::size_t n) { return ::read(fd, into, n); });
  if (filled.error != 0) {
    return refuse(state, -2, fmt::format("reading {}: {}", name, system_error_text(filled.error)));
  }
  bytes.resize(filled.done);
  return write_result(memory, dst, bytes);
}

std::int32_t host_file_list(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                            std::int32_t path_len, std::int32_t dst, std::int32_t cap) {
  const std::string name = read_guest_string(memory, path, path_len);
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  std::optional<fs::path> folder = name == "." ? std::optional<fs::path>(state.inspection_folder)
                                               : node_file_path(state.inspection_folder, name);
  if (!folder) return refuse(state, -1, refused_path_text(name));
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entries(*folder, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return refuse(state, -2, fmt::format("listing {}: {}", name, error.message()));
  }
  if (!error) {
    for (const fs::directory_entry& entry : entries) {
      std::error_code status_error;
      if (!fs::is_regular_file(entry.status(status_error)) || status_error) continue;
      names.push_back(utf8_lossy(entry.path().filename().string()));
    }
  }
  std::sort(names.begin(), names.end());
  const std::string joined = join_texts(names, "\n");
  if (joined.size() > static_cast<std::size_t>(std::max(cap, 0))) {
    return refuse(state, -1, fmt::format("{} holds more names than the room the node gave", name));
  }
  return write_result(memory, dst, text_bytes(joined));
}

std::int32_t host_file_remove(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                              std::int32_t path_len) {
  const std::string name = read_guest_string(memory, path, path_len);
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const std::optional<fs::path> file = node_file_path(state.inspection_folder, name);
  if (!file) return refuse(state, -1, refused_path_text(name));
  if (state.dry) return refuse(state, -4, fmt::format("would have removed {}", name));
  if (::unlink(file->c_str()) != 0) {
    if (errno == ENOENT) return refuse(state, -6, fmt::format("there is no {}", name));
    return refuse(state, -2, fmt::format("removing {}: {}", name, system_error_text(errno)));
  }
  return 0;
}

std::int32_t host_tcp_open(NodeHostState& state, const GuestMemory& memory, std::int32_t host,
                           std::int32_t host_len, std::int32_t port, std::int32_t timeout_ms) {
  const std::string name = read_guest_string(memory, host, host_len);
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  if (state.dry) return refuse(state, -4, fmt::format("would have connected to {}:{}", name, port));
  if (port < 1 || port > 65535) {
    return refuse(state, -1, fmt::format("port {} is not a port; ports are 1 to 65535", port));
  }
  const Clock::time_point start = Clock::now();
  const std::optional<Clock::duration> wait = network_wait(state, timeout_ms, start);
  constexpr std::string_view kLate = "the node's time ran out before it connected";
  if (!wait) return refuse(state, -3, std::string(kLate));
  const Clock::time_point end = start + *wait;

  // The lookup is bounded by the same wait, so a slow resolver cannot hold the call.
  const auto resolved = net::resolve_until(name, std::to_string(port), end);
  if (!resolved) return refuse(state, -3, std::string(kLate));
  if (!resolved->ok()) {
    return refuse(state, -2,
                  fmt::format("{} is not an address this machine can find: {}", name,
                              resolved->error().root()));
  }
  Result<net::Socket> socket = net::connect_any(resolved->value(), end);
  if (!socket.ok()) {
    if (net::deadline_passed(socket.error())) {
      return refuse(state, -3,
                    fmt::format("{}:{} did not answer within {} ms", name, port, whole_ms(*wait)));
    }
    const std::string last_failure =
        resolved->value().empty() ? "no address" : socket.error().root();
    return refuse(state, -2,
                  fmt::format("{}:{} refused the connection: {}", name, port, last_failure));
  }
  socket->set_no_delay();
  state.connections.push_back(NodeConnection{std::move(socket).value(), false});
  return static_cast<std::int32_t>(state.connections.size() - 1);
}

std::int32_t host_tcp_send(NodeHostState& state, const GuestMemory& memory, std::int32_t handle,
                           std::int32_t data, std::int32_t len, std::int32_t timeout_ms) {
  const std::vector<std::uint8_t> bytes = read_guest_bytes(memory, data, len);
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const Clock::time_point start = Clock::now();
  const std::optional<Clock::duration> wait = network_wait(state, timeout_ms, start);
  if (!wait) return refuse(state, -3, "the node's time ran out before it sent");
  NodeConnection* connection = open_connection(state, handle);
  if (connection == nullptr) return no_connection(state, handle);
  const Status sent = connection->socket.write_all_by(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), start + *wait);
  if (!sent.ok()) {
    if (net::deadline_passed(sent.error())) {
      return refuse(state, -3, "the other end did not take what was sent in time");
    }
    return refuse(state, -2, fmt::format("sending: {}", sent.error().root()));
  }
  return static_cast<std::int32_t>(bytes.size());
}

std::int32_t host_tcp_recv(NodeHostState& state, const GuestMemory& memory, std::int32_t handle,
                           std::int32_t dst, std::int32_t cap, std::int32_t timeout_ms) {
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const Clock::time_point start = Clock::now();
  const std::optional<Clock::duration> wait = network_wait(state, timeout_ms, start);
  if (!wait) return refuse(state, -3, "the node's time ran out before an answer came");
  NodeConnection* connection = open_connection(state, handle);
  if (connection == nullptr) return no_connection(state, handle);
  // One receive brings at most what the buffer holds; 16 MiB is more than one ever brings.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::clamp(cap, 0, kNodeRecvLimit)));
  const Result<std::size_t> got = connection->socket.read_some_by(
      reinterpret_cast<char*>(bytes.data()), bytes.size(), start + *wait);
  if (!got.ok()) {
    if (net::deadline_passed(got.error())) {
      return refuse(state, -3, fmt::format("no answer within {} ms", whole_ms(*wait)));
    }
    return refuse(state, -2, fmt::format("receiving: {}", got.error().root()));
  }
  bytes.resize(*got);
  return write_result(memory, dst, bytes);
}

std::int32_t host_tcp_close(NodeHostState& state, std::int32_t handle) {
  NodeConnection* connection = open_connection(state, handle);
  if (connection == nullptr) return no_connection(state, handle);
  connection->socket.close();
  connection->closed = true;
  return 0;
}

std::int32_t host_secret(NodeHostState& state, const GuestMemory& memory, std::int32_t name,
                         std::int32_t name_len, std::int32_t dst, std::int32_t cap) {
  const std::string key = read_guest_string(memory, name, name_len);
  Result<std::string> value = read_secret(secrets_file_path(), key);
  if (!value.ok()) return refuse(state, -6, value.error().text());
  if (value->size() > static_cast<std::size_t>(std::max(cap, 0))) {
    return refuse(state, -1, "the secret is longer than the room the node gave it");
  }
  return write_result(memory, dst, text_bytes(*value));
}

void link_node_imports(wasm::HostFunctions& host) {
  host.add("velmor", "image_read", i32_signature(6, true),
           [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
             const std::int32_t code =
                 copy_picture_window(state_of(call).pictures, guest_memory(call.instance()),
                                     arg_i32(args, 0), arg_i32(args, 1), arg_i32(args, 2),
                                     arg_i32(args, 3), arg_i32(args, 4), arg_i32(args, 5));
             results[0] = static_cast<std::uint32_t>(code);
           });
  host.add("velmor", "panic", i32_signature(2, false),
           [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* /*results*/) {
             state_of(call).panic_text =
                 read_guest_text(guest_memory(call.instance()), arg_i32(args, 0), arg_i32(args, 1));
           });
  host.add("velmor", "log", i32_signature(2, false),
           [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* /*results*/) {
             const std::string text = read_guest_string(guest_memory(call.instance()),
                                                        arg_i32(args, 0), arg_i32(args, 1));
             if (!write_node_log(text)) call.abort("the node's log line could not be written");
           });
}

void link_host_imports(wasm::HostFunctions& host, const Capabilities& capabilities) {
  host.add(
      "velmor", "random_bytes", i32_signature(2, true),
      [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
        results[0] = static_cast<std::uint32_t>(host_random_bytes(
            state_of(call), guest_memory(call.instance()), arg_i32(args, 0), arg_i32(args, 1)));
      });
  host.add(
      "velmor", "io_error", i32_signature(2, true),
      [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
        results[0] = static_cast<std::uint32_t>(host_io_error(
            state_of(call), guest_memory(call.instance()), arg_i32(args, 0), arg_i32(args, 1)));
      });
  if (capabilities.files) {
    add_four(host, "file_append", host_file_append);
    add_four(host, "file_read", host_file_read);
    add_four(host, "file_list", host_file_list);
    host.add(
        "velmor", "file_remove", i32_signature(2, true),
        [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
          results[0] = static_cast<std::uint32_t>(host_file_remove(
              state_of(call), guest_memory(call.instance()), arg_i32(args, 0), arg_i32(args, 1)));
        });
  }
  if (std::find(capabilities.net.begin(), capabilities.net.end(), "tcp") !=
      capabilities.net.end()) {
    add_four(host, "tcp_open", host_tcp_open);
    add_four(host, "tcp_send", host_tcp_send);
    add_four(host, "tcp_recv", host_tcp_recv);
    host.add("velmor", "tcp_close", i32_signature(1, true),
             [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
               results[0] =
                   static_cast<std::uint32_t>(host_tcp_close(state_of(call), arg_i32(args, 0)));
             });
  }
  if (capabilities.secrets) add_four(host, "secret", host_secret);
}

}  // namespace velmor::node_host

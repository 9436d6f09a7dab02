/*
 * Carries out the functions that a WebAssembly node imports from its host under the module name
 * `velmor`: pictures, log and panic text, random bytes, files in the inspection folder, TCP
 * connections and secrets. A body copies its arguments out of the node's memory, checks them
 * against the NodeHostState, does the work and writes the answer back. A range outside the node's
 * memory is an Error and aborts the call, while a refusal is a negative code whose sentence waits
 * in last_io_error until the node asks for it through `io_error`. The link functions at the end
 * register the bodies, those for files, TCP and secrets only when the capabilities grant them.
 */
#include "node_host/host_imports.hpp"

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
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/socket.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "package/secrets.hpp"
#include "platform/system_random.hpp"

namespace velmor::node_host {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using wasm::ValType;

// Goes with code -5, given while in_run is false. Random bytes, `io_error`, `tcp_close` and
// secrets do not ask for in_run.
constexpr std::string_view kNotWhileSetUp =
    "a node reaches files and connections only while it runs, never while it is set up";

// The codes as used below: -1 an argument that cannot be accepted or too little room, -2 a failure
// of the system, -3 no time left, -4 a dry run, -5 called during set-up, -6 no such file or a
// secret that could not be read, -7 no such connection. The imports here do not clear the text on
// success, so it means something only right after a negative code.
std::int32_t refuse(NodeHostState& state, std::int32_t code, std::string text) {
  state.last_io_error = std::move(text);
  return code;
}

std::string system_error_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// --- The node's memory ---------------------------------------------------------------------------

// The failure that ends a call whose import was handed a range outside the node's memory.
Error outside_memory(std::string_view import, std::string_view what, const Error& range) {
  // `what` is a verb phrase that completes the sentence, as in "`tcp_send` cannot read its data:
  // ...".
  return Error(fmt::format("`{}` cannot {}: {}", import, what, range.root()));
}

// The text at (addr, len) that `import` reads as `what` ("read its path").
Result<std::string> handed_text(const GuestMemory& memory, std::string_view import,
                                std::string_view what, std::int32_t addr, std::int32_t len) {
  Result<std::string> text = read_guest_text(memory, addr, len);
  if (!text.ok()) return outside_memory(import, what, text.error());
  return text;
}

Result<std::vector<std::uint8_t>> handed_bytes(const GuestMemory& memory, std::string_view import,
                                               std::int32_t addr, std::int32_t len) {
  Result<std::vector<std::uint8_t>> bytes = read_guest_bytes(memory, addr, len);
  if (!bytes.ok()) return outside_memory(import, "read its data", bytes.error());
  return bytes;
}

// The room of `cap` bytes at `dst` that the node gave for the answer, checked before the import
// does anything, so that nothing is drawn, received or read for an answer that cannot land.
Status answer_room(const GuestMemory& memory, std::string_view import, std::int32_t dst,
                   std::int32_t cap) {
  Result<std::span<std::uint8_t>> room = guest_range(memory, dst, cap);
  if (!room.ok()) return outside_memory(import, "write its answer", room.error());
  return ok();
}

// Writes the answer at `dst` and gives its length.
ImportAnswer write_answer(const GuestMemory& memory, std::string_view import, std::int32_t dst,
                          std::span<const std::uint8_t> bytes) {
  // Knows nothing of the room the node gave, so a caller must have cut or refused a longer answer
  // before this.
  const Status written = write_guest_bytes(memory, dst, bytes);
  if (!written.ok()) return outside_memory(import, "write its answer", written.error());
  return static_cast<std::int32_t>(bytes.size());
}

// Only a view: the text must outlive the span.
std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view byte_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// --- Paths ---------------------------------------------------------------------------------------

// Where `rel` leads from `dir`, following every symbolic link on the way (at most 40).
std::optional<fs::path> follow_links(fs::path dir, const fs::path& rel, int& hops) {
  // Walks one component at a time, so that `dir` is already free of links when the next one is
  // applied to it.
  for (const fs::path& part : rel) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // `..` steps up from the place the links led to, not from the text of the path. As
      // node_file_path refuses `..` in what the node writes, it arrives here only from the target
      // of a link.
      dir = dir.parent_path();
      continue;
    }
    fs::path next = dir / part;
    std::error_code error;
    // The error is not looked at: a component that does not exist is no link and is appended as it
    // stands, which lets a path to a file still to be created pass through.
    if (!os::is_symlink(os::symlink_status(next, error))) {
      dir = std::move(next);
      continue;
    }
    // The count is shared by reference through the recursion, so links that point at each other
    // end at the 41st hop instead of recursing without end.
    if (++hops > 40) return std::nullopt;
    const fs::path target = os::read_symlink(next, error);
    if (error) return std::nullopt;
    // An absolute target starts again from its own root. A relative one starts from the folder
    // that holds the link, which is `dir` and not `next`.
    std::optional<fs::path> reached =
        target.is_absolute() ? follow_links(target.root_path(), target.relative_path(), hops)
                             : follow_links(dir, target, hops);
    if (!reached) return std::nullopt;
    dir = std::move(*reached);
  }
  return dir;
}

// Compares whole components and not characters, so `/data/insp2` does not lie within `/data/insp`.
// The root counts as lying within itself.
bool lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::string refused_path_text(std::string_view path) {
  // The doubled braces are fmt's escape: the node reads `logs/{date}.csv`.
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
  // A timeout of zero or less is taken as 1 ms, so it never means waiting without limit.
  const Clock::duration asked = std::chrono::milliseconds(std::max(timeout_ms, 1));
  if (state.io_deadline <= now) return std::nullopt;
  // With 5000 ms asked for and 1200 ms left until the deadline, the wait is 1200 ms.
  const Clock::duration wait = std::min(asked, state.io_deadline - now);
  if (wait <= Clock::duration::zero()) return std::nullopt;
  return wait;
}

// Rounds down, so a wait of 1999 microseconds is reported as 1 ms.
long long whole_ms(Clock::duration wait) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
}

// Gives a pointer into state.connections, which is good only until the next push_back there. A
// closed entry counts as missing, so its handle is refused with -7 from then on.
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
  // Arguments come in 64-bit cells with an i32 in the low half. The cast to uint32_t drops the
  // upper half, and 0xffffffff then reads as -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(args[i]));
}

// The cast is unchecked: whoever runs the instance must have set a NodeHostState as its host
// state, and it must live as long as the call.
NodeHostState& state_of(wasm::HostCall& call) {
  return *static_cast<NodeHostState*>(call.host_state());
}

wasm::FuncType i32_signature(std::size_t parameters, bool result) {
  wasm::FuncType type;
  type.params.assign(parameters, ValType::I32);
  if (result) type.results.push_back(ValType::I32);
  return type;
}

// Hands the node its result code, or ends its call with the failure.
void answer(wasm::HostCall& call, std::uint64_t* results, const ImportAnswer& answered) {
  // On a failure results[0] is left unwritten, because an aborted call hands nothing back to the
  // node.
  if (!answered.ok()) {
    call.abort(answered.error().text());
    return;
  }
  // The cast to uint32_t comes first so that a negative code is not sign-extended over the 64-bit
  // cell: -5 is stored as 0xfffffffb.
  results[0] = static_cast<std::uint32_t>(*answered);
}

using TwoArgBody = ImportAnswer (*)(NodeHostState&, const GuestMemory&, std::int32_t, std::int32_t);
using FourArgBody = ImportAnswer (*)(NodeHostState&, const GuestMemory&, std::int32_t, std::int32_t,
                                     std::int32_t, std::int32_t);

// Wraps a body of two i32 arguments and one i32 result. The memory is looked up afresh on each
// call, since a WebAssembly memory can grow, and may move, between calls.
void add_two(wasm::HostFunctions& host, const char* name, TwoArgBody body) {
  host.add("velmor", name, i32_signature(2, true),
           [body](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
             answer(call, results,
                    body(state_of(call), guest_memory(call.instance()), arg_i32(args, 0),
                         arg_i32(args, 1)));
           });
}

void add_four(wasm::HostFunctions& host, const char* name, FourArgBody body) {
  host.add("velmor", name, i32_signature(4, true),
           [body](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
             answer(call, results,
                    body(state_of(call), guest_memory(call.instance()), arg_i32(args, 0),
                         arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3)));
           });
}

}  // namespace

// Puts the prefix, text and newline together first, so that the line is handed to the writer in
// one piece. False means that it could not be written in full.
bool write_node_log(std::string_view text) {
  const std::string line = fmt::format("node: {}\n", text);
  return write_all_fd(STDERR_FILENO, line) == 0;
}

ImportAnswer host_random_bytes(NodeHostState& state, const GuestMemory& memory, std::int32_t dst,
                               std::int32_t len) {
  // Drawn only when the destination can take them, so a node cannot make the host allocate more
  // than its own memory holds.
  VELMOR_CHECK(answer_room(memory, "random_bytes", dst, len));
  // A length from the node is unsigned, though it arrives as an int32_t, so it is widened through
  // uint32_t. Otherwise one above 2 GiB would be negative and turn into a huge size.
  std::vector<std::uint8_t> bytes(static_cast<std::uint32_t>(len));
  if (!bytes.empty() && !fill_system_random(bytes)) {
    return refuse(state, -2, "this machine gave no random bytes");
  }
  VELMOR_CHECK(write_answer(memory, "random_bytes", dst, bytes));
  // Success is 0 and not the number of bytes, as the node always gets exactly the length it asked
  // for.
  return 0;
}

ImportAnswer host_io_error(const NodeHostState& state, const GuestMemory& memory, std::int32_t dst,
                           std::int32_t cap) {
  VELMOR_CHECK(answer_room(memory, "io_error", dst, cap));
  // A sentence longer than the room is cut at that many bytes, not refused: a refusal would
  // overwrite the very text being read. The state is const here, so the node can ask again with
  // more room.
  const std::size_t count =
      std::min<std::size_t>(state.last_io_error.size(), static_cast<std::uint32_t>(cap));
  return write_answer(memory, "io_error", dst,
                      text_bytes(std::string_view(state.last_io_error).substr(0, count)));
}

// Turns a path from the node into one in the inspection folder, or gives nothing. The first checks
// go by the text alone. The later ones follow the links on disk, since a plain name can be a link
// that leads elsewhere.
std::optional<fs::path> node_file_path(const fs::path& folder, std::string_view path) {
  if (path.empty()) return std::nullopt;
  const fs::path relative(utf8_path(path));
  // Joining a path that has a root would replace the folder instead of extending it, so such a
  // path is turned away before the join at the end.
  if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  for (const fs::path& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::error_code error;
  // The root must be free of links too, because follow_links gives resolved paths: compared with
  // an unresolved root, files that do lie in the folder would look as if they were outside.
  fs::path root = os::weakly_canonical(fs::absolute(folder, error), error);
  // If the folder cannot be resolved, its absolute path with `.` and `..` taken out stands in for
  // it.
  if (error) root = fs::absolute(folder, error).lexically_normal();
  int hops = 0;
  const std::optional<fs::path> reached = follow_links(root, relative, hops);
  // A link `logs` that points to `../shared` ends beside the root and is refused here. A link to
  // another place within the folder passes.
  if (!reached || !lies_within(reached->lexically_normal(), root)) return std::nullopt;
  // The resolved path serves the check alone. Callers get the folder joined with the path as the
  // node wrote it.
  return folder / relative;
}

namespace {

// The sentence for a name that holds something other than a regular file (a pipe, a device, a
// socket), which the file functions never open for good: a pipe would hold the node's call.
std::optional<std::string> irregular_file_text(const Error& error, std::string_view verb,
                                               std::string_view name) {
  // No detail, or nothing in `holds`, means that opening failed for some other reason. The caller
  // then falls back to its general message with -2.
  const auto* failure = error.find_detail<FileOpenFailure>();
  if (failure == nullptr || failure->holds.empty()) return std::nullopt;
  return fmt::format("{} {}: {} is {}, and only regular files are {}", verb, name, name,
                     failure->holds, verb == "reading" ? "read" : "written");
}

// 0 stands for an error without an open failure in it. No errno has that value, so a comparison
// with ENOENT fails as it should.
int open_errno(const Error& error) {
  const auto* failure = error.find_detail<FileOpenFailure>();
  return failure == nullptr ? 0 : failure->errno_value;
}

}  // namespace

// Adds bytes to the end of a file, making the file and its folders when they are missing. Gives 0
// on success.
ImportAnswer host_file_append(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                              std::int32_t path_len, std::int32_t data, std::int32_t data_len) {
  constexpr std::string_view kImport = "file_append";
  VELMOR_TRY_ASSIGN(const std::string name,
                    handed_text(memory, kImport, "read its path", path, path_len));
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> bytes,
                    handed_bytes(memory, kImport, data, data_len));
  // Comes after the arguments are read, so a range outside the memory ends the call even during
  // set-up.
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const std::optional<fs::path> file = node_file_path(state.inspection_folder, name);
  if (!file) return refuse(state, -1, refused_path_text(name));
  // Stands after the path check and before the first change on disk: a dry run still reports a bad
  // path with -1, but creates no folder and no file.
  if (state.dry) {
    return refuse(state, -4, fmt::format("would have added {} bytes to {}", bytes.size(), name));
  }
  std::error_code error;
  // Folders that are already there are no error, so a node need not make `logs` before it writes
  // `logs/a.csv`.
  os::create_directories(file->parent_path(), error);
  if (error) {
    return refuse(state, -2, fmt::format("creating the folder for {}: {}", name, error.message()));
  }
  // With `append` each write goes to the end of the file as it is at that moment. The mode 0666 is
  // narrowed by the process's umask.
  Result<RegularFile> opened = open_regular_file(
      *file, os::OpenFlags::write | os::OpenFlags::append | os::OpenFlags::create, 0666);
  if (!opened.ok()) {
    if (auto text = irregular_file_text(opened.error(), "writing", name)) {
      return refuse(state, -1, std::move(*text));
    }
    return refuse(state, -2, fmt::format("writing {}: {}", name, opened.error().root()));
  }
  int failure = write_all_fd(opened->fd(), byte_text(bytes));
  // Some file systems report a failed write only on close, so its error counts too, but it does
  // not replace an earlier one from the write. EINTR is let pass, as it says nothing about the
  // data.
  if (const int closed = opened->close(); closed != 0 && failure == 0 && closed != EINTR) {
    failure = closed;
  }
  if (failure != 0) {
    return refuse(state, -2, fmt::format("writing {}: {}", name, system_error_text(failure)));
  }
  return 0;
}

// Gives the start of a file, as much as the room holds, and answers with the number of bytes. A
// longer file is cut without a refusal, so an answer that fills the room may not be the whole
// file.
ImportAnswer host_file_read(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                            std::int32_t path_len, std::int32_t dst, std::int32_t cap) {
  constexpr std::string_view kImport = "file_read";
  VELMOR_TRY_ASSIGN(const std::string name,
                    handed_text(memory, kImport, "read its path", path, path_len));
  VELMOR_CHECK(answer_room(memory, kImport, dst, cap));
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const std::optional<fs::path> file = node_file_path(state.inspection_folder, name);
  if (!file) return refuse(state, -1, refused_path_text(name));
  // Only a regular file is opened, and without waiting: a pipe under the name would hold the
  // node's call past its time.
  Result<RegularFile> opened = open_regular_file(*file, os::OpenFlags::read);
  if (!opened.ok()) {
    // A missing file has a code of its own, so that a node can tell a first run from a real
    // failure. This is asked before the two broader cases, which would hide it.
    if (open_errno(opened.error()) == ENOENT) {
      return refuse(state, -6, fmt::format("there is no {}", name));
    }
    if (auto text = irregular_file_text(opened.error(), "reading", name)) {
      return refuse(state, -1, std::move(*text));
    }
    return refuse(state, -2, fmt::format("reading {}: {}", name, opened.error().root()));
  }
  // The buffer holds no more than the file has, nor more than the room the node gave.
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint32_t>(cap), opened->size()));
  std::vector<std::uint8_t> bytes(want);
  const int fd = opened->fd();
  // Takes the bytes in as many reads as it needs, since one read may bring fewer than asked for.
  const Filled filled = fill_all(reinterpret_cast<char*>(bytes.data()), want,
                                 [fd](char* into, std::size_t n) { return os::read(fd, into, n); });
  if (filled.error != 0) {
    return refuse(state, -2, fmt::format("reading {}: {}", name, system_error_text(filled.error)));
  }
  // The file can have become shorter since its size was taken, so the answer keeps only what was
  // really read and not the zeros behind it.
  bytes.resize(filled.done);
  return write_answer(memory, kImport, dst, bytes);
}

// Answers with the names of the regular files in one folder, joined by newlines, without the
// folder's path and without going into subfolders.
ImportAnswer host_file_list(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                            std::int32_t path_len, std::int32_t dst, std::int32_t cap) {
  constexpr std::string_view kImport = "file_list";
  VELMOR_TRY_ASSIGN(const std::string name,
                    handed_text(memory, kImport, "read its path", path, path_len));
  VELMOR_CHECK(answer_room(memory, kImport, dst, cap));
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  // `.` stands for the inspection folder itself, which needs no path check.
  std::optional<fs::path> folder = name == "." ? std::optional<fs::path>(state.inspection_folder)
                                               : node_file_path(state.inspection_folder, name);
  if (!folder) return refuse(state, -1, refused_path_text(name));
  std::vector<std::string> names;
  std::error_code error;
  os::FolderIterator entries(*folder, error);
  // A folder that does not exist is treated as an empty one: the answer is then 0 bytes long and
  // not a refusal.
  if (error && error != std::errc::no_such_file_or_directory) {
    return refuse(state, -2, fmt::format("listing {}: {}", name, error.message()));
  }
  if (!error) {
    for (const os::FolderEntry& entry : entries) {
      std::error_code status_error;
      // Folders and other irregular entries are left out, and so is an entry whose status cannot
      // be read, for instance because it was removed while the listing ran.
      if (!os::is_regular_file(entry.status(status_error)) || status_error) continue;
      names.push_back(utf8_lossy(path_utf8(entry.path().filename())));
    }
  }
  // The system gives entries in no set order. Sorting makes the answer the same for the same
  // files.
  std::sort(names.begin(), names.end());
  const std::string joined = join_texts(names, "\n");
  // Refused and not cut, unlike in file_read, because half a name at the end would look like
  // another file. `a.csv` and `b.csv` need 11 bytes, the newline included.
  if (joined.size() > static_cast<std::uint32_t>(cap)) {
    return refuse(state, -1, fmt::format("{} holds more names than the room the node gave", name));
  }
  return write_answer(memory, kImport, dst, text_bytes(joined));
}

ImportAnswer host_file_remove(NodeHostState& state, const GuestMemory& memory, std::int32_t path,
                              std::int32_t path_len) {
  VELMOR_TRY_ASSIGN(const std::string name,
                    handed_text(memory, "file_remove", "read its path", path, path_len));
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const std::optional<fs::path> file = node_file_path(state.inspection_folder, name);
  if (!file) return refuse(state, -1, refused_path_text(name));
  // Answered before the disk is touched, so a dry run gives -4 whether or not the file exists.
  if (state.dry) return refuse(state, -4, fmt::format("would have removed {}", name));
  // remove_file gives 0 or an errno value. ENOENT becomes -6, as it does for reading, and other
  // failures become -2.
  if (const int removal = os::remove_file(*file); removal != 0) {
    if (removal == ENOENT) return refuse(state, -6, fmt::format("there is no {}", name));
    return refuse(state, -2, fmt::format("removing {}: {}", name, system_error_text(removal)));
  }
  return 0;
}

// Looks up the host, connects to one of its addresses and gives back a handle for the other TCP
// imports.
ImportAnswer host_tcp_open(NodeHostState& state, const GuestMemory& memory, std::int32_t host,
                           std::int32_t host_len, std::int32_t port, std::int32_t timeout_ms) {
  VELMOR_TRY_ASSIGN(const std::string name,
                    handed_text(memory, "tcp_open", "read the host's name", host, host_len));
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  // Asked before the port is checked, so on a dry run even an impossible port gets -4.
  if (state.dry) return refuse(state, -4, fmt::format("would have connected to {}:{}", name, port));
  if (port < 1 || port > 65535) {
    return refuse(state, -1, fmt::format("port {} is not a port; ports are 1 to 65535", port));
  }
  // One start time and one end serve both the lookup and the connecting, so the two together take
  // no longer than the wait: a lookup of 300 ms out of 1000 leaves 700 for the connection.
  const Clock::time_point start = Clock::now();
  const std::optional<Clock::duration> wait = network_wait(state, timeout_ms, start);
  constexpr std::string_view kLate = "the node's time ran out before it connected";
  if (!wait) return refuse(state, -3, std::string(kLate));
  const Clock::time_point end = start + *wait;

  // The lookup is bounded by the same wait, so a slow resolver cannot hold the call.
  const auto resolved = net::resolve_until(name, std::to_string(port), end);
  // Two layers: an empty `resolved` means that the time ran out, while a failed result inside it
  // means that the lookup ended without an address.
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
    // With an empty list of addresses no connection was tried, so the sentence says that and not
    // what the socket error holds.
    const std::string last_failure =
        resolved->value().empty() ? "no address" : socket.error().root();
    return refuse(state, -2,
                  fmt::format("{}:{} refused the connection: {}", name, port, last_failure));
  }
  // Sends small writes at once instead of gathering them, which suits short requests that wait for
  // a reply.
  socket->set_no_delay();
  state.connections.push_back(NodeConnection{std::move(socket).value(), false});
  // The handle is the entry's index, counted from 0. This holds only because entries are not
  // removed from the vector, not even when they are closed.
  return static_cast<std::int32_t>(state.connections.size() - 1);
}

// Sends all the bytes within the wait and answers with their number. On a failure the code does
// not tell how many had already gone out.
ImportAnswer host_tcp_send(NodeHostState& state, const GuestMemory& memory, std::int32_t handle,
                           std::int32_t data, std::int32_t len, std::int32_t timeout_ms) {
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> bytes,
                    handed_bytes(memory, "tcp_send", data, len));
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const Clock::time_point start = Clock::now();
  const std::optional<Clock::duration> wait = network_wait(state, timeout_ms, start);
  // The time is checked before the handle, so with no time left even an unknown handle gets -3 and
  // not -7.
  if (!wait) return refuse(state, -3, "the node's time ran out before it sent");
  NodeConnection* connection = open_connection(state, handle);
  if (connection == nullptr) return no_connection(state, handle);
  const Status sent = connection->socket.write_all_by(byte_text(bytes), start + *wait);
  if (!sent.ok()) {
    if (net::deadline_passed(sent.error())) {
      return refuse(state, -3, "the other end did not take what was sent in time");
    }
    return refuse(state, -2, fmt::format("sending: {}", sent.error().root()));
  }
  return static_cast<std::int32_t>(bytes.size());
}

ImportAnswer host_tcp_recv(NodeHostState& state, const GuestMemory& memory, std::int32_t handle,
                           std::int32_t dst, std::int32_t cap, std::int32_t timeout_ms) {
  // Checked first, so that nothing is taken off the connection for an answer that cannot land.
  VELMOR_CHECK(answer_room(memory, "tcp_recv", dst, cap));
  if (!state.in_run) return refuse(state, -5, std::string(kNotWhileSetUp));
  const Clock::time_point start = Clock::now();
  const std::optional<Clock::duration> wait = network_wait(state, timeout_ms, start);
  if (!wait) return refuse(state, -3, "the node's time ran out before an answer came");
  NodeConnection* connection = open_connection(state, handle);
  if (connection == nullptr) return no_connection(state, handle);
  // One receive brings at most what the buffer holds; 16 MiB is more than one ever brings.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(cap, kNodeRecvLimit)));
  // Waits for some bytes, not for a full buffer: a message can come in pieces, and the node has to
  // call again until it has the whole.
  const Result<std::size_t> got = connection->socket.read_some_by(
      reinterpret_cast<char*>(bytes.data()), bytes.size(), start + *wait);
  if (!got.ok()) {
    if (net::deadline_passed(got.error())) {
      return refuse(state, -3, fmt::format("no answer within {} ms", whole_ms(*wait)));
    }
    return refuse(state, -2, fmt::format("receiving: {}", got.error().root()));
  }
  bytes.resize(*got);
  return write_answer(memory, "tcp_recv", dst, bytes);
}

// Gives a plain code and not an ImportAnswer, as it touches none of the node's memory and so has
// no failure that would end the call.
std::int32_t host_tcp_close(NodeHostState& state, std::int32_t handle) {
  NodeConnection* connection = open_connection(state, handle);
  if (connection == nullptr) return no_connection(state, handle);
  connection->socket.close();
  // The entry stays in its place, marked, because taking it out would shift the handles after it.
  // Closing it a second time gives -7.
  connection->closed = true;
  return 0;
}

// Works during set-up as well as in a run, for there is no in_run check here.
ImportAnswer host_secret(NodeHostState& state, const GuestMemory& memory, std::int32_t name,
                         std::int32_t name_len, std::int32_t dst, std::int32_t cap) {
  constexpr std::string_view kImport = "secret";
  VELMOR_TRY_ASSIGN(const std::string key,
                    handed_text(memory, kImport, "read the secret's name", name, name_len));
  VELMOR_CHECK(answer_room(memory, kImport, dst, cap));
  Result<std::string> value = read_secret(secrets_file_path(), key);
  // Whatever the reason for the failure, the node sees -6, and the error's own text says more.
  if (!value.ok()) return refuse(state, -6, value.error().text());
  // Refused instead of cut, since part of a secret would only fail later, where the cause is hard
  // to see. The message leaves the value out.
  if (value->size() > static_cast<std::uint32_t>(cap)) {
    return refuse(state, -1, "the secret is longer than the room the node gave it");
  }
  return write_answer(memory, kImport, dst, text_bytes(*value));
}

// Registers the imports that do not depend on capabilities: `image_read`, `panic` and `log`.
void link_node_imports(wasm::HostFunctions& host) {
  host.add("velmor", "image_read", i32_signature(6, true),
           [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
             // The code from copy_picture_window goes to the node as it is. This import has no
             // path that aborts the call.
             const std::int32_t code =
                 copy_picture_window(state_of(call).pictures, guest_memory(call.instance()),
                                     arg_i32(args, 0), arg_i32(args, 1), arg_i32(args, 2),
                                     arg_i32(args, 3), arg_i32(args, 4), arg_i32(args, 5));
             results[0] = static_cast<std::uint32_t>(code);
           });
  // A text outside the memory ends the call with the reason, in place of the panic text the node
  // meant to give or the log line it meant to write.
  host.add("velmor", "panic", i32_signature(2, false),
           [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* /*results*/) {
             NodeHostState& state = state_of(call);
             Result<std::string> text =
                 handed_text(guest_memory(call.instance()), "panic", "read its message",
                             arg_i32(args, 0), arg_i32(args, 1));
             if (!text.ok()) {
               // Clears a text left by an earlier panic, so that it is not taken for the reason of
               // this failure.
               state.panic_text.reset();
               call.abort(text.error().text());
               return;
             }
             // Only kept in the state for later use: this import does not end the call itself.
             state.panic_text = std::move(text).value();
           });
  host.add("velmor", "log", i32_signature(2, false),
           [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* /*results*/) {
             Result<std::string> text =
                 handed_text(guest_memory(call.instance()), "log", "read its text",
                             arg_i32(args, 0), arg_i32(args, 1));
             if (!text.ok()) {
               call.abort(text.error().text());
               return;
             }
             if (!write_node_log(*text)) call.abort("the node's log line could not be written");
           });
}

// Registers the remaining imports according to the capabilities. A module that imports a function
// not added here cannot be instantiated, so a missing capability shows before the node runs and
// not as a refusal during a call.
void link_host_imports(wasm::HostFunctions& host, const Capabilities& capabilities) {
  add_two(host, "random_bytes", host_random_bytes);
  // The lambda is needed because host_io_error takes a const state and so does not match
  // TwoArgBody. Having no captures, it converts to that plain function pointer.
  add_two(host, "io_error",
          [](NodeHostState& state, const GuestMemory& memory, std::int32_t dst, std::int32_t cap) {
            return host_io_error(state, memory, dst, cap);
          });
  if (capabilities.files) {
    add_four(host, "file_append", host_file_append);
    add_four(host, "file_read", host_file_read);
    add_four(host, "file_list", host_file_list);
    add_two(host, "file_remove", host_file_remove);
  }
  // `net` is a list of names. Only "tcp" is looked for here, and without it none of the four TCP
  // imports is added.
  if (std::find(capabilities.net.begin(), capabilities.net.end(), "tcp") !=
      capabilities.net.end()) {
    add_four(host, "tcp_open", host_tcp_open);
    add_four(host, "tcp_send", host_tcp_send);
    add_four(host, "tcp_recv", host_tcp_recv);
    // Added by hand, because it takes one argument and its plain code needs no `answer` to tell
    // failures apart.
    host.add("velmor", "tcp_close", i32_signature(1, true),
             [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t* results) {
               results[0] =
                   static_cast<std::uint32_t>(host_tcp_close(state_of(call), arg_i32(args, 0)));
             });
  }
  if (capabilities.secrets) add_four(host, "secret", host_secret);
}

}  // namespace velmor::node_host

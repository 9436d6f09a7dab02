// The host functions a node calls beyond its picture and panic: log, random bytes, the last
// refusal's sentence, files in the inspection's folder, TCP on loopback and the machine's secrets.
// Most cases call a function's body on a host state and a memory of our own; the last tests go
// through a real instance whose exports forward to the imports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "node_host/host_imports.hpp"
#include "node_host/node_engine.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "wasm_fixture.hpp"

namespace velmor::node_host {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Expected as the refusal text wherever a call answers -5 because `in_run` is false. It is
// compared whole, so a change of wording in the host code has to be made here as well.
constexpr std::string_view kNotNow =
    "a node reaches files and connections only while it runs, never while it is set up";

// A node memory of our own: text placed at 0, answers read from kOut.
struct Memory {
  // Halfway into the default 1024 bytes. Paths go in at 0 and data to send at 100, so an answer
  // written here does not overwrite the arguments of the call that produced it.
  static constexpr std::int32_t kOut = 512;
  std::vector<std::uint8_t> bytes;
  // The 0xee filling is what makes a write visible: `out_untouched` and the test for a byte past
  // an answer both look for it.
  explicit Memory(std::size_t size = 1024) : bytes(size, 0xee) {}
  // The view is built from the vector's own pointer and size, so `bytes` must not be resized while
  // a view taken earlier is still in use.
  GuestMemory view() { return GuestMemory{bytes.data(), bytes.size(), true}; }
  // Places `text` at 0 and gives its length.
  std::int32_t put(std::string_view text) {
    // There is no bounds check, so the text must fit in `bytes`. Nothing ends the text and an
    // older, longer one keeps its tail: "db" put over "port" leaves "dbrt". That is why the
    // returned length has to go into the call.
    std::memcpy(bytes.data(), text.data(), text.size());
    return static_cast<std::int32_t>(text.size());
  }
  std::string out(std::size_t count) const {
    // The caller keeps `count` within what lies behind kOut, which is 512 bytes at the default
    // size.
    return std::string(bytes.begin() + kOut, bytes.begin() + kOut + static_cast<long>(count));
  }
  // Compares with the filling, so it says something only if the bytes at kOut have not been
  // written since they were last filled with 0xee.
  bool out_untouched(std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[kOut + i] != 0xee) return false;
    }
    return true;
  }
};

// What an import answered, or kFault when it ends the node's call instead.
constexpr std::int32_t kFault = std::numeric_limits<std::int32_t>::min();
// Lets a test compare counts, refusals and ended calls with a single number. The lowest int32
// cannot be mistaken for one of the small negative refusal codes or for a count.
std::int32_t code(const ImportAnswer& answer) {
  return answer.ok() ? *answer : kFault;
}

// The state of a node in a real run, neither being set up nor previewed. Tests change one field at
// a time from here to reach the other modes. The folder is not created, so tests that touch no
// files can pass a path that need not exist.
NodeHostState live_state(const fs::path& folder) {
  NodeHostState state;
  state.inspection_folder = folder;
  state.in_run = true;
  state.dry = false;
  // Counted from the moment the state is built, so everything a test does afterwards uses up the
  // same five seconds unless it sets a new deadline.
  state.io_deadline = Clock::now() + std::chrono::seconds(5);
  return state;
}

TEST(HostImports, IoErrorAndRandomBytes) {
  NodeHostState state = live_state("/nowhere");
  Memory memory;
  const GuestMemory view = memory.view();
  // With no refusal recorded yet there is no sentence to copy, and the answer is 0 bytes.
  EXPECT_EQ(code(host_io_error(state, view, Memory::kOut, 64)), 0);

  // A refusal whose sentence is 81 bytes, read twice with room for 10.
  memory.put("127.0.0.1");
  ASSERT_EQ(code(host_tcp_open(state, view, 0, 9, 70000, 10)), -1);
  ASSERT_EQ(state.last_io_error, "port 70000 is not a port; ports are 1 to 65535");
  // Ten of the 81 characters are swapped for ten others, so the length stays 81 and the part that
  // fits in the room can be recognised.
  state.last_io_error = std::string(81, 'x').replace(0, 10, "0123456789");
  // Asking does not use up the sentence, so the second round must give the same ten bytes. The
  // byte after them keeps its 0xee: the text is cut to the room and no terminating zero is added.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(code(host_io_error(state, view, Memory::kOut, 10)), 10);
    EXPECT_EQ(memory.out(10), "0123456789");
    EXPECT_EQ(memory.bytes[Memory::kOut + 10], 0xee);
  }
  EXPECT_EQ(code(host_io_error(state, view, Memory::kOut, 0)), 0);
  // Room outside the memory ends the call and leaves the text for the next ask.
  EXPECT_EQ(code(host_io_error(state, view, Memory::kOut, -3)), kFault);
  // 1020 + 10 is 1030, past the 1024 bytes. The start alone lies inside, so the end of the range
  // has to be tested too.
  EXPECT_EQ(code(host_io_error(state, view, 1020, 10)), kFault);
  EXPECT_EQ(state.last_io_error.size(), 81u);

  // Random bytes: none drawn for 0; outside the memory the call ends, the text left alone.
  state.last_io_error = "earlier";
  // The earlier cases wrote at kOut; the filling is put back so that `out_untouched` can show that
  // the next two calls wrote nothing.
  std::fill(memory.bytes.begin(), memory.bytes.end(), 0xee);
  EXPECT_EQ(code(host_random_bytes(state, view, Memory::kOut, 0)), 0);
  EXPECT_EQ(code(host_random_bytes(state, view, Memory::kOut, -5)), kFault);
  EXPECT_TRUE(memory.out_untouched(16));
  EXPECT_EQ(code(host_random_bytes(state, view, 1020, 5)), kFault);
  // The start is valid but the length is 2147483647. The range has to be refused before a single
  // byte is drawn or written.
  EXPECT_EQ(code(host_random_bytes(state, view, 0, 0x7fffffff)), kFault);
  EXPECT_EQ(state.last_io_error, "earlier");
  ASSERT_EQ(code(host_random_bytes(state, view, Memory::kOut, 16)), 0);
  const std::string first = memory.out(16);
  ASSERT_EQ(code(host_random_bytes(state, view, Memory::kOut, 16)), 0);
  // Two honest draws of 16 bytes agree with a chance of one in 2^128, so equality would mean that
  // the second call wrote nothing new.
  EXPECT_NE(memory.out(16), first);
  EXPECT_EQ(code(host_random_bytes(state, view, 1008, 16)), 0);  // ends at the memory's end
  // A draw larger than the per-thread block's requests goes to the system directly.
  ASSERT_EQ(code(host_random_bytes(state, view, 0, 1000)), 0);
  // Before the call nearly all of these 1000 bytes were 0xee. Random data holds about 1000 / 256,
  // or 4, of them by chance, so a count below 50 tells a full fill from one that stopped early.
  EXPECT_LT(std::count(memory.bytes.begin(), memory.bytes.begin() + 1000, 0xee), 50);
}

// The rule is tested on the path's text and on where its links lead, without opening the file.
// Targets that do not exist yet are accepted, since an append has to be able to name a new file.
TEST(HostImports, PathRule) {
  test::TempFolder outside("outside");
  test::TempFolder inspection("inspection");
  inspection.write("logs/day.csv", "1\n");
  fs::create_symlink(outside.path(), inspection / "out");
  fs::create_symlink("logs", inspection / "inner");
  // The target is not created, so a check that resolves only existing files would miss that a
  // write through this link lands outside.
  fs::create_symlink(outside / "not-yet.txt", inspection / "dangling");
  // The link's text is resolved from the folder that holds it: up to the parent, then back by the
  // folder's own name into `logs`. A rule that refused each link containing `..` would wrongly
  // refuse this one.
  fs::create_symlink("../" + inspection.path().filename().string() + "/logs",
                     inspection / "roundabout");
  struct Case {
    std::string path;
    bool accepted;
  };
  // `..` is refused as a part of the path even where it would stay inside, as in `logs/../a.txt`,
  // while `.` and a doubled slash are harmless. The empty path is refused as well.
  const Case cases[] = {
      {"", false},
      {"a.txt", true},
      {"./logs/./day.csv", true},
      {"logs//day.csv", true},
      {"logs/new/deeper.csv", true},
      {"..", false},
      {"logs/../a.txt", false},
      {"logs/..", false},
      {"/etc/passwd", false},
      {"out/x.txt", false},     // a link to a folder outside
      {"dangling", false},      // a link to a file outside, not there yet
      {"inner/day.csv", true},  // a link that stays inside
      {"roundabout/a", true},   // leaves and comes back through the same folder
  };
  for (const Case& c : cases) {
    const auto joined = node_file_path(inspection.path(), c.path);
    EXPECT_EQ(joined.has_value(), c.accepted) << c.path;
    if (joined) {
      // The accepted path is the plain join: `.` parts stay in it and links are not replaced by
      // their targets, so `inner/day.csv` comes back still going through `inner`.
      EXPECT_EQ(*joined, inspection.path() / c.path);
    }
  }
}

// One state is taken through the three modes in turn by changing `in_run` and `dry`. The order of
// the checks shows in the answers: set-up first, then the path, then the preview.
TEST(HostImports, FilesBySetUpPreviewAndLive) {
  test::TempFolder inspection("files");
  inspection.write("notes.txt", "hello");
  Memory memory;
  const GuestMemory view = memory.view();
  NodeHostState state = live_state(inspection.path());

  // Set up: every file function answers -5.
  state.in_run = false;
  // The file exists and the path is valid, so the -5 answers below can come only from the mode.
  std::int32_t n = memory.put("notes.txt");
  EXPECT_EQ(code(host_file_read(state, view, 0, n, Memory::kOut, 64)), -5);
  EXPECT_EQ(state.last_io_error, kNotNow);
  EXPECT_EQ(code(host_file_list(state, view, 0, n, Memory::kOut, 64)), -5);
  EXPECT_EQ(code(host_file_append(state, view, 0, n, 0, 3)), -5);
  EXPECT_EQ(code(host_file_remove(state, view, 0, n)), -5);

  // A preview reads and lists but only describes writes and removals.
  state.in_run = true;
  state.dry = true;
  n = memory.put("new/made.txt");
  // The data are the first 3 bytes of the path itself, which lie inside the memory. The preview
  // names their count but makes neither the file nor its folder `new`.
  EXPECT_EQ(code(host_file_append(state, view, 0, n, 0, 3)), -4);
  EXPECT_EQ(state.last_io_error, "would have added 3 bytes to new/made.txt");
  EXPECT_FALSE(fs::exists(inspection / "new"));
  n = memory.put("notes.txt");
  EXPECT_EQ(code(host_file_remove(state, view, 0, n)), -4);
  EXPECT_EQ(state.last_io_error, "would have removed notes.txt");
  // Reading changes nothing on disk, so a preview gives the real content: 5 bytes for "hello".
  EXPECT_EQ(code(host_file_read(state, view, 0, n, Memory::kOut, 64)), 5);
  EXPECT_EQ(memory.out(5), "hello");
  n = memory.put("../x.txt");
  EXPECT_EQ(code(host_file_append(state, view, 0, n, 0, 3)), -1);  // the path before the preview
  EXPECT_EQ(state.last_io_error,
            "`../x.txt` is not a path in the inspection's folder. Write it relative to the "
            "folder, such as `logs/{date}.csv`, without `..` or a drive.");

  // Live.
  state.dry = false;
  // Neither `logs` nor `logs/2026` exists yet, so the first append also has to create the folders
  // above the file.
  const std::string_view path = "logs/2026/day.csv";
  n = memory.put(path);
  // Placed at 100, behind the 17 bytes of the path, so that both stay intact for several calls.
  std::memcpy(memory.bytes.data() + 100, "abc", 3);
  EXPECT_EQ(code(host_file_append(state, view, 0, n, 100, 3)), 0);
  // Takes 2 of the 3 bytes and adds them at the end: "abc" followed by "ab" gives "abcab", the
  // content that the read cases below rely on.
  EXPECT_EQ(code(host_file_append(state, view, 0, n, 100, 2)), 0);
  EXPECT_EQ(inspection.read(path), "abcab");
  EXPECT_EQ(code(host_file_append(state, view, 0, n, 2000, 2)), kFault);  // never 0 bytes added
  EXPECT_EQ(inspection.read(path), "abcab");

  // `dst` and `cap` are the start and size of the room for the answer; `code` is the expected
  // answer, with kFault for a call that is ended.
  struct ReadCase {
    std::string path;
    std::int32_t dst, cap, code;
    std::string error;
  };
  // The file holds 5 bytes. A smaller room gives the beginning and its length, not an error. The
  // whole room is tested, not the bytes that would be used: 1019 + 5 is exactly 1024, while 1019 +
  // 64 is refused although the content would fit. With room 0, a missing file still answers -6 and
  // an existing one 0.
  const ReadCase reads[] = {
      {"logs/2026/day.csv", Memory::kOut, 64, 5, ""},
      {"logs/2026/day.csv", Memory::kOut, 3, 3, ""},
      {"logs/2026/day.csv", Memory::kOut, 0, 0, ""},
      {"logs/2026/day.csv", 1019, 5, 5, ""},        // they end at the memory's end
      {"logs/2026/day.csv", 1019, 64, kFault, ""},  // the room runs past it
      {"missing.txt", Memory::kOut, 64, -6, "there is no missing.txt"},
      {"missing.txt", Memory::kOut, 0, -6, "there is no missing.txt"},
      {"logs", Memory::kOut, 64, -2, "reading logs: Is a directory"},
  };
  for (const ReadCase& c : reads) {
    // A successful row expects an empty text, so a sentence left by an earlier row must not be
    // there.
    state.last_io_error.clear();
    n = memory.put(c.path);
    EXPECT_EQ(code(host_file_read(state, view, 0, n, c.dst, c.cap)), c.code)
        << c.path << " " << c.cap;
    EXPECT_EQ(state.last_io_error, c.error) << c.path;
  }
  // The loop has put other names at 0, so the path has to be written again before it is used.
  n = memory.put(path);
  ASSERT_EQ(code(host_file_read(state, view, 0, n, Memory::kOut, 3)), 3);
  EXPECT_EQ(memory.out(3), "abc");

  EXPECT_EQ(code(host_file_remove(state, view, 0, n)), 0);
  EXPECT_FALSE(fs::exists(inspection / path));
  // The same call a second time: the file is gone, and a missing file has its own code, -6, apart
  // from the -2 for a removal that the system refuses.
  EXPECT_EQ(code(host_file_remove(state, view, 0, n)), -6);
  EXPECT_EQ(state.last_io_error, "there is no logs/2026/day.csv");
  n = memory.put("logs");
  // `logs` still holds the folder `2026`. Only the beginning of the sentence is compared, because
  // the reason after it is the system's and may differ between file systems.
  EXPECT_EQ(code(host_file_remove(state, view, 0, n)), -2);
  EXPECT_EQ(state.last_io_error.rfind("removing logs: ", 0), 0u) << state.last_io_error;
}

// What is not a regular file is refused at once: a pipe without a writer would hold the call past
// its time, and one with a writer is not read either.
TEST(HostImports, FilesThatAreNotRegularAreRefusedAtOnce) {
  test::TempFolder inspection("irregular");
  const fs::path pipe = inspection / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Binding a Unix socket to a path creates the entry `sock` in the folder. It is not listened on,
  // since only the kind of the file matters here.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (inspection / "sock").string();
  // `sun_path` is a fixed array. Strictly less leaves one byte for the terminating zero, which the
  // copy below includes.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Memory memory;
  const GuestMemory view = memory.view();
  NodeHostState state = live_state(inspection.path());

  // Who else holds the pipe open during the call. It matters because opening a pipe waits, fails
  // or succeeds depending on whether the other end is there.
  enum class Peer { None, Reader, Writer };
  struct Case {
    std::string path;
    Peer peer;
    bool append;
    std::string error;
  };
  // With a peer present, opening and using the pipe would succeed, so those rows show that the
  // refusal rests on the kind of file and not on a failed open.
  const Case cases[] = {
      {"pipe", Peer::None, false, "reading pipe: pipe is a pipe, and only regular files are read"},
      {"pipe", Peer::Writer, false,
       "reading pipe: pipe is a pipe, and only regular files are read"},
      {"sock", Peer::None, false,
       "reading sock: sock is a socket, and only regular files are read"},
      {"pipe", Peer::None, true,
       "writing pipe: pipe is a pipe, and only regular files are written"},
      {"pipe", Peer::Reader, true,
       "writing pipe: pipe is a pipe, and only regular files are written"},
      {"sock", Peer::None, true,
       "writing sock: sock is a socket, and only regular files are written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.append ? " append" : " read"));
    // O_NONBLOCK makes this open return at once although nobody has the pipe open for writing;
    // without it the test itself would hang here.
    const int reader = c.peer == Peer::Reader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    // O_RDWR is used because on Linux it opens a pipe that has no reader, where a non-blocking
    // write-only open would fail with ENXIO.
    const int writer = c.peer == Peer::Writer && reader < 0
                           ? ::open(pipe.c_str(), O_RDWR | O_NONBLOCK)  // a writer that stays
                           : -1;
    if (writer >= 0) {
      // With 3 bytes waiting, a read that did go through would answer 3 and change the memory at
      // kOut, so the checks below would notice it.
      ASSERT_EQ(::write(writer, "abc", 3), 3);
    }
    state.last_io_error.clear();
    const std::int32_t n = memory.put(c.path);
    const std::int32_t answered = c.append
                                      ? code(host_file_append(state, view, 0, n, 100, 3))
                                      : code(host_file_read(state, view, 0, n, Memory::kOut, 64));
    EXPECT_EQ(answered, -1);
    EXPECT_EQ(state.last_io_error, c.error);
    EXPECT_TRUE(memory.out_untouched(3));
    if (reader >= 0) {
      char byte = 0;
      // An empty pipe gives 0 when no writer is left and -1 when one is still open. Both pass; a 1
      // would mean that the append had put data into it.
      EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into the pipe
      ::close(reader);
    }
    if (writer >= 0) ::close(writer);
  }
  ::close(listener);
}

// Covers which entries are listed, in what order and how they are joined: regular files and links
// to them, sorted by name, with a newline between two names and none at the end.
TEST(HostImports, FileList) {
  test::TempFolder inspection("list");
  inspection.write("box/b", "");
  inspection.write("box/a", "");
  fs::create_directories(inspection / "box/c");
  // A relative link is resolved from the folder that holds it, so this one leads to `box/a` and
  // the next to the folder `box/c`. The first is listed and the second left out, like `c` itself.
  fs::create_symlink("a", inspection / "box/link-to-a");
  fs::create_symlink("c", inspection / "box/link-to-c");
  inspection.write("top.txt", "");
  Memory memory;
  const GuestMemory view = memory.view();
  NodeHostState state = live_state(inspection.path());
  state.dry = true;  // listing works in a preview

  struct Case {
    std::string path;
    std::int32_t dst, cap, code;
    std::string written, error;
  };
  // "a\nb\nlink-to-a" is 1 + 1 + 1 + 1 + 9 = 13 bytes. Room for 12 gives -1 rather than a
  // shortened list, unlike a file read, since a cut name would look like a real one. A folder that
  // does not exist lists as empty with 0, not -6, but a file in place of a folder is an error.
  const Case cases[] = {
      {"box", Memory::kOut, 64, 13, "a\nb\nlink-to-a", ""},
      {"box", Memory::kOut, 12, -1, "", "box holds more names than the room the node gave"},
      {"box", 1020, 64, kFault, "", ""},
      {"box/c", Memory::kOut, 64, 0, "", ""},
      {"nothing/here", Memory::kOut, 64, 0, "", ""},
      {".", Memory::kOut, 64, 7, "top.txt", ""},
      {"..", Memory::kOut, 64, -1, "",
       "`..` is not a path in the inspection's folder. Write it relative to the folder, such as "
       "`logs/{date}.csv`, without `..` or a drive."},
      {"top.txt", Memory::kOut, 64, -2, "", "listing top.txt: Not a directory"},
  };
  for (const Case& c : cases) {
    // Starts at kOut so that this row's answer is not compared with bytes left by the row before.
    std::fill(memory.bytes.begin() + Memory::kOut, memory.bytes.end(), 0xee);
    state.last_io_error.clear();
    const std::int32_t n = memory.put(c.path);
    EXPECT_EQ(code(host_file_list(state, view, 0, n, c.dst, c.cap)), c.code)
        << c.path << " " << c.cap;
    EXPECT_EQ(state.last_io_error, c.error) << c.path;
    if (c.code >= 0) {
      EXPECT_EQ(memory.out(c.written.size()), c.written);
      // For an empty list there is no text to compare, so the first byte of the room is checked
      // instead: it must still be 0xee.
      EXPECT_TRUE(memory.out_untouched(1) || !c.written.empty());
    }
  }

  // The two plain files and the folder of the edge list: "a\nb", 3 bytes; with room for 2, -1.
  fs::remove(inspection / "box/link-to-a");
  std::int32_t n = memory.put("box");
  EXPECT_EQ(code(host_file_list(state, view, 0, n, Memory::kOut, 3)), 3);
  EXPECT_EQ(memory.out(3), "a\nb");
  EXPECT_EQ(code(host_file_list(state, view, 0, n, Memory::kOut, 2)), -1);
}

// --- TCP on loopback -----------------------------------------------------------------------------

// A socket listening on 127.0.0.1 at a port of the system's choosing. The kernel completes
// connections into its backlog, so a test accepts only when it wants to talk.
struct Listener {
  // -1 stands for closed; `close` sets it again, so an explicit close followed by the destructor
  // closes the descriptor once.
  int fd = -1;
  int port = 0;
  // The checks are EXPECT and not ASSERT because the ASSERT macros return from the function, which
  // a constructor does not allow.
  explicit Listener(int backlog = 16) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0 from the zeroed address, which asks the system for a free one. The real
    // number is known only after the bind, so `getsockname` reads it back below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  // A copy would hold the same descriptor, and both destructors would close it.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(); }
  void close() {
    // The leading `::` is needed: inside the struct, a plain `close` would mean this member and
    // call itself.
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Waits until a connection is there, so open one first. The descriptor returned belongs to the
  // caller, who has to close it.
  int accept() const { return ::accept(fd, nullptr, nullptr); }
};

// A port nothing listens on: one a listener had a moment ago.
int closed_port() {
  // The port number is copied into the result before the destructor closes the socket. Nothing
  // reserves the port afterwards, so use it soon.
  Listener listener;
  return listener.port;
}

TEST(HostImports, TcpOpenCodes) {
  Memory memory;
  const GuestMemory view = memory.view();
  NodeHostState state = live_state("/nowhere");
  Listener listener;
  const std::int32_t n = memory.put("127.0.0.1");

  struct Case {
    bool running, dry;
    std::int32_t port;
    std::int32_t code;
    std::string error;
  };
  // The rows show the order of the checks: set-up answers before the preview, and the preview
  // before the port's range, so port 0 gives -4 in a preview and -1 in a real run. For files it is
  // the other way round: there a bad path is refused before the preview.
  const Case cases[] = {
      {false, false, listener.port, -5, std::string(kNotNow)},
      {true, true, 0, -4, "would have connected to 127.0.0.1:0"},
      {true, true, listener.port, -4,
       "would have connected to 127.0.0.1:" + std::to_string(listener.port)},
      {true, false, 0, -1, "port 0 is not a port; ports are 1 to 65535"},
      {true, false, 65536, -1, "port 65536 is not a port; ports are 1 to 65535"},
  };
  for (const Case& c : cases) {
    state.in_run = c.running;
    state.dry = c.dry;
    EXPECT_EQ(code(host_tcp_open(state, view, 0, n, c.port, 100)), c.code) << c.port;
    EXPECT_EQ(state.last_io_error, c.error);
  }
  // None of the refused or previewed calls may leave an entry behind, because entries are what
  // handles count.
  EXPECT_TRUE(state.connections.empty());

  state.in_run = true;
  state.dry = false;
  const int refused = closed_port();
  // The address was found but nobody listens there. This and a name that cannot be found share the
  // code -2; only the sentence tells them apart.
  EXPECT_EQ(code(host_tcp_open(state, view, 0, n, refused, 100)), -2);
  EXPECT_EQ(state.last_io_error,
            "127.0.0.1:" + std::to_string(refused) + " refused the connection: Connection refused");
  const std::int32_t bad = memory.put("not an address");
  EXPECT_EQ(code(host_tcp_open(state, view, 0, bad, listener.port, 100)), -2);
  EXPECT_EQ(
      state.last_io_error.rfind("not an address is not an address this machine can find: ", 0), 0u)
      << state.last_io_error;

  // The I/O deadline has passed: nothing is tried.
  state.io_deadline = Clock::now();
  // The memory at 0 now begins with "not an address", and `n` cuts it to "not an ad". The answer
  // is still -3 and not -2, which shows that the deadline is tested before the name is looked up.
  EXPECT_EQ(code(host_tcp_open(state, view, 0, n, listener.port, 5000)), -3);
  EXPECT_EQ(state.last_io_error, "the node's time ran out before it connected");
  EXPECT_TRUE(state.connections.empty());
}

TEST(HostImports, TcpConnectThatIsNotAnswered) {
  // A backlog of 0 holds one connection; the kernel drops the SYN of the next, which then waits.
  Listener full(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so that `connect` returns at once even for the ones the kernel leaves
    // unanswered; a blocking socket would hold up the test itself.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(full.port));
    (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }
  ::usleep(50000);
  Memory memory;
  NodeHostState state = live_state("/nowhere");
  const std::int32_t n = memory.put("127.0.0.1");
  const auto start = Clock::now();
  EXPECT_EQ(code(host_tcp_open(state, memory.view(), 0, n, full.port, 200)), -3);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(state.last_io_error,
            "127.0.0.1:" + std::to_string(full.port) + " did not answer within 200 ms");
  // The lower bound leaves 10 ms for rounding of the timeout. The upper one is far below the
  // state's five seconds, so it must have been the call's own 200 ms that ended the wait.
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  for (int filler : fillers) ::close(filler);
}

TEST(HostImports, TcpHandlesSendAndReceive) {
  Memory memory;
  const GuestMemory view = memory.view();
  NodeHostState state = live_state("/nowhere");
  Listener listener;
  const std::int32_t n = memory.put("127.0.0.1");

  ASSERT_EQ(code(host_tcp_open(state, view, 0, n, listener.port, 500)), 0);
  ASSERT_EQ(code(host_tcp_open(state, view, 0, n, listener.port, 500)), 1);
  // Connections leave the backlog in the order in which they arrived, so `peer0` is the other end
  // of handle 0 and `peer1` that of handle 1.
  const int peer0 = listener.accept();
  const int peer1 = listener.accept();
  EXPECT_EQ(host_tcp_close(state, 0), 0);
  EXPECT_EQ(code(host_tcp_send(state, view, 0, 0, 4, 100)), -7);
  EXPECT_EQ(state.last_io_error, "there is no connection 0");
  EXPECT_EQ(host_tcp_close(state, -4), -7);  // a negative handle is 0
  EXPECT_EQ(state.last_io_error, "there is no connection -4");
  EXPECT_EQ(code(host_tcp_recv(state, view, 9, Memory::kOut, 4, 100)), -7);
  // Handle 0 is free by now, yet the new connection gets 2. Numbers are not given out again, so a
  // node that keeps a closed handle gets -7 instead of reaching some other connection.
  EXPECT_EQ(code(host_tcp_open(state, view, 0, n, listener.port, 500)), 2);
  const int peer2 = listener.accept();
  char closed_byte = 0;
  EXPECT_EQ(::recv(peer0, &closed_byte, 1, 0), 0);  // the peer saw the close

  // A round trip on handle 1.
  std::memcpy(memory.bytes.data() + 100, "ping", 4);
  EXPECT_EQ(code(host_tcp_send(state, view, 1, 100, 4, 200)), 4);
  char got[8] = {};
  ASSERT_EQ(::recv(peer1, got, sizeof got, 0), 4);
  EXPECT_EQ(std::string(got, 4), "ping");
  EXPECT_EQ(code(host_tcp_send(state, view, 1, 1020, 8, 200)), kFault);  // data outside
  ASSERT_EQ(::send(peer1, "pong!", 5, 0), 5);
  // The receive answers with what has arrived, 5 bytes, and does not wait for the 64 that would
  // fit.
  EXPECT_EQ(code(host_tcp_recv(state, view, 1, Memory::kOut, 64, 500)), 5);
  EXPECT_EQ(memory.out(5), "pong!");

  // Silent: the call's own timeout, then the I/O deadline ends a longer one: the wait named is
  // what was left of the node's time, however long a loaded machine took to make the call.
  EXPECT_EQ(code(host_tcp_recv(state, view, 1, Memory::kOut, 64, 50)), -3);
  EXPECT_EQ(state.last_io_error, "no answer within 50 ms");
  // A timeout of 0 waits 1 ms.
  EXPECT_EQ(code(host_tcp_recv(state, view, 1, Memory::kOut, 64, 0)), -3);
  EXPECT_EQ(state.last_io_error, "no answer within 1 ms");
  state.io_deadline = Clock::now() + std::chrono::milliseconds(2000);
  // The wait is the shorter of the call's timeout and what is left until the deadline: here at
  // most 2000 ms of the 60000 asked for.
  EXPECT_EQ(code(host_tcp_recv(state, view, 1, Memory::kOut, 64, 60000)), -3);
  unsigned left_ms = 0;
  ASSERT_EQ(std::sscanf(state.last_io_error.c_str(), "no answer within %u ms", &left_ms), 1)
      << state.last_io_error;
  // Only an upper bound is checked, since the time left has already shrunk by the moment the call
  // works it out.
  EXPECT_LE(left_ms, 2000u);
  // Relies on the call before having used up the whole deadline. With nothing left, the receive
  // does not wait at all and gives a different sentence from a plain timeout.
  EXPECT_EQ(code(host_tcp_recv(state, view, 1, Memory::kOut, 64, 5000)), -3);
  EXPECT_EQ(state.last_io_error, "the node's time ran out before an answer came");
  EXPECT_EQ(code(host_tcp_send(state, view, 1, 100, 4, 5000)), -3);
  EXPECT_EQ(state.last_io_error, "the node's time ran out before it sent");
  // Gives the remaining cases time again; without it they would fail on the deadline that has just
  // passed.
  state.io_deadline = Clock::now() + std::chrono::seconds(5);

  // A destination outside the memory ends the call before anything is taken off the connection.
  ASSERT_EQ(::send(peer2, "xyz", 3, 0), 3);
  // 1022 + 64 runs past 1024. The next call still gets all 3 bytes, so the range must be tested
  // before the socket is read.
  EXPECT_EQ(code(host_tcp_recv(state, view, 2, 1022, 64, 500)), kFault);
  EXPECT_EQ(code(host_tcp_recv(state, view, 2, Memory::kOut, 64, 500)), 3);
  EXPECT_EQ(memory.out(3), "xyz");
  // The other end closes: 0.
  ::close(peer2);
  // 0 means that the other end has closed, whereas silence answers -3, so a node can tell the two
  // apart.
  EXPECT_EQ(code(host_tcp_recv(state, view, 2, Memory::kOut, 64, 500)), 0);

  // While set up, send and receive wait for the run; close still closes.
  state.in_run = false;
  EXPECT_EQ(code(host_tcp_send(state, view, 1, 100, 4, 100)), -5);
  EXPECT_EQ(code(host_tcp_recv(state, view, 1, Memory::kOut, 4, 100)), -5);
  EXPECT_EQ(host_tcp_close(state, 1), 0);
  EXPECT_EQ(host_tcp_close(state, 1), -7);
  // Handles 0, 1 and 2 were given out and their entries stay after a close. Removing one would
  // shift the later ones and change which connection a handle means.
  EXPECT_EQ(state.connections.size(), 3u);
  ::close(peer1);
}

TEST(HostImports, TcpSendToAPeerThatStopsReading) {
  // 4 << 20 is 4194304 bytes. The whole memory is sent in one call, so that it cannot be finished
  // merely from what the kernel buffers while the peer reads nothing.
  Memory memory(4 << 20);
  const GuestMemory view = memory.view();
  NodeHostState state = live_state("/nowhere");
  Listener listener;
  const std::int32_t n = memory.put("127.0.0.1");
  ASSERT_EQ(code(host_tcp_open(state, view, 0, n, listener.port, 500)), 0);
  const int peer = listener.accept();
  const auto start = Clock::now();
  // A send that takes only a part in time answers -3, not the number of bytes that did go out. The
  // node therefore cannot tell how much the other end will see.
  EXPECT_EQ(code(host_tcp_send(state, view, 0, 0, 4 << 20, 100)), -3);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(state.last_io_error, "the other end did not take what was sent in time");
  ::close(peer);
}

TEST(HostImports, TcpNameLookupIsBoundedByTheWait) {
  Memory memory;
  NodeHostState state = live_state("/nowhere");
  Listener listener;
  std::int32_t n = memory.put("localhost");
  const std::int32_t handle = code(host_tcp_open(state, memory.view(), 0, n, listener.port, 500));
  EXPECT_EQ(handle, 0) << state.last_io_error;
  // A name no resolver knows fails, or runs out of the wait; either way within it.
  n = memory.put("no-such-host.invalid");
  const auto start = Clock::now();
  const std::int32_t answered = code(host_tcp_open(state, memory.view(), 0, n, listener.port, 300));
  EXPECT_TRUE(answered == -2 || answered == -3) << answered;
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

// --- Secrets -------------------------------------------------------------------------------------

TEST(HostImports, Secret) {
  test::TempFolder home("secrets");
  // One value is text of 8 bytes and one is a number, for the case of a secret that exists but is
  // not text.
  const fs::path file = home.write("secrets.toml", "db = \"hunter22\"\nport = 5\n");
  test::ScopedEnv env;
  env.set("VELMOR_SECRETS", file.string());
  Memory memory;
  const GuestMemory view = memory.view();
  NodeHostState state = live_state(home.path());
  state.in_run = false;  // secrets are read while the node is set up too

  struct Case {
    std::string name;
    std::int32_t dst, cap, code;
    std::string error;
  };
  // "hunter22" fills a room of 8 exactly. A room of 7, or of 0, gets -1 and no shortened secret,
  // since a part of one would be useless and hard to notice. Room -1 is taken as a huge length and
  // ends the call. A missing name and a value that is not text both answer -6.
  const Case cases[] = {
      {"db", Memory::kOut, 8, 8, ""},
      {"db", Memory::kOut, 7, -1, "the secret is longer than the room the node gave it"},
      {"db", Memory::kOut, 0, -1, "the secret is longer than the room the node gave it"},
      {"db", Memory::kOut, -1, kFault, ""},
      {"db", 1020, 64, kFault, ""},
      {"user", Memory::kOut, 64, -6,
       file.string() + " has no `user`. Add `user = \"…\"` to it on this machine"},
      {"port", Memory::kOut, 64, -6,
       "`port` in " + file.string() + " is not text; write it in quotes"},
  };
  for (const Case& c : cases) {
    state.last_io_error.clear();
    const std::int32_t n = memory.put(c.name);
    EXPECT_EQ(code(host_secret(state, view, 0, n, c.dst, c.cap)), c.code) << c.name << " " << c.cap;
    EXPECT_EQ(state.last_io_error, c.error) << c.name;
    // The sentence can be read by the node through `io_error`, so the secret's value must not turn
    // up in it, whichever way the call ends.
    EXPECT_EQ(state.last_io_error.find("hunter22"), std::string::npos);
  }
  std::int32_t n = memory.put("db");
  ASSERT_EQ(code(host_secret(state, view, 0, n, Memory::kOut, 64)), 8);
  EXPECT_EQ(memory.out(8), "hunter22");

  env.set("VELMOR_SECRETS", (home / "none.toml").string());
  // `n` and the name at 0 are still those of `db`; only the file the variable points to has
  // changed, and it does not exist.
  EXPECT_EQ(code(host_secret(state, view, 0, n, Memory::kOut, 64)), -6);
  EXPECT_EQ(state.last_io_error.rfind("there is no ", 0), 0u) << state.last_io_error;
}

// --- Through a real instance ---------------------------------------------------------------------

// A guest whose exports forward to the imports, so the signatures and the memory the host
// functions see are those of a real module.
constexpr std::string_view kForwarder = R"((module
  (import "velmor" "log" (func $log (param i32 i32)))
  (import "velmor" "random_bytes" (func $random_bytes (param i32 i32) (result i32)))
  (import "velmor" "io_error" (func $io_error (param i32 i32) (result i32)))
  (import "velmor" "file_append" (func $file_append (param i32 i32 i32 i32) (result i32)))
  (import "velmor" "file_list" (func $file_list (param i32 i32 i32 i32) (result i32)))
  (import "velmor" "tcp_open" (func $tcp_open (param i32 i32 i32 i32) (result i32)))
  (import "velmor" "tcp_close" (func $tcp_close (param i32) (result i32)))
  (import "velmor" "secret" (func $secret (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 1)
  (data (i32.const 0) "hello")
  (data (i32.const 16) "logs/a.txt")
  (data (i32.const 32) "logs")
  (data (i32.const 48) "127.0.0.1")
  (func (export "log") (param i32 i32) (call $log (local.get 0) (local.get 1)))
  (func (export "random_bytes") (param i32 i32) (result i32)
    (call $random_bytes (local.get 0) (local.get 1)))
  (func (export "io_error") (param i32 i32) (result i32)
    (call $io_error (local.get 0) (local.get 1)))
  (func (export "file_append") (result i32)
    (call $file_append (i32.const 16) (i32.const 10) (i32.const 0) (i32.const 5)))
  (func (export "file_list") (param i32) (result i32)
    (call $file_list (i32.const 32) (i32.const 4) (i32.const 1024) (local.get 0)))
  (func (export "tcp_open") (param i32) (result i32)
    (call $tcp_open (i32.const 48) (i32.const 9) (local.get 0) (i32.const 500)))
  (func (export "tcp_close") (param i32) (result i32) (call $tcp_close (local.get 0)))
  (func (export "secret") (result i32)
    (call $secret (i32.const 0) (i32.const 0) (i32.const 0) (i32.const 0)))
))";

// The host functions of a node that declares every capability.
wasm::HostFunctions every_import() {
  // With a capability left out, its functions would not be linked and a module that imports them
  // could not be instantiated. Both link calls add to the same table.
  Capabilities capabilities;
  capabilities.files = "write";
  capabilities.net = {"tcp"};
  capabilities.secrets = true;
  wasm::HostFunctions host;
  link_node_imports(host);
  link_host_imports(host, capabilities);
  return host;
}

TEST(HostImports, ThroughAnInstance) {
  test::TempFolder inspection("instance");
  const wasm::HostFunctions host = every_import();
  // The options keep only a pointer to this state, so it has to outlive the instance. Declared
  // earlier, it is destroyed later.
  NodeHostState state = live_state(inspection.path());
  wasm::InstanceOptions options;
  options.host_state = &state;
  auto instance = test::load(*node_engine().value(), kForwarder, host, options);
  ASSERT_TRUE(instance);
  using wasm::Value;

  // `log` gives no result, so its effect is read from the standard error stream. The 5 bytes at 0
  // are "hello"; the host adds the prefix and the line end.
  testing::internal::CaptureStderr();
  test::call(*instance, "log", {Value::i32(0), Value::i32(5)});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "node: hello\n");

  // 65520 + 16 is 65536, the end of the single page, so the last valid range is accepted here too.
  EXPECT_EQ(test::call_text(*instance, "random_bytes", {Value::i32(65520), Value::i32(16)}), "0");
  // The export passes fixed arguments: the path is the 10 bytes at 16, "logs/a.txt", and the data
  // are the 5 bytes at 0.
  EXPECT_EQ(test::call_text(*instance, "file_append"), "0");
  EXPECT_EQ(inspection.read("logs/a.txt"), "hello");
  EXPECT_EQ(test::call_text(*instance, "file_list", {Value::i32(64)}), "5");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(instance->memory_base()) + 1024, 5), "a.txt");
  // "a.txt" needs 5 bytes. The refusal also records the sentence that the `io_error` call below
  // reads, so the order of these calls matters.
  EXPECT_EQ(test::call_text(*instance, "file_list", {Value::i32(4)}), "-1");
  // The sentence begins with the folder's name, and room for 4 bytes cuts it to "logs".
  EXPECT_EQ(test::call_text(*instance, "io_error", {Value::i32(2048), Value::i32(4)}), "4");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(instance->memory_base()) + 2048, 4), "logs");

  Listener listener;
  EXPECT_EQ(test::call_text(*instance, "tcp_open", {Value::i32(listener.port)}), "0");
  EXPECT_EQ(test::call_text(*instance, "tcp_open", {Value::i32(listener.port)}), "1");
  EXPECT_EQ(test::call_text(*instance, "tcp_close", {Value::i32(0)}), "0");
  EXPECT_EQ(test::call_text(*instance, "tcp_open", {Value::i32(listener.port)}), "2");
  test::ScopedEnv env;
  // Both variables are set so that the answer does not depend on the secrets of the machine
  // running the test. The folder given holds no secrets file, and the call asks with an empty name
  // and no room.
  env.unset("VELMOR_SECRETS");
  env.set("VELMOR_HOME", inspection.path().string());
  EXPECT_EQ(test::call_text(*instance, "secret"), "-6");
}

// Every import handed a range outside the module's memory, or one whose address and length run
// past it, ends the call with what it could not reach, and does nothing: no file is made, nothing
// is sent and the node's last error text stays.
TEST(HostImports, RangesOutsideTheMemoryEndTheCall) {
  // What is needed to write an import's signature in the module's text: how many i32 parameters it
  // takes and whether it gives an i32 back.
  struct Import {
    std::string name;
    int params;
    bool result;
  };
  // `tcp_close` is not in the list because it takes only a handle, so there is no range that could
  // lie outside.
  const Import imports[] = {
      {"panic", 2, false},    {"log", 2, false},        {"random_bytes", 2, true},
      {"io_error", 2, true},  {"file_append", 4, true}, {"file_read", 4, true},
      {"file_list", 4, true}, {"file_remove", 2, true}, {"tcp_open", 4, true},
      {"tcp_send", 4, true},  {"tcp_recv", 4, true},    {"secret", 4, true},
  };
  // Each import forwarded by an export of its name, with the caller's arguments.
  std::string declared;
  // Kept apart from `declared` because the text format wants all imports before the first
  // function. For `log` the two lines are an import with `(param i32 i32)` and an export that
  // calls `$log` with `(local.get 0) (local.get 1)`.
  std::string forwarded;
  for (const Import& import : imports) {
    std::string params;
    std::string args;
    for (int i = 0; i < import.params; ++i) {
      params += " i32";
      args += fmt::format(" (local.get {})", i);
    }
    const std::string result = import.result ? " (result i32)" : "";
    declared += fmt::format("  (import \"velmor\" \"{0}\" (func ${0} (param{1}){2}))\n",
                            import.name, params, result);
    forwarded += fmt::format("  (func (export \"{0}\") (param{1}){2} (call ${0}{3}))\n",
                             import.name, params, result, args);
  }
  // The data gives the cases a valid path of 5 bytes at 0, so that a row can spoil one range and
  // leave the other in order.
  const std::string wat = "(module\n" + declared + forwarded +
                          "  (memory (export \"memory\") 1)\n  (data (i32.const 0) \"a.txt\"))";

  test::TempFolder inspection("outside");
  const wasm::HostFunctions host = every_import();
  NodeHostState state = live_state(inspection.path());
  Listener listener;
  wasm::InstanceOptions options;
  options.host_state = &state;
  auto instance = test::load(*node_engine().value(), wat, host, options);
  ASSERT_TRUE(instance);
  {
    // Connection 0, for the send and the receive.
    const std::int32_t n = 9;
    std::memcpy(instance->memory_base() + 100, "127.0.0.1", n);
    ASSERT_EQ(code(host_tcp_open(state, guest_memory(*instance), 100, n, listener.port, 500)), 0);
  }
  const int peer = listener.accept();
  // These 7 bytes wait on the connection during all the cases. A receive that read before testing
  // its range would take them away, and the last check would notice.
  ASSERT_EQ(::send(peer, "waiting", 7, 0), 7);

  using wasm::Value;
  constexpr std::int32_t kPast = 70000;       // beyond the one page of 65536 bytes
  constexpr std::int32_t kHigh = 0x7fffffff;  // with a length as large: past 4 GiB in all
  // `what`, `length` and `address` are the parts of the expected sentence. They are 64 bits wide
  // because the node's i32 values are taken as unsigned there: -1 is reported as 4294967295 and -8
  // as 4294967288.
  struct Case {
    std::string import;
    std::vector<std::int32_t> args;
    std::string what;
    std::uint64_t length, address;
  };
  // Some rows catch a sum done in 32 bits: 4294967288 + 8 would wrap to 0, and kHigh + kHigh would
  // be -2 as a signed number, so both would seem to fit. Others show that the range comes first:
  // `a.txt` does not exist, yet reading it into a bad room ends the call instead of answering -6.
  const Case cases[] = {
      {"panic", {kPast, 4}, "read its message", 4, kPast},
      {"panic", {16, -1}, "read its message", 0xffffffff, 16},
      {"log", {kPast, 4}, "read its text", 4, kPast},
      {"log", {kHigh, kHigh}, "read its text", kHigh, kHigh},
      {"random_bytes", {65535, 2}, "write its answer", 2, 65535},
      {"random_bytes", {kHigh, kHigh}, "write its answer", kHigh, kHigh},
      {"io_error", {kPast, 8}, "write its answer", 8, kPast},
      {"io_error", {16, -1}, "write its answer", 0xffffffff, 16},
      {"file_append", {kPast, 5, 0, 5}, "read its path", 5, kPast},
      {"file_append", {0, 5, 65530, 10}, "read its data", 10, 65530},
      {"file_append", {0, 5, kHigh, kHigh}, "read its data", kHigh, kHigh},
      {"file_read", {-8, 5, 0, 8}, "read its path", 5, 0xfffffff8},
      {"file_read", {0, 5, 65530, 64}, "write its answer", 64, 65530},
      {"file_list", {kPast, 1, 0, 8}, "read its path", 1, kPast},
      {"file_list", {0, 5, 16, -1}, "write its answer", 0xffffffff, 16},
      {"file_remove", {kPast, 5}, "read its path", 5, kPast},
      {"file_remove", {kHigh, kHigh}, "read its path", kHigh, kHigh},
      {"tcp_open", {kPast, 9, listener.port, 500}, "read the host's name", 9, kPast},
      {"tcp_open", {100, -1, listener.port, 500}, "read the host's name", 0xffffffff, 100},
      {"tcp_send", {0, kPast, 4, 500}, "read its data", 4, kPast},
      {"tcp_send", {0, kHigh, kHigh, 500}, "read its data", kHigh, kHigh},
      {"tcp_recv", {0, 65530, 64, 500}, "write its answer", 64, 65530},
      {"tcp_recv", {0, -8, 8, 500}, "write its answer", 8, 0xfffffff8},
      {"secret", {kPast, 2, 0, 8}, "read the secret's name", 2, kPast},
      {"secret", {0, 2, 65535, 8}, "write its answer", 8, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import + " " + std::to_string(c.args[0]) + " " + std::to_string(c.args[1]));
    // A known text, so the check at the end of the round can tell whether the ended call replaced
    // or cleared it.
    state.last_io_error = "earlier";
    std::vector<Value> args;
    for (const std::int32_t a : c.args) args.push_back(Value::i32(a));
    // `panic` and `log` would show what they could read here; an empty stream proves that they
    // stopped before writing.
    testing::internal::CaptureStderr();
    const std::string answered = test::call_text(*instance, c.import, args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The same instance serves the next row, so a call that was ended must also leave it usable.
    EXPECT_EQ(answered,
              fmt::format("trap: `{}` cannot {}: {} bytes at {} lie outside the node's memory of "
                          "65536 bytes",
                          c.import, c.what, c.length, c.address));
    EXPECT_EQ(state.last_io_error, "earlier");
  }
  // Several rows named the valid path `a.txt` with bad data; an append that opened the file before
  // testing the data would have left it here.
  EXPECT_TRUE(fs::is_empty(inspection.path()));
  // Nothing was sent, and what waited is still there.
  char got[16] = {};
  // MSG_DONTWAIT makes this return at once. -1 means that the connection is open and empty; 0
  // would mean that it was closed.
  EXPECT_EQ(::recv(peer, got, sizeof got, MSG_DONTWAIT), -1);
  EXPECT_EQ(code(host_tcp_recv(state, guest_memory(*instance), 0, 200, 16, 500)), 7);
  ::close(peer);
}

TEST(HostImports, LinkedByCapability) {
  // Gives the linked names in the order of the list below, not in that of the table, so the
  // expected strings do not depend on the order in which functions are linked.
  const auto linked = [](const Capabilities& capabilities) {
    wasm::HostFunctions host;
    link_node_imports(host);
    link_host_imports(host, capabilities);
    std::string names;
    for (const char* name :
         {"image_read", "panic", "log", "random_bytes", "io_error", "file_append", "file_read",
          "file_list", "file_remove", "secret", "tcp_open", "tcp_send", "tcp_recv", "tcp_close"}) {
      if (host.find("velmor", name) != nullptr)
        names += std::string(names.empty() ? "" : " ") + name;
    }
    return names;
  };
  // With no capability declared these five remain, so a node can still report, log, draw random
  // bytes and ask for the last refusal.
  EXPECT_EQ(linked({}), "image_read panic log random_bytes io_error");
  Capabilities files;
  files.files = "write";
  EXPECT_EQ(linked(files),
            "image_read panic log random_bytes io_error file_append file_read file_list "
            "file_remove");
  Capabilities net;
  // `tcp` counts wherever it stands in the list. `udp` adds no function of its own, as the last
  // case shows, where it stands alone.
  net.net = {"udp", "tcp"};
  net.secrets = true;
  EXPECT_EQ(linked(net),
            "image_read panic log random_bytes io_error secret tcp_open tcp_send tcp_recv "
            "tcp_close");
  // `secrets` is still true from above, so `secret` stays while the four `tcp_` functions go: the
  // two capabilities do not depend on each other.
  net.net = {"udp"};
  EXPECT_EQ(linked(net), "image_read panic log random_bytes io_error secret");
}

}  // namespace
}  // namespace velmor::node_host

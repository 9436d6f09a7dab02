// What the GigE tests share: the check that the test runs with its network isolated, a second
// network namespace joined to the test's by a veth pair, the fake camera as a child process, and
// a scripted GVCP responder thread for what the fake camera cannot do.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "genapi/tree.hpp"
#include "gige/gvcp.hpp"
#include "net/udp.hpp"
#include "os/build_target.hpp"

namespace velmor::gige::test {

// True when this process sees no network card but loopback, so nothing sent can leave.
bool network_isolated();
// Skips the test when the network is not isolated.
#define VELMOR_REQUIRE_ISOLATED()                                                         \
  do {                                                                                    \
    if (!::velmor::gige::test::network_isolated())                                        \
      GTEST_SKIP() << "needs an isolated network: run under tests/gige/isolated-network"; \
  } while (0)

// True when no other test process uses port 3956 of the loopback addresses: on Linux when the
// network is isolated (each case has a namespace of its own); on Windows always, as its build
// runs this folder's cases one at a time. Cases that send only to loopback addresses need this
// alone.
bool loopback_to_ourselves();
// Skips the test when the loopback addresses may be shared.
#define VELMOR_REQUIRE_OWN_LOOPBACK()                                                         \
  do {                                                                                        \
    if (!::velmor::gige::test::loopback_to_ourselves())                                       \
      GTEST_SKIP()                                                                            \
          << "needs the loopback addresses to itself: run under tests/gige/isolated-network"; \
  } while (0)

// Waits until `condition` holds, checking every millisecond; false when `wait` passed first.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds wait = std::chrono::seconds(3));

// Runs a shell command, true when it exits 0 (never on Windows, which has no shell of the Linux
// build machine).
bool run(const std::string& command);

// Moves the calling thread into the network namespace `name`; false when it cannot (always on
// Windows, which has none).
bool join_network_namespace(const std::string& name);

// A second network namespace named after this process, joined to ours by a veth pair: `host`
// holds `host_address`/24 here and `peer` holds `peer_address`/24 there. Deleted on destruction.
class PeerNamespace {
 public:
  PeerNamespace(const std::string& host_address, const std::string& peer_address);
  ~PeerNamespace();
  PeerNamespace(const PeerNamespace&) = delete;
  PeerNamespace& operator=(const PeerNamespace&) = delete;

  bool ok() const { return ok_; }
  // False when this process may not make network namespaces (not root): the test is skipped.
  bool permitted() const { return permitted_; }
  const std::string& name() const { return name_; }
  const std::string& host() const { return host_; }
  const std::string& peer() const { return peer_; }
  // Runs a shell command inside the namespace.
  bool run_inside(const std::string& command) const;

 private:
  std::string name_;
  std::string host_;
  std::string peer_;
  bool ok_ = false;
  bool permitted_ = false;
};

// Skips the test when namespaces cannot be made here, and fails it when making one went wrong.
#define VELMOR_REQUIRE_PEER(ns)                                                          \
  do {                                                                                   \
    if (!(ns).permitted()) GTEST_SKIP() << "needs the right to make network namespaces"; \
    ASSERT_TRUE((ns).ok());                                                              \
  } while (0)

// The aravis fake camera, started as a child on an address or card, stopped by its pid.
class FakeCamera {
 public:
  // `where` is the address or card it listens on; `netns` the namespace to run it in, if any;
  // `extra` more arguments (such as "-r", "300" for lost stream packets).
  explicit FakeCamera(const std::string& where, const std::string& netns = {},
                      std::vector<std::string> extra = {});
  ~FakeCamera();
  FakeCamera(const FakeCamera&) = delete;
  FakeCamera& operator=(const FakeCamera&) = delete;
  // Waits until it answers a register read at `address` (at most 10 s).
  bool wait_ready(Ipv4 address);
  // Kills it at once (SIGKILL) and waits for it to end.
  void kill();

 private:
  int pid_ = -1;
};

// One datagram the responder received.
struct Received {
  Bytes bytes;
  Ipv4 sender;
  std::chrono::steady_clock::time_point at;
};

// The loopback addresses the tests run a scripted responder and the fake camera on. Under Wine a
// datagram socket bound to 127.0.0.2 is bound to every address of the host and sends from
// 127.0.0.1, so a camera there would answer from the wrong address: the responder then takes
// 127.0.0.1 itself (the fake camera, a Linux program, never runs there).
inline const Ipv4 responder_address =
    os::running_under_wine() ? Ipv4(127, 0, 0, 1) : Ipv4(127, 0, 0, 2);
inline const Ipv4 fake_address(127, 0, 0, 1);

// A GVCP peer on port 3956 driven by a script: for each datagram received, the script gives the
// datagrams to send back (with an optional pause before each). It runs in its own thread, in
// `netns` when given, until destroyed.
class Responder {
 public:
  struct Reply {
    Bytes bytes;
    std::chrono::milliseconds delay{0};
  };
  using Script = std::function<std::vector<Reply>(const Received&)>;

  Responder(Ipv4 bind_to, Script script, const std::string& netns = {});
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  bool ready() const { return ready_; }
  std::vector<Received> received();

 private:
  void serve(Ipv4 bind_to, std::string netns);

  Script script_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::mutex mutex_;
  std::vector<Received> received_;
  std::thread thread_;
};

// An acknowledge: status, acknowledge command, id, payload.
Bytes ack(std::uint16_t status, std::uint16_t command, std::uint16_t id, const Bytes& payload = {});
// The request id and command of a received command packet.
std::uint16_t request_id(const Received& r);
std::uint16_t request_command(const Received& r);
// The 32-bit field of the payload at `at` (after the 8-byte header).
std::uint32_t payload_u32(const Received& r, std::size_t at);

// A responder script for a register-and-memory camera: READREG, WRITEREG, READMEM and WRITEMEM
// served from `memory` (registers big-endian), answering at once.
struct MemoryCamera {
  std::mutex mutex;
  Bytes memory = Bytes(0x20000, 0);
  std::vector<Bytes> writes;  // WRITEREG and WRITEMEM payloads in order
  void set_u32(std::uint32_t address, std::uint32_t value);
  std::vector<Responder::Reply> answer(const Received& r);
};

// A feature tree of a description body written by a test (a `Device` port is added).
genapi::NodeMap parse_description(const std::string& body);
// The whole description text of such a body.
std::string description_text(const std::string& body);

// A picture as a scripted camera sends it.
struct ScriptedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0x01080001;  // Mono8
  Bytes bytes;
};

// A GigE camera played by a script on `at`:3956 (in `netns` when given): registers and memory
// served by a MemoryCamera with every write recorded; the description the test writes stored in
// its memory behind the first URL; control refused with 0x8006 while `held`; for each SCPS0 probe
// of size s within `link_limit`, a test packet of s - 28 bytes to SCDA0:SCP0; and pictures that
// `make_picture` builds from the registers, sent by `send_picture` with the packets `lose` picks
// left out.
class ScriptedCamera {
 public:
  using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

  explicit ScriptedCamera(Ipv4 at, const std::string& body = {}, const std::string& netns = {});
  ScriptedCamera(const ScriptedCamera&) = delete;
  ScriptedCamera& operator=(const ScriptedCamera&) = delete;

  bool ready() const { return peer_ && peer_->ready(); }
  // Stores the description of `body` at 0x10000 and its location at the first URL.
  void describe(const std::string& body);
  void set_u32(std::uint32_t address, std::uint32_t value) { camera_.set_u32(address, value); }
  std::uint32_t get_u32(std::uint32_t address);
  // Stores bytes in the camera's memory.
  void store(std::uint32_t address, const std::string& bytes);
  // The register writes (address, value) since the last call.
  Writes writes();
  std::vector<Received> received() { return peer_->received(); }
  int probes() const { return probes_; }
  // Sends one picture as block `block` to SCDA0:SCP0 in packets of SCPS0's size.
  void send_picture(std::uint16_t block);

  std::atomic<bool> held{false};
  std::atomic<std::uint32_t> link_limit{0};
  std::function<ScriptedPicture(ScriptedCamera&)> make_picture;
  std::function<bool(std::uint32_t packet_id)> lose;
  // Asked first for every datagram (DISCOVERY, FORCEIP, ...): the replies, or none to let the
  // registers answer.
  std::function<std::optional<std::vector<Responder::Reply>>(const Received&)> also;

 private:
  std::vector<Responder::Reply> answer(const Received& r);

  Ipv4 at_;
  MemoryCamera camera_;
  std::atomic<int> probes_{0};
  std::optional<Responder> peer_;
};

// GVSP packets as a camera sends them: the 8-byte header, an image leader (Mono8, 40 x 25 unless
// given, timestamp 0x100000002), a trailer.
Bytes gvsp_header(std::uint16_t block, std::uint8_t format, std::uint32_t id);
Bytes gvsp_leader(std::uint16_t block, std::uint32_t pixel_format = 0x01080001,
                  std::uint32_t width = 40, std::uint32_t height = 25);
Bytes gvsp_trailer(std::uint16_t block, std::uint32_t id);

// A UDP socket on `from` (port `own_port`, any when 0) sending to `to`:`port`, receiving with a
// 200 ms time-out.
class GvspSender {
 public:
  GvspSender(Ipv4 from, std::uint16_t port, std::uint16_t own_port = 0,
             Ipv4 to = Ipv4(127, 0, 0, 1));
  GvspSender(const GvspSender&) = delete;
  GvspSender& operator=(const GvspSender&) = delete;
  bool bound() const { return bound_; }
  void send(const Bytes& bytes) const;
  // The datagrams in order, handed to the system at once.
  void send_all(const std::vector<Bytes>& datagrams) const;
  // One datagram of at most 64 bytes, or nothing after the time-out.
  Bytes receive() const;

 private:
  net::UdpSocket socket_;
  std::uint16_t port_;
  Ipv4 to_;
  bool bound_ = false;
};

}  // namespace velmor::gige::test

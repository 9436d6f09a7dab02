/*
 * Plays the camera's side of the control and stream protocols for the tests. A responder thread
 * receives datagrams on the control port, records them and sends what its script returns; the
 * memory camera is such a script, answering register and memory requests from a byte array. The
 * scripted camera puts a description into that memory, can refuse control or answer test packets,
 * and sends pictures to the address and port the client wrote into its registers. The camera
 * memory is shared between the responder's thread and the test's, so both reach it under its
 * mutex.
 */
#include "gige/gige_support.hpp"

#include "gige/camera.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <utility>

#include <gtest/gtest.h>

#include "net/udp.hpp"
#include "os/build_target.hpp"

namespace velmor::gige::test {

bool loopback_to_ourselves() {
  return os::built_for_windows() || network_isolated();
}

// The condition is checked before the clock, so it runs at least once even with a zero wait, and
// one that turns true during the last sleep still counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Responder::Responder(Ipv4 bind_to, Script script, const std::string& netns)
    : script_(std::move(script)) {
  thread_ = std::thread([this, bind_to, netns] { serve(bind_to, netns); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits until the socket is bound, so a request sent after construction is not lost. A failed
  // setup sets the stop flag and ends the wait early, which is why callers check readiness
  // themselves.
  while (!ready_ && !stop_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

Responder::~Responder() {
  // The flag has to be set before the join; the serving loop sees it after its current receive,
  // which waits at most 20 ms, and any replies in progress.
  stop_ = true;
  thread_.join();
}

std::vector<Received> Responder::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void Responder::serve(Ipv4 bind_to, std::string netns) {
  // On Linux a thread has its own network namespace and a socket keeps the one it was created in,
  // so the join comes before the socket is opened and the test's thread stays where it was.
  if (!netns.empty() && !join_network_namespace(netns)) {
    stop_ = true;
    return;
  }
  Result<net::UdpSocket> opened = net::open_udp();
  if (!opened.ok()) {
    stop_ = true;
    return;
  }
  const net::UdpSocket socket = std::move(opened).value();
  (void)socket.set_broadcast(true);
  if (!socket.bind_shared(net::ipv4_address(bind_to.value, gvcp_port)).ok()) {
    stop_ = true;
    return;
  }
  ready_ = true;
  std::array<std::uint8_t, 2048> buffer;
  while (!stop_) {
    const Result<net::Datagram> got = socket.receive_within(buffer, std::chrono::milliseconds(20));
    if (!got.ok()) continue;
    Received r{Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got->size)),
               Ipv4(got->from.ipv4().value_or(0)), std::chrono::steady_clock::now()};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the script runs, so a client that already has its reply will find the
      // request in the received list.
      received_.push_back(r);
    }
    // The script and its delays run outside the lock, so reading the received list does not wait
    // for them. A delay does hold up later requests, as one thread serves them in turn.
    for (const Reply& reply : script_(r)) {
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      (void)socket.send_to(got->from, reply.bytes);
    }
  }
}

// Builds the eight header bytes, status, command, payload length and id, and then the payload. The
// length is taken from the payload, so callers cannot make the two disagree.
Bytes ack(std::uint16_t status, std::uint16_t command, std::uint16_t id, const Bytes& payload) {
  Bytes out;
  put_u16(out, status);
  put_u16(out, command);
  put_u16(out, static_cast<std::uint16_t>(payload.size()));
  put_u16(out, id);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::uint16_t request_id(const Received& r) {
  return get_u16(r.bytes, 6);
}
std::uint16_t request_command(const Received& r) {
  return get_u16(r.bytes, 2);
}
std::uint32_t payload_u32(const Received& r, std::size_t at) {
  return get_u32(r.bytes, 8 + at);
}

void MemoryCamera::set_u32(std::uint32_t address, std::uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex);
  // Most significant byte first: 0x6 is stored as 0, 0, 0, 6.
  for (int i = 0; i < 4; ++i)
    memory[address + static_cast<std::uint32_t>(i)] =
        static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::vector<Responder::Reply> MemoryCamera::answer(const Received& r) {
  std::lock_guard<std::mutex> lock(mutex);
  const std::uint16_t command = request_command(r);
  const std::uint16_t id = request_id(r);
  const std::uint32_t address = payload_u32(r, 0);
  // The payload follows the eight header bytes and begins with the address. A request has to carry
  // at least those four payload bytes.
  const Bytes payload(r.bytes.begin() + 8, r.bytes.end());
  if (command == cmd_readreg) {
    return {
        {ack(0, command + 1, id, Bytes(memory.begin() + address, memory.begin() + address + 4))}};
  }
  // Both writes have the same layout, address and then data; a register write stores exactly four
  // bytes, a memory write all that follows. The log keeps the address too, so tests can check
  // where each write went.
  if (command == cmd_writereg || command == cmd_writemem) {
    writes.push_back(payload);
    const std::size_t from = 4;
    const std::size_t size = command == cmd_writereg ? 4 : payload.size() - 4;
    std::copy(payload.begin() + static_cast<std::ptrdiff_t>(from),
              payload.begin() + static_cast<std::ptrdiff_t>(from + size), memory.begin() + address);
    return {{ack(0, command + 1, id)}};
  }
  if (command == cmd_readmem) {
    // The count is the last two bytes of the eight-byte request payload. The reply repeats the
    // address before the data, so it is four bytes longer than the count.
    const std::size_t count = get_u16(payload, 6);
    Bytes data;
    put_u32(data, address);
    data.insert(data.end(), memory.begin() + address, memory.begin() + address + count);
    return {{ack(0, command + 1, id, data)}};
  }
  return {{ack(0x8001, command + 1, id)}};
}

std::string description_text(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<RegisterDescription>" + body +
         "<Port Name='Device'/></RegisterDescription>";
}

genapi::NodeMap parse_description(const std::string& body) {
  auto tree = genapi::genapi_parse_xml(description_text(body));
  EXPECT_TRUE(tree.ok()) << tree.error().text();
  // A description that fails to parse marks the test as failed and gives an empty map, so the
  // caller can go on without touching a failed result.
  return tree.ok() ? std::move(*tree) : genapi::NodeMap();
}

// The packet id has 24 bits, written high byte first: 0x012345 becomes 01 23 45, and anything
// above them is dropped.
Bytes gvsp_header(std::uint16_t block, std::uint8_t format, std::uint32_t id) {
  Bytes out;
  put_u16(out, 0);
  put_u16(out, block);
  out.push_back(format);
  out.push_back(static_cast<std::uint8_t>(id >> 16));
  out.push_back(static_cast<std::uint8_t>(id >> 8));
  out.push_back(static_cast<std::uint8_t>(id));
  return out;
}

Bytes gvsp_leader(std::uint16_t block, std::uint32_t pixel_format, std::uint32_t width,
                  std::uint32_t height) {
  Bytes out = gvsp_header(block, 1, 0);
  put_u32(out, 0x00000001);  // payload type: image
  put_u32(out, 0x00000001);  // timestamp, high
  put_u32(out, 0x00000002);  // timestamp, low
  put_u32(out, pixel_format);
  put_u32(out, width);
  put_u32(out, height);
  put_u32(out, 0);
  return out;
}

Bytes gvsp_trailer(std::uint16_t block, std::uint32_t id) {
  Bytes out = gvsp_header(block, 2, id);
  put_u32(out, 0);
  return out;
}

GvspSender::GvspSender(Ipv4 from, std::uint16_t port, std::uint16_t own_port, Ipv4 to)
    : port_(port), to_(to) {
  Result<net::UdpSocket> opened = net::open_udp();
  if (!opened.ok()) return;
  socket_ = std::move(opened).value();
  // Port 0 lets the system choose one. If the socket could not be opened, this line is not
  // reached.
  bound_ = socket_.bind(net::ipv4_address(from.value, own_port)).ok();
  (void)socket_.set_receive_timeout(std::chrono::milliseconds(200));
}

void GvspSender::send(const Bytes& bytes) const {
  (void)socket_.send_to(net::ipv4_address(to_.value, port_), bytes);
}

void GvspSender::send_all(const std::vector<Bytes>& datagrams) const {
  // These spans point into the caller's datagrams, which stay alive until the call returns.
  const std::vector<std::span<const std::uint8_t>> each(datagrams.begin(), datagrams.end());
  (void)socket_.send_each_to(net::ipv4_address(to_.value, port_), each);
}

Bytes GvspSender::receive() const {
  std::array<std::uint8_t, 64> buffer;
  const Result<net::Datagram> got = socket_.receive(buffer);
  return got.ok() ? Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got->size))
                  : Bytes();
}

ScriptedCamera::ScriptedCamera(Ipv4 at, const std::string& body, const std::string& netns)
    : at_(at) {
  // The description is stored before the responder starts, so even the first request sees it.
  if (!body.empty()) describe(body);
  peer_.emplace(
      at, [this](const Received& r) { return answer(r); }, netns);
}

void ScriptedCamera::describe(const std::string& body) {
  const std::string xml = description_text(body);
  // The address and the length are both hexadecimal without a prefix: an XML text of 256 bytes
  // gives "Local:scripted.xml;10000;100", matching the copy to 0x10000 below.
  const std::string location = "Local:scripted.xml;10000;" + [&] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%zx", xml.size());
    return std::string(hex);
  }();
  std::lock_guard<std::mutex> lock(camera_.mutex);
  // Clearing the whole 512-byte field removes the tail of a longer earlier location and leaves a
  // zero after the new one.
  std::fill(camera_.memory.begin() + reg_first_url, camera_.memory.begin() + reg_first_url + 512,
            0);
  std::copy(location.begin(), location.end(), camera_.memory.begin() + reg_first_url);
  std::copy(xml.begin(), xml.end(), camera_.memory.begin() + 0x10000);
}

std::uint32_t ScriptedCamera::get_u32(std::uint32_t address) {
  // The mutex is not recursive, so this cannot be called while it is already held.
  std::lock_guard<std::mutex> lock(camera_.mutex);
  return gige::get_u32(camera_.memory, address);
}

void ScriptedCamera::store(std::uint32_t address, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(camera_.mutex);
  std::copy(bytes.begin(), bytes.end(), camera_.memory.begin() + address);
}

// Returns address and value pairs and empties the log, so each call gives only the writes since
// the last one. Entries too short to hold both are left out.
ScriptedCamera::Writes ScriptedCamera::writes() {
  std::lock_guard<std::mutex> lock(camera_.mutex);
  Writes out;
  for (const Bytes& w : camera_.writes)
    if (w.size() >= 8) out.emplace_back(gige::get_u32(w, 0), gige::get_u32(w, 4));
  camera_.writes.clear();
  return out;
}

std::vector<Responder::Reply> ScriptedCamera::answer(const Received& r) {
  // The test's own hook goes first; if it returns a value, even an empty list, nothing below runs.
  if (also)
    if (auto replies = also(r)) return std::move(*replies);
  const std::uint16_t command = request_command(r);
  // Refused before the memory camera sees it, so the register keeps its value and the write is not
  // logged.
  if (held && command == cmd_writereg && payload_u32(r, 0) == reg_ccp)
    return {{ack(0x8006, command + 1, request_id(r))}};
  auto replies = camera_.answer(r);
  if (command != cmd_writereg || payload_u32(r, 0) != reg_scps0) return replies;
  const std::uint32_t value = payload_u32(r, 4);
  // Only a write with the top bit set asks for a test packet; the low 16 bits are its size.
  if ((value & 0x80000000u) == 0) return replies;
  const std::uint32_t size = value & 0xFFFF;
  ++probes_;
  // A size above the limit is still acknowledged and counted, but no packet is sent, as on a link
  // that cannot carry it.
  if (size > link_limit || size < 28) return replies;
  // The size includes 28 bytes of IP and UDP headers, so 1500 is sent as 1472 bytes. The memory
  // camera has released its lock by now, which these register reads need.
  GvspSender(at_, static_cast<std::uint16_t>(get_u32(reg_scp0)), 0, Ipv4(get_u32(reg_scda0)))
      .send(Bytes(size - 28, 0));
  return replies;
}

void ScriptedCamera::send_picture(std::uint16_t block) {
  if (!make_picture) return;
  const ScriptedPicture picture = make_picture(*this);
  const std::uint32_t packet = get_u32(reg_scps0) & 0xFFFF;
  // Besides those 28 bytes, each packet gives 8 to the stream header: a packet size of 1500
  // carries 1464 bytes of picture. The fallback of 1 keeps the loop below moving.
  const std::size_t data_size = packet > 36 ? packet - 36 : 1;
  GvspSender sender(at_, static_cast<std::uint16_t>(get_u32(reg_scp0)), 0,
                    Ipv4(get_u32(reg_scda0)));
  std::uint32_t id = 0;
  auto send = [&](const Bytes& bytes) {
    // A lost packet still uses up its id, so the receiver sees a gap in the numbering.
    if (!lose || !lose(id)) sender.send(bytes);
    ++id;
  };
  send(gvsp_leader(block, picture.pixel_format, picture.width, picture.height));
  // The leader has id 0 and data starts at 1. With 1464 bytes a packet, a 3000-byte picture goes
  // out as 1464, 1464 and 72 bytes under ids 1 to 3, and the trailer gets 4.
  for (std::size_t at = 0; at < picture.bytes.size(); at += data_size) {
    Bytes data = gvsp_header(block, 3, id);
    const std::size_t end = std::min(picture.bytes.size(), at + data_size);
    data.insert(data.end(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                picture.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    send(data);
  }
  send(gvsp_trailer(block, id));
}

}  // namespace velmor::gige::test

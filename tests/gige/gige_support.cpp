#include "gige/gige_support.hpp"

#include "gige/camera.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <string_view>

namespace velmor::gige::test {

namespace {

int counter = 0;

}  // namespace

bool network_isolated() {
  static const bool isolated = [] {
    struct if_nameindex* names = ::if_nameindex();
    if (names == nullptr) return false;
    bool only_loopback = true;
    for (const struct if_nameindex* n = names; n->if_index != 0; ++n)
      if (std::string_view(n->if_name) != "lo") only_loopback = false;
    ::if_freenameindex(names);
    return only_loopback;
  }();
  return isolated;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

PeerNamespace::PeerNamespace(const std::string& host_address, const std::string& peer_address) {
  const std::string tag = std::to_string(::getpid()) + "n" + std::to_string(counter++);
  name_ = "velmor-gige-" + tag;
  host_ = "vg" + tag;
  peer_ = "vc" + tag;
  permitted_ = run("ip netns add " + name_);
  ok_ = permitted_ && run("ip link add " + host_ + " type veth peer name " + peer_) &&
        run("ip link set " + peer_ + " netns " + name_) &&
        run("ip addr add " + host_address + "/24 dev " + host_) &&
        run("ip link set " + host_ + " up") && run_inside("ip link set lo up") &&
        run_inside("ip addr add " + peer_address + "/24 dev " + peer_) &&
        run_inside("ip link set " + peer_ + " up");
}

PeerNamespace::~PeerNamespace() {
  // Deleting the namespace deletes the peer end, and with it the pair.
  run("ip link del " + host_);
  run("ip netns del " + name_);
}

bool PeerNamespace::run_inside(const std::string& command) const {
  return run("ip netns exec " + name_ + " " + command);
}

FakeCamera::FakeCamera(const std::string& where, const std::string& netns,
                       std::vector<std::string> extra) {
  std::vector<std::string> words;
  if (!netns.empty()) words = {"ip", "netns", "exec", netns};
  words.insert(words.end(), {"arv-fake-gv-camera-0.8", "-i", where});
  words.insert(words.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
}

void FakeCamera::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

FakeCamera::~FakeCamera() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool FakeCamera::wait_ready(Ipv4 address) {
  if (pid_ <= 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(gvcp_port);
  to.sin_addr.s_addr = htonl(address.value);
  Bytes payload;
  put_u32(payload, reg_ccp);
  const Bytes packet = gvcp_packet(flag_ack_required, cmd_readreg, 1, payload);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    (void)::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) {
      std::uint8_t buffer[64];
      answered = ::recv(fd, buffer, sizeof buffer, 0) >= 8;
    }
  }
  ::close(fd);
  return answered;
}

Responder::Responder(Ipv4 bind_to, Script script, const std::string& netns)
    : script_(std::move(script)) {
  thread_ = std::thread([this, bind_to, netns] { serve(bind_to, netns); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ready_ && !stop_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

Responder::~Responder() {
  stop_ = true;
  thread_.join();
}

std::vector<Received> Responder::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void Responder::serve(Ipv4 bind_to, std::string netns) {
  if (!netns.empty()) {
    const int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    const bool joined = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0) ::close(ns);
    if (!joined) {
      stop_ = true;
      return;
    }
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(gvcp_port);
  at.sin_addr.s_addr = htonl(bind_to.value);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    stop_ = true;
    return;
  }
  ready_ = true;
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) != 1) continue;
    std::uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0) continue;
    Received r{Bytes(buffer, buffer + got), Ipv4(ntohl(from.sin_addr.s_addr)),
               std::chrono::steady_clock::now()};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(r);
    }
    for (const Reply& reply : script_(r)) {
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      (void)::sendto(fd, reply.bytes.data(), reply.bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&from), from_size);
    }
  }
  ::close(fd);
}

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
  for (int i = 0; i < 4; ++i)
    memory[address + static_cast<std::uint32_t>(i)] =
        static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::vector<Responder::Reply> MemoryCamera::answer(const Received& r) {
  std::lock_guard<std::mutex> lock(mutex);
  const std::uint16_t command = request_command(r);
  const std::uint16_t id = request_id(r);
  const std::uint32_t address = payload_u32(r, 0);
  const Bytes payload(r.bytes.begin() + 8, r.bytes.end());
  if (command == cmd_readreg) {
    return {
        {ack(0, command + 1, id, Bytes(memory.begin() + address, memory.begin() + address + 4))}};
  }
  if (command == cmd_writereg || command == cmd_writemem) {
    writes.push_back(payload);
    const std::size_t from = 4;
    const std::size_t size = command == cmd_writereg ? 4 : payload.size() - 4;
    std::copy(payload.begin() + static_cast<std::ptrdiff_t>(from),
              payload.begin() + static_cast<std::ptrdiff_t>(from + size), memory.begin() + address);
    return {{ack(0, command + 1, id)}};
  }
  if (command == cmd_readmem) {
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
  return tree.ok() ? std::move(*tree) : genapi::NodeMap();
}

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
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(own_port);
  at.sin_addr.s_addr = htonl(from.value);
  bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  timeval tv{0, 200000};
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

GvspSender::~GvspSender() {
  ::close(fd_);
}

void GvspSender::send(const Bytes& bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(to_.value);
  (void)::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
}

void GvspSender::send_all(const std::vector<Bytes>& datagrams) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(to_.value);
  std::vector<iovec> parts(datagrams.size());
  std::vector<mmsghdr> messages(datagrams.size());
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    parts[i] = {const_cast<std::uint8_t*>(datagrams[i].data()), datagrams[i].size()};
    messages[i].msg_hdr.msg_name = &to;
    messages[i].msg_hdr.msg_namelen = sizeof to;
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  for (std::size_t sent = 0; sent < messages.size();) {
    const int n =
        ::sendmmsg(fd_, messages.data() + sent, static_cast<unsigned>(messages.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

Bytes GvspSender::receive() const {
  std::uint8_t buffer[64];
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
  return got < 0 ? Bytes() : Bytes(buffer, buffer + got);
}

ScriptedCamera::ScriptedCamera(Ipv4 at, const std::string& body, const std::string& netns)
    : at_(at) {
  if (!body.empty()) describe(body);
  peer_.emplace(
      at, [this](const Received& r) { return answer(r); }, netns);
}

void ScriptedCamera::describe(const std::string& body) {
  const std::string xml = description_text(body);
  const std::string location = "Local:scripted.xml;10000;" + [&] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%zx", xml.size());
    return std::string(hex);
  }();
  std::lock_guard<std::mutex> lock(camera_.mutex);
  std::fill(camera_.memory.begin() + reg_first_url, camera_.memory.begin() + reg_first_url + 512,
            0);
  std::copy(location.begin(), location.end(), camera_.memory.begin() + reg_first_url);
  std::copy(xml.begin(), xml.end(), camera_.memory.begin() + 0x10000);
}

std::uint32_t ScriptedCamera::get_u32(std::uint32_t address) {
  std::lock_guard<std::mutex> lock(camera_.mutex);
  return gige::get_u32(camera_.memory, address);
}

void ScriptedCamera::store(std::uint32_t address, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(camera_.mutex);
  std::copy(bytes.begin(), bytes.end(), camera_.memory.begin() + address);
}

ScriptedCamera::Writes ScriptedCamera::writes() {
  std::lock_guard<std::mutex> lock(camera_.mutex);
  Writes out;
  for (const Bytes& w : camera_.writes)
    if (w.size() >= 8) out.emplace_back(gige::get_u32(w, 0), gige::get_u32(w, 4));
  camera_.writes.clear();
  return out;
}

std::vector<Responder::Reply> ScriptedCamera::answer(const Received& r) {
  if (also)
    if (auto replies = also(r)) return std::move(*replies);
  const std::uint16_t command = request_command(r);
  if (held && command == cmd_writereg && payload_u32(r, 0) == reg_ccp)
    return {{ack(0x8006, command + 1, request_id(r))}};
  auto replies = camera_.answer(r);
  if (command != cmd_writereg || payload_u32(r, 0) != reg_scps0) return replies;
  const std::uint32_t value = payload_u32(r, 4);
  if ((value & 0x80000000u) == 0) return replies;
  const std::uint32_t size = value & 0xFFFF;
  ++probes_;
  if (size > link_limit || size < 28) return replies;
  GvspSender(at_, static_cast<std::uint16_t>(get_u32(reg_scp0)), 0, Ipv4(get_u32(reg_scda0)))
      .send(Bytes(size - 28, 0));
  return replies;
}

void ScriptedCamera::send_picture(std::uint16_t block) {
  if (!make_picture) return;
  const ScriptedPicture picture = make_picture(*this);
  const std::uint32_t packet = get_u32(reg_scps0) & 0xFFFF;
  const std::size_t data_size = packet > 36 ? packet - 36 : 1;
  GvspSender sender(at_, static_cast<std::uint16_t>(get_u32(reg_scp0)), 0,
                    Ipv4(get_u32(reg_scda0)));
  std::uint32_t id = 0;
  auto send = [&](const Bytes& bytes) {
    if (!lose || !lose(id)) sender.send(bytes);
    ++id;
  };
  send(gvsp_leader(block, picture.pixel_format, picture.width, picture.height));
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

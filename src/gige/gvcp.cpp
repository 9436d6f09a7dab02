/*
 * Builds control packets for a GigE Vision camera, sends them over UDP and turns the answers into
 * bytes or readable errors. open_control_socket connects a socket to the camera and hands it to a
 * ControlChannel, whose shared state gvcp_transaction then works on for each request. A refusal
 * travels as an Error with a Refused attached, so callers can test the status as well as show the
 * words. StateLock keeps holders of the state apart and turns later ones away once an exception
 * has cut a holder's work short. Three unanswered tries set a shared lost flag, after which
 * further transactions fail at once.
 */
#include "gige/gvcp.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmor::gige {

namespace {

using Clock = std::chrono::steady_clock;

std::string seconds_one_decimal(std::chrono::milliseconds wait) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(wait.count()) / 1000.0);
  return buffer;
}

}  // namespace

// Gives lowercase digits without prefix or padding, so callers write the 0x themselves: 2560
// becomes a00.
std::string hex_text(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

// High byte first, as the network expects: 0x1234 is appended as 0x12, 0x34.
void put_u16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length field counts the payload without the 8 header bytes, so 12 payload bytes make a
// 20-byte packet that says 12. That field has 16 bits, so a payload must not exceed 65535 bytes.
Bytes gvcp_packet(std::uint8_t flags, std::uint16_t command, std::uint16_t request_id,
                  std::span<const std::uint8_t> payload) {
  Bytes packet;
  packet.reserve(8 + payload.size());
  packet.push_back(0x42);
  packet.push_back(flags);
  put_u16(packet, command);
  put_u16(packet, static_cast<std::uint16_t>(payload.size()));
  put_u16(packet, request_id);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

std::string gvcp_status_text(std::uint16_t status) {
  switch (status) {
    case 0x8001:
      return "the camera does not support this (not implemented)";
    case 0x8002:
      return "the camera does not accept that value (invalid parameter)";
    case 0x8003:
      return "the camera has nothing at that address (invalid address)";
    case 0x8004:
      return "that setting is read-only, or locked while the camera is acquiring (write protected)";
    case 0x8005:
      return "the address or length is not aligned the way the camera needs (bad alignment)";
    case 0x8006:
      return "another program has control of the camera (access denied). Close it, whether a "
             "vendor viewer or another Velmor still running, and try again";
    case 0x8007:
      return "the camera is busy and cannot take the command now (busy)";
    case 0x800C:
    case 0x8010:
    case 0x8011:
    case 0x8012:
    case 0x8014:
      return "the camera no longer holds the picture data it was asked to send again";
    case 0x800D:
    case 0x8015:
      return "the camera's buffer overflowed (overrun)";
    case 0x800E:
      return "the camera did not understand the request (invalid header)";
    case 0x8013:
      return "the camera's clock is not synchronised (no reference time)";
    case 0x8016:
      return "the action command arrived too late (action late)";
    case 0x8017:
      return "a picture's leader or trailer did not fit in one packet (leader/trailer overflow)";
    default:
      return "the camera reported an error without saying which";
  }
}

std::string refused_text(const Refused& refused) {
  const char* name = "a command";
  if (refused.command == cmd_readreg || refused.command == cmd_readmem) name = "a read";
  if (refused.command == cmd_writereg || refused.command == cmd_writemem) name = "a write";
  std::string prefix;
  // Without an address only the kind of command is named. For reg_ccp the prefix stays empty and
  // the status text stands alone as the whole message.
  if (!refused.address) {
    prefix = std::string("the camera refused ") + name + ": ";
  } else if (*refused.address != reg_ccp) {
    prefix =
        std::string("the camera refused ") + name + " at 0x" + hex_text(*refused.address) + ": ";
  }
  return prefix + gvcp_status_text(refused.status);
}

Error refused_error(const Refused& refused) {
  return hardware_error(refused_text(refused)).detail(refused);
}

// Relies on the detail refused_error attaches, not on the wording; an error without one, such as a
// timeout, gives false.
bool is_access_denied(const Error& error) {
  const auto* refused = error.find_detail<Refused>();
  return refused != nullptr && refused->status == 0x8006;
}

// Remembers how many exceptions were already in flight. A lock taken during unwinding starts at 1,
// so only a further exception marks the state broken.
StateLock::StateLock(GuardedState& guarded)
    : guarded_(&guarded), lock_(guarded.mutex_), exceptions_(std::uncaught_exceptions()) {}

StateLock::StateLock(StateLock&& other) noexcept
    : guarded_(other.guarded_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}

// The mark is set in the destructor's body, before the members are destroyed and the mutex is
// released, so the next holder sees it.
StateLock::~StateLock() {
  // An exception leaving the holder's work means the state may be half changed.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) guarded_->broken_ = true;
}

Result<StateLock> StateLock::lock(GuardedState& guarded) {
  StateLock held(guarded);
  if (guarded.broken_) return Error(broken_lock_text);
  return held;
}

// Caps the sum of all extensions at pending_budget, with granted carrying the sum between calls.
// With 500 ms left and 2000 announced, it grants 500 and returns 700, the extra 200 being
// uncounted slack; the next call returns nothing.
std::optional<std::chrono::milliseconds> pending_extension(std::uint32_t announced_ms,
                                                           std::chrono::milliseconds& granted) {
  const auto left = pending_budget - granted;
  const auto asked =
      std::min<std::chrono::milliseconds>(std::chrono::milliseconds(announced_ms), left);
  if (left.count() <= 0) return std::nullopt;
  granted += asked;
  return asked + std::chrono::milliseconds(200);
}

ControlChannel::ControlChannel(Ipv4 camera, Ipv4 local, net::UdpSocket socket)
    : state_(std::make_shared<GuardedState>()),
      stop_(std::make_shared<StopSignal>()),
      lost_(std::make_shared<std::atomic<bool>>(false)),
      camera_(camera),
      local_(local) {
  ChannelState& state = state_->unguarded();
  state.socket = std::move(socket);
  // Channel and state share one flag, so a loss noted during a transaction shows on both sides.
  state.lost = lost_;
  state.camera = camera;
}

Result<std::unique_ptr<ControlChannel>> open_control_socket(Ipv4 camera) {
  Result<net::UdpSocket> socket = net::bind_udp(net::ipv4_address(0, 0));
  if (!socket.ok())
    return std::move(socket).error().context("opening a network socket to talk to the camera");
  // Connecting a UDP socket sends nothing, but makes the system choose a route. Only after it does
  // local_address name the address facing the camera instead of the wildcard.
  if (Status routed = socket->connect(net::ipv4_address(camera.value, gvcp_port)); !routed.ok()) {
    return std::move(routed).error().context("no network card on this computer has a route to " +
                                             ipv4_text(camera) +
                                             ": is the card connected and given an address?");
  }
  VELMOR_TRY_ASSIGN(const net::SocketAddress local, socket->local_address());
  const std::optional<std::uint32_t> local4 = local.ipv4();
  if (!local4) return Error("the route to the camera is not IPv4, which GigE Vision needs");
  return std::make_unique<ControlChannel>(camera, Ipv4(*local4), std::move(*socket));
}

// Takes no lock itself, so the caller must have the state to itself for the whole exchange.
Result<Bytes> gvcp_transaction(ChannelState& state, std::uint8_t flags, std::uint16_t command,
                               std::span<const std::uint8_t> payload) {
  if (state.lost && state.lost->load()) {
    return hardware_error("the camera at " + ipv4_text(state.camera) +
                          " stopped answering earlier, so nothing more is sent to it until it is "
                          "opened again");
  }
  // One id serves all three tries: a late answer to the first still counts during the second,
  // while one left over from an earlier transaction is skipped.
  const std::uint16_t id = next_request_id(state.last_request_id);
  state.last_request_id = id;
  const Bytes packet = gvcp_packet(flags, command, id, payload);
  std::optional<std::uint32_t> refused_address;
  if (payload.size() >= 4) refused_address = get_u32(payload, 0);

  // The last failure the network reported, in the system's words.
  std::optional<Error> network_error;
  // Declared outside the loop so that the tries share one budget of extensions.
  std::chrono::milliseconds granted{0};
  std::uint8_t buffer[2048];
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Status sent = state.socket.send(packet); !sent.ok()) {
      network_error = sent.error();
      // Without this pause, a send that fails at once would use up all three tries in an instant.
      std::this_thread::sleep_for(state.per_try_wait);
      continue;
    }
    auto deadline = Clock::now() + state.per_try_wait;
    std::memset(buffer, 0, sizeof buffer);
    for (;;) {
      const auto now = Clock::now();
      if (now >= deadline) break;
      const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
      const Result<net::Datagram> got = state.socket.receive_within(buffer, remaining);
      if (!got.ok()) {
        if (net::failure_of(got.error()) == net::IoFailure::TimedOut) break;
        network_error = got.error();
        // Keeps a receive that fails immediately from spinning until the deadline.
        std::this_thread::sleep_for(
            std::min<std::chrono::microseconds>(remaining, std::chrono::milliseconds(20)));
        continue;
      }
      const std::span<const std::uint8_t> ack(buffer, got->size);
      if (ack.size() < 8 || get_u16(ack, 6) != id) continue;
      if (get_u16(ack, 2) == ack_pending) {
        const std::uint32_t ms = ack.size() >= 12 ? get_u32(ack, 8) : 0;
        // The new deadline counts from now, and the request is not sent again meanwhile. Once the
        // budget is spent, the old deadline stands.
        if (const auto extension = pending_extension(std::min<std::uint32_t>(ms, 60000), granted))
          deadline = Clock::now() + *extension;
        continue;
      }
      const std::uint16_t status = get_u16(ack, 0);
      // A refusal is an answer, so it is neither retried nor counted as a loss.
      if (status != 0) return refused_error(Refused(status, command, refused_address));
      return Bytes(ack.begin() + 8, ack.end());
    }
  }
  if (state.lost) state.lost->store(true);
  std::string said;
  if (network_error && net::error_code_of(*network_error) != ECONNRESET)
    said = " (the network said: " + network_error->root() + ")";
  return hardware_error("the camera at " + ipv4_text(state.camera) +
                        " did not answer (3 tries over " +
                        seconds_one_decimal(3 * state.per_try_wait) + " s)" + said +
                        ". Check that it has power and that its cable is plugged in at both ends; "
                        "`velmor camera scan` shows whether it answers from here");
}

}  // namespace velmor::gige

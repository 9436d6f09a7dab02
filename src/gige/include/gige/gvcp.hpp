// The GVCP control channel: one request and its acknowledge at a time over UDP to the camera's
// port 3956, with request ids, retries, waits and PENDINGACK, the lost flag that stops a channel
// whose camera went silent, and the camera's refusals with the texts users read.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/result.hpp"
#include "genapi/register_port.hpp"
#include "gige/ipv4.hpp"
#include "net/udp.hpp"

namespace velmor::gige {

using genapi::Bytes;

inline constexpr std::uint16_t gvcp_port = 3956;

// Commands and their acknowledges.
inline constexpr std::uint16_t cmd_discovery = 0x0002;
inline constexpr std::uint16_t cmd_forceip = 0x0004;
inline constexpr std::uint16_t cmd_readreg = 0x0080;
inline constexpr std::uint16_t cmd_writereg = 0x0082;
inline constexpr std::uint16_t cmd_readmem = 0x0084;
inline constexpr std::uint16_t cmd_writemem = 0x0086;
inline constexpr std::uint16_t ack_pending = 0x0089;

inline constexpr std::uint8_t flag_ack_required = 0x01;
inline constexpr std::uint8_t flag_ack_broadcast = 0x11;

// Bootstrap registers.
inline constexpr std::uint32_t reg_mac_high = 0x0008;
inline constexpr std::uint32_t reg_mac_low = 0x000C;
inline constexpr std::uint32_t reg_interface_config = 0x0014;
inline constexpr std::uint32_t reg_manufacturer = 0x0048;
inline constexpr std::uint32_t reg_model = 0x0068;
inline constexpr std::uint32_t reg_serial = 0x00D8;
inline constexpr std::uint32_t reg_first_url = 0x0200;
inline constexpr std::uint32_t reg_persistent_ip = 0x064C;
inline constexpr std::uint32_t reg_persistent_mask = 0x065C;
inline constexpr std::uint32_t reg_persistent_gateway = 0x066C;
inline constexpr std::uint32_t reg_gvcp_capability = 0x0934;
inline constexpr std::uint32_t reg_heartbeat_timeout = 0x0938;
inline constexpr std::uint32_t reg_gvcp_config = 0x0954;
inline constexpr std::uint32_t reg_pending_timeout = 0x0958;
inline constexpr std::uint32_t reg_ccp = 0x0A00;

// The camera's refusal of a command: an acknowledge whose status is not 0. Carried as a detail of
// the failure, so callers find it anywhere in a chain.
struct Refused : ErrorDetail {
  std::uint16_t status = 0;
  std::uint16_t command = 0;
  std::optional<std::uint32_t> address;  // the request payload's first four bytes
  Refused(std::uint16_t status_code, std::uint16_t command_code,
          std::optional<std::uint32_t> refused_address)
      : status(status_code), command(command_code), address(refused_address) {}
};

// What users read for a status code ("the camera has nothing at that address (invalid address)").
std::string gvcp_status_text(std::uint16_t status);
// The whole text of a refusal: the prefix naming the command and address, then the status text.
std::string refused_text(const Refused& refused);
// A number in lower-case hexadecimal digits without a prefix, as messages write a register
// address after "0x".
std::string hex_text(std::uint32_t value);
// The failure made of a refusal, with the refusal attached.
Error refused_error(const Refused& refused);
// True when the failure, or any failure in its chain, is a refusal with status 0x8006.
bool is_access_denied(const Error& error);

// The part of a channel that one exchange at a time uses; it lives behind the channel's lock.
struct ChannelState {
  std::chrono::milliseconds per_try_wait{1000};
  net::UdpSocket socket;
  std::shared_ptr<std::atomic<bool>> lost;
  Ipv4 camera;
  std::uint16_t last_request_id = 0;

  ChannelState() = default;
  ChannelState(const ChannelState&) = delete;
  ChannelState& operator=(const ChannelState&) = delete;
};

// A ChannelState with its lock. The lock is marked broken when an exception leaves an operation
// that held it, and every later attempt to lock it fails.
class GuardedState {
 public:
  GuardedState() = default;
  ChannelState& unguarded() { return state_; }

 private:
  friend class StateLock;
  std::mutex mutex_;
  bool broken_ = false;
  ChannelState state_;
};

class StateLock {
 public:
  // Locks the state, or fails when an earlier failure broke the lock.
  static Result<StateLock> lock(GuardedState& guarded);
  StateLock(StateLock&& other) noexcept;
  StateLock& operator=(StateLock&&) = delete;
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  ~StateLock();

  ChannelState& state() { return guarded_->state_; }

 private:
  explicit StateLock(GuardedState& guarded);
  GuardedState* guarded_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

// The text of a lock that an earlier failure broke.
inline constexpr const char* broken_lock_text =
    "an earlier failure inside Velmor left this camera's connection unusable; open the camera "
    "again";

// Tells the heartbeat thread to end; release wakes it at once instead of waiting out a beat.
struct StopSignal {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
};

// An opened control channel to one camera: its state behind the lock, the lost flag, and once
// control is taken, its heartbeat thread. It is the camera's register port. Never copied;
// destroying it releases the camera.
class ControlChannel : public genapi::RegisterPort {
 public:
  ControlChannel(Ipv4 camera, Ipv4 local, net::UdpSocket socket);
  ~ControlChannel() override;

  Result<Bytes> read_memory(std::uint64_t address, std::uint64_t length) override;
  Status write_memory(std::uint64_t address, std::span<const std::uint8_t> bytes) override;
  Result<std::string> xml_location() override;

  Ipv4 camera() const { return camera_; }
  // The address of this computer's card through which the camera is reached.
  Ipv4 local() const { return local_; }
  bool holds_control() const { return holds_control_; }
  bool lost() const { return lost_->load(); }
  std::chrono::milliseconds per_try_wait() { return state_->unguarded().per_try_wait; }

  // Runs `work` on the state with the lock held, or fails when the lock is broken.
  template <typename F>
  auto with_state(F&& work) -> decltype(work(std::declval<ChannelState&>())) {
    auto lock = StateLock::lock(*state_);
    if (!lock.ok()) return std::move(lock).error();
    return work(lock->state());
  }

 private:
  friend Result<std::unique_ptr<ControlChannel>> gige_take_control(Ipv4 camera);
  friend void gige_release(ControlChannel& channel);
  friend void set_control_lost(ControlChannel& channel);

  std::shared_ptr<GuardedState> state_;
  std::shared_ptr<StopSignal> stop_;
  std::shared_ptr<std::atomic<bool>> lost_;
  std::thread heartbeat_;
  std::chrono::milliseconds heartbeat_interval_{1000};
  Ipv4 camera_;
  Ipv4 local_;
  bool holds_control_ = false;
};

// Opens a channel to the camera without taking control.
Result<std::unique_ptr<ControlChannel>> open_control_socket(Ipv4 camera);

// One request and its acknowledge; gives the acknowledge's payload. The caller holds the lock.
Result<Bytes> gvcp_transaction(ChannelState& state, std::uint8_t flags, std::uint16_t command,
                               std::span<const std::uint8_t> payload);

// The request id after `last`: one more, skipping 0.
constexpr std::uint16_t next_request_id(std::uint16_t last) {
  return last == 0xFFFF ? 1 : static_cast<std::uint16_t>(last + 1);
}

// The longest a whole exchange waits on PENDINGACK extensions.
inline constexpr std::chrono::milliseconds pending_budget{60000};
// How long a PENDINGACK announcing `announced_ms` extends the wait, given what the exchange was
// already granted: at most 60 s per acknowledge and in total, plus 200 ms; none once the budget
// is spent, after which the try counts as unanswered.
std::optional<std::chrono::milliseconds> pending_extension(std::uint32_t announced_ms,
                                                           std::chrono::milliseconds& granted);

// Big-endian helpers.
void put_u16(Bytes& out, std::uint16_t value);
void put_u32(Bytes& out, std::uint32_t value);
inline std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}
inline std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// A GVCP command packet: header then payload.
Bytes gvcp_packet(std::uint8_t flags, std::uint16_t command, std::uint16_t request_id,
                  std::span<const std::uint8_t> payload);

}  // namespace velmor::gige

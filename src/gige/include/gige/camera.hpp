// One opened GigE Vision camera: its control channel, its feature tree, and while pictures flow,
// its stream receiver. Opening, streaming with a negotiated packet size, grabbing pictures and
// stopping all go through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "genapi/tree.hpp"
#include "gige/gvcp.hpp"
#include "gige/gvsp.hpp"
#include "gige/settings.hpp"

namespace velmor::gige {

// Stream channel 0 and capability registers.
inline constexpr std::uint32_t reg_gvsp_capability = 0x092C;
inline constexpr std::uint32_t reg_timestamp_control = 0x0944;
inline constexpr std::uint32_t reg_timestamp_high = 0x0948;
inline constexpr std::uint32_t reg_timestamp_low = 0x094C;
inline constexpr std::uint32_t reg_scp0 = 0x0D00;
inline constexpr std::uint32_t reg_scps0 = 0x0D04;
inline constexpr std::uint32_t reg_scpd0 = 0x0D08;
inline constexpr std::uint32_t reg_scda0 = 0x0D18;
inline constexpr std::uint32_t reg_scsp0 = 0x0D1C;

// The largest packet size a start takes from negotiation.
inline constexpr std::uint16_t negotiated_size_cap = 8192;
// The packet size used when negotiation finds nothing.
inline constexpr std::uint16_t fallback_packet_size = 1500;

enum class PacketSizeSource { NotStarted, AsSet, Negotiated };

class Camera {
 public:
  // Takes control (with its heartbeat) and loads the feature description.
  static Result<Camera> open(Ipv4 address);
  // Loads the feature description without taking control, so another program may hold it.
  static Result<Camera> open_read_only(Ipv4 address);
  // Opens the first camera one discovery pass finds; no further camera is tried.
  static Result<Camera> from_discovery(std::chrono::milliseconds wait);

  Camera(std::unique_ptr<ControlChannel> control, genapi::NodeMap features);
  Camera(Camera&& other) noexcept = default;
  Camera& operator=(Camera&&) = delete;
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;
  // Stops acquisition and the stream, then releases the camera.
  ~Camera();

  // The next picture within `wait`; none when none came. Fails without a stream.
  Result<std::optional<StreamFrame>> grab(std::chrono::microseconds wait);
  // Throws away every picture received so far, also those being assembled and those waiting in
  // the socket.
  void discard_pending_frames();
  // (frames, lost) and (resent_packets, rescued) of the current stream; zeros without one.
  std::pair<std::uint64_t, std::uint64_t> stream_counts() const;
  std::pair<std::uint64_t, std::uint64_t> stream_counts_extra() const;
  bool control_lost() const { return control_->lost(); }

  // Chooses the packet size and delay and starts the stream.
  Status start();
  // Ends acquisition and the stream; nothing to do when idle. Sends nothing once control is lost.
  void stop();
  // Ends the stream receiver only.
  void stop_stream();
  Status apply_settings(std::span<const FeatureSetting> settings);

  ControlChannel& control() { return *control_; }
  const genapi::NodeMap& features() const { return features_; }
  bool acquiring() const { return acquiring_; }
  bool streaming() const { return stream_ != nullptr; }
  StreamReceiver* stream() { return stream_.get(); }
  std::uint16_t packet_size_used() const { return packet_size_used_; }
  PacketSizeSource packet_size_source() const { return packet_size_source_; }

  // Set by the caller after opening: empty delay means 0, empty size means negotiate.
  std::optional<std::uint32_t> packet_delay;
  std::optional<std::uint16_t> packet_size;
  // Whether the receiver may ask the camera to send lost packets again.
  bool resend = true;

 private:
  friend Status gige_start_stream(Camera& camera, std::uint16_t packet_size,
                                  std::uint32_t packet_delay);

  std::unique_ptr<StreamReceiver> stream_;
  std::unique_ptr<ControlChannel> control_;
  genapi::NodeMap features_;
  std::uint16_t packet_size_used_ = 0;
  PacketSizeSource packet_size_source_ = PacketSizeSource::NotStarted;
  bool acquiring_ = false;
};

// The camera's clock, latched and read as one 64-bit tick count.
Result<std::uint64_t> gige_camera_clock(Camera& camera);

// Programs stream channel 0, starts a receiver and then acquisition; an old stream ends once the
// new one runs.
Status gige_start_stream(Camera& camera, std::uint16_t packet_size, std::uint32_t packet_delay);
// The largest packet size that reaches this computer whole, found with the camera's test packets;
// none when none arrived (the camera is then left at 1500).
std::optional<std::uint16_t> negotiate_packet_size(Camera& camera);
// The camera's stream source port, when it tells it.
std::optional<std::uint16_t> read_stream_source_port(ControlChannel& control);
// Whether the camera accepts PACKETRESEND.
bool supports_packet_resend(ControlChannel& control);

// The next size the packet-size search probes between a good and a bad size.
std::uint32_t packet_size_midpoint(std::uint32_t good, std::uint32_t bad, std::uint32_t step);

std::optional<std::string> trigger_mode_path(Camera& camera);
TriggerSetting read_trigger_setting(Camera& camera);
std::vector<FeatureSetting> software_trigger_settings(Camera& camera);

}  // namespace velmor::gige

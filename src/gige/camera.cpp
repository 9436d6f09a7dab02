/*
 * Opens a camera over its control channel, reads its feature tree and runs one picture stream.
 * Opening yields a Camera that owns both channel and tree; start picks a packet size, testing
 * sizes if none was set, and gige_start_stream then points the camera at a new receiver and begins
 * acquisition. Frames come out through grab until stop ends acquisition and drops the receiver.
 * The order of register writes matters, since the size test and the stream share the same size,
 * address and port registers.
 */
#include "gige/camera.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <thread>

#include "genapi/feature.hpp"
#include "genapi/xml_cache.hpp"
#include "gige/device.hpp"
#include "gige/discovery.hpp"
#include "gige/ifaces.hpp"

namespace velmor::gige {

namespace {

using Clock = std::chrono::steady_clock;

// Flags combined with the packet size in reg_scps0, whose low 16 bits hold the size; a write with
// the first one set asks the camera for a test packet.
constexpr std::uint32_t fire_test_packet = 0x80000000u;
constexpr std::uint32_t do_not_fragment = 0x40000000u;
constexpr std::uint32_t has_source_port = 0x80000000u;
constexpr std::uint32_t accepts_resend = 0x4u;

Result<Camera> load_features(Result<std::unique_ptr<ControlChannel>> opened) {
  if (!opened.ok()) return std::move(opened).error();
  std::unique_ptr<ControlChannel> channel = std::move(*opened);
  auto tree = genapi::genapi_xml_cache(*channel);
  if (!tree.ok())
    // Dropping the channel gives control back before the failure is returned.
    return std::move(tree).error().context(
        "reading the camera's description of its features (its GenICam file)");
  return Camera(std::move(channel), std::move(*tree));
}

// A socket on the local address for the camera's test packets, waiting 10 ms per receive; none
// when it cannot be had.
struct ProbeSocket {
  net::UdpSocket socket;
  std::uint16_t port = 0;
};

std::optional<ProbeSocket> open_probe_socket(Ipv4 local) {
  // Port 0 lets the system choose a free port; it is read back below because the camera has to be
  // told which one.
  Result<net::UdpSocket> socket = net::bind_udp(net::ipv4_address(local.value, 0));
  if (!socket.ok() || !socket->set_receive_timeout(std::chrono::milliseconds(10)).ok())
    return std::nullopt;
  const Result<net::SocketAddress> bound = socket->local_address();
  if (!bound.ok()) return std::nullopt;
  return ProbeSocket{std::move(*socket), bound->port()};
}

// Whether a test packet of `size` bytes (one IP packet) reaches this computer whole.
bool probe_packet_size(ControlChannel& control, const ProbeSocket& probe, std::uint32_t size) {
  Bytes buffer(std::size_t{size} + 64);
  // An IPv4 header takes 20 bytes and a UDP header 8, which the received length does not count: a
  // size of 1500 arrives as 1472.
  const std::size_t expected = size >= 28 ? size - 28 : 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Clears late packets of an earlier attempt, which could otherwise be taken for this one's.
    probe.socket.drain();
    if (!gige_write_register(control, reg_scps0, size | fire_test_packet | do_not_fragment).ok())
      return false;
    // Datagrams of another length are skipped; a failed receive, such as the 10 ms timeout, ends
    // the attempt.
    for (;;) {
      const Result<net::Datagram> got = probe.socket.receive(buffer);
      if (!got.ok()) break;
      if (got->size == expected) return true;
    }
  }
  return false;
}

// Clamps before casting, as a double outside the target range makes the cast undefined. NaN gives
// 0, and 70000 with top 65535 gives 65535.
std::uint32_t clamp_to(double value, double top) {
  if (std::isnan(value)) return 0;
  return static_cast<std::uint32_t>(std::clamp(value, 0.0, top));
}

std::optional<std::uint32_t> card_mtu(Ipv4 local) {
  const auto cards = list_network_cards();
  if (!cards.ok()) return std::nullopt;
  for (const NetworkCard& card : *cards)
    if (card.address == local) return card.mtu;
  return std::nullopt;
}

}  // namespace

Camera::Camera(std::unique_ptr<ControlChannel> control, genapi::NodeMap features)
    : control_(std::move(control)), features_(std::move(features)) {}

Camera::~Camera() {
  // A camera that was moved from has no channel left and nothing to stop.
  if (control_) stop();
}

Result<Camera> Camera::open(Ipv4 address) {
  return load_features(gige_take_control(address));
}

Result<Camera> Camera::open_read_only(Ipv4 address) {
  return load_features(open_control_socket(address));
}

Result<Camera> Camera::from_discovery(std::chrono::milliseconds wait) {
  VELMOR_TRY_ASSIGN(const std::vector<DiscoveryRecord> records, gige_discover(wait));
  if (records.empty())
    return hardware_error(
        "no camera answered on any of this computer's network cards. Check that it has power "
        "and that its cable is plugged in at both ends");
  return open(records.front().address);
}

Result<std::optional<StreamFrame>> Camera::grab(std::chrono::microseconds wait) {
  if (!stream_) return Error("camera is not streaming; call start() first");
  return stream_->wait_frame(wait);
}

void Camera::discard_pending_frames() {
  if (!stream_) return;
  const std::uint64_t before = stream_->request_flush();
  // The receiver may be waiting for data; a datagram to its own port ends that wait so that it can
  // see the flush request.
  send_wake_datagram(stream_->local(), stream_->port());
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  // Waits for the count to pass the one noted, for instance from 3 to 4, but for 500 ms at most.
  // The queue is emptied only afterwards, so that frames queued in the meantime go too.
  while (stream_->flush_acknowledged() < before + 1 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  while (stream_->take_frame()) {
  }
}

std::pair<std::uint64_t, std::uint64_t> Camera::stream_counts() const {
  if (!stream_) return {0, 0};
  const StreamCounts counts = stream_->counts();
  return {counts.frames, counts.lost};
}

std::pair<std::uint64_t, std::uint64_t> Camera::stream_counts_extra() const {
  if (!stream_) return {0, 0};
  const StreamCounts counts = stream_->counts();
  return {counts.resent_packets, counts.rescued};
}

// A size set by the caller is used untested; otherwise the negotiated one is capped, and if
// negotiation fails the fallback is reported as AsSet. Negotiation comes first because it points
// the camera's stream registers at its own socket, which gige_start_stream then overwrites. The
// size is recorded only once the stream has started.
Status Camera::start() {
  std::uint16_t size = fallback_packet_size;
  PacketSizeSource source = PacketSizeSource::AsSet;
  if (packet_size) {
    size = *packet_size;
  } else if (const auto found = negotiate_packet_size(*this)) {
    size = std::min(*found, negotiated_size_cap);
    source = PacketSizeSource::Negotiated;
  }
  VELMOR_CHECK(gige_start_stream(*this, size, packet_delay.value_or(0)));
  packet_size_used_ = size;
  packet_size_source_ = source;
  return ok();
}

void Camera::stop() {
  if (!acquiring_) return;
  // Cleared first, so a second call, or the destructor after stop, does nothing more. With control
  // lost the camera is sent nothing, but the local receiver is still shut down.
  acquiring_ = false;
  if (!control_lost()) {
    (void)genapi::execute_feature(features_, *control_, "AcquisitionStop");
    if (features_.has_feature("TLParamsLocked"))
      (void)genapi::write_float_feature(features_, *control_, "TLParamsLocked", 0);
  }
  stop_stream();
}

void Camera::stop_stream() {
  if (!stream_) return;
  stream_->stop();
  stream_.reset();
}

Status Camera::apply_settings(std::span<const FeatureSetting> settings) {
  return apply_feature_settings(features_, *control_, settings);
}

Result<std::uint64_t> gige_camera_clock(Camera& camera) {
  ControlChannel& control = camera.control();
  // Latches the counter so that both halves come from one moment; otherwise the low half could
  // wrap between the reads. High 1 and low 5 give 4294967301.
  if (auto latched = gige_write_register(control, reg_timestamp_control, 2); !latched.ok())
    return std::move(latched).error().context("reading the camera's clock");
  VELMOR_TRY_ASSIGN(const std::uint32_t high, gige_read_register(control, reg_timestamp_high));
  VELMOR_TRY_ASSIGN(const std::uint32_t low, gige_read_register(control, reg_timestamp_low));
  return (std::uint64_t{high} << 32) | low;
}

Status gige_start_stream(Camera& camera, std::uint16_t packet_size, std::uint32_t packet_delay) {
  ControlChannel& control = camera.control();
  const genapi::NodeMap& tree = camera.features();
  VELMOR_TRY_ASSIGN(const std::int64_t payload_size,
                    with_fixed_context(genapi::read_int_feature(tree, control, "PayloadSize"),
                                       "reading how many bytes a picture is (PayloadSize)"));
  VELMOR_CHECK(check_payload_size(payload_size));
  // Opened before the register writes because its port is one of the values written. It stays
  // local until acquisition has begun, so a failure leaves camera.stream_ as it was.
  VELMOR_TRY_ASSIGN(std::unique_ptr<StreamReceiver> receiver,
                    open_stream_receiver(control.local(), control.camera(),
                                         static_cast<std::uint64_t>(payload_size)));
  // From here on a failure drops the new receiver, which stops it.
  VELMOR_CHECK(with_fixed_context(gige_write_register(control, reg_scps0, packet_size),
                                  "telling the camera which packet size to stream with"));
  (void)gige_write_register(control, reg_scpd0, packet_delay);
  VELMOR_CHECK(with_fixed_context(gige_write_register(control, reg_scda0, control.local().value),
                                  "telling the camera where to send pictures"));
  VELMOR_CHECK(with_fixed_context(gige_write_register(control, reg_scp0, receiver->port()),
                                  "telling the camera which port to send pictures to"));
  if (const auto source_port = read_stream_source_port(control))
    receiver->set_poke_target({control.camera(), *source_port});
  if (camera.resend && supports_packet_resend(control))
    receiver->set_resend_target({control.camera(), gvcp_port});
  if (tree.has_feature("TLParamsLocked"))
    (void)genapi::write_float_feature(tree, control, "TLParamsLocked", 1);
  VELMOR_CHECK(with_fixed_context(genapi::execute_feature(tree, control, "AcquisitionStart"),
                                  "starting the camera (AcquisitionStart)"));
  camera.stop_stream();
  camera.stream_ = std::move(receiver);
  camera.acquiring_ = true;
  return ok();
}

// Empty when the camera does not announce a source port, when a read fails, or when the port is 0.
std::optional<std::uint16_t> read_stream_source_port(ControlChannel& control) {
  const auto capability = gige_read_register(control, reg_gvsp_capability);
  if (!capability.ok() || (*capability & has_source_port) == 0) return std::nullopt;
  const auto port = gige_read_register(control, reg_scsp0);
  if (!port.ok() || (*port & 0xFFFF) == 0) return std::nullopt;
  return static_cast<std::uint16_t>(*port & 0xFFFF);
}

bool supports_packet_resend(ControlChannel& control) {
  const auto capability = gige_read_register(control, reg_gvcp_capability);
  return capability.ok() && (*capability & accepts_resend) != 0;
}

// Goes up by half the gap in whole steps, at least one: good 1500, bad 9000 and step 4 give 937
// steps, so 5248. While bad - good exceeds step, the result lies strictly between them, which lets
// the search end. step must not be 0.
std::uint32_t packet_size_midpoint(std::uint32_t good, std::uint32_t bad, std::uint32_t step) {
  const std::uint32_t n = ((bad - good) / 2) / step;
  return good + (n >= 2 ? n : 1) * step;
}

std::optional<std::uint16_t> negotiate_packet_size(Camera& camera) {
  ControlChannel& control = camera.control();
  const Ipv4 local = control.local();
  const std::optional<ProbeSocket> socket = open_probe_socket(local);
  if (!socket) return std::nullopt;

  std::optional<std::uint32_t> current;
  // Read now, because the probes overwrite this register.
  if (const auto scps = gige_read_register(control, reg_scps0); scps.ok()) current = *scps & 0xFFFF;
  // Test packets go to the stream address and port, so these point at the probe socket for now.
  if (!gige_write_register(control, reg_scda0, local.value).ok() ||
      !gige_write_register(control, reg_scp0, socket->port).ok())
    return std::nullopt;
  if (const auto source_port = read_stream_source_port(control)) {
    // A firewall that tracks connections can match the test packets to this outgoing datagram and
    // let them in as replies.
    const std::array<std::uint8_t, 4> zero{};
    (void)socket->socket.send_to(net::ipv4_address(control.camera().value, *source_port), zero);
  }

  genapi::Limits limits;
  if (auto read = genapi::read_feature_limits(camera.features(), control, "GevSCPSPacketSize");
      read.ok())
    limits = *read;
  std::uint32_t step = 4;
  // Kept at 1 or more because packet_size_midpoint divides by it.
  if (limits.inc) step = std::max<std::uint32_t>(clamp_to(*limits.inc, 65535), 1);

  std::uint32_t hi = 9000;
  if (const auto mtu = card_mtu(local)) hi = std::min(hi, *mtu);
  if (limits.max) hi = std::min(hi, clamp_to(*limits.max, 4294967295.0));
  std::uint32_t lo = 576;
  if (limits.min && clamp_to(*limits.min, 65535) >= 577) lo = clamp_to(*limits.min, 65535);

  // Writes the size without the test flags, since the last probe left them in the register,
  // perhaps with a size that failed.
  const auto finish = [&](std::uint32_t result) -> std::optional<std::uint16_t> {
    (void)gige_write_register(control, reg_scps0, result);
    return static_cast<std::uint16_t>(result);
  };
  if (probe_packet_size(control, *socket, hi)) return finish(hi);

  std::optional<std::uint32_t> good;
  std::uint32_t bad = hi;
  // The size already set narrows the search: passing makes it the lower end, failing the upper.
  if (current && lo <= *current && *current < hi) {
    if (probe_packet_size(control, *socket, *current)) {
      if (*current != lo) good = *current;
    } else {
      bad = *current;
    }
  }
  if (!good) {
    // If not even the smallest size arrives, the fallback replaces the test value and the caller
    // gets no result.
    if (!probe_packet_size(control, *socket, lo)) {
      (void)gige_write_register(control, reg_scps0, fallback_packet_size);
      return std::nullopt;
    }
    good = lo;
  }
  // good has arrived and bad has not. From 576 and 9000 with step 4, on a path that takes 1500,
  // the first probe is 4788 and the next 2680. The first condition keeps the unsigned difference
  // from wrapping when the camera's minimum lies above hi.
  while (bad > *good && bad - *good > step) {
    const std::uint32_t mid = packet_size_midpoint(*good, bad, step);
    if (probe_packet_size(control, *socket, mid)) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  return finish(*good);
}

// This function and the two after it hand the camera's feature tree and channel to overloads of
// the same name.
std::optional<std::string> trigger_mode_path(Camera& camera) {
  return trigger_mode_path(camera.features(), camera.control());
}
TriggerSetting read_trigger_setting(Camera& camera) {
  return read_trigger_setting(camera.features(), camera.control());
}
std::vector<FeatureSetting> software_trigger_settings(Camera& camera) {
  return software_trigger_settings(camera.features(), camera.control());
}

}  // namespace velmor::gige

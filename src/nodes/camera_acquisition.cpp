/*
 * Opens a GigE Vision camera, keeps it open between pictures in a HeldCamera, and takes pictures
 * from it. take_camera_picture is the way in: it opens and sets up the camera when none is held,
 * writes exposure and gain that differ from those last applied, then grabs by the trigger kind
 * read from the camera. When control is lost, or a camera that still answers gives no picture
 * several times running, the held camera is dropped and the next call opens it again. What
 * survives in HeldCamera, such as the MAC address, the network card and the `lost` flag, lets that
 * reopening find a camera that came back at another address.
 */
#include "nodes/camera_acquisition.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "base/unicode.hpp"
#include "genapi/feature.hpp"
#include "gige/discovery.hpp"
#include "gige/gvcp.hpp"
#include "gige/hints.hpp"
#include "imaging/pixel_format.hpp"

namespace velmor::nodes {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kFailuresBeforeReopening = 3;
// Upper bound on one grab call, so that the waiting loops return regularly to check their
// deadline.
constexpr milliseconds kLongestWait{1000};
constexpr milliseconds kWaitAfterTrigger{100};
constexpr milliseconds kFireAgainAfter{500};
// The short discovery runs before a reopening is tried, the longer kDiscovery after one has failed
// and for "auto".
constexpr milliseconds kReclaimDiscovery{500};
constexpr milliseconds kDiscovery{1500};

// Where the camera's own lines go. Every run's context sets it, and `pipelines` opens contexts on
// several threads at once, so it is held under a lock.
struct LineSinkSlot {
  std::mutex mutex;
  LineSink sink;
};

LineSinkSlot& line_sink() {
  static LineSinkSlot slot;
  return slot;
}

// The sink is copied under the lock and called after it is released, so a slow sink, or one that
// sets another sink, does not block or deadlock the other threads.
void tell(const HeldCamera&, const std::string& line) {
  LineSink sink;
  {
    std::lock_guard lock(line_sink().mutex);
    sink = line_sink().sink;
  }
  if (sink) sink(line);
}

// Now plus the limit, or the clock's last moment when that lies beyond it.
Clock::time_point deadline_after(milliseconds limit) {
  const Clock::time_point now = Clock::now();
  // Compares with the room left before adding, since adding a huge limit to `now` would overflow.
  if (limit > std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now))
    return Clock::time_point::max();
  return now + limit;
}

// Time left, from zero up to `longest`; a deadline already passed gives zero rather than a
// negative wait.
std::chrono::microseconds wait_until(Clock::time_point deadline, milliseconds longest) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  return std::clamp<std::chrono::microseconds>(left, std::chrono::microseconds(0), longest);
}

std::string ms_text(milliseconds limit) {
  return std::to_string(limit.count());
}

// The camera's own name for exposure, gain and balance ratio; any other name as it is.
std::vector<gige::FeatureSetting> resolved(const gige::Camera& camera,
                                           std::vector<gige::FeatureSetting> settings) {
  // A name with no alias on this camera stays as given. Settings compared with held.applied must
  // pass through here too, or the same feature would appear under two names.
  for (gige::FeatureSetting& setting : settings)
    if (auto name = gige::resolve_feature_alias(camera.features(), setting.path))
      setting.path = *name;
  return settings;
}

std::string feature_name_of(const std::string& path) {
  Result<genapi::FeaturePath> parsed = genapi::parse_feature_path(path);
  // Text that does not parse is compared as it stands.
  return parsed.ok() ? parsed->name : path;
}

// Stops the camera, puts back its trigger and releases it; failures are the caller's to tell.
Status stop_and_restore(HeldCamera& held) {
  Status restored = ok();
  if (!held.camera) return restored;
  held.camera->stop();
  if (!held.restore.empty()) restored = held.camera->apply_settings(held.restore);
  held.camera.reset();
  return restored;
}

// For a camera that still answers: its trigger can be written back, unlike in camera_lost. `lost`
// stays unset, so the next opening does not search for a moved camera.
void close_for_reopening(HeldCamera& held) {
  (void)stop_and_restore(held);
  held.warmed_up = false;
  held.restore.clear();
  held.applied.clear();
  held.failures = 0;
}

// Gives a camera found at another address its expected one back; true when it was.
bool give_moved_camera_back(HeldCamera& held, const std::vector<gige::DiscoveryRecord>& records,
                            gige::Ipv4 expected) {
  // The MAC address is known only after an earlier set_up; without it a camera found elsewhere
  // cannot be recognised as the same one.
  if (!held.mac) return false;
  const std::string address = gige::ipv4_text(expected);
  Result<std::optional<gige::Ipv4>> moved = gige::find_moved_camera(records, *held.mac, expected);
  if (!moved.ok()) {
    tell(held, "camera_source: the camera answers elsewhere, and giving it " + address +
                   " back failed (" + moved.error().text() + ")");
    return false;
  }
  if (!*moved) return false;
  tell(held, "camera_source: the camera came back at " + gige::ipv4_text(**moved) + " instead of " +
                 address + ", the address this run uses, and was given " + address +
                 " again until it is next powered off or unplugged. To store the address in the "
                 "camera, stop this run and type: velmor camera force-ip " +
                 address + " " + address + " --keep");
  // Waits for the camera to answer at its old address: up to ten tries, with 300 ms after each
  // that fails. True is returned even if none succeeds, and the caller's open then decides.
  if (held.card) {
    for (int i = 0; i < 10; ++i) {
      if (gige::send_arp(expected, *held.card) == std::optional<bool>(true)) break;
      std::this_thread::sleep_for(milliseconds(300));
    }
  }
  return true;
}

// A failed discovery counts as finding nothing, so that the caller can go on to its own
// explanation.
std::vector<gige::DiscoveryRecord> discover_or_none(milliseconds wait) {
  Result<std::vector<gige::DiscoveryRecord>> found = gige::gige_discover(wait);
  return found.ok() ? std::move(*found) : std::vector<gige::DiscoveryRecord>{};
}

Result<gige::Camera> open_at(HeldCamera& held, gige::Ipv4 address) {
  const std::string text = gige::ipv4_text(address);
  // After a loss, a quick ARP query tells whether anything answers at the address; only if not is
  // the moved camera looked for. The result is ignored because the open below is tried either way.
  if (held.lost && held.card && held.mac &&
      gige::send_arp(address, *held.card) != std::optional<bool>(true))
    (void)give_moved_camera_back(held, discover_or_none(kReclaimDiscovery), address);
  Result<gige::Camera> opened = gige::Camera::open(address);
  if (opened.ok()) return opened;
  Error failure = std::move(opened).error();
  // Access denied means that a camera did answer here, so there is no moved camera to search for.
  if (held.lost && !gige::is_access_denied(failure)) {
    const std::vector<gige::DiscoveryRecord> records = discover_or_none(kDiscovery);
    if (!give_moved_camera_back(held, records, address)) {
      return std::move(failure).context(
          "the camera was lost during the run and does not answer at " + text + ". " +
          gige::explain_not_answering(records, address));
    }
    Result<gige::Camera> again = gige::Camera::open(address);
    if (again.ok()) return again;
    failure = std::move(again).error();
  }
  if (held.lost && !gige::is_access_denied(failure)) return failure;
  failure.context("opening the camera at " + text);
  if (gige::is_access_denied(failure)) return failure;
  // The advice comes first, so that it is what people read.
  return std::move(failure).context(gige::explain_camera_unreachable(address));
}

Result<gige::Camera> open_camera_of(HeldCamera& held, const std::string& address) {
  // With "auto" each opening runs discovery afresh, so the recovery of a moved camera in open_at
  // plays no part.
  if (to_lower(address) == "auto") {
    Result<gige::Camera> found = gige::Camera::from_discovery(kDiscovery);
    if (!found.ok())
      return std::move(found).error().context(
          "discovering a GigE Vision camera (device = \"auto\")");
    return found;
  }
  const std::optional<gige::Ipv4> parsed = gige::parse_ipv4(address);
  if (!parsed)
    return Error("invalid IPv4 address syntax").context("parsing device address '" + address + "'");
  return open_at(held, *parsed);
}

// The camera moves into `held` only at the end. If a step fails before that, held.camera stays
// empty and the next picture starts again from opening.
Status set_up(HeldCamera& held, gige::Camera camera, const CameraRun& run) {
  const auto link = run.link.find(gige::ipv4_text(camera.control().camera()));
  // Packet settings are looked up by the camera's actual address, so they also apply to a camera
  // found through "auto".
  if (link != run.link.end()) {
    camera.packet_size = link->second.packet_size;
    camera.packet_delay = link->second.packet_delay;
  }
  const std::vector<gige::FeatureSetting> pipeline =
      resolved(camera, node_camera_settings(run.settings));
  const std::vector<gige::FeatureSetting> trigger = gige::software_trigger_settings(camera);

  // The trigger's present values are read before anything is written, since afterwards they would
  // be gone. A feature the pipeline sets itself is left out, so the pipeline's value is not undone
  // on release. Only features that read as enumeration entries are remembered.
  std::vector<gige::FeatureSetting> restore;
  for (const gige::FeatureSetting& setting : trigger) {
    const std::string name = feature_name_of(setting.path);
    if (std::any_of(pipeline.begin(), pipeline.end(), [&](const gige::FeatureSetting& own) {
          return feature_name_of(own.path) == name;
        }))
      continue;
    Result<genapi::FeatureReadout> now =
        genapi::read_feature(camera.features(), camera.control(), setting.path);
    if (now.ok() && now->kind == genapi::FeatureReadout::Kind::Entry)
      restore.push_back({setting.path, genapi::FeatureValue(now->text)});
  }
  // A failure here is only reported, because the trigger is read back below and pictures are then
  // taken by whatever the camera really has. The pipeline's own settings come second, so they win
  // over these, and their failure ends the set-up.
  if (!trigger.empty())
    if (Status switched = camera.apply_settings(trigger); !switched.ok())
      tell(held, "camera_source: could not switch to the software trigger (" +
                     switched.error().text() + ")");
  if (!pipeline.empty())
    if (Status applied = camera.apply_settings(pipeline); !applied.ok())
      return std::move(applied).error().context(
          "applying the camera settings this pipeline declares");

  // Read after both groups of settings, since either may change the trigger;
  // grab_picture_with_trigger chooses its method by this value.
  held.trigger = gige::read_trigger_setting(camera);
  auto or_unknown = [](Result<std::string> text) { return text.ok() ? std::move(*text) : "?"; };
  tell(held, "camera_source: " + or_unknown(gige::read_model_name(camera.control())) + " (" +
                 or_unknown(gige::read_serial_number(camera.control())) + "), " +
                 gige::trigger_setting_text(held.trigger));
  if (Status started = camera.start(); !started.ok())
    return std::move(started).error().context("starting the camera");
  // Kept for finding the camera again after a loss. A failed read leaves any earlier address in
  // place.
  if (Result<gige::Mac> mac = gige::read_mac_address(camera.control()); mac.ok()) held.mac = *mac;
  const bool from_link = link != run.link.end() && link->second.packet_size.has_value();
  if (camera.packet_size_source() == gige::PacketSizeSource::Negotiated) {
    tell(held, "camera_source: " + std::to_string(camera.packet_size_used()) +
                   "-byte packets, the largest that arrives whole");
  } else if (from_link) {
    tell(held, "camera_source: " + std::to_string(camera.packet_size_used()) +
                   "-byte packets, as set for this camera");
  }
  // These were just written as part of the pipeline's settings, so recording them spares the first
  // picture a second write and the extra skipped frames that go with a change.
  held.applied = resolved(camera, exposure_gain_settings(run.settings));
  held.restore = std::move(restore);
  held.camera.emplace(std::move(camera));
  // Cleared only once the camera has started, so a failed attempt keeps the recovery steps of
  // open_at active for the next one.
  if (held.lost) {
    held.lost = false;
    tell(held, "camera_source: the camera is back");
  }
  return ok();
}

}  // namespace

void set_camera_line_sink(LineSink sink) {
  std::lock_guard lock(line_sink().mutex);
  line_sink().sink = std::move(sink);
}

// A value that is not given yields no setting, so the camera keeps what it has. The names are the
// standard ones; `resolved` turns them into the camera's own.
std::vector<gige::FeatureSetting> exposure_gain_settings(const CameraSettings& settings) {
  std::vector<gige::FeatureSetting> out;
  if (settings.exposure_us) out.push_back({"ExposureTime", *settings.exposure_us});
  if (settings.gain) out.push_back({"Gain", *settings.gain});
  return out;
}

std::vector<gige::FeatureSetting> node_camera_settings(const CameraSettings& settings) {
  std::vector<gige::FeatureSetting> out = exposure_gain_settings(settings);
  for (const auto& [name, value] : settings.features) out.push_back({name, value});
  return out;
}

// A destructor cannot return the failure, so it is told as a line instead.
HeldCamera::~HeldCamera() {
  if (Status restored = stop_and_restore(*this); !restored.ok())
    tell(*this, "camera_source: could not put the camera's trigger back (" +
                    restored.error().text() + ")");
}

std::string picture_timeout_hint(std::uint64_t whole, std::uint64_t lost) {
  std::string advice;
  if (whole == 0 && lost == 0) {
    advice =
        "None has ever arrived, so something stops pictures reaching this computer: `velmor "
        "camera doctor <camera>` checks the firewall and the network card.";
  } else if (lost > whole / 100) {
    advice =
        "Pictures are being lost between the camera and this computer: `velmor camera doctor "
        "<camera>` checks the network card and cable.";
  } else {
    advice =
        "If the camera takes longer than this to deliver a picture (a long exposure, a low frame "
        "rate), raise `timeout_ms`.";
  }
  return "Since the camera was opened, " + std::to_string(whole) + " pictures arrived whole and " +
         std::to_string(lost) + " were lost on the way. " + advice;
}

// Pictures already waiting are discarded first, so the answer is never one that was queued before
// the call. Skipped pictures spend the same time limit as the one returned, and a limit of zero
// fails without grabbing.
Result<gige::StreamFrame> grab_picture(gige::Camera& camera, milliseconds limit, std::uint32_t skip,
                                       const std::optional<std::string>& trigger_source) {
  const Clock::time_point deadline = deadline_after(limit);
  camera.discard_pending_frames();
  while (Clock::now() < deadline) {
    VELMOR_TRY_ASSIGN(std::optional<gige::StreamFrame> frame,
                      camera.grab(wait_until(deadline, kLongestWait)));
    // An empty grab is only the end of one wait slice, not a failure; the loop condition decides
    // when to give up.
    if (!frame) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    return std::move(*frame);
  }
  if (trigger_source) {
    return Error("no picture came within " + ms_text(limit) +
                 " ms: the camera takes one when its trigger on " + *trigger_source +
                 " fires, and none did. Nothing older is used in its place. If a part was there, "
                 "check the trigger's wiring and the camera's `TriggerActivation`.");
  }
  const auto [whole, lost] = camera.stream_counts();
  return Error("no complete picture came within " + ms_text(limit) +
               " ms. Nothing older is used in its place. " + picture_timeout_hint(whole, lost));
}

Result<gige::StreamFrame> grab_picture_free_running(gige::Camera& camera, milliseconds limit,
                                                    std::uint32_t skip) {
  return grab_picture(camera, limit, skip, std::nullopt);
}

// Fires the trigger and returns the picture that follows, after `count` warm-up rounds: a count of
// 2 makes three rounds and returns the third picture. All rounds share one deadline.
Result<gige::StreamFrame> grab_picture_after_trigger(gige::Camera& camera,
                                                     const std::string& command_path,
                                                     milliseconds limit, std::uint32_t count) {
  const Clock::time_point deadline = deadline_after(limit);
  auto fire = [&]() -> Status {
    Status sent = genapi::execute_feature(camera.features(), camera.control(), command_path);
    if (!sent.ok()) return std::move(sent).error().context("sending " + command_path);
    return ok();
  };
  for (std::uint32_t round = 0;; ++round) {
    camera.discard_pending_frames();
    // The camera's clock is read before firing, so a picture dated earlier than this cannot be the
    // answer to the trigger.
    Result<std::uint64_t> clock = gige::gige_camera_clock(camera);
    // A camera whose clock cannot be read dates nothing: 0 lets every picture through.
    const std::uint64_t stamp = clock.ok() ? *clock : 0;
    VELMOR_CHECK(fire());
    Clock::time_point fired = Clock::now();
    std::optional<gige::StreamFrame> accepted;
    while (!accepted) {
      if (Clock::now() >= deadline) {
        const auto [whole, lost] = camera.stream_counts();
        return Error("no picture came within " + ms_text(limit) +
                     " ms of asking the camera for one (" + command_path +
                     "). Nothing older is used in its place. " + picture_timeout_hint(whole, lost));
      }
      // A trigger command may bring no picture, so it is sent again every 500 ms or so until the
      // deadline. The stamp is not renewed, so a late picture from the first firing is still
      // accepted.
      if (Clock::now() - fired >= kFireAgainAfter) {
        VELMOR_CHECK(fire());
        fired = Clock::now();
      }
      VELMOR_TRY_ASSIGN(std::optional<gige::StreamFrame> frame,
                        camera.grab(wait_until(deadline, kWaitAfterTrigger)));
      if (!frame) continue;
      // A timestamp of 0 means the picture is undated, and it is let through.
      if (frame->timestamp != 0 && frame->timestamp < stamp) continue;
      accepted = std::move(frame);
    }
    if (round == count) return std::move(*accepted);
  }
}

Result<gige::StreamFrame> grab_picture_with_trigger(gige::Camera& camera,
                                                    const gige::TriggerSetting& setting,
                                                    milliseconds limit, std::uint32_t count) {
  using Kind = gige::TriggerSetting::Kind;
  switch (setting.kind) {
    case Kind::Software:
      return grab_picture_after_trigger(camera, setting.text, limit, count);
    case Kind::Triggered:
      // The warm-up count is not passed on: each picture here answers an outside trigger, and
      // skipping one would lose that trigger's picture.
      return grab_picture(camera, limit, 0, setting.text);
    case Kind::FreeRunning:
      break;
  }
  return grab_picture_free_running(camera, limit, count);
}

// Nothing is written to the camera, as control of it is gone; it is dropped and the state tied to
// that connection is cleared. `mac` and `trigger` stay.
void camera_lost(HeldCamera& held) {
  tell(held, "camera_source: lost the camera; opening it again on the next frame");
  if (held.camera) {
    // The local address has to be taken before the camera is released; open_at needs it for its
    // ARP queries.
    held.card = held.camera->control().local();
    held.camera.reset();
  }
  held.warmed_up = false;
  held.restore.clear();
  held.applied.clear();
  held.lost = true;
  held.failures = 0;
}

Result<Frame> take_camera_picture(HeldCamera& held, const CameraRun& run) {
  // Notices a loss that happened between two pictures, so this same call can already open the
  // camera again.
  if (held.camera && held.camera->control_lost()) camera_lost(held);
  if (!held.camera) {
    VELMOR_TRY_ASSIGN(gige::Camera opened, open_camera_of(held, run.address));
    VELMOR_CHECK(set_up(held, std::move(opened), run));
  }
  gige::Camera& camera = *held.camera;

  // Nodes that share a camera may want different exposure or gain, so each call compares its own
  // values with those last applied. If 5000 was applied and this node wants 8000, only that
  // feature is written.
  std::vector<gige::FeatureSetting> changed;
  for (gige::FeatureSetting& setting : resolved(camera, exposure_gain_settings(run.settings))) {
    const bool known = std::any_of(
        held.applied.begin(), held.applied.end(), [&](const gige::FeatureSetting& applied) {
          return applied.path == setting.path && applied.value == setting.value;
        });
    if (!known) changed.push_back(std::move(setting));
  }
  if (!changed.empty()) {
    if (Status written = camera.apply_settings(changed); !written.ok())
      return std::move(written).error().context(
          "setting this node's exposure and gain on the camera it shares");
    for (const gige::FeatureSetting& setting : changed) {
      // The old entry goes before the new one is added, which keeps one value per feature; a stale
      // one left behind would make a later change back look already applied.
      std::erase_if(held.applied,
                    [&](const gige::FeatureSetting& a) { return a.path == setting.path; });
      held.applied.push_back(setting);
    }
  }

  std::uint32_t warmup = held.warmed_up ? 0 : run.warmup_frames;
  // A free-running camera may already be exposing or sending pictures with the old values, so at
  // least two are skipped after a change. A warm-up of 5 stays 5. With a software trigger the
  // exposure starts after the write, so no extra is needed.
  if (!changed.empty() && held.trigger.kind == gige::TriggerSetting::Kind::FreeRunning)
    warmup = std::max<std::uint32_t>(warmup, 2);
  // Capped before the conversion, because an unsigned timeout above the signed maximum would turn
  // negative.
  const milliseconds limit(std::min<std::uint64_t>(
      run.timeout_ms, static_cast<std::uint64_t>(milliseconds::max().count())));
  Result<gige::StreamFrame> grabbed =
      grab_picture_with_trigger(camera, held.trigger, limit, warmup);
  if (grabbed.ok()) {
    held.failures = 0;
    held.warmed_up = true;
    const gige::StreamFrame& frame = *grabbed;
    return imaging::picture_from_camera_pixels(
        {frame.data, frame.width, frame.height, frame.pixel_format});
  }
  // Checked before the failure count: a lost connection is dropped at once instead of after three
  // failures. The address is read first, since camera_lost destroys the camera that `camera`
  // refers to.
  if (camera.control_lost()) {
    const std::string address = gige::ipv4_text(camera.control().camera());
    camera_lost(held);
    return Error("the camera at " + address +
                 " stopped answering, or answered as one that had restarted (a power cut, an "
                 "unplugged cable): it is opened again on the next frame, with this inspection's "
                 "settings");
  }
  // With an outside trigger, no picture may just mean that no part came, so it does not count
  // towards reopening.
  if (held.trigger.kind == gige::TriggerSetting::Kind::Triggered) return std::move(grabbed).error();
  // The first two failures in a row return their plain error and keep the camera open; the third
  // goes on to close it. Any picture in between sets the count back to zero.
  if (++held.failures < kFailuresBeforeReopening) return std::move(grabbed).error();
  const std::string times = std::to_string(kFailuresBeforeReopening);
  tell(held, "camera_source: no picture " + times +
                 " times in a row although the camera answers; opening it again");
  close_for_reopening(held);
  return std::move(grabbed).error().context("no picture " + times +
                                            " times in a row although the camera answers: it "
                                            "is opened and started again on the next frame");
}

}  // namespace velmor::nodes

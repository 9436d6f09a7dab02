// Taking pictures from this computer's GigE Vision cameras for camera_source: one camera held
// per address and shared by every source that names it, opened and set up on first use (with a
// camera that lost its address given it back), one fresh picture a run, and the camera reopened
// when it stops delivering or loses power.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "gige/camera.hpp"
#include "gige/device.hpp"
#include "gige/registered_cameras.hpp"
#include "gige/settings.hpp"
#include "value/picture.hpp"

namespace velmor::nodes {

// Takes a line for people that a camera source writes as it goes (a camera opened, lost or
// back); the command line shows each on standard error.
using LineSink = std::function<void(const std::string& line)>;
// Installs the process-wide sink of those lines; until then they are dropped.
void set_camera_line_sink(LineSink sink);

// What one source asks of its camera.
struct CameraSettings {
  std::optional<double> exposure_us;
  std::optional<double> gain;
  std::vector<std::pair<std::string, genapi::FeatureValue>> features;  // in name order
};

struct CameraHolder {
  std::string node_id;
  CameraSettings settings;
};

// ExposureTime and Gain (each when set, as Float values), then every feature in name order.
std::vector<gige::FeatureSetting> node_camera_settings(const CameraSettings& settings);
// The first two alone.
std::vector<gige::FeatureSetting> exposure_gain_settings(const CameraSettings& settings);

// One camera shared by the sources that name its address.
struct HeldCamera {
  HeldCamera() = default;
  HeldCamera(const HeldCamera&) = delete;
  HeldCamera& operator=(const HeldCamera&) = delete;
  // Stops the camera, puts its trigger back and releases it.
  ~HeldCamera();

  std::vector<CameraHolder> holders;
  std::optional<gige::Camera> camera;
  gige::TriggerSetting trigger;
  std::vector<gige::FeatureSetting> applied;  // exposure and gain as last written
  std::vector<gige::FeatureSetting> restore;  // the trigger settings to put back
  std::uint32_t failures = 0;                 // grabs in a row that failed
  bool warmed_up = false;
  bool lost = false;
  std::optional<gige::Ipv4> card;  // the card the camera was reached through, once lost
  std::optional<gige::Mac> mac;
};

// The cameras of one loaded pipeline by address text, under "camera_source.held".
struct HeldCameras {
  std::map<std::string, std::shared_ptr<HeldCamera>> by_address;
};

// What one run of a camera source needs from its node.
struct CameraRun {
  std::string address;  // an address text, or "auto" in any case
  CameraSettings settings;
  std::map<std::string, gige::LinkSettings> link;  // by address text
  std::uint64_t timeout_ms = 5000;
  std::uint32_t warmup_frames = 2;
};

// "Since the camera was opened, ..." and the advice that fits the two counts.
std::string picture_timeout_hint(std::uint64_t whole, std::uint64_t lost);

// A picture that arrived after the call, `skip` whole ones thrown away first; the time-out names
// the trigger source when there is one.
Result<gige::StreamFrame> grab_picture(gige::Camera& camera, std::chrono::milliseconds limit,
                                       std::uint32_t skip,
                                       const std::optional<std::string>& trigger_source);
Result<gige::StreamFrame> grab_picture_free_running(gige::Camera& camera,
                                                    std::chrono::milliseconds limit,
                                                    std::uint32_t skip);
// Fires the command and takes the first picture stamped after it, `count` thrown away first.
Result<gige::StreamFrame> grab_picture_after_trigger(gige::Camera& camera,
                                                     const std::string& command_path,
                                                     std::chrono::milliseconds limit,
                                                     std::uint32_t count);
Result<gige::StreamFrame> grab_picture_with_trigger(gige::Camera& camera,
                                                    const gige::TriggerSetting& setting,
                                                    std::chrono::milliseconds limit,
                                                    std::uint32_t count);

// Marks the camera lost: released, and reclaimed when it is next opened.
void camera_lost(HeldCamera& held);

// One picture for one run, opening and setting up the camera first when it is not open.
Result<Frame> take_camera_picture(HeldCamera& held, const CameraRun& run);

}  // namespace velmor::nodes

// Pictures from the cameras of a paired line PC: its agent runs `camera trigger` for each picture
// a camera node asks for, with the node's settings, and answers with the whole picture as a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "deploy/agent_client.hpp"
#include "graph/camera_provider.hpp"
#include "value/picture.hpp"

namespace velmor::cli {

// The most Base64 a picture may come as (64 MiB), checked before it is decoded.
inline constexpr std::size_t kAgentPictureBase64Limit = std::size_t{64} << 20;

// The verb the agent runs for one picture: camera trigger <camera> --json --full --timeout-ms
// <digits>, then --set <name>=<value> for each setting in order.
std::vector<std::string> camera_trigger_words(const std::string& camera,
                                              const CameraPictureSettings& settings,
                                              std::uint64_t timeout_ms);

// What a failed verb's standard error says, as an error naming the target `name`.
Error camera_trigger_failure(std::string_view name, std::string_view err);

// The frame of the verb's standard output: a JSON object whose `full` is a PNG data URL of an
// 8-bit grey (Mono8) or 8-bit RGB (Rgb8) picture.
Result<Frame> agent_picture_frame(std::string_view name, std::string_view out);

// The camera provider of a run whose pictures come from a paired line PC.
class CamerasOn final : public CameraProvider {
 public:
  explicit CamerasOn(TargetRecord remote) : remote(std::move(remote)) {}

  const std::string& name() const override { return remote.name; }
  // One verb call to the agent; its time-out is the camera's, with no wait added here.
  Result<Frame> grab(const std::string& camera, const CameraPictureSettings& settings,
                     std::uint64_t timeout_ms) override;

  TargetRecord remote;
};

}  // namespace velmor::cli

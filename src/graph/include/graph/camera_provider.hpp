// Where a run's camera pictures come from when they are not taken on this computer: a provider
// that takes one picture of a named camera with the node's settings, for the nodes that name
// cameras.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "value/picture.hpp"

namespace velmor {

// The settings of one picture: (feature name, value text) pairs in the order they are applied.
using CameraPictureSettings = std::vector<std::pair<std::string, std::string>>;

class CameraProvider {
 public:
  CameraProvider() = default;
  CameraProvider(const CameraProvider&) = delete;
  CameraProvider& operator=(const CameraProvider&) = delete;
  virtual ~CameraProvider() = default;

  // The name messages give the provider, such as the target its cameras are on.
  virtual const std::string& name() const = 0;
  // One picture of the camera registered as `camera`, taken with `settings`, waiting at most
  // `timeout_ms` for it.
  virtual Result<Frame> grab(const std::string& camera, const CameraPictureSettings& settings,
                             std::uint64_t timeout_ms) = 0;
};

}  // namespace velmor

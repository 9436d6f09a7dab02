// A pushed package taken into its push folder while its bytes arrive: written to its file,
// checked as a package and unpacked, each on a thread of its own that follows the bytes as they
// come, so that the three overlap with each other and with the network.
#pragma once

#include <filesystem>
#include <functional>

#include "base/result.hpp"
#include "package/package_bytes.hpp"

namespace velmor {

struct PushIntake {
  Status received = ok();  // how bringing the bytes in ended
  Status taken_in = ok();  // the first failure of writing, checking and unpacking, in that order
};

// Brings the bytes in with `receive` on this thread (which fills `bytes`, or does nothing when
// they are all there) while the others write them to `sent`, check them as the package file
// `sent` and unpack them into `inspection`, not replacing. A check that fails is told before a
// failure to unpack, and a failure to write before both, as if each had waited for the one
// before it. Returns once all have ended.
PushIntake take_in_package(ArrivingBytes& bytes, const std::function<Status()>& receive,
                           const std::filesystem::path& sent,
                           const std::filesystem::path& inspection);

}  // namespace velmor

// A simulated ADS device: a PLC runtime on this computer that declares one symbol per point,
// holds their values in memory shared by all its connections, answers the requests this
// system's ADS client sends, and reports what clients do to it as events.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms_ads/ams.hpp"

namespace velmor::ads {

// One symbol the device declares: its name and its PLC type text.
struct FakeAdsPoint {
  std::string name;
  std::string type;
};

// The handle of the point at `position`.
inline constexpr std::uint32_t kFirstFakeHandle = 100;

// The router's answer to a client that asks for a port.
inline constexpr NetId kFakeRouterNetId = {10, 0, 0, 9, 1, 1};
inline constexpr std::uint16_t kFakeRouterPort = 32900;

// The largest request frame, and the longest Read, the device serves; past them it ends the
// connection, as it does for a request whose data is shorter than its command's fields.
inline constexpr std::size_t kMaxFakeRequestFrame = std::size_t{1} << 20;
inline constexpr std::size_t kMaxFakeRead = std::size_t{16} << 20;

struct FakeAdsEvent {
  enum class Kind { RouterPort, Resolve, Write, ReadState };
  Kind kind = Kind::RouterPort;
  // The name a client asked a handle for (Resolve).
  std::string name;
  // The handle and the bytes written by handle (Write).
  std::uint32_t handle = 0;
  Bytes bytes;
};

struct FakeAdsShared;

// The running device; dropping it closes its listener and every connection before it returns.
class FakeAdsDevice {
 public:
  explicit FakeAdsDevice(std::shared_ptr<FakeAdsShared> shared);
  FakeAdsDevice(FakeAdsDevice&&) noexcept = default;
  FakeAdsDevice& operator=(FakeAdsDevice&&) noexcept = default;
  ~FakeAdsDevice();

  std::uint16_t port() const;
  // The next event, waiting up to `wait` for one.
  std::optional<FakeAdsEvent> next_event(std::chrono::milliseconds wait);
  // The bytes the memory holds for a handle (empty when it holds none).
  Bytes value(std::uint32_t handle) const;

 private:
  std::shared_ptr<FakeAdsShared> shared_;
};

// Binds `address` ("127.0.0.1:48898"; every address it resolves to is tried until one binds) and
// serves from a few background threads: at most `budget` connections in all (then the listener is
// closed), at most 64 at a time (a new one closes the connection quiet longest), each ended
// after `idle_limit` without a request. The device reports Run when `running` is set and Stop when
// not.
Result<FakeAdsDevice> start_fake_ads_device(
    std::string_view address, std::vector<FakeAdsPoint> points, bool running, std::uint64_t budget,
    std::chrono::milliseconds idle_limit = std::chrono::seconds(30));

}  // namespace velmor::ads

// The simulated ADS device the tests start: four points on 127.0.0.1 at a port of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "comms_ads/fake.hpp"

namespace velmor::ads::test {

// The device's points: a BOOL, a DINT, an array of REAL and a STRING.
inline const std::vector<FakeAdsPoint> kPoints = {
    {"MAIN.Trigger", "BOOL"},
    {"MAIN.nCount", "DINT"},
    {"MAIN.afX", "ARRAY[1..24] OF REAL"},
    {"MAIN.sText", "STRING(20)"},
};

inline FakeAdsDevice start(bool running = true, std::uint64_t budget = 100,
                           std::chrono::milliseconds idle = std::chrono::seconds(30)) {
  Result<FakeAdsDevice> device =
      start_fake_ads_device("127.0.0.1:0", kPoints, running, budget, idle);
  EXPECT_TRUE(device.ok()) << (device.ok() ? "" : device.error().text());
  return std::move(device).value();
}

}  // namespace velmor::ads::test

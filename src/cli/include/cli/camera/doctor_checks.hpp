// The camera doctor's checks, from the cable up: whether the camera answers and on which card,
// the card's link speed, control, other vision software on the card, the firewall, the largest
// test packet that arrives whole, a stream of up to a hundred frames, and the receive buffers.
// Each finding has a verdict and, where there is one, what fixes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "gige/ifaces.hpp"

namespace velmor::cli {

enum class FindingState { Ok = 0, Warn = 1, Fail = 2 };

std::string_view finding_state_text(FindingState state);

struct DoctorFix {
  std::string text;
  bool elevated = false;  // a PowerShell command that needs an administrator
};

struct DoctorFinding {
  std::string check;
  FindingState state = FindingState::Ok;
  std::string said;
  std::optional<DoctorFix> fix;
};

// How long the checks listen and wait. The defaults are the doctor's; tests shorten the stream.
struct DoctorTimes {
  std::chrono::milliseconds listening{1500};
  std::chrono::milliseconds stream_window{10000};
  std::chrono::milliseconds picture_wait{1500};
  std::uint64_t frames = 100;
};

// Runs the checks once for a camera argument (a registered name or an address); the findings in
// check order, or the failure that ends the command.
Result<std::vector<DoctorFinding>> doctor_checks(std::string_view argument,
                                                 const DoctorTimes& times = {});

// The "link" finding of a card; none when its speed is unknown.
std::optional<DoctorFinding> link_finding(const gige::NetworkCard& card);

// The findings as the array of the JSON report.
nlohmann::json findings_json(const std::vector<DoctorFinding>& findings);
// The text report: a line per finding, and a fix line under each finding that is not ok.
std::string findings_text(const std::vector<DoctorFinding>& findings);

}  // namespace velmor::cli

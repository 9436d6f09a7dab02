// The link goal: the largest packet size, and failing that the least pause between packets, at
// which every picture of a short stream arrives whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/tune/tune_options.hpp"
#include "gige/camera.hpp"
#include "gige/ifaces.hpp"

namespace velmor::cli {

// What the goal knows of the card the camera is reached through.
struct LinkCard {
  std::string name;
  std::optional<std::uint32_t> mtu;
  std::optional<std::uint64_t> link_speed;  // bits per second
};

struct LinkTrialResult {
  std::uint64_t complete = 0;
  std::uint64_t lost = 0;
  double fps = 0;
};

struct LinkAnswer {
  std::uint16_t packet_size = 0;
  std::uint32_t packet_delay = 0;  // camera clock ticks
};

// One pause between packets: camera ticks, and the same in microseconds when the tick frequency
// is known.
struct DelayStep {
  std::uint32_t ticks = 0;
  std::optional<double> us;
};

// The card holding `local`; its address alone, with nothing known, when there is none.
LinkCard link_card(const Result<std::vector<gige::NetworkCard>>& cards, gige::Ipv4 local);
// "Adapter `name`: MTU ..., link ...."
std::string link_card_line(const LinkCard& card);
// The sizes tried, largest first, none above the bound (the bound itself, at least 576, when
// none of the usual sizes fits).
std::vector<std::uint16_t> link_candidate_sizes(std::uint32_t bound);
// The eight pauses: microseconds turned into ticks at `frequency`, or plain ticks without one.
std::vector<DelayStep> link_delay_steps(std::optional<std::int64_t> frequency);
std::string link_trial_text(bool json, std::uint64_t number, std::uint16_t size,
                            std::uint32_t delay, const LinkTrialResult& result);
std::string link_answer_line(std::uint16_t size, const std::optional<DelayStep>& step);

// What the search needs from the camera and the card.
struct LinkFacts {
  LinkCard card;
  std::uint32_t camera_bound = 9000;      // GevSCPSPacketSize's maximum
  std::optional<std::int64_t> frequency;  // GevTimestampTickFrequency
};
using LinkTrialFn = std::function<Result<LinkTrialResult>(std::uint16_t size, std::uint32_t delay)>;

// The whole search on a trial function; prints the card line, the note, trials and the answer.
Result<LinkAnswer> search_link(const LinkFacts& facts, const TuneArgs& args,
                               const LinkTrialFn& trial);

// One stream start, up to --frames pictures, one stop.
Result<LinkTrialResult> link_trial(gige::Camera& camera, const TuneArgs& args,
                                   std::uint16_t packet_size, std::uint32_t packet_delay);

Result<LinkAnswer> tune_link(gige::Camera& camera, const TuneArgs& args);

// The link answer kept (for a registered name) and reported.
Status report_link_answer(const TuneArgs& args, const LinkAnswer& answer,
                          const std::optional<std::string>& name, gige::Ipv4 address);

}  // namespace velmor::cli

/*
 * Finds the packet size and packet delay at which a camera's stream arrives without losing a
 * frame. tune_link gathers what it can about the network card and the camera, then hands
 * search_link those facts and a trial function. search_link works only through that function, so
 * its order of trials can be exercised without a camera, while link_trial does the real streaming.
 * Once the search has answered, report_link_answer stores or prints the result. The text builders
 * are separate functions because the tune that runs on a line PC prints through the same ones.
 */
#include "cli/tune/tune_link.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/tune/tune_keep.hpp"
#include "cli/tune/tune_setting_goal.hpp"
#include "cli/tune/tune_trial.hpp"
#include "genapi/feature.hpp"

namespace velmor::cli {

namespace {

constexpr std::uint64_t kGigabit = 1'000'000'000;
// The largest 32-bit unsigned value, which a double holds exactly. Doubles are clamped to it
// before a cast, because converting one that is out of range is undefined behaviour.
constexpr double kMostTicks = 4'294'967'295.0;

std::string mbps_text(std::uint64_t bits) {
  return std::to_string(bits / 1'000'000);
}

// An unknown speed does not count as slow, so a true result also means link_speed holds a value;
// search_link dereferences it on that ground.
bool slow_link(const LinkCard& card) {
  return card.link_speed && *card.link_speed < kGigabit;
}

// Having lost nothing is not enough: a trial that delivered no frame at all is no pass.
bool passed(const LinkTrialResult& result) {
  return result.lost == 0 && result.complete > 0;
}

}  // namespace

// Finds the card by the local address the camera is reached from, taking the first match. When the
// list failed or has no such address, the address itself becomes the name and the MTU and speed
// stay unknown, so the search can still run.
LinkCard link_card(const Result<std::vector<gige::NetworkCard>>& cards, gige::Ipv4 local) {
  if (cards.ok())
    for (const gige::NetworkCard& card : *cards)
      if (card.address == local) return LinkCard{card.name, card.mtu, card.link_speed};
  return LinkCard{gige::ipv4_text(local), std::nullopt, std::nullopt};
}

std::string link_card_line(const LinkCard& card) {
  std::string mtu = "MTU unknown";
  if (card.mtu)
    mtu = "MTU " + std::to_string(*card.mtu) +
          (*card.mtu >= 9000 ? " (jumbo frames on)" : " (no jumbo frames)");
  const std::string link =
      card.link_speed ? "link " + mbps_text(*card.link_speed) + " Mbps" : "link speed unknown";
  return "Adapter `" + card.name + "`: " + mtu + ", " + link + ".";
}

// Gives the sizes largest first, so the first one that passes is also the largest that does. A
// bound of 4000 gives 3000 and 1500. The list is never empty, which search_link relies on for
// front() and back(): a bound of 1400 gives just 1400, and a bound of 300 gives 576.
std::vector<std::uint16_t> link_candidate_sizes(std::uint32_t bound) {
  std::vector<std::uint16_t> sizes;
  for (const std::uint16_t size : {9000, 8192, 4096, 3000, 1500})
    if (size <= bound) sizes.push_back(size);
  if (sizes.empty())
    sizes.push_back(static_cast<std::uint16_t>(std::max<std::uint32_t>(bound, 576)));
  return sizes;
}

// Turns fixed waits into the camera's own clock ticks. At 125,000,000 ticks a second, 2 us is 250
// ticks. The microseconds are kept beside the ticks for the answer line.
std::vector<DelayStep> link_delay_steps(std::optional<std::int64_t> frequency) {
  std::vector<DelayStep> steps;
  if (frequency && *frequency > 0) {
    for (const double us : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0}) {
      const double ticks = std::clamp(
          std::round(static_cast<double>(*frequency) * us / 1'000'000.0), 0.0, kMostTicks);
      // At least one tick, since a delay of zero was already tried for every size. At 100,000
      // ticks a second, 1 us is 0.1 tick, which rounds to 0 and is raised to 1.
      steps.push_back({std::max<std::uint32_t>(static_cast<std::uint32_t>(ticks), 1), us});
    }
    return steps;
  }
  // Without a usable frequency ticks cannot be turned into time, so the steps are plain tick
  // counts and carry no microseconds.
  for (const std::uint32_t ticks : {100, 200, 500, 1000, 2000, 5000, 10000, 20000})
    steps.push_back({ticks, std::nullopt});
  return steps;
}

// The JSON keys here are read back by name when a tune on a line PC is rendered on the desk, so
// the two sides must change together.
std::string link_trial_text(bool json, std::uint64_t number, std::uint16_t size,
                            std::uint32_t delay, const LinkTrialResult& result) {
  if (json)
    return json_text(nlohmann::json{{"complete", result.complete},
                                    {"event", "trial"},
                                    {"fps", result.fps},
                                    {"lost", result.lost},
                                    {"n", number},
                                    {"packet_delay", delay},
                                    {"packet_size", size}});
  return pad_left(std::to_string(number), 3) + "  packet " + pad_left(std::to_string(size), 5) +
         " bytes  delay " + pad_left(std::to_string(delay), 6) + "  " +
         std::to_string(result.complete) + " whole, " + std::to_string(result.lost) + " lost  " +
         fixed_text(result.fps, 1) + " frames a second";
}

std::string link_answer_line(std::uint16_t size, const std::optional<DelayStep>& step) {
  std::string between;
  if (step && step->us)
    between = " with " + number_text(*step->us) + " us (" + std::to_string(step->ticks) +
              " ticks) between them";
  else if (step)
    between = " with " + std::to_string(step->ticks) + " ticks between them";
  return "No frame lost at " + std::to_string(size) + "-byte packets" + between + ".";
}

// Searches in two passes: every size with no delay, then growing delays at one size. The first
// trial that passes ends the search, so a delay is used only when no size gets through without
// one. That is at most five sizes and eight delays, 13 trials. An error from a trial ends the
// search at once, unlike a trial that merely loses frames.
Result<LinkAnswer> search_link(const LinkFacts& facts, const TuneArgs& args,
                               const LinkTrialFn& trial) {
  const LinkCard& card = facts.card;
  if (args.json) {
    print_event_line({{"event", "link"},
                      {"interface", card.name},
                      {"link_mbps", card.link_speed ? nlohmann::json(*card.link_speed / 1'000'000)
                                                    : nlohmann::json(nullptr)},
                      {"mtu", card.mtu ? nlohmann::json(*card.mtu) : nlohmann::json(nullptr)}});
  } else {
    print_stdout(link_card_line(card) + "\n");
  }
  // A slow link brings a note but does not stop the search; the flag is used again in the final
  // error to point at the cable.
  const bool slow = slow_link(card);
  if (slow) {
    const std::string note = "the link to the camera is at " + mbps_text(*card.link_speed) +
                             " Mbps. A GigE camera links at 1 Gbps, and one that settles lower "
                             "has a cable, connector or port that has lost a pair -- no packet "
                             "setting makes up for that";
    if (args.json) {
      print_event_line({{"event", "note"}, {"why", note}});
    } else {
      // Standard output is flushed first so that the adapter line appears before the note, which
      // goes to another stream.
      std::fflush(stdout);
      print_stderr("Note: " + note + ".\n");
    }
  }

  // An unknown MTU counts as 9000, leaving the trials to find out what gets through. A card with
  // 9216 is held to 9000 as well, the largest candidate size.
  const std::uint32_t card_bound = card.mtu && *card.mtu < 9000 ? *card.mtu : 9000;
  const std::vector<std::uint16_t> sizes =
      link_candidate_sizes(std::min(facts.camera_bound, card_bound));
  std::uint64_t number = 0;
  // Runs and prints one trial. The number counts on across both passes, and the flush shows each
  // trial as soon as it is done.
  const auto run = [&](std::uint16_t size, std::uint32_t delay) -> Result<LinkTrialResult> {
    VELMOR_TRY_ASSIGN(const LinkTrialResult result, trial(size, delay));
    print_stdout(link_trial_text(args.json, ++number, size, delay, result) + "\n");
    std::fflush(stdout);
    return result;
  };
  // Prints the answer in text mode only, since in JSON mode report_link_answer writes the result
  // event.
  const auto answer = [&](std::uint16_t size, const std::optional<DelayStep>& step) {
    if (!args.json) print_stdout(link_answer_line(size, step) + "\n");
    return LinkAnswer{size, step ? step->ticks : 0};
  };

  std::optional<std::uint16_t> first_whole;
  for (const std::uint16_t size : sizes) {
    VELMOR_TRY_ASSIGN(const LinkTrialResult result, run(size, 0));
    if (passed(result)) return answer(size, std::nullopt);
    // Remembers the largest size that delivered any frame, even with losses. If 9000 delivers
    // nothing and 8192 delivers 7 of 10, the delays are tried at 8192: spacing packets out may
    // help a size that partly gets through. When no size delivered anything, the smallest is used.
    if (!first_whole && result.complete > 0) first_whole = size;
  }
  const std::uint16_t delay_size = first_whole.value_or(sizes.back());
  const std::vector<DelayStep> steps = link_delay_steps(facts.frequency);
  for (const DelayStep& step : steps) {
    VELMOR_TRY_ASSIGN(const LinkTrialResult result, run(delay_size, step.ticks));
    if (passed(result)) return answer(delay_size, step);
  }
  return Error("no packet size from " + std::to_string(sizes.front()) + " down to " +
               std::to_string(sizes.back()) + " got " + std::to_string(args.frames) +
               " frames through without losing one, and neither did " + std::to_string(delay_size) +
               "-byte packets with up to " +
               (facts.frequency && *facts.frequency > 0 ? "200 us" : "20000 ticks") +
               " between them. Something on the way is losing packets whatever the camera "
               "does: the cable, a switch, or the adapter's receive buffers" +
               (slow ? " -- start with the cable, since the link is not at 1 Gbps" : "") + ".");
}

// Starts and stops the stream itself, so each trial begins with its own size and delay. Every way
// out after a successful start stops the camera, and a new early return must do the same.
Result<LinkTrialResult> link_trial(gige::Camera& camera, const TuneArgs& args,
                                   std::uint16_t packet_size, std::uint32_t packet_delay) {
  if (Status started = gige::gige_start_stream(camera, packet_size, packet_delay); !started.ok())
    return std::move(started).error().context("starting acquisition");
  const auto start = std::chrono::steady_clock::now();
  LinkTrialResult result;
  std::uint64_t timeouts = 0;
  for (std::uint64_t i = 0; i < args.frames; ++i) {
    Result<std::optional<gige::StreamFrame>> grabbed = camera.grab(args.timeout);
    if (!grabbed.ok()) {
      camera.stop();
      return std::move(grabbed).error();
    }
    if (*grabbed) {
      ++result.complete;
    } else if (++timeouts >= 2 && result.complete == 0) {
      break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Timeouts and the stream's own second count are added together, so either one alone is enough
  // to fail the trial. The count is read before the stream is stopped.
  result.lost = timeouts + camera.stream_counts().second;
  camera.stop();
  // The time includes waits that ended in a timeout, so losses pull the rate down. The floor of a
  // millisecond keeps the division from blowing up on a very short run.
  result.fps = static_cast<double>(result.complete) / std::max(seconds, 0.001);
  return result;
}

// No fact is required: a card, size limit or frequency that cannot be read leaves its field at the
// default, and the search goes on with less to go by.
Result<LinkAnswer> tune_link(gige::Camera& camera, const TuneArgs& args) {
  LinkFacts facts;
  facts.card = link_card(gige::list_network_cards(), camera.control().local());
  Result<genapi::Limits> limits =
      genapi::read_feature_limits(camera.features(), camera.control(), "GevSCPSPacketSize");
  if (limits.ok() && limits->max)
    facts.camera_bound = static_cast<std::uint32_t>(std::clamp(*limits->max, 0.0, kMostTicks));
  Result<std::int64_t> frequency =
      genapi::read_int_feature(camera.features(), camera.control(), "GevTimestampTickFrequency");
  if (frequency.ok()) facts.frequency = *frequency;
  return search_link(facts, args, [&](std::uint16_t size, std::uint32_t delay) {
    return link_trial(camera, args, size, delay);
  });
}

Status report_link_answer(const TuneArgs& args, const LinkAnswer& answer,
                          const std::optional<std::string>& name, gige::Ipv4 address) {
  const bool keep = args.keep.has_value() && name.has_value();
  // Written before anything is printed, so a failed write returns its error without a result
  // claiming the answer was kept.
  if (keep) VELMOR_CHECK(keep_link_answer(*name, address, answer.packet_size, answer.packet_delay));
  if (args.json) {
    print_event_line({{"event", "result"},
                      {"ip", gige::ipv4_text(address)},
                      {"kept", keep ? nlohmann::json{{"camera", *name}} : nlohmann::json(nullptr)},
                      {"packet_delay", answer.packet_delay},
                      {"packet_size", answer.packet_size}});
  } else if (keep) {
    print_stdout("Kept for `" + *name +
                 "` in this machine's cameras.toml: every run and the live view stream this "
                 "way.\n");
  } else {
    std::fflush(stdout);
    print_stderr(
        "Nothing is kept until --keep writes it into this machine's cameras.toml, for every run "
        "and the live view.\n");
  }
  return {};
}

}  // namespace velmor::cli

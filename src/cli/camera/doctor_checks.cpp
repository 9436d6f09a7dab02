/*
 * Finds out why a camera does not stream, by checks that go from the network up to real frames:
 * discovery and address range, opening, link speed, other software's drivers and services, test
 * packets and firewall, then a stream test and the card's receive buffers. Each step appends
 * findings to one list and later steps read earlier results, so the order matters. A step that
 * leaves nothing further to test returns the list early. The last functions turn the list into
 * JSON or aligned text.
 */
#include "cli/camera/doctor_checks.hpp"

#include <algorithm>
#include <utility>

#include "base/text.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/camera/doctor_facts.hpp"
#include "gige/camera.hpp"
#include "gige/device.hpp"
#include "gige/discovery.hpp"
#include "nodes/camera_acquisition.hpp"

namespace velmor::cli {

namespace {

using Clock = std::chrono::steady_clock;
using Findings = std::vector<DoctorFinding>;

DoctorFinding finding(std::string check, FindingState state, std::string said,
                      std::optional<DoctorFix> fix = std::nullopt) {
  return {std::move(check), state, std::move(said), std::move(fix)};
}

// The flag set by these two helpers decides who applies a fix: a plain one is only shown to the
// user, an elevated one is also run by --fix.
DoctorFix plain_fix(std::string text) {
  return {std::move(text), false};
}
DoctorFix elevated_fix(std::string text) {
  return {std::move(text), true};
}

// A prefix outside 1 to 32 counts as out of range. Zero bits to compare would otherwise make every
// address match.
bool on_card_range(const gige::DiscoveryRecord& record) {
  const unsigned prefix = record.card.prefix_length;
  return prefix >= 1 && prefix <= 32 &&
         gige::same_range(record.address, record.card.address, prefix);
}

// A failed read becomes empty text, for values that are only shown and should not stop the checks.
std::string text_or_empty(Result<std::string> read) {
  return read.ok() ? std::move(*read) : std::string();
}

// What the stream test saw.
struct StreamResult {
  bool triggered = false;
  std::string source;  // the trigger source of a triggered camera
  // Pictures the test received whole; the three counts below come from the camera's own stream
  // counters.
  std::uint64_t whole = 0;
  std::uint64_t lost = 0;
  std::uint64_t resent = 0;
  std::uint64_t rescued = 0;
};

Result<StreamResult> stream_test(gige::Camera& camera, const DoctorTimes& times) {
  // Read before acquisition starts, since the setting decides how the loop below gets its
  // pictures.
  const gige::TriggerSetting trigger = gige::read_trigger_setting(camera);
  StreamResult result;
  if (Status started = camera.start(); !started.ok())
    return std::move(started).error().context("starting acquisition");
  const Clock::time_point began = Clock::now();
  result.triggered = trigger.kind == gige::TriggerSetting::Kind::Triggered;
  result.source = trigger.text;
  // Ends at `times.frames` whole frames or when `times.stream_window` has passed, whichever comes
  // first. The time is looked at only between pictures, so a grab already begun is finished. A
  // camera triggered from outside skips the loop, because waiting for its pictures would say
  // nothing about the link.
  while (!result.triggered && result.whole < times.frames &&
         Clock::now() - began < times.stream_window) {
    // A software-triggered camera sends nothing until it is told to, so each picture needs its own
    // trigger; otherwise the frames are simply collected.
    if (trigger.kind == gige::TriggerSetting::Kind::Software) {
      if (nodes::grab_picture_after_trigger(camera, trigger.text, times.picture_wait, 0).ok())
        ++result.whole;
    } else {
      const Result<std::optional<gige::StreamFrame>> frame = camera.grab(times.picture_wait);
      // An error or an empty result is not counted and does not end the test; the next pass tries
      // again.
      if (frame.ok() && frame->has_value()) ++result.whole;
    }
  }
  // The counters are read before the stream is stopped.
  result.lost = camera.stream_counts().second;
  std::tie(result.resent, result.rescued) = camera.stream_counts_extra();
  camera.stop();
  return result;
}

DoctorFinding stream_finding(const StreamResult& stream, const std::string& label,
                             const std::vector<ReceiveBufferSetting>& low,
                             const std::string& alias) {
  const std::string tune = "velmor camera tune " + label + " --goal link --keep";
  DoctorFix fix = plain_fix(tune);
  std::string suffix;
  // With low buffers the elevated buffer fix takes the place of the tune command, which moves into
  // the text as the next thing to try.
  if (!low.empty()) {
    fix = elevated_fix(receive_buffer_fix(alias, low));
    suffix = ". Raise the card's receive buffers first (below); if it still loses, `" + tune + "`";
  }
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  if (stream.triggered) {
    return finding("stream", FindingState::Warn,
                   "not tested: the camera takes a picture only when " + stream.source +
                       " triggers it. Check it again while the line is sending parts");
  }
  // Tested before the lost count, because a stream with no whole frame fails however many were
  // lost, while the cases below only warn.
  if (stream.whole == 0) {
    return finding("stream", FindingState::Fail,
                   "no whole frame in 10 s (" + n(stream.lost) +
                       " lost): test packets arrive and full frames do not, which is a link that "
                       "loses bursts" +
                       suffix,
                   fix);
  }
  // Lost frames outrank rescued ones: 48 whole, 2 lost and 5 rescued gives the warning about the 2
  // lost and does not mention the 5.
  if (stream.lost > 0) {
    return finding("stream", FindingState::Warn,
                   n(stream.whole) + " whole frames, " + n(stream.lost) +
                       " lost even after asking for the missing packets again" + suffix,
                   fix);
  }
  if (stream.rescued > 0) {
    return finding("stream", FindingState::Warn,
                   n(stream.whole) + " whole frames, " + n(stream.rescued) +
                       " of them only after asking again for " + n(stream.resent) +
                       " lost packets: the link is dropping part of each burst" + suffix,
                   fix);
  }
  // Carries no fix even when buffers are low; the buffers finding brings that one itself.
  return finding("stream", FindingState::Ok, n(stream.whole) + " whole frames, nothing lost");
}

DoctorFinding buffers_finding(const std::string& alias,
                              const std::vector<ReceiveBufferSetting>& settings,
                              const std::vector<ReceiveBufferSetting>& low) {
  std::vector<std::string> parts;
  // `low` is the part of `settings` below what is wanted. When it is empty all settings are listed
  // as ok, otherwise just the low ones.
  if (low.empty()) {
    for (const ReceiveBufferSetting& s : settings)
      parts.push_back(std::to_string(s.value) + " " + s.label + " of " + std::to_string(s.max));
    return finding("buffers", FindingState::Ok, join_texts(parts, ", "));
  }
  bool usb = false;
  for (const ReceiveBufferSetting& s : low) {
    parts.push_back(std::to_string(s.value) + " " + s.label + " of the " + std::to_string(s.max) +
                    " it can");
    // One low setting with a keyword other than `*ReceiveBuffers` is enough to choose the USB
    // wording for the whole finding.
    usb = usb || s.keyword != "*ReceiveBuffers";
  }
  const std::string consequence =
      usb ? "a USB adapter that runs out drops a burst of packets, one frame in five at full "
            "rate from a 20-megapixel camera"
          : "a card that runs out drops packets, about one frame in 500 at full rate on a busy "
            "link";
  return finding("buffers", FindingState::Warn,
                 "`" + alias + "` keeps " + join_texts(parts, " and ") + ": " + consequence,
                 elevated_fix(receive_buffer_fix(alias, low)));
}

// The likely cause of missing test packets: the first drivers, services or firewall finding
// that is not ok.
std::string likely_cause(const Findings& findings) {
  // Findings are in the order they were added, so when both drivers and firewall warn, the drivers
  // are named. This works only once those checks have added theirs.
  for (const DoctorFinding& f : findings) {
    if (f.state != FindingState::Ok &&
        (f.check == "drivers" || f.check == "services" || f.check == "firewall"))
      return "the " + f.check + " above is the likely cause";
  }
  return "a firewall, or another program's driver on the card, is the likely cause";
}

}  // namespace

std::string_view finding_state_text(FindingState state) {
  switch (state) {
    case FindingState::Ok:
      return "ok";
    case FindingState::Warn:
      return "warn";
    case FindingState::Fail:
      return "fail";
  }
  // Reached only by a value outside the enum, which then reads as a failure.
  return "fail";
}

std::optional<DoctorFinding> link_finding(const gige::NetworkCard& card) {
  // An unknown speed gives no finding at all, instead of a warning nobody could act on.
  if (!card.link_speed) return std::nullopt;
  // Whole-number division: 100'000'000 gives "100" and goes on to the warning, 1'000'000'000 gives
  // "1000" and is ok.
  const std::string mbps = std::to_string(*card.link_speed / 1'000'000);
  if (*card.link_speed >= 1'000'000'000) return finding("link", FindingState::Ok, mbps + " Mbps");
  return finding("link", FindingState::Warn,
                 "`" + card.name + "` linked at " + mbps +
                     " Mbps: a GigE camera links at 1 Gbps, and one that settles lower has a "
                     "cable, connector or port that has lost a pair",
                 plain_fix("replace the cable, or try another port"));
}

Result<Findings> doctor_checks(std::string_view argument, const DoctorTimes& times) {
  VELMOR_TRY_ASSIGN(const gige::ResolvedCamera resolved, resolve_camera_address(argument));
  const gige::Ipv4 address = resolved.address;
  const std::string address_text = gige::ipv4_text(address);
  const std::string label = resolved.name.value_or(address_text);
  Findings findings;

  Result<std::vector<gige::DiscoveryRecord>> discovered = gige::gige_discover(times.listening);
  // A failed discovery is treated as no answers, since opening the camera below may still reach
  // it.
  const std::vector<gige::DiscoveryRecord> answers =
      discovered.ok() ? std::move(*discovered) : std::vector<gige::DiscoveryRecord>{};
  const auto answer =
      std::find_if(answers.begin(), answers.end(),
                   [&](const gige::DiscoveryRecord& r) { return r.address == address; });
  const bool answered = answer != answers.end();

  // Settled before opening: the camera answers discovery but its address does not fit the card it
  // was heard on, so the later checks have nothing to work with.
  if (answered && !on_card_range(*answer)) {
    std::vector<gige::Ipv4> taken;
    // The addresses of the other cameras that answered, so the suggested one does not collide with
    // them. If no free address is found, the finding goes out without a fix.
    for (auto other = answers.begin(); other != answers.end(); ++other)
      if (other != answer) taken.push_back(other->address);
    std::optional<DoctorFix> fix;
    if (const auto free = gige::pick_free_address(*answer, taken))
      fix = plain_fix("velmor camera force-ip " + address_text + " " + gige::ipv4_text(*free) +
                      " --keep");
    findings.push_back(finding("found", FindingState::Fail,
                               answer->model + " " + answer->serial + " answers on `" +
                                   answer->card.name + "`, but at " + address_text +
                                   ", outside that port's range, so nothing else can reach it",
                               fix));
    return findings;
  }

  // A cameras.toml that cannot be read stops the opening before any camera is asked; that is
  // this computer's file to put right, not a camera that does not answer.
  VELMOR_CHECK(read_cameras_toml());
  Result<gige::Camera> opened = open_camera(address);
  if (!opened.ok()) {
    // Discovery tells two failures apart here: a silent camera fails as "found", while one that
    // answered but could not be opened gets "found" as ok and the opening error under "control".
    if (!answered) {
      findings.push_back(finding("found", FindingState::Fail,
                                 "nothing answers at " + address_text +
                                     " on any network port: the camera has no power or link, or "
                                     "is on another address",
                                 plain_fix("velmor camera scan")));
    } else {
      findings.push_back(finding("found", FindingState::Ok, "answers at " + address_text));
      findings.push_back(
          finding("control", FindingState::Fail, on_one_line(opened.error().text())));
    }
    return findings;
  }
  gige::Camera& camera = *opened;
  // This computer's end of the control connection, which picks out the network card in use both
  // here and in `doctor_facts`.
  const gige::Ipv4 local = camera.control().local();

  // The discovery answer already names its card. Without one, the card is looked up by the local
  // address, and if that finds none the link check is skipped and the bare address is shown.
  std::optional<gige::NetworkCard> card;
  if (answered) {
    card = answer->card;
  } else if (Result<std::vector<gige::NetworkCard>> cards = gige::list_network_cards();
             cards.ok()) {
    const auto mine = std::find_if(cards->begin(), cards->end(),
                                   [&](const gige::NetworkCard& c) { return c.address == local; });
    if (mine != cards->end()) card = *mine;
  }
  const std::string model = text_or_empty(gige::read_model_name(camera.control()));
  const std::string serial = text_or_empty(gige::read_serial_number(camera.control()));
  findings.push_back(finding("found", FindingState::Ok,
                             model + " " + serial + " at " + address_text + ", on `" +
                                 (card ? card->name : gige::ipv4_text(local)) + "`"));
  if (card)
    if (std::optional<DoctorFinding> link = link_finding(*card)) findings.push_back(*link);
  findings.push_back(
      finding("control", FindingState::Ok, "opened, and this computer has control of it"));

  const std::optional<AdapterFacts> facts = doctor_facts(local);
  const std::optional<std::uint16_t> source_port = gige::read_stream_source_port(camera.control());
  // Without facts about the adapter, the drivers, services, firewall and buffers findings are left
  // out rather than guessed.
  if (facts) {
    const std::vector<AdapterBinding> drivers = vision_drivers(*facts);
    if (drivers.empty()) {
      findings.push_back(finding("drivers", FindingState::Ok,
                                 "no other vision software's driver on `" + facts->alias + "`"));
    } else {
      std::vector<std::string> names;
      std::vector<std::string> commands;
      for (const AdapterBinding& b : drivers) {
        names.push_back(b.display_name);
        commands.push_back(binding_disable_command(facts->alias, b));
      }
      // The commands are joined with `; ` into a single fix, so one finding covers all the
      // drivers.
      findings.push_back(finding("drivers", FindingState::Warn,
                                 "other vision software's drivers are on `" + facts->alias + "` (" +
                                     join_texts(names, ", ") +
                                     "): each can take the camera's packets for its own programs",
                                 elevated_fix(join_texts(commands, "; "))));
    }
    // Adds a finding only when such software is running; there is no ok line for services.
    if (!facts->services.empty()) {
      std::vector<std::string> names;
      std::vector<std::string> commands;
      for (const RunningService& s : facts->services) {
        names.push_back(s.display_name + " (" + s.name + ")");
        commands.push_back(service_stop_command(s));
      }
      findings.push_back(finding(
          "services", FindingState::Warn,
          "other vision software is running and may take the camera: " + join_texts(names, ", "),
          elevated_fix(join_texts(commands, "; "))));
    }
  }

  // Comes before the firewall finding because its result decides that one: a blocking profile is
  // ok if test packets arrive anyway, and a warning with a rule to add if none do.
  const std::optional<std::uint16_t> packet = gige::negotiate_packet_size(camera);
  if (facts) {
    const FirewallVerdict firewall = firewall_profile(*facts);
    if (!firewall.blocks) {
      findings.push_back(finding("firewall", FindingState::Ok, "lets the camera's stream in"));
    } else if (packet) {
      findings.push_back(finding(
          "firewall", FindingState::Ok,
          "the " + firewall.name + " profile blocks inbound traffic, and the camera's test " +
              "packets still arrive" +
              (source_port ? ": the stream opens its own way through" : "")));
    } else {
      const std::string network =
          camera_network(local, card ? std::optional<unsigned>(card->prefix_length) : std::nullopt);
      findings.push_back(finding(
          "firewall", FindingState::Warn,
          "the " + firewall.name +
              " profile blocks inbound traffic, and nothing from the camera's stream arrives",
          elevated_fix(firewall_rule_command(network, this_program_path()))));
    }
  }

  // Ends the checks, since a stream test could not succeed without a packet size that arrives. The
  // firewall finding is already in the list, so `likely_cause` can point to it.
  if (!packet) {
    findings.push_back(finding("packets", FindingState::Fail,
                               "no test packet from the camera reaches this computer, of any "
                               "size: commands get through and the stream would not. " +
                                   likely_cause(findings)));
    return findings;
  }
  findings.push_back(
      finding("packets", FindingState::Ok,
              "the largest packet that arrives whole is " + std::to_string(*packet) + " bytes"));

  VELMOR_TRY_ASSIGN(const StreamResult stream, stream_test(camera, times));
  const std::vector<ReceiveBufferSetting> settings = receive_buffer_settings(facts);
  std::vector<ReceiveBufferSetting> low;
  std::copy_if(settings.begin(), settings.end(), std::back_inserter(low),
               [](const ReceiveBufferSetting& s) { return s.low(); });
  const std::string alias = facts ? facts->alias : std::string();
  // Must come before the buffers finding, as its text refers to the buffers as "below".
  findings.push_back(stream_finding(stream, label, low, alias));
  if (facts) findings.push_back(buffers_finding(alias, settings, low));
  return findings;
}

// Every object has the same five keys. A finding without a fix has `fix` null and `elevated`
// false, and unlike the text form a fix is given whatever the state.
nlohmann::json findings_json(const std::vector<DoctorFinding>& findings) {
  nlohmann::json array = nlohmann::json::array();
  for (const DoctorFinding& f : findings) {
    array.push_back({{"check", f.check},
                     {"elevated", f.fix && f.fix->elevated},
                     {"fix", f.fix ? nlohmann::json(f.fix->text) : nlohmann::json(nullptr)},
                     {"said", f.said},
                     {"state", finding_state_text(f.state)}});
  }
  return array;
}

std::string findings_text(const std::vector<DoctorFinding>& findings) {
  // Pads by bytes and never cuts, so a longer text pushes the rest of its line to the right.
  const auto padded = [](std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
  };
  std::string out;
  for (const DoctorFinding& f : findings) {
    // The columns take 5 + 1 + 13 + 1 = 20 characters before the finding's text. The fix line uses
    // 6 + 14 = 20, so the fix starts right under that text.
    out += padded(finding_state_text(f.state), 5) + " " + padded(f.check, 13) + " " + f.said + "\n";
    if (f.state != FindingState::Ok && f.fix) {
      out += std::string(6, ' ') + padded(f.fix->elevated ? "fix (--fix):" : "fix:", 14) +
             f.fix->text + "\n";
    }
  }
  return out;
}

}  // namespace velmor::cli

/*
 * Moves a camera to a new IPv4 address in a fixed order: parse the words, discover, vet the
 * address, send the forced address, then try to take control at the new place. Control proves that
 * the camera arrived and is needed to store the address with `--keep`; a refusal also proves
 * arrival, but allows no storing. cameras.toml is changed only after one of these proofs, so a
 * move that is never confirmed leaves the names alone. `checked` and `held` travel through the
 * steps to the final report.
 */
#include "cli/camera/camera_force_ip.hpp"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gige/device.hpp"
#include "gige/discovery.hpp"
#include "gige/gvcp.hpp"
#include "gige/ifaces.hpp"

namespace velmor::cli {

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kForceIpListening{1500};
constexpr milliseconds kPauseBeforeAttempt{300};
// With the 300 ms pause before each try, the camera gets at least 3 seconds to appear at its new
// address before the command gives up.
constexpr int kAttempts = 10;

// Looks through all the records by address before trying any serial, so an address match wins even
// if a serial has the same text. The pointer refers into `records` and is valid only while that
// vector is unchanged; null means no match.
const gige::DiscoveryRecord* find_camera(const std::vector<gige::DiscoveryRecord>& records,
                                         const std::string& wanted) {
  for (const gige::DiscoveryRecord& record : records)
    if (gige::ipv4_text(record.address) == wanted) return &record;
  for (const gige::DiscoveryRecord& record : records)
    if (record.serial == wanted) return &record;
  return nullptr;
}

// Moves each name that pointed at the old address to the new one, with its own link settings.
Result<std::vector<std::string>> move_names(gige::Ipv4 was, gige::Ipv4 now) {
  std::vector<std::string> names;
  VELMOR_CHECK(change_cameras([&](const std::vector<gige::CameraEntry>& registered)
                                  -> Result<std::vector<gige::CameraEntry>> {
    std::vector<gige::CameraEntry> moved;
    // Cleared at the start of the callback, so `names` describes a single run of it even if it
    // were called again.
    names.clear();
    for (const gige::CameraEntry& entry : registered) {
      // Addresses are compared as text, so an entry matches only if it is written the way
      // `ipv4_text` writes it. Entries at other addresses are left out of the returned list.
      if (entry.address != gige::ipv4_text(was)) continue;
      moved.push_back(entry);
      moved.back().address = gige::ipv4_text(now);
      names.push_back(entry.name);
    }
    return moved;
  }));
  return names;
}

}  // namespace

// Runs the checks that need no traffic first and the ARP probe last. `checked` is left as the
// caller set it when one of the early checks refuses the address.
Status check_new_address(const gige::DiscoveryRecord& camera,
                         const std::vector<gige::DiscoveryRecord>& records, gige::Ipv4 wanted,
                         bool& checked) {
  const gige::NetworkCard& card = camera.card;
  const std::uint32_t mask = gige::prefix_to_netmask(card).value;
  const std::uint32_t network = card.address.value & mask;
  const std::string range =
      gige::ipv4_text(gige::Ipv4(network)) + "/" + std::to_string(card.prefix_length);
  std::vector<gige::Ipv4> taken;
  for (const gige::DiscoveryRecord& other : records)
    if (other.mac != camera.mac) taken.push_back(other.address);
  // Worked out before the checks because each refusal below ends with this hint; it is empty when
  // no free address was found.
  const std::optional<gige::Ipv4> free = gige::pick_free_address(camera, taken);
  const std::string hint =
      free ? " " + gige::ipv4_text(*free) + " is free as far as this scan can tell." : "";
  const std::string text = gige::ipv4_text(wanted);

  if ((wanted.value & mask) != network) {
    return Error(text + " is not on `" + card.name + "`'s range (" + range +
                 "), so the camera could not be opened there either." + hint);
  }
  // The network and broadcast addresses pass the range check, and no camera can answer at them.
  if (card.prefix_length <= 30) {
    const char* which = wanted.value == network             ? "network"
                        : wanted.value == (network | ~mask) ? "broadcast"
                                                            : nullptr;
    if (which) {
      return Error(text + " is the " + which + " address of `" + card.name + "`'s range (" + range +
                   "), which no camera can answer at." + hint);
    }
  }
  if (wanted == card.address)
    return Error(text + " is this machine's own address on `" + card.name + "`." + hint);
  for (const gige::DiscoveryRecord& other : records) {
    // The camera's own record is passed over by MAC, so asking for the address it already has is
    // not a conflict.
    if (other.mac != camera.mac && other.address == wanted)
      return Error(text + " is already " + other.model + " " + other.serial + "'s address." + hint);
  }
  // Set before the early return: a camera that already has the address would answer the probe
  // itself and look like a conflict, so none is sent and the address counts as checked.
  checked = true;
  if (wanted == camera.address) return ok();
  // Three outcomes: true means something answered and the address is refused, false means silence,
  // and none means the probe could not be made. The last is let through with `checked` false,
  // which the report then mentions.
  const std::optional<bool> answered = gige::send_arp(wanted, card.address);
  if (answered == std::optional<bool>(true)) {
    return Error("Something on `" + card.name + "` already answers at " + text +
                 ". Choose another address." + hint);
  }
  checked = answered.has_value();
  return ok();
}

// Flags may stand before, between or after the two positional words. A word that is not a known
// flag counts as positional, and a repeated `--gateway` keeps the last address.
Result<ForceIpArgs> read_force_ip_args(std::vector<std::string> words) {
  ForceIpArgs args;
  args.json = take_json_flag(words);
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--keep") {
      args.keep = true;
    } else if (words[i] == "--gateway") {
      if (i + 1 >= words.size()) return usage_error("--gateway needs an address");
      // Steps past the address, so that the loop does not also take it as a positional word.
      const std::string& text = words[++i];
      const std::optional<gige::Ipv4> gateway = gige::parse_ipv4(text);
      if (!gateway) return usage_error("--gateway takes an IPv4 address, not '" + text + "'");
      args.gateway = *gateway;
    } else {
      positional.push_back(words[i]);
    }
  }
  if (positional.size() != 2) {
    return usage_error(
        "camera force-ip needs the camera's current address or serial, and the address to move "
        "it to. For example: velmor camera force-ip 169.254.122.100 192.168.0.100 --keep");
  }
  const std::optional<gige::Ipv4> address = gige::parse_ipv4(positional[1]);
  if (!address) {
    return usage_error("the new address must be IPv4, like 192.168.0.100, not '" + positional[1] +
                       "'");
  }
  // Kept as typed, without parsing, because it may be a serial instead of an address.
  args.camera = positional[0];
  args.address = *address;
  return args;
}

Result<int> camera_force_ip(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const ForceIpArgs args, read_force_ip_args(std::move(words)));
  Result<std::vector<gige::DiscoveryRecord>> found = gige::gige_discover(kForceIpListening);
  if (!found.ok())
    return std::move(found).error().context("looking for cameras on this computer's network cards");
  const gige::DiscoveryRecord* record = find_camera(*found, args.camera);
  if (!record) {
    return hardware_error("No camera answered discovery as `" + args.camera +
                          "`. `velmor camera scan` lists the ones that do.");
  }
  const gige::DiscoveryRecord camera = *record;
  const gige::Ipv4 mask = gige::prefix_to_netmask(camera.card);
  const std::string was = gige::ipv4_text(camera.address);
  const std::string now = gige::ipv4_text(args.address);
  bool checked = false;
  // Must come before the forced move below: once the camera has moved, a refusal would be too
  // late.
  VELMOR_CHECK(check_new_address(camera, *found, args.address, checked));

  // The camera is named by its MAC and the card that heard it, so this works while its present
  // address is out of reach. It gets the card's mask, not the one it reported.
  if (Status moved = gige::gige_force_ip(camera.card, camera.mac, args.address, mask, args.gateway);
      !moved.ok())
    return hardware_error("Moving the camera at " + was + " failed: " + moved.error().text());

  bool held = false;
  std::unique_ptr<gige::ControlChannel> control;
  for (int attempt = 0; attempt < kAttempts && !control; ++attempt) {
    // The pause comes before the first try too, since the camera needs time to take up its new
    // address.
    std::this_thread::sleep_for(kPauseBeforeAttempt);
    (void)gige::send_arp(args.address, camera.card.address);
    Result<std::unique_ptr<gige::ControlChannel>> taken = gige::gige_take_control(args.address);
    if (taken.ok()) {
      control = std::move(*taken);
    } else if (taken.error().find_detail<gige::Refused>() != nullptr) {
      // A refusal still shows that the camera answers at the new address. The loop goes on, in
      // case the other program lets go before the tries run out.
      held = true;
    }
  }
  if (!control) {
    // Neither control nor a refusal means nothing was heard at the new address, so the move cannot
    // be confirmed.
    if (!held) {
      return hardware_error("The camera accepted " + now +
                            " and then did not answer there. Scan again; if it is still at " + was +
                            ", power it off and on.");
    }
    // Without `--keep` a camera held by another program is no failure: it has moved, and nothing
    // more has to be written to it.
    if (args.keep) {
      return hardware_error("Moved to " + now +
                            ", but another program has control of the camera there, so --keep "
                            "could not be written. Stop that program and run this again.");
    }
  }
  if (control && args.keep) {
    // Needs the control channel, so it has to happen before the release below.
    Status kept = gige::gige_set_persistent_ip(*control, args.address, mask, args.gateway);
    if (!kept.ok())
      return hardware_error("Moved to " + now + ", but keeping it failed: " + kept.error().text());
  }
  if (control) {
    // Control is given back as soon as it is no longer needed, so that another program can open
    // the camera at its new address.
    gige::gige_release(*control);
    control.reset();
  }

  // If this fails, the camera has already moved and the names still point at the old address.
  VELMOR_TRY_ASSIGN(const std::vector<std::string> names, move_names(camera.address, args.address));
  if (args.json) {
    print_stdout(json_text(nlohmann::json{{"checked", checked},
                                          {"held_elsewhere", held},
                                          {"ip", now},
                                          {"kept", args.keep},
                                          {"names", names},
                                          {"was", was}}) +
                 "\n");
    return 0;
  }
  // The card name, the lifetime of the address and the two optional notes are joined first and
  // printed with one call.
  std::string text = camera.model + " " + camera.serial + " is at " + now + " on `" +
                     camera.card.name + "`, " +
                     (args.keep ? "and keeps it after power-off"
                                : "until it is powered off or its cable is unplugged; --keep "
                                  "stores it in the camera") +
                     ".\n";
  if (held) text += "Another program has control of it there.\n";
  if (!checked) {
    text += "Whether something else on `" + camera.card.name + "` already answered at " + now +
            " was not checked: that needs sudo on this computer.\n";
  }
  for (const std::string& name : names) text += "`" + name + "` now names " + now + ".\n";
  print_stdout(text);
  return 0;
}

}  // namespace velmor::cli

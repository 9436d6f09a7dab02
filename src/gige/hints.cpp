/*
 * Builds the text a user reads when a camera cannot be opened. explain_camera_unreachable runs one
 * discovery pass and hands its records to explain_not_answering, which tries the cases in order: a
 * record at the asked address, a single camera that looks moved out of reach, other cameras, none
 * at all. The functions keep no state between calls.
 */
#include "gige/hints.hpp"

namespace velmor::gige {

namespace {

// A message followed by a command to copy, on its own line after an empty one.
std::string with_command(const std::string& message, const std::string& command) {
  return message + "\n\n    " + command;
}

bool in_card_range(const NetworkCard& card, Ipv4 address) {
  return same_range(address, card.address, card.prefix_length);
}

}  // namespace

// Blocks while discovery listens 1500 ms on each card in turn, so three cards take about 4.5 s. A
// failed discovery still yields a text.
std::string explain_camera_unreachable(Ipv4 address) {
  auto records = gige_discover(std::chrono::milliseconds(1500));
  if (!records.ok()) return "`velmor camera scan` says which cameras answer from here.";
  return explain_not_answering(*records, address);
}

std::string explain_other_range(const DiscoveryRecord& record) {
  const std::string camera = ipv4_text(record.address);
  // The empty list names no address as taken. When no free one is found, the command carries a
  // placeholder for the user to fill in.
  const auto free = pick_free_address(record, {});
  const std::string command =
      free ? "velmor camera force-ip " + camera + " " + ipv4_text(*free) + " --keep"
           : "velmor camera force-ip " + camera + " <an address on " + record.card.name +
                 "'s range>";
  return with_command("The camera at " + camera + " is on a different network range from `" +
                          record.card.name + "` (" + ipv4_text(record.card.address) + "/" +
                          std::to_string(record.card.prefix_length) +
                          "), so it was found and cannot be opened. Move it onto this range:",
                      command);
}

// Looks for a camera whose own address lies outside its card's range while the asked address lies
// inside it. Exactly one record must qualify: with two, nothing tells which camera was meant, so
// the result is none.
std::optional<DiscoveryRecord> find_camera_out_of_reach(std::span<const DiscoveryRecord> records,
                                                        Ipv4 address) {
  std::optional<DiscoveryRecord> found;
  int count = 0;
  for (const DiscoveryRecord& record : records) {
    // A prefix length of 0 counts as outside without comparing addresses; explain_not_answering
    // treats such a card the same way.
    const bool camera_outside =
        record.card.prefix_length == 0 || !in_card_range(record.card, record.address);
    if (camera_outside && in_card_range(record.card, address)) {
      ++count;
      found = record;
    }
  }
  if (count != 1) return std::nullopt;
  return found;
}

std::string explain_not_answering(std::span<const DiscoveryRecord> records, Ipv4 address) {
  const std::string asked = ipv4_text(address);
  for (const DiscoveryRecord& record : records) {
    if (record.address != address) continue;
    if (record.card.prefix_length >= 1 && in_card_range(record.card, address)) {
      return "The camera at " + asked +
             " answers discovery on a network card that can reach it, so its address is fine. "
             "The likely causes, in order: another program has control of it (a vendor viewer, or "
             "another Velmor still running); it is still starting up; or a firewall is blocking "
             "it.";
    }
    return explain_other_range(record);
  }
  // Reached only when no record has the asked address, since the loop above returns at the first
  // match.
  if (const auto moved = find_camera_out_of_reach(records, address)) {
    const std::string now = ipv4_text(moved->address);
    return with_command("Nothing answers at " + asked + ", but " + moved->model + " " +
                            moved->serial + " answers at " + now +
                            " on the same cable, out of reach. A camera given an address without "
                            "`--keep` loses it when it is powered off or its cable is unplugged. "
                            "Move it back, and keep it this time:",
                        "velmor camera force-ip " + now + " " + asked + " --keep");
  }
  if (!records.empty()) {
    return "Nothing answers at " + asked +
           ". Other cameras do: `velmor camera scan` lists them, and whether each can be reached "
           "from here.";
  }
  return "No camera answers on any of this computer's network cards. Check that the camera at " +
         asked +
         " has power (its LED is lit) and that its cable is plugged in at both ends; `velmor "
         "camera scan` lists what answers once it is back.";
}

}  // namespace velmor::gige

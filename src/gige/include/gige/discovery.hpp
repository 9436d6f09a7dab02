// Finding cameras on every network card, giving a camera a new address by its MAC, making an
// address survive a restart, and choosing a free address in a card's range.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "gige/device.hpp"
#include "gige/ifaces.hpp"

namespace velmor::gige {

// One camera that answered discovery.
struct DiscoveryRecord {
  NetworkCard card;  // the card the answer came in on
  std::string manufacturer;
  std::string model;
  std::string serial;
  Ipv4 address;  // where the answer came from
  Ipv4 mask;     // 0.0.0.0 when the answer is too short to hold it
  Mac mac{};     // all zero when the answer is too short to hold it
};

// The record a DISCOVERY acknowledge's payload (after the 8-byte header) describes.
DiscoveryRecord discovery_record(const NetworkCard& card, Ipv4 sender,
                                 std::span<const std::uint8_t> payload);

// The directed broadcast address of a card: its address with every bit after the prefix set.
Ipv4 directed_broadcast(const NetworkCard& card);

// One discovery pass over every card, listening `wait` on each in turn.
Result<std::vector<DiscoveryRecord>> gige_discover(std::chrono::milliseconds wait);
// The discovery pass over the given cards (what gige_discover does once it has the list).
std::vector<DiscoveryRecord> discover_on(const std::vector<NetworkCard>& cards,
                                         std::chrono::milliseconds wait);

// The 56-byte FORCEIP payload.
Bytes forceip_payload(const Mac& mac, Ipv4 address, Ipv4 mask, Ipv4 gateway);
// Sends FORCEIP out of the card and waits for the camera to confirm.
Status gige_force_ip(const NetworkCard& card, const Mac& mac, Ipv4 address, Ipv4 mask,
                     Ipv4 gateway);
// Writes the persistent address registers and switches the persistent address on.
Status gige_set_persistent_ip(ControlChannel& channel, Ipv4 address, Ipv4 mask, Ipv4 gateway);

Ipv4 prefix_to_netmask(const NetworkCard& card);
// An address in the card's range for a camera outside it, passing over the taken ones.
std::optional<Ipv4> pick_free_address(const DiscoveryRecord& record, std::span<const Ipv4> taken);
// Puts a camera that answers elsewhere back at `expected`; gives its address before the move.
Result<std::optional<Ipv4>> find_moved_camera(std::span<const DiscoveryRecord> records,
                                              const Mac& mac, Ipv4 expected);

}  // namespace velmor::gige

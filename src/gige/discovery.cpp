#include "gige/discovery.hpp"

#include <algorithm>
#include <cstring>

namespace velmor::gige {

namespace {

using Clock = std::chrono::steady_clock;

// A UDP socket bound to the card's address with broadcast on.
Result<net::UdpSocket> open_broadcast_socket(Ipv4 local) {
  VELMOR_TRY_ASSIGN(net::UdpSocket socket, net::bind_udp(net::ipv4_address(local.value, 0)));
  VELMOR_CHECK(socket.set_broadcast(true));
  return socket;
}

// Sends to the limited broadcast and to the card's directed broadcast; true when one went out.
bool broadcast(const net::UdpSocket& socket, const NetworkCard& card,
               std::span<const std::uint8_t> packet) {
  const bool limited = socket.send_to(net::ipv4_address(0xFFFFFFFFu, gvcp_port), packet).ok();
  const bool directed =
      socket.send_to(net::ipv4_address(directed_broadcast(card).value, gvcp_port), packet).ok();
  return limited || directed;
}

// The IPv4 sender of a datagram; 0.0.0.0 for a sender that is not IPv4.
Ipv4 sender_of(const net::Datagram& datagram) {
  return Ipv4(datagram.from.ipv4().value_or(0));
}

std::string card_text(const NetworkCard& card) {
  return card.name + " (" + ipv4_text(card.address) + ")";
}

}  // namespace

Ipv4 directed_broadcast(const NetworkCard& card) {
  return Ipv4(card.address.value | ~mask_of_prefix(card.prefix_length).value);
}

DiscoveryRecord discovery_record(const NetworkCard& card, Ipv4 sender,
                                 std::span<const std::uint8_t> payload) {
  DiscoveryRecord record;
  record.card = card;
  record.address = sender;
  if (payload.size() >= 16)
    std::copy(payload.begin() + 10, payload.begin() + 16, record.mac.begin());
  if (payload.size() >= 56) record.mask = Ipv4(get_u32(payload, 52));
  record.manufacturer = read_text_field(payload, 72, 32);
  record.model = read_text_field(payload, 104, 32);
  record.serial = read_text_field(payload, 216, 16);
  return record;
}

std::vector<DiscoveryRecord> discover_on(const std::vector<NetworkCard>& cards,
                                         std::chrono::milliseconds wait) {
  const Bytes packet = gvcp_packet(flag_ack_broadcast, cmd_discovery, 1, {});
  std::vector<DiscoveryRecord> records;
  for (const NetworkCard& card : cards) {
    const Result<net::UdpSocket> socket = open_broadcast_socket(card.address);
    if (!socket.ok()) continue;
    if (!broadcast(*socket, card, packet)) continue;
    const auto deadline = Clock::now() + wait;
    std::uint8_t buffer[1024];
    for (;;) {
      const auto now = Clock::now();
      if (now >= deadline) break;
      const Result<net::Datagram> got = socket->receive_within(
          buffer, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
      if (!got.ok()) break;
      const std::size_t size = got->size;
      const Ipv4 sender = sender_of(*got);
      if (size < 8 || buffer[0] != 0) continue;
      const bool known = std::any_of(records.begin(), records.end(),
                                     [&](const DiscoveryRecord& r) { return r.address == sender; });
      if (known) continue;
      records.push_back(
          discovery_record(card, sender, std::span<const std::uint8_t>(buffer + 8, size - 8)));
    }
  }
  return records;
}

Result<std::vector<DiscoveryRecord>> gige_discover(std::chrono::milliseconds wait) {
  auto cards = list_network_cards();
  if (!cards.ok()) return std::move(cards).error().context("listing this computer's network cards");
  return discover_on(*cards, wait);
}

Bytes forceip_payload(const Mac& mac, Ipv4 address, Ipv4 mask, Ipv4 gateway) {
  Bytes payload(56, 0);
  std::copy(mac.begin(), mac.end(), payload.begin() + 2);
  auto put = [&](std::size_t at, Ipv4 value) {
    for (int i = 0; i < 4; ++i) payload[at + static_cast<std::size_t>(i)] = value.octet(i);
  };
  put(20, address);
  put(36, mask);
  put(52, gateway);
  return payload;
}

Status gige_force_ip(const NetworkCard& card, const Mac& mac, Ipv4 address, Ipv4 mask,
                     Ipv4 gateway) {
  Result<net::UdpSocket> socket = open_broadcast_socket(card.address);
  if (!socket.ok())
    return std::move(socket).error().context("binding a socket on " + card_text(card));
  (void)socket->set_receive_timeout(std::chrono::seconds(1));
  const Bytes payload = forceip_payload(mac, address, mask, gateway);
  const Bytes packet = gvcp_packet(flag_ack_broadcast, cmd_forceip, 0x0F1E, payload);
  for (int attempt = 0; attempt < 3; ++attempt) {
    (void)broadcast(*socket, card, packet);
    std::uint8_t buffer[256];
    for (Result<net::Datagram> got = socket->receive(buffer); got.ok();
         got = socket->receive(buffer)) {
      const std::span<const std::uint8_t> ack(buffer, got->size);
      if (ack.size() < 8 || get_u16(ack, 2) != cmd_forceip + 1 || get_u16(ack, 6) != 0x0F1E)
        continue;
      const std::uint16_t status = get_u16(ack, 0);
      if (status == 0) return ok();
      return hardware_error("the camera refused the new address: " + gvcp_status_text(status))
          .detail(Refused(status, cmd_forceip, std::nullopt));
    }
  }
  return hardware_error(
      "the camera did not confirm the new address; `velmor camera scan` shows whether it moved "
      "anyway");
}

Status gige_set_persistent_ip(ControlChannel& channel, Ipv4 address, Ipv4 mask, Ipv4 gateway) {
  VELMOR_CHECK(gige_write_register(channel, reg_persistent_ip, address.value));
  VELMOR_CHECK(gige_write_register(channel, reg_persistent_mask, mask.value));
  VELMOR_CHECK(gige_write_register(channel, reg_persistent_gateway, gateway.value));
  VELMOR_TRY_ASSIGN(const std::uint32_t config, gige_read_register(channel, reg_interface_config));
  return gige_write_register(channel, reg_interface_config, config | 0x1);
}

Ipv4 prefix_to_netmask(const NetworkCard& card) {
  return mask_of_prefix(card.prefix_length);
}

std::optional<Ipv4> pick_free_address(const DiscoveryRecord& record, std::span<const Ipv4> taken) {
  const unsigned prefix = record.card.prefix_length;
  if (prefix < 8 || prefix > 30) return std::nullopt;
  if (same_range(record.address, record.card.address, prefix)) return std::nullopt;
  const std::uint32_t host_mask = ~mask_of_prefix(prefix).value;
  const std::uint32_t network = record.card.address.value & ~host_mask;
  const std::uint32_t largest = host_mask;
  auto usable = [&](std::uint32_t host) -> std::optional<Ipv4> {
    const Ipv4 candidate(network | host);
    if (candidate == record.card.address) return std::nullopt;
    if (std::find(taken.begin(), taken.end(), candidate) != taken.end()) return std::nullopt;
    return candidate;
  };
  const std::uint32_t own = record.address.value & host_mask;
  if (own != 0 && own != 1 && own != largest) {
    if (const auto found = usable(own)) return found;
  }
  if (largest >= 101) {
    for (std::uint32_t host = 100; host < largest; ++host)
      if (const auto found = usable(host)) return found;
  }
  for (std::uint32_t host = 2; host <= 99 && host < largest; ++host)
    if (const auto found = usable(host)) return found;
  return std::nullopt;
}

Result<std::optional<Ipv4>> find_moved_camera(std::span<const DiscoveryRecord> records,
                                              const Mac& mac, Ipv4 expected) {
  for (const DiscoveryRecord& record : records) {
    if (record.mac != mac || record.address == expected) continue;
    if (!same_range(expected, record.card.address, record.card.prefix_length)) continue;
    VELMOR_CHECK(
        gige_force_ip(record.card, mac, expected, prefix_to_netmask(record.card), Ipv4(0)));
    return std::optional<Ipv4>(record.address);
  }
  return std::optional<Ipv4>();
}

}  // namespace velmor::gige

/*
 * Finds the IPv4 addresses the machine's cards hold, the neighbours the system has learned, and
 * whether an address answers ARP from a given card. Windows takes all three from the IP Helper
 * library; the other build walks getifaddrs and writes its ARP packets itself on a packet socket.
 * Addresses pass in and out in host byte order. No state is kept between calls. An empty optional
 * means the question could not be asked, which is different from false or an empty list.
 */
#include "net/network_cards.hpp"

#include <bit>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
// clang-format off
#include "net/socket_system.hpp"
#include <iphlpapi.h>
// clang-format on

#include <memory>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#endif

namespace velmor::net {

#ifdef _WIN32

namespace {

std::string card_name_utf8(const wchar_t* wide) {
  if (wide == nullptr) return {};
  // A length of -1 makes the count include the terminating zero, so "Ethernet" gives 9 bytes, cut
  // back to 8 below. A count of 0 is a failure and 1 an empty name.
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

}  // namespace

// Adapters that are up, each with its IPv4 unicast addresses but 0.0.0.0 (an address not yet
// given). The list can grow between the call that sizes the buffer and the one that fills it:
// four calls are made at most, and a list still growing after them is taken as empty.
Result<std::vector<CardAddress>> ipv4_card_addresses() {
  constexpr ULONG flags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::unique_ptr<unsigned char[]> buffer;
  // Starting from the overflow status lets the loop run its first time. Each overflow leaves the
  // size needed in `size`, which the next attempt allocates.
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<unsigned char[]>(size);
    status = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  std::vector<CardAddress> cards;
  // Having no addresses is an answer, not a failure.
  if (status == ERROR_NO_DATA || status == ERROR_BUFFER_OVERFLOW) return cards;
  if (status != NO_ERROR) {
    return Error("GetAdaptersAddresses failed with error " + std::to_string(status), ErrorKind::Io);
  }
  for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get());
       adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
         unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      CardAddress card;
      card.address = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
      if (card.address == 0) continue;
      card.name = card_name_utf8(adapter->FriendlyName);
      card.prefix_length = unicast->OnLinkPrefixLength;
      card.mtu = adapter->Mtu;
      // The system gives an unknown speed as all ones.
      if (adapter->TransmitLinkSpeed != 0 && adapter->TransmitLinkSpeed != ~ULONG64{0}) {
        card.link_speed = adapter->TransmitLinkSpeed;
      }
      card.wireless = adapter->IfType == IF_TYPE_IEEE80211;
      cards.push_back(std::move(card));
    }
  }
  return cards;
}

// The system sends the request (and its own repeats) from the card that owns `source`; any
// failure is an address where nothing answered, so this never says it cannot ask.
std::optional<bool> arp_request(const std::string& /*card*/,
                                const std::optional<std::array<std::uint8_t, 6>>& /*mac*/,
                                std::uint32_t source, std::uint32_t target) {
  // Room for 8 bytes, as a hardware address takes up to 6. `size` goes in as that room and comes
  // back as the length found; the address itself is not used.
  ULONG answer[2] = {};
  ULONG size = sizeof answer;
  return ::SendARP(htonl(target), htonl(source), answer, &size) == NO_ERROR && size != 0;
}

// A table that cannot be read gives an empty list here, never an empty optional.
std::optional<std::vector<std::uint32_t>> neighbour_ipv4_addresses() {
  std::vector<std::uint32_t> addresses;
  MIB_IPNET_TABLE2* table = nullptr;
  if (::GetIpNetTable2(AF_INET, &table) != NO_ERROR || table == nullptr) return addresses;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    // Learned and complete: not one still being resolved, found unreachable, or set by hand.
    const bool learned = row.State == NlnsReachable || row.State == NlnsStale ||
                         row.State == NlnsDelay || row.State == NlnsProbe;
    if (learned && row.Address.si_family == AF_INET) {
      addresses.push_back(ntohl(row.Address.Ipv4.sin_addr.s_addr));
    }
  }
  ::FreeMibTable(table);
  return addresses;
}

#else

// One entry for each IPv4 address, so a card with two appears twice. Whether the card is up is not
// checked, and fields beyond name, address and prefix length keep their defaults.
Result<std::vector<CardAddress>> ipv4_card_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    // Copied at once, since later library calls may change errno.
    const int err = errno;
    return Error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")",
                 ErrorKind::Io);
  }
  std::vector<CardAddress> cards;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    CardAddress card;
    card.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
    card.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    std::uint32_t mask = 0;
    if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET)
      mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    card.prefix_length = static_cast<std::uint8_t>(std::popcount(mask));
    cards.push_back(std::move(card));
  }
  ::freeifaddrs(list);
  return cards;
}

std::optional<std::vector<std::uint32_t>> neighbour_ipv4_addresses() {
  return std::nullopt;
}

// True comes with the first matching reply, false only after three requests went unanswered. Each
// try lasts 300 ms, plus up to 100 ms for a receive begun just before its deadline, so about 1.2 s
// at most.
std::optional<bool> arp_request(const std::string& card,
                                const std::optional<std::array<std::uint8_t, 6>>& mac,
                                std::uint32_t source, std::uint32_t target) {
  if (!mac) return std::nullopt;
  // c_str() would end at the zero and look up a shorter name, perhaps another card's.
  if (card.find('\0') != std::string::npos) return std::nullopt;
  const unsigned index = ::if_nametoindex(card.c_str());
  if (index == 0) return std::nullopt;

  // With SOCK_DGRAM the kernel handles the Ethernet header, so both buffers start at the ARP
  // header. Opening such a socket needs a privilege; a refusal means the question could not be
  // asked.
  const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  sockaddr_ll bind_to{};
  bind_to.sll_family = AF_PACKET;
  bind_to.sll_protocol = htons(ETH_P_ARP);
  bind_to.sll_ifindex = static_cast<int>(index);
  bind_to.sll_halen = 6;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&bind_to), sizeof bind_to) != 0)
    return std::nullopt;
  // Wakes a silent receive every 100 ms so that the loop can look at its deadline.
  timeval tv{0, 100000};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::nullopt;

  auto octet = [](std::uint32_t address, int i) {
    return static_cast<std::uint8_t>(address >> (8 * (3 - i)));
  };
  // An Ethernet and IPv4 request. The target's hardware address, bytes 18 to 23, stays zero
  // because it is what is being asked for.
  std::uint8_t request[28] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
  std::memcpy(request + 8, mac->data(), 6);
  for (int i = 0; i < 4; ++i) {
    request[14 + i] = octet(source, i);
    request[24 + i] = octet(target, i);
  }
  sockaddr_ll send_to = bind_to;
  // Broadcast, since the target's hardware address is unknown.
  std::memset(send_to.sll_addr, 0xff, 6);

  using Clock = std::chrono::steady_clock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&send_to),
                 sizeof send_to) != static_cast<ssize_t>(sizeof request))
      return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < deadline) {
      std::uint8_t reply[64];
      const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
      // Covers a time-out (-1) as well as a packet too short for the 28 bytes compared below.
      if (got < 28) continue;
      // A reply counts when its sender address, at byte 14, is the target asked for at byte 24.
      // Whom it was sent to is not checked, so an unasked reply from the target counts too.
      const bool counts = reply[0] == 0x00 && reply[1] == 0x01 && reply[2] == 0x08 &&
                          reply[3] == 0x00 && reply[6] == 0x00 && reply[7] == 0x02 &&
                          std::memcmp(reply + 14, request + 24, 4) == 0;
      if (counts) return true;
    }
  }
  return false;
}

#endif

}  // namespace velmor::net

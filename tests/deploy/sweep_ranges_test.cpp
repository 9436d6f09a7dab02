// The addresses a scan sweeps, the jobs it makes of them, and how its answers are merged.
#include "deploy/sweep_ranges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "deploy/network_scan.hpp"

namespace velmor {
namespace {

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

bool holds(const std::vector<std::uint32_t>& addresses, std::uint32_t address) {
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

TEST(SweepRanges, SubnetHostsLeaveOutNetworkAndBroadcast) {
  const std::vector<std::uint32_t> slash24 = subnet_hosts(ip(192, 168, 1, 77), 24);
  ASSERT_EQ(slash24.size(), 254u);
  EXPECT_EQ(slash24.front(), ip(192, 168, 1, 1));
  EXPECT_EQ(slash24.back(), ip(192, 168, 1, 254));
  EXPECT_EQ(subnet_hosts(ip(10, 0, 5, 9), 22).size(), 1022u);
  EXPECT_EQ(subnet_hosts(ip(10, 0, 5, 9), 22).front(), ip(10, 0, 4, 1));
  EXPECT_EQ(subnet_hosts(ip(10, 0, 0, 5), 30),
            (std::vector<std::uint32_t>{ip(10, 0, 0, 5), ip(10, 0, 0, 6)}));
  EXPECT_EQ(subnet_hosts(ip(10, 0, 0, 5), 31), std::vector<std::uint32_t>{ip(10, 0, 0, 5)});
  EXPECT_EQ(subnet_hosts(ip(10, 0, 0, 5), 32), std::vector<std::uint32_t>{ip(10, 0, 0, 5)});
}

TEST(SweepRanges, NamedRanges) {
  const Result<NamedScanRange> one = parse_scan_range("10.1.2.3");
  ASSERT_TRUE(one.ok());
  const SweepRange single = named_sweep_range(*one);
  EXPECT_EQ(single.name, "named");
  EXPECT_EQ(single.label, "10.1.2.3/32");
  EXPECT_EQ(single.addresses, std::vector<std::uint32_t>{ip(10, 1, 2, 3)});
  EXPECT_FALSE(single.own);
  EXPECT_FALSE(single.narrowed);
  const SweepRange slash22 = named_sweep_range(*parse_scan_range("10.1.2.3/22"));
  EXPECT_EQ(slash22.label, "10.1.0.0/22");
  EXPECT_EQ(slash22.addresses.size(), 1022u);
  EXPECT_FALSE(slash22.narrowed);
}

// One card's sweep: its label, how many addresses, whether narrowed, and addresses that must or
// must not be in it.
struct CardCase {
  const char* what;
  ScanCard card;
  std::vector<std::uint32_t> neighbours;
  const char* label;
  std::size_t count;
  bool narrowed;
  std::vector<std::uint32_t> in;
  std::vector<std::uint32_t> out;
};

TEST(SweepRanges, CardsAreSweptAroundThisComputerWithTheirNeighbours) {
  const std::vector<CardCase> cases = {
      {"a /16 is narrowed to the /24, and neighbours on the /16 are added",
       {"Ethernet", ip(172, 16, 5, 20), 16},
       {ip(172, 16, 9, 9), ip(10, 0, 0, 1), ip(172, 16, 5, 30), ip(172, 16, 0, 0),
        ip(172, 16, 255, 255)},
       "172.16.5.0/24",
       254,
       true,
       {ip(172, 16, 5, 1), ip(172, 16, 9, 9)},
       {ip(172, 16, 5, 20), ip(10, 0, 0, 1), ip(172, 16, 0, 0), ip(172, 16, 255, 255)}},
      {"a /22 is swept whole but for this computer",
       {"Ethernet", ip(10, 0, 6, 7), 22},
       {},
       "10.0.4.0/22",
       1021,
       false,
       {ip(10, 0, 4, 1), ip(10, 0, 7, 254)},
       {ip(10, 0, 6, 7)}},
      {"a /23 likewise", {"eth1", ip(10, 0, 6, 7), 23}, {}, "10.0.6.0/23", 509, false, {}, {}},
      {"a /24 likewise, its broadcast neighbour left out",
       {"eth1", ip(192, 168, 0, 10), 24},
       {ip(192, 168, 0, 255), ip(192, 168, 0, 11)},
       "192.168.0.0/24",
       253,
       false,
       {ip(192, 168, 0, 11)},
       {ip(192, 168, 0, 255), ip(192, 168, 0, 10)}},
      {"a /32 sweeps nothing",
       {"tun0", ip(10, 9, 9, 9), 32},
       {ip(10, 9, 9, 8)},
       "10.9.9.9/32",
       0,
       false,
       {},
       {}},
      {"a /31 sweeps only its neighbours on the /31",
       {"p2p", ip(10, 9, 9, 8), 31},
       {ip(10, 9, 9, 9), ip(10, 9, 9, 10)},
       "10.9.9.8/31",
       1,
       false,
       {ip(10, 9, 9, 9)},
       {ip(10, 9, 9, 10)}},
      {"a /0 takes any neighbour but 0.0.0.0 and 255.255.255.255",
       {"all", ip(10, 1, 1, 1), 0},
       {ip(0, 0, 0, 0), ip(255, 255, 255, 255), ip(8, 8, 8, 8)},
       "10.1.1.0/24",
       254,
       true,
       {ip(8, 8, 8, 8)},
       {ip(0, 0, 0, 0), ip(255, 255, 255, 255)}},
  };
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SweepRange range = card_sweep_range(c.card, c.neighbours);
    EXPECT_EQ(range.name, c.card.name);
    EXPECT_EQ(range.label, c.label);
    EXPECT_EQ(range.addresses.size(), c.count);
    EXPECT_EQ(range.narrowed, c.narrowed);
    EXPECT_EQ(range.network_prefix, c.card.prefix);
    EXPECT_EQ(range.own, c.card.address);
    for (const std::uint32_t address : c.in) EXPECT_TRUE(holds(range.addresses, address));
    for (const std::uint32_t address : c.out) EXPECT_FALSE(holds(range.addresses, address));
  }
}

TEST(SweepRanges, NeighboursComeAfterTheRangeInTableOrder) {
  const std::vector<std::uint32_t> neighbours = {ip(172, 16, 9, 9), ip(172, 16, 1, 1)};
  const SweepRange range = card_sweep_range({"eth0", ip(172, 16, 5, 20), 16}, neighbours);
  ASSERT_EQ(range.addresses.size(), 255u);
  EXPECT_EQ(range.addresses[253], ip(172, 16, 9, 9));
  EXPECT_EQ(range.addresses[254], ip(172, 16, 1, 1));
  const SearchedNetwork searched = searched_network(range);
  EXPECT_EQ(searched.narrowed_from, 16u);
  EXPECT_EQ(searched.own, "172.16.5.20");
  EXPECT_EQ(searched.addresses, 255u);
}

TEST(SweepRanges, OnPicksCardsByTheirExactName) {
  const std::vector<ScanCard> cards = {{"Ethernet", ip(10, 0, 0, 2), 24},
                                       {"Wi-Fi", ip(192, 168, 1, 5), 24}};
  const Result<std::vector<ScanCard>> picked = cards_to_sweep(cards, "Wi-Fi");
  ASSERT_TRUE(picked.ok());
  ASSERT_EQ(picked->size(), 1u);
  EXPECT_EQ(picked->front().name, "Wi-Fi");
  EXPECT_EQ(cards_to_sweep(cards, std::nullopt)->size(), 2u);

  const Result<std::vector<ScanCard>> none = cards_to_sweep(cards, "ethernet");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(),
            "this computer has no network called 'ethernet'. Its networks: Ethernet (10.0.0.2), "
            "Wi-Fi (192.168.1.5). `velmor target networks` lists them.");
  EXPECT_EQ(cards_to_sweep({}, "Ethernet").error().text(),
            "this computer has no network called 'Ethernet'. Its networks: none. `velmor target "
            "networks` lists them.");
}

TEST(NetworkScan, JobsProbeEachAddressOnceAgentFirst) {
  SweepRange first;
  first.name = "eth0";
  first.addresses = {ip(10, 0, 0, 1), ip(10, 0, 0, 2)};
  SweepRange second;
  second.name = "eth1";
  second.addresses = {ip(10, 0, 0, 2), ip(10, 0, 0, 9)};
  const std::vector<ScanJob> jobs = scan_jobs(std::vector<SweepRange>{first, second});
  ASSERT_EQ(jobs.size(), 6u);
  EXPECT_EQ(jobs[0].kind, ProbeKind::agent);
  EXPECT_EQ(jobs[1].kind, ProbeKind::ssh);
  EXPECT_EQ(jobs[3].address, ip(10, 0, 0, 2));
  EXPECT_EQ(jobs[3].network, "eth0");
  EXPECT_EQ(jobs[4].address, ip(10, 0, 0, 9));
  EXPECT_EQ(jobs[4].network, "eth1");
}

FoundAgent agent_at(std::string address, std::string certificate) {
  FoundAgent agent;
  agent.address = std::move(address);
  agent.certificate = std::move(certificate);
  return agent;
}

SshHost ssh_at(std::string address, std::optional<std::string> key) {
  SshHost host;
  host.address = std::move(address);
  host.host_key = std::move(key);
  return host;
}

TEST(NetworkScan, AnAgentAtSeveralAddressesIsReportedOnceAtTheLowest) {
  const std::vector<FoundAgent> merged = merge_found_agents({
      agent_at("10.0.0.20:7374", "sha256:a"),
      agent_at("10.0.0.3:7374", "sha256:b"),
      agent_at("10.0.0.9:7374", "sha256:a"),
      agent_at("not an address", "sha256:c"),
      agent_at("10.0.0.9:80", "sha256:d"),
  });
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].address, "not an address");
  EXPECT_EQ(merged[1].address, "10.0.0.3:7374");
  EXPECT_EQ(merged[2].address, "10.0.0.9:80");
  EXPECT_EQ(merged[3].address, "10.0.0.9:7374");
  EXPECT_EQ(merged[3].also_at, std::vector<std::string>{"10.0.0.20:7374"});
}

TEST(NetworkScan, SshHostsMergeByHostKeyAndAgentsHideTheirMachine) {
  std::vector<FoundAgent> agents = {agent_at("10.0.0.5:7374", "sha256:a")};
  agents[0].also_at = {"10.0.1.5:7374"};
  const std::vector<SshHost> merged = merge_ssh_hosts(
      {
          ssh_at("10.0.0.30", "SHA256:k"),
          ssh_at("10.0.0.5", "SHA256:agent"),
          ssh_at("10.0.1.5", std::nullopt),
          ssh_at("10.0.0.12", "SHA256:k"),
          ssh_at("10.0.0.40", std::nullopt),
          ssh_at("10.0.0.41", std::nullopt),
      },
      agents);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].address, "10.0.0.12");
  EXPECT_EQ(merged[0].also_at, std::vector<std::string>{"10.0.0.30"});
  EXPECT_EQ(merged[1].address, "10.0.0.40");
  EXPECT_EQ(merged[2].address, "10.0.0.41");
  EXPECT_TRUE(merged[1].also_at.empty());
}

}  // namespace
}  // namespace velmor

// Putting a scan's answers in order, so that the report does not depend on which worker found
// what first, and reporting each machine once however many addresses it answered at.
#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "deploy/network_scan.hpp"
#include "net/address.hpp"

namespace velmor {

namespace {

// (readable, address, port): a text that is no IPv4 address and port sorts first.
std::tuple<bool, std::uint32_t, std::uint16_t> agent_order(const std::string& address) {
  const std::optional<net::SocketAddress> read = net::parse_socket_address(address);
  const std::optional<std::uint32_t> ipv4 = read ? read->ipv4() : std::nullopt;
  if (!ipv4) return {false, 0, 0};
  return {true, *ipv4, read->port()};
}

std::pair<bool, std::uint32_t> host_order(const std::string& address) {
  const std::optional<net::SocketAddress> read = net::parse_ip_address(address, 0);
  const std::optional<std::uint32_t> ipv4 = read ? read->ipv4() : std::nullopt;
  if (!ipv4) return {false, 0};
  return {true, *ipv4};
}

// The address part of "address:port", as an SSH host names it.
std::string host_of(const std::string& address) {
  const std::optional<net::HostPort> parts = net::split_host_port(address);
  return parts ? parts->host : address;
}

}  // namespace

std::vector<FoundAgent> merge_found_agents(std::vector<FoundAgent> found) {
  std::stable_sort(found.begin(), found.end(), [](const FoundAgent& a, const FoundAgent& b) {
    return agent_order(a.address) < agent_order(b.address);
  });
  std::vector<FoundAgent> kept;
  for (FoundAgent& agent : found) {
    const auto same = std::find_if(kept.begin(), kept.end(), [&](const FoundAgent& earlier) {
      return earlier.certificate == agent.certificate;
    });
    if (same != kept.end()) {
      same->also_at.push_back(std::move(agent.address));
    } else {
      kept.push_back(std::move(agent));
    }
  }
  return kept;
}

std::vector<SshHost> merge_ssh_hosts(std::vector<SshHost> hosts,
                                     std::span<const FoundAgent> agents) {
  std::stable_sort(hosts.begin(), hosts.end(), [](const SshHost& a, const SshHost& b) {
    return host_order(a.address) < host_order(b.address);
  });
  std::unordered_set<std::string> agent_hosts;
  for (const FoundAgent& agent : agents) {
    agent_hosts.insert(host_of(agent.address));
    for (const std::string& also : agent.also_at) agent_hosts.insert(host_of(also));
  }
  std::vector<SshHost> kept;
  for (SshHost& host : hosts) {
    if (agent_hosts.contains(host.address)) continue;
    const auto same = std::find_if(kept.begin(), kept.end(), [&](const SshHost& earlier) {
      return host.host_key && earlier.host_key == host.host_key;
    });
    if (same != kept.end()) {
      same->also_at.push_back(std::move(host.address));
    } else {
      kept.push_back(std::move(host));
    }
  }
  return kept;
}

}  // namespace velmor

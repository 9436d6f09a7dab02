// Asking an address whether an SSH server answers there, by the identification line a server
// sends as soon as the connection opens. Nothing is sent, so no server logs a failed sign-in.
#include <array>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "deploy/scan_probes.hpp"
#include "deploy/sweep_ranges.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor {

namespace {

// A server may send other lines before its identification line; past this many bytes it is
// not taken to be SSH.
constexpr std::size_t kBannerReadLimit = 1023;
constexpr std::size_t kBannerPiece = 256;

constexpr std::array<std::string_view, 9> kLinuxWords = {
    "ubuntu", "debian", "raspbian", "fedora", "red hat", "rhel", "centos", "suse", "alpine"};

}  // namespace

bool holds_ssh_line(std::string_view read) {
  const std::string text = utf8_lossy(read);
  for (const std::string_view line : split_text(text, '\n')) {
    if (line.starts_with("SSH-")) return true;
  }
  return false;
}

std::optional<std::string> ssh_banner_line(std::string_view read) {
  const std::string text = utf8_lossy(read);
  for (const std::string_view line : split_text(text, '\n')) {
    if (line.starts_with("SSH-2.0-") || line.starts_with("SSH-1.99-")) return trim(line);
  }
  return std::nullopt;
}

std::optional<std::string> banner_system(std::string_view banner) {
  const std::string lower = ascii_lower(banner);
  if (lower.find("windows") != std::string::npos) return "windows";
  for (const std::string_view word : kLinuxWords) {
    if (lower.find(word) != std::string::npos) return "linux";
  }
  return std::nullopt;
}

std::optional<SshHost> probe_ssh_banner(std::uint32_t address, std::uint16_t port) {
  Result<net::Socket> socket =
      net::connect(net::ipv4_address(address, port), net::Clock::now() + kProbeConnectLimit);
  if (!socket.ok() || !socket->set_blocking(true).ok()) return std::nullopt;
  // Without the time-out a silent server would hold the probe; the read still ends when the
  // server closes.
  (void)socket->set_read_timeout(kProbeSilenceLimit);

  std::string read;
  std::array<char, kBannerPiece> piece{};
  while (read.size() <= kBannerReadLimit) {
    const Result<std::size_t> got = socket->read_some(piece.data(), piece.size());
    if (!got.ok()) return std::nullopt;
    if (*got == 0) break;
    read.append(piece.data(), *got);
    if (holds_ssh_line(read)) break;
  }
  std::optional<std::string> banner = ssh_banner_line(read);
  if (!banner) return std::nullopt;
  SshHost host;
  host.address = dotted_address(address);
  host.os = banner_system(*banner);
  host.banner = std::move(*banner);
  return host;
}

}  // namespace velmor

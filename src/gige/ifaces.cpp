/*
 * Lists this computer's network cards, reads which neighbours it already knows, and sends ARP
 * requests. The system's facts come through the net functions; on Linux, files under /sys and
 * /proc refine or replace them, and the parse functions turn their text into values. Those parsers
 * give none, or skip the line, on malformed text instead of failing. send_arp builds on
 * list_network_cards to find the card that owns the source address.
 */
#include "gige/ifaces.hpp"

#include <filesystem>
#include <limits>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "net/network_cards.hpp"
#include "os/build_target.hpp"
#include "os/file_system.hpp"

namespace velmor::gige {

namespace {

// A file read whole as UTF-8 text; none when it cannot be read or is not UTF-8.
std::optional<std::string> system_text_file(const std::filesystem::path& path) {
  Result<std::string> text = read_text_file(path);
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

// An unsigned number in `base`: an optional "+", one or more digits, no overflow of `limit`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base, std::uint64_t limit) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(digit);
    // Tests before multiplying, so the value cannot wrap. With base 16 and limit 0xff, "ff" passes
    // because 15 is not above (255 - 15) / 16 = 15, while "100" stops at its third digit because
    // 16 is above 15. The limit must be no smaller than a digit, or the subtraction wraps.
    if (value > (limit - d) / static_cast<std::uint64_t>(base)) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + d;
  }
  return value;
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return os::exists(path, ec);
}

// Splits at runs of white space, leading and trailing white space ignored.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < line.size()) {
    // Keeps the start of the character, since utf8_next moves `pos` past it; a field then ends
    // before a separator of several bytes. The fields are views into `line` and must not outlive
    // its text.
    const std::size_t at = pos;
    const char32_t cp = utf8_next(line, pos);
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) fields.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) fields.push_back(line.substr(start));
  return fields;
}

}  // namespace

std::optional<std::uint32_t> parse_mtu_text(std::string_view text) {
  // The limit makes the narrowing cast below lossless. Trimming removes the newline that ends the
  // file's text.
  const auto value = parse_unsigned(trim(text), 10, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Turns a speed in megabits per second into bits per second: "1000" gives 1000000000. Zero and
// negative numbers, such as the -1 Linux reports for an unknown speed, give none.
std::optional<std::uint64_t> parse_speed_text(std::string_view text) {
  const std::string trimmed = trim(text);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // The sign is already taken, and parse_unsigned would accept another "+", so "++5" and "-+5" are
  // turned away here.
  if (!digits.empty() && digits.front() == '+') return std::nullopt;
  const auto limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  const auto value = parse_unsigned(digits, 10, limit);
  if (!value || negative || *value == 0) return std::nullopt;
  // Keeps the multiplication below from wrapping: the largest speed that passes is 18446744073709.
  if (*value > std::numeric_limits<std::uint64_t>::max() / 1000000) return std::nullopt;
  return *value * 1000000;
}

std::vector<Ipv4> parse_arp_table(std::string_view text) {
  std::vector<Ipv4> out;
  // The first line holds column titles and is skipped; text without a newline has no entries.
  std::size_t line_start = text.find('\n');
  if (line_start == std::string_view::npos) return out;
  ++line_start;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const auto fields = fields_of(text.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
    if (fields.size() < 3) continue;
    const auto address = parse_ipv4(fields[0]);
    if (!address) continue;
    std::string_view flags_text = fields[2];
    while (flags_text.substr(0, 2) == "0x") flags_text.remove_prefix(2);
    const auto flags = parse_unsigned(flags_text, 16, std::numeric_limits<std::uint32_t>::max());
    if (!flags) continue;
    // Keeps an entry only with bit 0x2 set and bit 0x4 clear: flags 0x2 pass, 0x0 and 0x6 do not.
    if ((*flags & 0x2) != 0 && (*flags & 0x4) == 0) out.push_back(*address);
  }
  return out;
}

std::optional<std::array<std::uint8_t, 6>> parse_mac_text(std::string_view text) {
  const std::string trimmed = trim(text);
  std::array<std::uint8_t, 6> mac{};
  std::string_view rest = trimmed;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t colon = rest.find(':');
    // Each of the first five parts must be followed by a colon and the sixth must not, so both
    // five and seven parts give none.
    if ((colon == std::string_view::npos) != (i == 5)) return std::nullopt;
    const auto part = parse_unsigned(rest.substr(0, colon), 16, 0xff);
    if (!part) return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(*part);
    if (colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  }
  return mac;
}

Result<std::vector<NetworkCard>> list_network_cards() {
  VELMOR_TRY_ASSIGN(const std::vector<net::CardAddress> found, net::ipv4_card_addresses());
  std::vector<NetworkCard> cards;
  for (const net::CardAddress& entry : found) {
    NetworkCard card;
    card.name = utf8_lossy(entry.name);
    card.address = Ipv4(entry.address);
    card.prefix_length = entry.prefix_length;
    // Loopback addresses are left out, as no camera is reached through them.
    if (card.address.octet(0) == 127) continue;
    card.mtu = entry.mtu;
    card.link_speed = entry.link_speed;
    card.wireless = entry.wireless;
    const std::filesystem::path folder =
        std::filesystem::path("/sys/class/net") / utf8_path(card.name);
    std::error_code ec;
    if (os::is_directory(folder, ec)) {
      // A file that cannot be read keeps the value from the net functions, but one that is read
      // and does not parse replaces it with none.
      if (const auto text = system_text_file(folder / "mtu")) card.mtu = parse_mtu_text(*text);
      if (const auto text = system_text_file(folder / "speed"))
        card.link_speed = parse_speed_text(*text);
      card.wireless = path_exists(folder / "wireless") || path_exists(folder / "phy80211");
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

std::vector<Ipv4> read_arp_table() {
  // A list from the system is final even when it is empty; only its absence leads to the /proc
  // file. If that cannot be read either, the result is empty.
  if (const std::optional<std::vector<std::uint32_t>> listed = net::neighbour_ipv4_addresses()) {
    std::vector<Ipv4> addresses;
    for (const std::uint32_t address : *listed) addresses.emplace_back(address);
    return addresses;
  }
  return parse_arp_table(system_text_file("/proc/net/arp").value_or(std::string()));
}

std::optional<bool> send_arp(Ipv4 target, Ipv4 source) {
  // Windows finds the card that owns `source` itself, and answers every failure as no reply.
  if (os::built_for_windows())
    return net::arp_request({}, std::nullopt, source.value, target.value);
  auto cards = list_network_cards();
  if (!cards.ok()) return std::nullopt;
  // Points into `cards`, which must stay alive and unchanged until the request is sent.
  const NetworkCard* card = nullptr;
  for (const auto& c : *cards) {
    if (c.address == source) {
      card = &c;
      break;
    }
  }
  // None here means the request was never sent, because the cards could not be listed or none has
  // `source` as its exact address.
  if (card == nullptr) return std::nullopt;
  // Where the card's hardware address is needed (Linux), /sys shows it.
  const auto mac_text = system_text_file(utf8_path("/sys/class/net/" + card->name + "/address"));
  // An unreadable or malformed hardware address does not end the call; it is passed on as none.
  const auto mac = mac_text ? parse_mac_text(*mac_text) : std::nullopt;
  return net::arp_request(card->name, mac, source.value, target.value);
}

}  // namespace velmor::gige

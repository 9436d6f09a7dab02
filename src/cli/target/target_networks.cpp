#include "cli/target/target_networks.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/json_write.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "deploy/scan_texts.hpp"
#include "deploy/sweep_ranges.hpp"
#include "gige/ifaces.hpp"

namespace velmor::cli {

namespace {

// Wired first, then Wi-Fi, then the cards whose kind is unknown.
int kind_rank(const gige::NetworkCard& card) {
  if (!card.wireless) return 2;
  return *card.wireless ? 1 : 0;
}

std::string_view kind_word(const gige::NetworkCard& card) {
  if (!card.wireless) return "-";
  return *card.wireless ? "Wi-Fi" : "wired";
}

}  // namespace

std::vector<gige::NetworkCard> networks_in_order(std::vector<gige::NetworkCard> cards) {
  std::stable_sort(cards.begin(), cards.end(),
                   [](const gige::NetworkCard& a, const gige::NetworkCard& b) {
                     return kind_rank(a) < kind_rank(b);
                   });
  return cards;
}

std::string networks_json(const std::vector<gige::NetworkCard>& cards) {
  std::vector<NetworkRecord> records;
  for (const gige::NetworkCard& card : cards) {
    const std::uint32_t prefix = std::min<std::uint32_t>(card.prefix_length, 32);
    records.push_back(NetworkRecord{
        gige::ipv4_text(card.address), card.name,
        fmt::format("{}/{}", dotted_address(network_address(card.address.value, prefix)), prefix),
        card.wireless});
  }
  return json_text(network_json(records)) + "\n";
}

std::string networks_text(const std::vector<gige::NetworkCard>& cards) {
  std::string text;
  for (const gige::NetworkCard& card : cards) {
    text += fmt::format("{}\t{}/{}\t{}\n", card.name, gige::ipv4_text(card.address),
                        card.prefix_length, kind_word(card));
  }
  return text;
}

Result<int> target_networks(const std::vector<std::string>& words) {
  const bool json = words.size() == 1 && words.front() == "--json";
  if (!words.empty() && !json) return usage_error("target networks takes nothing but --json");
  VELMOR_TRY_ASSIGN(
      std::vector<gige::NetworkCard> cards,
      with_fixed_context(gige::list_network_cards(), "listing this machine's network interfaces"));
  std::stable_sort(cards.begin(), cards.end(),
                   [](const gige::NetworkCard& a, const gige::NetworkCard& b) {
                     return kind_rank(a) < kind_rank(b);
                   });
  if (json) {
    print_stdout(networks_json(cards));
    return 0;
  }
  if (cards.empty()) print_stderr("this computer has no network with an IPv4 address up\n");
  print_stdout(networks_text(cards));
  return 0;
}

}  // namespace velmor::cli

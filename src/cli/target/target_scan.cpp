#include "cli/target/target_scan.hpp"

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/target_scan_report.hpp"
#include "deploy/agent_builds.hpp"
#include "deploy/network_scan.hpp"
#include "deploy/registries.hpp"
#include "gige/ifaces.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {

namespace {

Result<std::uint16_t> port_word(const std::vector<std::string>& words, std::size_t& at,
                                std::string_view option) {
  const std::string value = at + 1 < words.size() ? words[++at] : std::string();
  const std::optional<std::uint64_t> port = parse_unsigned_decimal(value, 65535);
  if (!port) return usage_error(fmt::format("{} takes a number, not '{}'", option, value));
  return static_cast<std::uint16_t>(*port);
}

Result<std::vector<SweepRange>> named_ranges(const std::vector<std::string>& addresses) {
  std::vector<SweepRange> ranges;
  for (const std::string& address : addresses) {
    const Result<NamedScanRange> named = parse_scan_range(address);
    // Its refusal is a usage error of this command, shown with the command's usage lines.
    if (!named.ok()) return usage_error_from(named.error());
    ranges.push_back(named_sweep_range(*named));
  }
  return ranges;
}

Result<std::vector<SweepRange>> card_ranges(const std::optional<std::string>& on) {
  VELMOR_TRY_ASSIGN(
      const std::vector<gige::NetworkCard> listed,
      with_fixed_context(gige::list_network_cards(), "listing this machine's network interfaces"));
  std::vector<ScanCard> cards;
  for (const gige::NetworkCard& card : listed) {
    cards.push_back(ScanCard{card.name, card.address.value, card.prefix_length});
  }
  VELMOR_TRY_ASSIGN(const std::vector<ScanCard> swept, cards_to_sweep(std::move(cards), on));
  std::vector<std::uint32_t> neighbours;
  for (const gige::Ipv4 neighbour : gige::read_arp_table()) neighbours.push_back(neighbour.value);
  std::vector<SweepRange> ranges;
  for (const ScanCard& card : swept) ranges.push_back(card_sweep_range(card, neighbours));
  return ranges;
}

// (target, certificate) of every paired machine; none when targets.toml cannot be read.
std::vector<std::pair<std::string, std::string>> paired_machines() {
  const Result<toml::Table> targets = read_home_toml("targets.toml");
  if (!targets.ok()) return {};
  return paired_certificates(*targets);
}

ScanDesk scanning_desk() {
  const TargetSystem own = own_system();
  ScanDesk desk{own.arch, {}, own.windows ? "windows" : "linux"};
  const Result<std::filesystem::path> program = platform::own_executable();
  if (program.ok()) {
    for (auto& [os, arch] : list_agent_builds(*program)) {
      desk.builds.push_back(CarriedBuild{std::move(arch), std::move(os)});
    }
  }
  return desk;
}

}  // namespace

Result<ScanWords> read_scan_words(const std::vector<std::string>& words) {
  ScanWords scan;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (word == "--json") {
      scan.json = true;
    } else if (word == "--port") {
      VELMOR_TRY_ASSIGN(scan.port, port_word(words, at, word));
    } else if (word == "--ssh-port") {
      VELMOR_TRY_ASSIGN(scan.ssh_port, port_word(words, at, word));
    } else if (word == "--on") {
      if (at + 1 >= words.size() || words[at + 1].empty()) {
        return usage_error(
            "--on takes a network's name, as `velmor target networks` lists them: --on Ethernet");
      }
      scan.on = words[++at];
    } else if (word.starts_with('-')) {
      return usage_error(fmt::format("unexpected argument '{}'", word));
    } else {
      scan.addresses.push_back(word);
    }
  }
  if (scan.on && !scan.addresses.empty()) {
    return usage_error(
        "--on picks one of this computer's networks to sweep, and an address names where to look "
        "already: give one or the other");
  }
  return scan;
}

Result<int> target_scan(const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(const ScanWords asked, read_scan_words(words));
  VELMOR_TRY_ASSIGN(const std::vector<SweepRange> ranges, asked.addresses.empty()
                                                              ? card_ranges(asked.on)
                                                              : named_ranges(asked.addresses));
  const ScanPorts ports{asked.port, asked.ssh_port};
  ScanFindings findings = run_scan(scan_jobs(ranges), ports, paired_machines());

  ScanDocument document{scanning_desk(), std::move(findings.found), {}, std::move(findings.ssh)};
  for (const SweepRange& range : ranges) document.searched.push_back(searched_network(range));
  if (asked.json) {
    print_stdout(scan_report_json(document, ports));
  } else {
    print_stderr(scan_report_notes(document, ports));
    print_stdout(scan_report_agents(document));
  }
  return 0;
}

}  // namespace velmor::cli

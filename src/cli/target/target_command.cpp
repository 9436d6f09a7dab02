/*
 * Picks the handler for the first word after `target` and returns its exit code or error
 * unchanged. The comparisons here come before the registry, which sees only words that none of
 * them takes.
 */
#include "cli/target/target_command.hpp"

#include <string_view>
#include <utility>

#include "cli/shell/registry_subcommand.hpp"
#include "cli/target/target_clock.hpp"
#include "cli/target/target_firewall.hpp"
#include "cli/target/target_install.hpp"
#include "cli/target/target_networks.hpp"
#include "cli/target/target_pair.hpp"
#include "cli/target/target_scan.hpp"
#include "cli/target/target_subcommands.hpp"
#include "cli/target/target_trust.hpp"
#include "cli/target/target_update.hpp"
#include "cli/target/target_version.hpp"

namespace velmor::cli {

Result<int> target_command(std::vector<std::string> words) {
  if (words.empty()) return target_ls({});
  const std::string sub = words.front();
  // The empty list has returned above, so there is a first word to step over; `ls` alone leaves
  // `rest` empty.
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (sub == "ls") return target_ls(rest);
  // `rm` gets the whole list with its own word still in front, as the registry call at the end
  // does. The other handlers get only what follows the word.
  if (sub == "rm") return target_rm(std::move(words));
  if (sub == "here") return target_here(rest);
  if (sub == "screen") return target_screen(rest);
  if (sub == "pull") return target_pull(rest);
  if (sub == "clock") return target_clock(rest);
  if (sub == "install") return target_install(rest);
  if (sub == "pair") return target_pair(rest);
  if (sub == "firewall") return target_firewall(rest);
  if (sub == "update") return target_update(rest);
  if (sub == "networks") return target_networks(rest);
  if (sub == "scan") return target_scan(rest);
  if (sub == "version") {
    AgentTargetServices services;
    return target_version(rest, services);
  }
  // Three words share one handler, so the word goes along to tell them apart.
  if (sub == "trust" || sub == "desks" || sub == "forget-desk") return target_trust(sub, rest);
  // `add`, and any word the registry does not know, which it refuses.
  return registry_subcommand("target", std::move(words));
}

}  // namespace velmor::cli

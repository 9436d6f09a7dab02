/*
 * Carries out the agent's list, pairing code and forget subcommands, each of which gets its data
 * from the agent's own stored state and prints it only once the steps before have succeeded.
 */
#include "cli/agent/agent_machines.hpp"

#include <cstdint>
#include <string>

#include "agent/agent_certificate.hpp"
#include "agent/agent_folder.hpp"
#include "agent/paired_machines.hpp"
#include "agent/pairing.hpp"
#include "base/civil_date.hpp"
#include "cli/shell/print_now.hpp"

namespace velmor::cli {

namespace {

// The machine's `paired` seconds; 0 when it holds no integer.
std::int64_t paired_at(const toml::Value& machine) {
  if (!machine.is_table()) return 0;
  const toml::Value* paired = machine.as_table().find("paired");
  return paired != nullptr && paired->is_integer() ? paired->as_integer() : 0;
}

}  // namespace

Result<int> agent_ls() {
  VELMOR_TRY_ASSIGN(const toml::Table machines, read_paired());
  // Walks indices in sorted order. An entry without a usable time is still listed, dated from
  // second 0.
  for (const std::size_t i : machines.sorted()) {
    print_line_now(machines.key(i) + "\tpaired " + utc_date_text(paired_at(machines.value(i))));
  }
  return 0;
}

Result<int> agent_code() {
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, agent_folder());
  // The fingerprint must be known first, because the code is opened for that certificate.
  VELMOR_TRY_ASSIGN(const std::string fingerprint, agent_fingerprint(folder));
  VELMOR_TRY_ASSIGN(const std::string code, open_pairing_code(fingerprint));
  print_line_now(code);
  return 0;
}

Result<int> agent_forget(std::string_view name) {
  VELMOR_TRY_ASSIGN(const std::string forgotten, forget_paired(name));
  print_line_now(forgotten);
  return 0;
}

}  // namespace velmor::cli

// STAND-IN until the gate branch lands: no gate, no desk named.
#include "cli/deploy/switch_over.hpp"

#include <cstdio>
#include <string>

#include "base/unix_clock.hpp"
#include "records/deployed_record.hpp"

namespace velmor::cli {

Result<int> switch_over_folder(const std::filesystem::path& target, Slot slot) {
  VELMOR_CHECK(activate_waiting(target, slot));
  mark_deployed_live(slot_dir(target, slot));
  std::printf("slot %s is live\n", std::string(slot_text(slot)).c_str());
  return 0;
}

void mark_deployed_live(const std::filesystem::path& slot_folder) {
  DeployedRecord record = read_deployed(slot_folder).value_or(DeployedRecord{});
  record.live = static_cast<std::int64_t>(now_unix_seconds());
  (void)write_deployed(record, slot_folder);
}

}  // namespace velmor::cli

// STAND-IN records until the gate branch lands.
#include <fstream>
#include <sstream>
namespace velmor {
std::optional<DeployedRecord> read_deployed(const std::filesystem::path& slot_folder) {
  std::ifstream in(slot_folder / kDeployedFile);
  if (!in) return std::nullopt;
  DeployedRecord record;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("name = \"")) record.name = line.substr(8, line.size() - 9);
    if (line.starts_with("sent = ")) record.sent = std::stoll(line.substr(7));
    if (line.starts_with("live = ")) record.live = std::stoll(line.substr(7));
  }
  return record;
}
Status write_deployed(const DeployedRecord& record, const std::filesystem::path& slot_folder) {
  std::ofstream out(slot_folder / kDeployedFile);
  if (record.name) out << "name = \"" << *record.name << "\"\n";
  if (record.sent) out << "sent = " << *record.sent << "\n";
  if (record.live) out << "live = " << *record.live << "\n";
  return ok();
}
}  // namespace velmor

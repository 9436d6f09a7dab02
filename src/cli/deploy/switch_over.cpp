#include "cli/deploy/switch_over.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/unix_clock.hpp"
#include "cli/deploy/slot_gate.hpp"
#include "cli/shell/text_helpers.hpp"
#include "records/deployed_record.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

Result<int> switch_over_folder(const fs::path& target, Slot slot) {
  const fs::path folder = slot_dir(target, slot);
  const SlotGateAnswer gate = check_slot_signature(target, folder);
  if (!gate.accepted()) {
    print_stderr(fmt::format(
        "error: slot {} was not switched to: {}. The slot that is live keeps running.\n",
        slot_text(slot), *gate.refusal));
    return kSwitchRefused;
  }
  VELMOR_CHECK(activate_waiting(target, slot));
  mark_deployed_live(folder);
  std::string out = fmt::format("slot {} is live\n", slot_text(slot));
  if (gate.desk) out += fmt::format("deployed from `{}`, a desk this line trusts\n", *gate.desk);
  print_stdout(out);
  return 0;
}

void mark_deployed_live(const fs::path& slot_folder) {
  DeployedRecord record = read_deployed(slot_folder).value_or(DeployedRecord{});
  // Whole seconds since 1970 stay below the signed top for the next 292 billion years.
  record.live = static_cast<std::int64_t>(now_unix_seconds());
  auto written = write_deployed(record, slot_folder);
  // The switch has already happened; the record only tells when, so its loss is only noted.
  if (!written.ok()) print_stderr(fmt::format("note: {}\n", written.error().text()));
}

}  // namespace velmor::cli

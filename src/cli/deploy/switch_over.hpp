// Making a slot of a folder target live: the trusted-desk gate first, then the switch, the slot's
// live time, and the lines that say so.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

// The exit code of the gate's refusal.
inline constexpr int kSwitchRefused = 8;

// 0 when `slot` of the target in `target` is live now ("slot {} is live", and "deployed from `{}`,
// a desk this line trusts" when the gate named a desk, on standard output); 8 when the gate
// refused (its sentence on standard error, nothing written); or the failure of the switch.
Result<int> switch_over_folder(const std::filesystem::path& target, Slot slot);

// Sets the slot's `live` time to now, keeping the rest of its record; a failure to write is only
// noted on standard error.
void mark_deployed_live(const std::filesystem::path& slot_folder);

}  // namespace velmor::cli

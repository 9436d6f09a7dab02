// The trusted-desk gate every switch-over of a folder target passes: whether the slot about to
// go live was signed by a desk the line trusts and still holds what that desk signed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmor::cli {

// The gate's answer: accepted (naming the trusted desk that signed, or no desk when the line keeps
// no list and so trusts any), or refused with the one sentence that says why.
struct SlotGateAnswer {
  std::optional<std::string> refusal;
  std::optional<std::string> desk;

  bool accepted() const { return !refusal.has_value(); }
};

// Checks the slot folder against the trusted desks of the target folder. Every failure met on
// the way (a damaged list, an unreadable signature or lock) is a refusal, never an acceptance.
SlotGateAnswer check_slot_signature(const std::filesystem::path& target,
                                    const std::filesystem::path& slot_folder);

}  // namespace velmor::cli

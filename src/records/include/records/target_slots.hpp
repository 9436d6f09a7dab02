// Target slots: a deployment target folder holding two slots, `a` and `b`, of which one is live.
// An inspection is staged into the slot that is not live, switched over to, and rolled back from;
// a marker file records that the line was stopped.
//
// Layout of a target folder: `target.toml` (which slot is live, and which was before),
// `waiting.toml` (the slot staged last and when), `stopped` (the stop time), `slots/a`, `slots/b`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

enum class Slot { a, b };

// "a" or "b".
std::string_view slot_text(Slot slot);
Slot other_slot(Slot slot);

struct TargetState {
  std::optional<Slot> live;
  std::optional<Slot> previous;

  friend bool operator==(const TargetState&, const TargetState&) = default;
};

struct Waiting {
  Slot slot = Slot::a;
  std::uint64_t sent = 0;  // seconds since 1970; 0 when the clock read earlier

  friend bool operator==(const Waiting&, const Waiting&) = default;
};

// Which entries of an inspection folder a slot receives, by their path relative to the
// inspection folder with `/` between names: the folder rule decides whether a folder is entered,
// the file rule whether a file is copied. These are the rules of a package made for deploying.
struct InspectionCopyRules {
  std::function<bool(std::string_view relative)> admit_folder;
  std::function<bool(std::string_view relative)> admit_file;
  // For a symbolic link below the inspection `root` that the rules admit as a file: nothing when
  // it may be copied as what it leads to, else why not. None: links are copied as they lead.
  std::function<Status(const std::filesystem::path& root, const std::filesystem::path& link)>
      check_link;
};

// --- Reading ---

// The target state. A missing `target.toml` is a fresh target (nothing live). One that exists
// but cannot be read or parsed is an error: taking it for fresh would stage over the live slot.
Result<TargetState> read_target_state(const std::filesystem::path& target);
// False also when the state cannot be read.
bool live_slot_is_a(const std::filesystem::path& target);
std::filesystem::path slot_dir(const std::filesystem::path& target, Slot slot);
// The live slot's `pipeline.toml` when one is live and the file exists.
std::optional<std::filesystem::path> live_pipeline_path(const std::filesystem::path& target);
// The staged copy; none when missing, invalid, or naming the live slot.
std::optional<Waiting> read_waiting(const std::filesystem::path& target);
// The stop time when the marker can be read as text (0 when it holds no number).
std::optional<std::uint64_t> read_stopped_marker(const std::filesystem::path& target);

// --- Changing ---

// Replaces `target.toml` through `target.toml.tmp`.
Status target_state_write(const std::filesystem::path& target, const TargetState& state);
Status clear_waiting(const std::filesystem::path& target);
// Copies the inspection into the slot that is not live, records it in `waiting.toml`, gives the
// slot.
Result<Slot> stage_waiting_copy(const std::filesystem::path& target,
                                const std::filesystem::path& inspection,
                                const InspectionCopyRules& rules);
Status copy_inspection_tree(const std::filesystem::path& root, const std::filesystem::path& source,
                            const std::filesystem::path& destination,
                            const InspectionCopyRules& rules);
// Makes the slot live; the slot that was live becomes the previous one.
Status activate_waiting(const std::filesystem::path& target, Slot slot);
// Makes the previous slot live again and gives it.
Result<Slot> rollback_target(const std::filesystem::path& target);
// Writes the stop marker unless one is there already.
Status mark_target_stopped(const std::filesystem::path& target, std::uint64_t seconds);
Status clear_stopped_marker(const std::filesystem::path& target);

// --- Texts of the two small files ---

std::string target_state_text(const TargetState& state);
std::string waiting_text(const Waiting& waiting);

}  // namespace velmor

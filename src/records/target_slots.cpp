/*
 * Keeps two copies of a pipeline, slots a and b, in a target folder, with small files saying which
 * is live, which was live before, which waits and whether the line is stopped. Staging fills the
 * slot that is not live and then writes the waiting record; activating makes a slot live and notes
 * the old one as previous; rolling back swaps the two. Nothing is held in memory between calls:
 * each function reads the files it needs, so the order in which they are written and removed is
 * what keeps them consistent.
 */
#include "records/target_slots.hpp"

#include <chrono>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/tree_removal.hpp"
#include "records/run_record_files.hpp"
#include "toml/record.hpp"
#include "toml/text.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

fs::path target_file(const fs::path& target) {
  return target / "target.toml";
}
fs::path waiting_file(const fs::path& target) {
  return target / "waiting.toml";
}
fs::path stopped_file(const fs::path& target) {
  return target / "stopped";
}

const toml::EnumReader<Slot>& slot_reader() {
  static const toml::EnumReader<Slot> reader({{"a", Slot::a}, {"b", Slot::b}});
  return reader;
}

// Wraps the shared reader as a plain function, the form in which both record readers below take
// it.
Result<Slot> read_slot(const toml::Value& value, toml::Source source) {
  return slot_reader()(value, source);
}

const auto& target_reader() {
  static const auto reader = toml::RecordReader<TargetState>("TargetState")
                                 .optional("live", &TargetState::live, read_slot)
                                 .optional("previous", &TargetState::previous, read_slot);
  return reader;
}

const auto& waiting_reader() {
  static const auto reader =
      toml::RecordReader<Waiting>("Waiting")
          .required("slot", &Waiting::slot, read_slot)
          .required("sent", &Waiting::sent, toml::read_integer<std::uint64_t>);
  return reader;
}

std::uint64_t clock_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0; cast directly, a negative count would become a huge time.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Tests only that the file exists, not that it parses.
bool has_pipeline(const fs::path& target, Slot slot) {
  return path_exists(slot_dir(target, slot) / "pipeline.toml");
}

Error filesystem_error(const std::error_code& ec) {
  return os_error(ec.value());
}

// Switch-over and roll-back share their last steps: the marker and the waiting record go, then
// the new state is put in place.
Status switch_to(const fs::path& target, const TargetState& state) {
  // The state goes last: if either removal fails, target.toml is unchanged and the former slot
  // stays live, though the stopped marker may already be gone.
  VELMOR_CHECK(clear_stopped_marker(target));
  VELMOR_CHECK(clear_waiting(target));
  return target_state_write(target, state);
}

}  // namespace

std::string_view slot_text(Slot slot) {
  return slot == Slot::a ? "a" : "b";
}
Slot other_slot(Slot slot) {
  return slot == Slot::a ? Slot::b : Slot::a;
}

// An unset slot gets no line, which target_reader accepts because both keys are optional. After a
// first activation of slot a, the text is only `live = "a"`.
std::string target_state_text(const TargetState& state) {
  std::string out;
  if (state.live) out += fmt::format("live = \"{}\"\n", slot_text(*state.live));
  if (state.previous) out += fmt::format("previous = \"{}\"\n", slot_text(*state.previous));
  return out;
}

std::string waiting_text(const Waiting& waiting) {
  // TOML integers are signed; a time past their end cannot occur before the year 292 billion.
  constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return fmt::format("slot = \"{}\"\nsent = {}\n", slot_text(waiting.slot),
                     waiting.sent > top ? top : waiting.sent);
}

Result<TargetState> read_target_state(const fs::path& target) {
  const fs::path file = target_file(target);
  // A target without the file is a new one with neither slot set; a file that exists but cannot be
  // read or parsed is an error.
  if (!path_exists(file)) return TargetState{};
  auto text = read_file(file);  // its failure already says "reading {path}"
  if (!text.ok()) return std::move(text).error();
  auto state = toml::read_text(*text, target_reader());
  if (!state.ok())
    return std::move(state).error().context(fmt::format("parsing {}", path_utf8(file)));
  return state;
}

bool live_slot_is_a(const fs::path& target) {
  auto state = read_target_state(target);
  // A state that cannot be read counts as not a, so false does not mean that b is live.
  return state.ok() && state->live == Slot::a;
}

fs::path slot_dir(const fs::path& target, Slot slot) {
  return target / "slots" / utf8_path(std::string(slot_text(slot)));
}

// Gives nothing alike for an unreadable state, no live slot and a live slot without its pipeline
// file; a caller who must tell these apart needs read_target_state.
std::optional<fs::path> live_pipeline_path(const fs::path& target) {
  auto state = read_target_state(target);
  if (!state.ok() || !state->live) return std::nullopt;
  fs::path pipeline = slot_dir(target, *state->live) / "pipeline.toml";
  if (!path_exists(pipeline)) return std::nullopt;
  return pipeline;
}

std::optional<Waiting> read_waiting(const fs::path& target) {
  auto text = read_file(waiting_file(target));
  if (!text.ok()) return std::nullopt;
  auto waiting = toml::read_text(*text, waiting_reader());
  if (!waiting.ok()) return std::nullopt;
  auto state = read_target_state(target);
  // A record naming the slot that is already live is out of date, so nothing is waiting. If the
  // state cannot be read, the record is still believed.
  if (state.ok() && state->live == waiting->slot) return std::nullopt;
  return std::move(waiting).value();
}

// No value means no readable marker, while 0 means a marker whose time cannot be made out. An
// empty file or "12x" therefore still counts as stopped, and " +12\n" gives 12.
std::optional<std::uint64_t> read_stopped_marker(const fs::path& target) {
  auto text = read_file(stopped_file(target));
  if (!text.ok() || toml::first_invalid_utf8(*text) != std::string::npos) return std::nullopt;
  std::string_view s = *text;
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  std::uint64_t seconds = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. At 1844674407370955161 a further digit 5 just fits
    // the 64-bit maximum, while a 6 would pass it and gives 0.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

Status target_state_write(const fs::path& target, const TargetState& state) {
  auto made = create_folders(target);
  if (!made.ok())
    return std::move(made).error().context(fmt::format("creating {}", path_utf8(target)));
  const std::string text = target_state_text(state);
  const fs::path file = target_file(target);
  const fs::path temporary = temporary_toml_path(file);
  // Goes through a temporary file rather than writing target.toml in place, since that file
  // decides which slot is live.
  VELMOR_CHECK(replace_through_temporary(temporary, file, text));
  return ok();
}

Status clear_waiting(const fs::path& target) {
  const fs::path file = waiting_file(target);
  auto removed = remove_if_present(file);
  if (!removed.ok())
    return std::move(removed).error().context(fmt::format("removing {}", path_utf8(file)));
  return ok();
}

Status clear_stopped_marker(const fs::path& target) {
  const fs::path file = stopped_file(target);
  auto removed = remove_if_present(file);
  if (!removed.ok()) {
    return std::move(removed).error().context(
        fmt::format("removing {}, which keeps the line stopped", path_utf8(file)));
  }
  return ok();
}

Status mark_target_stopped(const fs::path& target, std::uint64_t seconds) {
  // The first stop keeps its time: stopping again does not move it. A marker that reads as 0 also
  // counts as present.
  if (read_stopped_marker(target)) return ok();
  auto made = create_folders(target);
  if (!made.ok())
    return std::move(made).error().context(fmt::format("creating {}", path_utf8(target)));
  const fs::path file = stopped_file(target);
  auto written = write_whole_file(file, fmt::format("{}\n", seconds));
  if (!written.ok())
    return std::move(written).error().context(fmt::format("writing {}", path_utf8(file)));
  return ok();
}

// Copies one folder level and calls itself for each admitted subfolder. `root` stays the same all
// the way down, so the rules see paths relative to the top of the inspection. A failure ends the
// copy and leaves in place what was copied so far.
Status copy_inspection_tree(const fs::path& root, const fs::path& source,
                            const fs::path& destination, const InspectionCopyRules& rules) {
  auto made = create_folders(destination);
  if (!made.ok()) {
    return std::move(made).error().context(fmt::format("creating {}", path_utf8(destination)));
  }
  std::error_code ec;
  os::FolderIterator it(source, ec);
  if (ec) return filesystem_error(ec).context(fmt::format("reading {}", path_utf8(source)));
  for (; it != os::FolderIterator(); it.increment(ec)) {
    if (ec) return filesystem_error(ec);
    const fs::path entry = it->path();
    const fs::path name = entry.filename();
    // Skipped at any depth, without asking the rules.
    if (name == ".velmor") continue;
    std::string relative = generic_path_utf8(entry.lexically_relative(root));
    // The rules get forward slashes only, so `parts\a.toml` is tested as `parts/a.toml`.
    for (char& c : relative)
      if (c == '\\') c = '/';
    std::error_code kind_ec;
    // Looks at the entry itself, not at what a link points to. A link to a folder is therefore not
    // entered, and links that form a circle cannot make the recursion endless.
    const fs::file_status status = os::symlink_status(entry, kind_ec);
    if (!kind_ec && os::is_directory(status)) {
      if (rules.admit_folder(relative)) {
        VELMOR_CHECK(copy_inspection_tree(root, entry, destination / name, rules));
      }
      continue;
    }
    // An entry whose status could not be read also comes here and is treated as a file, so the
    // copy below reports the trouble.
    if (!rules.admit_file(relative)) continue;
    if (!kind_ec && os::is_symlink(status)) {
      // The link check is optional; when it is given and fails, the whole copy fails.
      if (rules.check_link) VELMOR_CHECK(rules.check_link(root, entry));
      // As a package carries it: a link to anything but a file is left out.
      std::error_code led_ec;
      // This status follows the link, unlike the one above, so a broken link is left out as well.
      if (!os::is_regular_file(os::status(entry, led_ec))) continue;
    }
    std::error_code copy_ec;
    // Overwriting is needed because a slot may still hold files that could not be removed before
    // staging.
    os::copy_file(entry, destination / name, fs::copy_options::overwrite_existing, copy_ec);
    if (copy_ec)
      return filesystem_error(copy_ec).context(fmt::format("copying {}", path_utf8(entry)));
  }
  // Catches a failed step that also ended the loop, which the check inside it would not see.
  if (ec) return filesystem_error(ec);
  return ok();
}

Result<Slot> stage_waiting_copy(const fs::path& target, const fs::path& inspection,
                                const InspectionCopyRules& rules) {
  VELMOR_TRY_ASSIGN(const TargetState state, read_target_state(target));
  // The live slot is never the one written to. With b live, or with none live yet, the copy goes
  // to a.
  const Slot slot = state.live == Slot::a ? Slot::b : Slot::a;
  // Removed before the slot is touched, so a copy that fails halfway leaves no record saying that
  // it is ready.
  VELMOR_CHECK(clear_waiting(target));
  const fs::path folder = slot_dir(target, slot);
  std::error_code ignored;
  os::remove_tree(folder, ignored);  // what cannot be removed is copied over
  auto copied = copy_inspection_tree(inspection, inspection, folder, rules);
  if (!copied.ok()) {
    return std::move(copied).error().context(
        fmt::format("copying {} into slot {}", path_utf8(inspection), slot_text(slot)));
  }
  const Waiting waiting{slot, clock_seconds()};
  const fs::path file = waiting_file(target);
  // Written only after the whole copy has succeeded, because this record is what announces it.
  auto written = write_whole_file(file, waiting_text(waiting));
  if (!written.ok())
    return std::move(written).error().context(fmt::format("writing {}", path_utf8(file)));
  return slot;
}

Status activate_waiting(const fs::path& target, Slot slot) {
  // Checked before anything is changed, so a refusal leaves the marker, the waiting record and the
  // state as they were.
  if (!has_pipeline(target, slot)) {
    return Error(
        fmt::format("slot {} holds no pipeline, so activating it would stop the line "
                    "rather than change it. Push to it first.",
                    slot_text(slot)));
  }
  VELMOR_TRY_ASSIGN(const TargetState state, read_target_state(target));
  // The slot that was live becomes the previous one: with a live, activating b gives live b and
  // previous a. On a first activation previous stays unset, and rollback_target then refuses.
  return switch_to(target, TargetState{slot, state.live});
}

Result<Slot> rollback_target(const fs::path& target) {
  VELMOR_TRY_ASSIGN(const TargetState state, read_target_state(target));
  if (!state.previous) {
    return Error(
        "there is nothing to roll back to: this target has only ever had one pipeline activated. "
        "Rolling back onto an empty slot is the mistake A/B slots exist to prevent, so this "
        "refuses rather than guessing.");
  }
  const Slot back = *state.previous;
  if (!has_pipeline(target, back)) {
    return Error(
        fmt::format("slot {} is empty, so there is nothing to roll back to", slot_text(back)));
  }
  // Live and previous trade places, so a second rollback returns to where the first began: live b,
  // previous a becomes live a, previous b, and then back again.
  VELMOR_CHECK(switch_to(target, TargetState{back, state.live}));
  return back;
}

}  // namespace velmor

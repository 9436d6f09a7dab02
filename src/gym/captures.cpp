#include "gym/captures.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "edit/edit_table.hpp"
#include "gym/gym_paths.hpp"
#include "gym/labels.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "toml/document.hpp"

namespace velmor::gym {

namespace {

constexpr std::string_view kSidecarEnd = ".toml";

// `text` without `suffix` at its end, as often as it ends in it.
std::string_view drop_all(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

Result<toml::Document> sidecar_base(const std::optional<std::filesystem::path>& came_with) {
  if (!came_with) return toml::parse_document("capture_version = 1\n");
  VELMOR_TRY_ASSIGN(const std::string text, read_file(*came_with));
  Result<toml::Document> doc = toml::parse_document(text);
  if (!doc.ok()) {
    return Error::caused_by(fmt::format("{} is not a capture sidecar", path_utf8(*came_with)),
                            doc.error());
  }
  return doc;
}

}  // namespace

std::filesystem::path capture_sidecar_path(const std::filesystem::path& project_folder,
                                           std::string_view id) {
  return project_folder / utf8_path(kCapturesFolder) /
         (utf8_path(std::string(id) + std::string(kSidecarEnd)));
}

std::string capture_id(std::uint64_t number) {
  return fmt::format("{:06}", number);
}

Result<std::string> capture_sidecar_text(GymTask task, std::string_view frame,
                                         const std::filesystem::path& source,
                                         const std::optional<std::filesystem::path>& came_with,
                                         const std::optional<std::string>& label_class) {
  VELMOR_TRY_ASSIGN(toml::Document doc, sidecar_base(came_with));
  doc.set(0, {"frame"}, toml::Item::string(std::string(frame)));
  doc.set(0, {"source"}, toml::Item::string(absolute_slash_path(source)));
  if (const std::uint64_t now = now_unix_seconds(); now > 0) {
    doc.set(0, {"added_at"}, toml::Item::integer_value(static_cast<std::int64_t>(now)));
  }
  const std::filesystem::path named = came_with.value_or(utf8_path(frame));
  VELMOR_TRY_ASSIGN(edit::TableRef label, sidecar_label(doc, named));
  if (task_is_drawn(task)) {
    if (label.kind("done") == edit::ChildKind::None) {
      label.set_value("done", toml::Item::boolean_value(false));
    }
  } else if (label_class) {
    label.set_value("class", toml::Item::string(*label_class));
  } else if (label.kind("class") == edit::ChildKind::None) {
    label.set_value("class", toml::Item::string(""));
  }
  return doc.render();
}

std::uint64_t next_capture_number(const std::filesystem::path& captures_folder) {
  std::uint64_t largest = 0;
  std::error_code failed;
  os::FolderIterator it(captures_folder, failed);
  for (; !failed && it != os::FolderIterator(); it.increment(failed)) {
    const std::string name = path_utf8(it->path().filename());
    if (!name.ends_with(kSidecarEnd)) continue;
    const std::string_view stem(name.data(), name.size() - kSidecarEnd.size());
    if (const std::optional<std::uint64_t> number = parse_unsigned_decimal(stem)) {
      largest = std::max(largest, *number);
    }
  }
  // The largest 64-bit number has no next one; the capture after it takes its place.
  return largest == UINT64_MAX ? largest : largest + 1;
}

Result<std::string> find_capture(const std::filesystem::path& project_folder,
                                 std::string_view typed) {
  const std::string_view name = drop_all(drop_all(typed, kSidecarEnd), ".png");
  // A name with a separator would lead out of `captures` (`../../pipeline` is the inspection's
  // own file), so it names no capture.
  const bool plain = name.find_first_of("/\\") == std::string_view::npos;
  std::vector<std::string> candidates;
  if (plain && !name.empty()) candidates.emplace_back(name);
  if (plain) {
    if (const std::optional<std::uint64_t> number = parse_unsigned_decimal(name)) {
      candidates.push_back(capture_id(*number));
    }
  }
  for (const std::string& candidate : candidates) {
    std::error_code failed;
    if (os::is_regular_file(capture_sidecar_path(project_folder, candidate), failed)) {
      return candidate;
    }
  }
  const std::string shown = gym_dir_display(project_folder);
  return Error(
      fmt::format("no capture `{}` in {}. `velmor gym health {}` lists them.", name, shown, shown));
}

nlohmann::json capture_state_json(const Capture& capture) {
  struct Json {
    nlohmann::json operator()(const Unanswered&) const { return {{"state", "unanswered"}}; }
    nlohmann::json operator()(const Started&) const { return {{"state", "started"}}; }
    nlohmann::json operator()(const LeftOut& left) const {
      return {{"state", "left_out"}, {"why", left.why}};
    }
    nlohmann::json operator()(const Labelled& labelled) const {
      return {{"answer", labelled.answer}, {"state", "labelled"}};
    }
  };
  return std::visit(Json{}, capture.state);
}

}  // namespace velmor::gym

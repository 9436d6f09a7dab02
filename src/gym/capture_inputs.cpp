/*
 * Identifies a capture by the digest of its picture's bytes together with the cut made from it,
 * and remembers the inputs already seen so that a repeat can be found. KnownInputs fills itself
 * from the project's captures or one input at a time, and tracks ids apart from inputs so that a
 * capture is hashed at most once.
 */
#include "gym/capture_inputs.hpp"

#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "gym/capture_cut.hpp"
#include "gym/capture_listing.hpp"
#include "gym/captures.hpp"
#include "os/file_system.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {

// A region that cannot be read does not fail the input; the error's text is kept in the cut in
// place of a region.
CaptureCut capture_cut_of(const GymProject& project, const toml::Table& sidecar) {
  Result<std::optional<Region>> chosen = capture_chosen_region(project, sidecar);
  if (!chosen.ok()) return CaptureCut{std::nullopt, chosen.error().text()};
  return CaptureCut{std::move(chosen).value(), {}};
}

std::optional<std::filesystem::path> sidecar_beside(const std::filesystem::path& picture) {
  std::filesystem::path sidecar = picture;
  sidecar.replace_extension("toml");
  std::error_code failed;
  // The comparison stops a picture path that already ends in `.toml` from being taken for its own
  // sidecar.
  if (sidecar != picture && os::is_regular_file(sidecar, failed)) return sidecar;
  return std::nullopt;
}

// An unreadable or malformed sidecar gives an empty table, just like having none, so the cut then
// falls back to the project's region.
toml::Table sidecar_table_or_empty(const std::filesystem::path& sidecar) {
  Result<std::string> text = read_text_file(sidecar);
  if (!text.ok()) return {};
  Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok() || !parsed->is_table()) return {};
  return parsed->as_table();
}

Result<CaptureInput> capture_input(const GymProject& project, const std::filesystem::path& picture,
                                   const toml::Table& sidecar) {
  VELMOR_TRY_ASSIGN(std::string digest, file_sha256(picture));
  return CaptureInput{std::move(digest), capture_cut_of(project, sidecar)};
}

Result<CaptureInput> capture_input(const GymProject& project, const std::filesystem::path& picture,
                                   const std::optional<std::filesystem::path>& sidecar) {
  return capture_input(project, picture,
                       sidecar ? sidecar_table_or_empty(*sidecar) : toml::Table{});
}

void KnownInputs::take_in(const GymProject& project) {
  for (const Capture& capture : list_captures(project)) {
    // The id is marked before the picture is looked at, so a capture whose picture is missing or
    // unreadable is also passed over by later calls.
    if (!looked_at_.insert(capture.id).second) continue;
    std::error_code failed;
    if (!os::is_regular_file(capture.picture, failed)) continue;
    const toml::Table sidecar =
        sidecar_table_or_empty(capture_sidecar_path(project.folder, capture.id));
    Result<CaptureInput> input = capture_input(project, capture.picture, sidecar);
    if (input.ok()) add(std::move(input).value(), capture.id);
  }
}

void KnownInputs::add(CaptureInput input, std::string id) {
  // Has to copy the id before it is moved into the map below; marking it here keeps take_in from
  // hashing this capture again.
  looked_at_.insert(id);
  by_picture_.emplace(std::move(input.picture),
                      std::make_pair(std::move(input.cut), std::move(id)));
}

std::optional<std::string> KnownInputs::find(const CaptureInput& input) const {
  // The digest narrows the search and the cut decides: the same picture cut in another way is a
  // different input.
  const auto [first, last] = by_picture_.equal_range(input.picture);
  for (auto at = first; at != last; ++at) {
    if (at->second.first == input.cut) return at->second.second;
  }
  return std::nullopt;
}

}  // namespace velmor::gym

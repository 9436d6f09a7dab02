/*
 * Decides whether a typed view name may be used in an inspection's folder, and words the error
 * when it may not. check_view_name accepts a name that follows the naming rule or that the folder
 * already lists, and both the listing and the error look through the draft when the inspection
 * says so.
 */
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/edit/view_files.hpp"
#include "cli/hmi/hmi_files.hpp"

namespace velmor::cli {

namespace {

// A name that could lead a path out of the `hmi` folder, or into one below it.
bool could_leave_folder(std::string_view name) {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
         name.find("..") != std::string_view::npos;
}

bool is_listed(const InspectionDir& inspection, std::string_view name) {
  for (const std::string& listed : list_view_files(inspection.folder, inspection.through_draft)) {
    if (listed == name) return true;
  }
  return false;
}

}  // namespace

bool follows_view_name_rule(std::string_view name) {
  // An empty name has to go first, since `front()` needs a character. `seat_2` passes; `_seat` and
  // `Seat` do not.
  if (name.empty()) return false;
  const auto lower_or_digit = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (!lower_or_digit(name.front())) return false;
  for (const char c : name) {
    if (!lower_or_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

Error no_view_error(const InspectionDir& inspection, std::string_view name) {
  const std::vector<std::string> views =
      list_view_files(inspection.folder, inspection.through_draft);
  const std::string listed =
      views.empty() ? std::string("none yet (`velmor hmi new`)") : join_texts(views, ", ");
  return Error(fmt::format("there is no view `{}` in {}: {} does not exist. The views here are: {}",
                           name, path_utf8(inspection.folder), view_display_text(name), listed));
}

Status check_view_name(const InspectionDir& inspection, std::string_view name) {
  // Path-like names are refused before the listing is consulted, so being listed cannot admit
  // them. A name that follows the rule passes whether or not its view exists, so success is no
  // proof of a file.
  if (could_leave_folder(name)) return no_view_error(inspection, name);
  if (follows_view_name_rule(name) || is_listed(inspection, name)) return ok();
  return no_view_error(inspection, name);
}

}  // namespace velmor::cli

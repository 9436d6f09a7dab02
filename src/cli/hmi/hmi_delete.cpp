// `velmor hmi delete`: a whole screen file removed, or marked deleted in the working copy.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "cli/edit/working_copy.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/text_helpers.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace {

// Whether the working copy still holds the screen's file, for a screen that no longer reads.
bool working_copy_has(const std::filesystem::path& path, bool through_draft) {
  const std::optional<std::filesystem::path> current = working_copy_path(path, through_draft);
  std::error_code error;
  return current && os::exists(*current, error);
}

}  // namespace

Result<int> hmi_delete(const HmiWords& words) {
  const std::string& name = words[1];
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(words[0]));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_hmi_inspection(inspection));
  if (Result<screens::View> read = read_view_checked(inspection, name); !read.ok()) {
    // A screen that no longer reads is still deleted while its file is there, but only under a
    // name that the name reader lets reach a file.
    if (!check_view_name(inspection, name).ok() ||
        !working_copy_has(view_file_path(inspection.folder, name), inspection.through_draft)) {
      return std::move(read).error();
    }
  }
  VELMOR_CHECK(
      delete_in_working_copy(view_file_path(inspection.folder, name), inspection.through_draft));
  print_stdout(fmt::format("deleted {}\n", view_display_text(name)));
  return 0;
}

}  // namespace velmor::cli

// `velmor hmi logo [set <file> | rm] <pipeline>`: the screen logo printed as a data URL, copied
// in, or taken out.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "base/json_write.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/hmi/logo_files.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

Result<int> hmi_logo_show(const std::string& pipeline) {
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(pipeline));
  VELMOR_TRY_ASSIGN(const std::optional<LogoPicture> logo, read_logo(inspection));
  if (!logo) {
    print_stdout("null\n");
    return 0;
  }
  // The logo object of logo_data_url, written straight into one text with room for the data URL,
  // which is most of it: a megabyte picture is then held once as bytes and once as the answer.
  std::string text;
  text.reserve(logo->bytes.size() / 3 * 4 + 128);
  text += R"({"data":")";
  append_data_url(text, *logo);
  text += R"(","file":)";
  json_write_string(text, logo_display_text(logo->file.type));
  text += R"(,"mime":)";
  json_write_string(text, logo->file.type.mime);
  text += "}\n";
  print_stdout(text);
  return 0;
}

Result<int> hmi_logo_set(const std::string& file, const std::string& pipeline) {
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(pipeline));
  VELMOR_TRY_ASSIGN(const std::string bytes, read_logo_source(file));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_hmi_inspection(inspection));
  const std::optional<LogoType> type = logo_type_of(bytes);
  if (!type) {
    return Error(
        fmt::format("{} is neither a PNG nor an SVG. Save the logo as one of those", file));
  }
  VELMOR_CHECK(put_logo(inspection, *type, bytes));
  print_stdout(fmt::format("hmi/logo.{}\t{} bytes\n", type->word, bytes.size()));
  return 0;
}

Result<int> hmi_logo_rm(const std::string& pipeline) {
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(pipeline));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_hmi_inspection(inspection));
  VELMOR_TRY_ASSIGN(const bool removed, remove_logo(inspection));
  print_stdout(removed ? "removed the logo\n" : "there was no logo\n");
  return 0;
}

}  // namespace velmor::cli

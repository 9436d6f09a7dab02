// The inspection's screen logo: `hmi/logo.svg` or `hmi/logo.png`, the SVG first when both stand
// there. Found, read back as a data URL, replaced and removed through the editor's working copy
// when the pipeline argument names the draft.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/hmi/hmi_files.hpp"

namespace velmor::cli {

// The most a logo file may hold: 1024 KB.
inline constexpr std::size_t kLogoMaxBytes = 1'048'576;

struct LogoType {
  std::string_view word;  // "svg" or "png": the file is `logo.<word>`
  std::string_view mime;
};

// SVG, then PNG.
inline constexpr LogoType kLogoTypes[] = {{"svg", "image/svg+xml"}, {"png", "image/png"}};

struct LogoFile {
  std::filesystem::path saved;    // hmi/logo.<type> of the inspection, where the logo is saved
  std::filesystem::path current;  // the file that holds its content now (its draft, when one)
  LogoType type;
};

// The saved location of the logo of a type: <inspection>/hmi/logo.<type>.
std::filesystem::path logo_path(const std::filesystem::path& folder, const LogoType& type);

// The first type whose logo file exists (in the working copy when `through_draft`); none when
// neither does.
std::optional<LogoFile> find_logo_file(const InspectionDir& inspection);

// A logo file and its bytes.
struct LogoPicture {
  LogoFile file;
  std::string bytes;
};

// The inspection's logo read whole; none when it has none. A logo over 1024 KB is refused,
// however it got there.
Result<std::optional<LogoPicture>> read_logo(const InspectionDir& inspection);

// "hmi/logo.<type>", as the logo object names its file.
std::string logo_display_text(const LogoType& type);

// Appends "data:<mime>;base64,<the bytes>".
void append_data_url(std::string& out, const LogoPicture& logo);

// Null when the inspection has no logo; otherwise `file` ("hmi/logo.<type>"), `mime` and `data`
// (the data URL).
Result<nlohmann::json> logo_data_url(const InspectionDir& inspection);

// The type a picture is, by its content alone: PNG by its signature (also when it is an SVG
// too), SVG by "<svg" in any letter case within its first 4096 bytes, which must be UTF-8. None
// for anything else.
std::optional<LogoType> logo_type_of(std::string_view bytes);

// The bytes of a file to be used as the logo, named as typed, refused over 1024 KB.
Result<std::string> read_logo_source(const std::string& file);

// Makes `bytes` the inspection's logo of `type`: the new file is written first, then the other
// type's is removed, so a failed write leaves the old logo in place.
Status put_logo(const InspectionDir& inspection, const LogoType& type, std::string_view bytes);

// Removes both logo files; true when either was there. The first failure ends it.
Result<bool> remove_logo(const InspectionDir& inspection);

}  // namespace velmor::cli

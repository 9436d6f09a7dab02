/*
 * Finds, reads, recognises, replaces and removes an inspection's logo. Paths start from the saved
 * location that logo_path gives and go through the working-copy helpers, so a draft's logo is
 * handled by the same code as a saved one. Both ways of reading, read_logo for the inspection's
 * own logo and read_logo_source for a file the user names, share read_bounded and differ only in
 * their error texts. The order of kLogoTypes matters here: it decides which logo wins, and
 * logo_type_of picks from it by index.
 */
#include "cli/hmi/logo_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <system_error>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/edit/working_copy.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSvgWindow = 4096;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The size as the file's metadata gives it.
Result<std::uintmax_t> file_size_of(const fs::path& path) {
  // The error_code form reports a missing or unreadable file as a result instead of throwing.
  std::error_code error;
  const std::uintmax_t size = os::file_size(path, error);
  if (error) return Error(error.message(), ErrorKind::Io);
  return size;
}

// The whole file, refused with `too_large` (given the size) when it holds more than a logo may,
// whether the metadata says so first or the file grows while it is read.
Result<std::string> read_bounded(const fs::path& path,
                                 const std::function<Error(std::uintmax_t)>& too_large,
                                 const std::function<Error(Error)>& no_size) {
  // The size is asked for first so that a file over the limit is refused without being read, and
  // so that a missing file gets the caller's own wording through `no_size`.
  Result<std::uintmax_t> size = file_size_of(path);
  if (!size.ok()) return no_size(std::move(size).error());
  if (*size > kLogoMaxBytes) return too_large(*size);
  Result<std::string> bytes = read_file(path, kLogoMaxBytes);
  if (bytes.ok()) return bytes;
  // The read can fail because the file grew past the limit after the first look. Asking for the
  // size again tells that case, reported as too large with the new size, from other read errors,
  // which are passed on unchanged.
  Result<std::uintmax_t> grown = file_size_of(path);
  if (grown.ok() && *grown > kLogoMaxBytes) return too_large(*grown);
  return std::move(bytes).error();
}

// The first 4096 bytes, cut back to the start of a character the cut would split.
std::string_view svg_window(std::string_view bytes) {
  // Past this line there are more than 4096 bytes, so looking at bytes[4096] below is within
  // range.
  if (bytes.size() <= kSvgWindow) return bytes;
  std::size_t end = kSvgWindow;
  // A UTF-8 continuation byte has 10 as its top two bits. If the byte just after the cut is one,
  // the cut falls inside a character. With a four-byte character starting at 4093, `end` steps
  // from 4096 down to 4093 and the whole character is dropped. Three steps back are enough, since
  // no UTF-8 character is longer than four bytes.
  auto continues = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) & 0xC0U) == 0x80U;
  };
  while (end > kSvgWindow - 3 && continues(end)) --end;
  return bytes.substr(0, end);
}

// Lowers ASCII letters only, so the result does not depend on the locale and the bytes of
// multi-byte characters stay as they are.
bool has_svg_tag(std::string_view window) {
  std::string lower(window);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower.find("<svg") != std::string::npos;
}

}  // namespace

fs::path logo_path(const fs::path& folder, const LogoType& type) {
  return folder / "hmi" / utf8_path(fmt::format("logo.{}", type.word));
}

std::optional<LogoFile> find_logo_file(const InspectionDir& inspection) {
  for (const LogoType& type : kLogoTypes) {
    fs::path saved = logo_path(inspection.folder, type);
    // `saved` is where the logo belongs, `current` the file to read for it now. They can differ
    // for a draft, so the existence test is made on `current`.
    std::optional<fs::path> current = working_copy_path(saved, inspection.through_draft);
    std::error_code error;
    if (current && os::exists(*current, error)) {
      return LogoFile{std::move(saved), std::move(*current), type};
    }
  }
  return std::nullopt;
}

// There are three outcomes: an error when a logo exists but cannot be read or is too large, an
// empty optional when there is none, and otherwise the picture.
Result<std::optional<LogoPicture>> read_logo(const InspectionDir& inspection) {
  std::optional<LogoFile> logo = find_logo_file(inspection);
  if (!logo) return std::optional<LogoPicture>();
  auto too_large = [&](std::uintmax_t size) {
    return Error(
        fmt::format("{} is {} KB, and a logo is at most {} KB. Save a smaller one; an "
                    "SVG is usually a few KB.",
                    path_utf8(logo->saved), size / 1024, kLogoMaxBytes / 1024));
  };
  auto unreadable = [&](Error error) {
    return std::move(error).context("reading " + path_utf8(logo->current));
  };
  VELMOR_TRY_ASSIGN(std::string bytes, read_bounded(logo->current, too_large, unreadable));
  // `logo` is moved from only here, after the read, because both error lambdas above refer to it.
  return std::optional<LogoPicture>(LogoPicture{std::move(*logo), std::move(bytes)});
}

std::string logo_display_text(const LogoType& type) {
  return fmt::format("hmi/logo.{}", type.word);
}

void append_data_url(std::string& out, const LogoPicture& logo) {
  out += fmt::format("data:{};base64,", logo.file.type.mime);
  base64_encode_append(
      out, std::span(reinterpret_cast<const std::uint8_t*>(logo.bytes.data()), logo.bytes.size()));
}

Result<nlohmann::json> logo_data_url(const InspectionDir& inspection) {
  VELMOR_TRY_ASSIGN(const std::optional<LogoPicture> logo, read_logo(inspection));
  // Having no logo is a successful result holding JSON null, not an error.
  if (!logo) return nlohmann::json(nullptr);
  std::string data;
  append_data_url(data, *logo);
  nlohmann::json object = nlohmann::json::object();
  object["data"] = std::move(data);
  object["file"] = logo_display_text(logo->file.type);
  object["mime"] = std::string(logo->file.type.mime);
  return object;
}

std::optional<LogoType> logo_type_of(std::string_view bytes) {
  // The indexes follow the order of kLogoTypes: 1 is PNG and 0 is SVG. Reordering that table means
  // changing them here too.
  if (bytes.starts_with(kPngSignature)) return kLogoTypes[1];
  const std::string_view window = svg_window(bytes);
  // The window is cut at a character boundary first; otherwise a valid SVG longer than 4096 bytes
  // could fail the UTF-8 test merely because the cut split a character.
  if (utf8_valid(window) && has_svg_tag(window)) return kLogoTypes[0];
  return std::nullopt;
}

Result<std::string> read_logo_source(const std::string& file) {
  auto too_large = [&](std::uintmax_t size) {
    return Error(fmt::format("{} is {} KB, and a logo is at most {} KB. An SVG is usually a few KB",
                             file, size / 1024, kLogoMaxBytes / 1024));
  };
  auto missing = [&](Error error) {
    return std::move(error).context(fmt::format("there is no file {} to use as the logo", file));
  };
  return read_bounded(utf8_path(file), too_large, missing);
}

Status put_logo(const InspectionDir& inspection, const LogoType& type, std::string_view bytes) {
  VELMOR_CHECK(
      write_working_copy(logo_path(inspection.folder, type), inspection.through_draft, bytes));
  // Clearing the other type matters because find_logo_file takes the first type that exists: an
  // SVG left behind would hide a newly written PNG.
  for (const LogoType& other : kLogoTypes) {
    if (other.word == type.word) continue;
    Result<bool> removed =
        delete_in_working_copy(logo_path(inspection.folder, other), inspection.through_draft);
    if (!removed.ok()) return std::move(removed).error();
  }
  return ok();
}

Result<bool> remove_logo(const InspectionDir& inspection) {
  bool was_there = false;
  for (const LogoType& type : kLogoTypes) {
    VELMOR_TRY_ASSIGN(bool removed, delete_in_working_copy(logo_path(inspection.folder, type),
                                                           inspection.through_draft));
    // The delete has already run by the time the results are combined, so finding the first file
    // does not skip the second.
    was_there = was_there || removed;
  }
  return was_there;
}

}  // namespace velmor::cli

#include "cli/assist/assist_image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cli/assist/assist_options.hpp"

namespace velmor::cli {
namespace {

std::optional<std::string_view> media_type_of(std::string_view extension) {
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "webp") return "image/webp";
  return std::nullopt;
}

}  // namespace

Result<AssistImage> read_assist_image(const std::string& path) {
  Result<std::string> bytes = read_file(utf8_path(path));
  if (!bytes.ok()) {
    return assist_usage_error(fmt::format(
        "there is no picture at `{}` ({}). `--image` takes a file, and it is put into the "
        "conversation rather than sent anywhere else.",
        path, bytes.error().root()));
  }
  std::string extension = path_utf8(utf8_path(path).extension());
  if (!extension.empty()) extension.erase(0, 1);  // the dot
  std::string kind = "file with no extension";
  if (!extension.empty() && utf8_valid(extension)) {
    extension = ascii_lower(extension);
    if (std::optional<std::string_view> media_type = media_type_of(extension)) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
      return AssistImage{base64_encode(std::span(data, bytes->size())), std::string(*media_type)};
    }
    kind = extension;
  }
  return assist_usage_error(fmt::format(
      "`{}` is a {} and the session reads png, jpeg, gif and webp. Refusing rather than sending "
      "it as one of those and having it come back as a question about nothing.",
      path, kind));
}

}  // namespace velmor::cli

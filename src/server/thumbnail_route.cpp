/*
 * Answers a request for a picture's thumbnail with JPEG bytes. The path must resolve to somewhere
 * under the served folder and have a picture extension. A thumbnail that is already kept is sent
 * straight away; making one first needs a place from `places`, which bounds how many are made at
 * once. When no place is free the client is told to ask again and no thread waits.
 */
#include "server/thumbnail_route.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "imaging/thumbnail_cache.hpp"
#include "net/http_writer.hpp"
#include "os/file_system.hpp"
#include "platform/home.hpp"
#include "server/asset_table.hpp"

namespace velmor::server {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> kPictureExtensions = {"png", "jpg", "jpeg",
                                                                "bmp", "tif", "tiff"};

bool has_picture_extension(const fs::path& path) {
  std::string extension = path_utf8(path.extension());
  if (extension.empty()) return false;
  // Drops the dot and folds the case, so `Scan.JPG` is looked up as `jpg`.
  extension = ascii_lower(std::string_view(extension).substr(1));
  return std::find(kPictureExtensions.begin(), kPictureExtensions.end(), extension) !=
         kPictureExtensions.end();
}

}  // namespace

// Both paths are resolved first, so `..` and symbolic links count by where they lead. Whole
// components are compared, not text: under the root `/srv/a`, `/srv/a/x.png` passes while
// `/srv/ab/x.png` fails at `ab`. A path that cannot be resolved counts as outside, and the root
// itself counts as inside.
bool lies_under(const fs::path& picture, const fs::path& root) {
  std::error_code failed;
  const fs::path real_picture = os::canonical(picture, failed);
  if (failed) return false;
  const fs::path real_root = os::canonical(root, failed);
  if (failed) return false;
  auto at = real_picture.begin();
  for (const fs::path& part : real_root) {
    // A trailing empty component stands for a final separator, which the root does not have.
    if (part.empty()) continue;
    if (at == real_picture.end() || *at != part) return false;
    ++at;
  }
  return true;
}

Status serve_thumbnail(const net::HttpRequest& request, const fs::path& root, WorkPlaces& places,
                       net::HttpWriter& stream) {
  const std::string* asked = net::find_text(request.query, "path");
  if (asked == nullptr) {
    return net::serve_not_found(stream, "expected ?path=<a picture under the served folder>");
  }
  // Joining does not confine the path: an absolute `asked` replaces the root, and `..` can climb
  // out of it. The check on the next line decides.
  const fs::path picture = root / utf8_path(*asked);
  if (!lies_under(picture, root) || !has_picture_extension(picture)) {
    return net::serve_not_found(stream,
                                *asked + " is not a picture under the folder this editor serves");
  }
  const std::optional<fs::path> home = home_dir_if_any();
  std::optional<std::vector<std::uint8_t>> jpeg = imaging::kept_thumbnail(picture, home);
  if (!jpeg) {
    // Taken only after the kept thumbnail was missed, so kept ones are served even when every
    // place is in use. `place` lives to the end of this block and so covers the making.
    const std::optional<WorkPlaces::Held> place = places.take();
    if (!place) {
      return net::serve_respond(
          stream, 503, "application/json",
          net::json_error_body("the editor is making as many thumbnails as it makes at once; " +
                                   *asked + " waits its turn",
                               "Ask again in a moment."),
          std::string("Retry-After: 1\r\n") + std::string(net::kNoStoreLine));
    }
    Result<std::vector<std::uint8_t>> made = imaging::cached_thumbnail(picture, home);
    if (!made.ok()) {
      return net::serve_not_found(
          stream, *asked + " could not be read as a picture: " + made.error().text());
    }
    jpeg = std::move(*made);
  }
  // Borrows the bytes of `jpeg`, which must stay alive and unchanged until the answer is written.
  const std::string_view bytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
  return net::serve_respond(stream, 200, "image/jpeg", bytes, kImmutableLine);
}

}  // namespace velmor::server

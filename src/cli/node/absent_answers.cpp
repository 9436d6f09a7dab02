#include "cli/node/absent_answers.hpp"

#include <string_view>

#include <fmt/format.h>

#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"

namespace velmor::cli {

namespace {

// The value at the dotted path, looked up table by table; null when a part is missing.
const toml::Value* value_at_path(const toml::Value& settings, std::string_view path) {
  const toml::Value* at = &settings;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!at->is_table()) return nullptr;
    at = at->as_table().find(part);
    if (at == nullptr || dot == std::string_view::npos) return at;
    start = dot + 1;
  }
}

}  // namespace

std::string explain_absent_answers(const Manifest& manifest, const toml::Value& settings,
                                   std::uint32_t width, std::uint32_t height) {
  for (const ParamDecl& param : manifest.param) {
    if (param.type != "region") continue;
    const toml::Value* value = value_at_path(settings, param.path);
    if (value == nullptr) continue;
    Result<Region> region = region_parse(*value);
    if (!region.ok()) continue;
    const std::optional<PixelRect> rect = region_pixel_rect(*region);
    if (!rect) {
      return fmt::format("`{}` is empty, so nothing was looked at and every answer is absent.",
                         param.path);
    }
    const std::int64_t w = width;
    const std::int64_t h = height;
    if (rect->x1 <= 0 || rect->y1 <= 0 || rect->x0 >= w || rect->y0 >= h) {
      return fmt::format(
          "`{}` lies off the picture: it spans x {} to {} and y {} to {}, and the picture is {} "
          "\u00d7 {}. Nothing was looked at, so every answer is absent.",
          param.path, rect->x0, rect->x1, rect->y0, rect->y1, w, h);
    }
  }
  return "The node looked and found nothing to answer with, so it left those answers unset: "
         "absent, never a zero.";
}

}  // namespace velmor::cli

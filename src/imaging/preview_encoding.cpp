#include "imaging/preview_encoding.hpp"

#include <algorithm>
#include <cmath>

#include "base/base64.hpp"
#include "imaging/picture_codec.hpp"
#include "imaging/pixel_count.hpp"
#include "imaging/triangle_resize.hpp"

namespace velmor::imaging {
namespace {

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 1;
  std::vector<std::uint8_t> data;
};

Pixels box_average(const Pixels& in, std::uint32_t tw, std::uint32_t th) {
  const std::uint64_t cw = in.width;
  const std::uint64_t ch = in.height;
  const std::uint32_t c = in.channels;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cols(tw);
  for (std::uint64_t i = 0; i < tw; ++i) {
    const std::uint64_t s = i * cw / tw;
    const std::uint64_t e = std::min(cw, std::max(s + 1, (i + 1) * cw / tw));
    cols[i] = {s, e};
  }
  Pixels out{tw, th, c, std::vector<std::uint8_t>(std::size_t(tw) * th * c)};
  std::vector<std::uint64_t> sums(std::size_t(tw) * c);
  for (std::uint64_t j = 0; j < th; ++j) {
    const std::uint64_t r = j * ch / th;
    const std::uint64_t f = std::min(ch, std::max(r + 1, (j + 1) * ch / th));
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint64_t y = r; y < f; ++y) {
      const std::uint8_t* row = in.data.data() + y * cw * c;
      for (std::uint32_t i = 0; i < tw; ++i) {
        for (std::uint64_t x = cols[i].first; x < cols[i].second; ++x) {
          for (std::uint32_t k = 0; k < c; ++k) sums[i * c + k] += row[x * c + k];
        }
      }
    }
    for (std::uint32_t i = 0; i < tw; ++i) {
      const std::uint64_t count = (cols[i].second - cols[i].first) * (f - r);
      for (std::uint32_t k = 0; k < c; ++k) {
        out.data[(j * tw + i) * c + k] = static_cast<std::uint8_t>(sums[i * c + k] / count);
      }
    }
  }
  return out;
}

Pixels triangle_resize(const Pixels& in, std::uint32_t tw, std::uint32_t th) {
  return Pixels{tw, th, in.channels,
                resize_triangle(in.data, in.width, in.height, in.channels, tw, th)};
}

}  // namespace

Result<std::vector<std::uint8_t>> build_preview_image(const Image& picture, std::uint32_t width,
                                                      const std::optional<CropRect>& crop) {
  // A colour picture of a grey plane is cut and reduced as that plane and spread to its three equal
  // channels only to be encoded: every channel would be reduced the same way.
  const Frame& frame = picture.frame.pixel_source();
  const std::uint32_t w = frame.width();
  const std::uint32_t h = frame.height();
  const std::uint32_t c = frame.channels();
  if (w == 0 || h == 0) return Error("this image has no pixels to preview");
  const std::span<const std::uint8_t> bytes = frame.data();
  const std::uint64_t needed = std::uint64_t(w) * h * c;
  if (bytes.size() < needed) {
    return Error("this image is " + std::to_string(w) + "x" + std::to_string(h) + " but holds " +
                 std::to_string(bytes.size()) + " bytes, too few to preview");
  }
  Pixels current{w, h, c, {}};
  if (crop) {
    const std::uint32_t x = std::min(w - 1, crop->x);
    const std::uint32_t y = std::min(h - 1, crop->y);
    const std::uint32_t cw = std::min(crop->width, w - x);
    const std::uint32_t ch = std::min(crop->height, h - y);
    if (crop->x >= w || crop->y >= h || cw == 0 || ch == 0) {
      return Error("that crop is entirely outside a " + std::to_string(w) + "x" +
                   std::to_string(h) + " picture, so there is nothing in it");
    }
    current = Pixels{cw, ch, c, std::vector<std::uint8_t>(std::size_t(cw) * ch * c)};
    for (std::uint32_t row = 0; row < ch; ++row) {
      const std::uint8_t* from = bytes.data() + (std::size_t(y + row) * w + x) * c;
      std::copy(from, from + std::size_t(cw) * c, current.data.data() + std::size_t(row) * cw * c);
    }
  } else {
    current.data.assign(bytes.begin(), bytes.begin() + needed);
  }

  const std::uint32_t cw = current.width;
  const std::uint32_t ch = current.height;
  const std::uint32_t tw = std::min(cw, width);
  std::uint32_t th = cw == 0 ? 0 : round_u32(double(tw) * double(ch) / double(cw));
  if (th < 1) th = 1;
  if (tw >= 1 && tw <= cw / 2 && th - 1 < ch / 2) {
    current = box_average(current, tw, th);
  } else if (width < cw && tw >= 1) {
    const double ratio = std::min(double(tw) / cw, double(th) / ch);
    const std::uint32_t nw = std::max<std::uint32_t>(1, round_u32(cw * ratio));
    const std::uint32_t nh = std::max<std::uint32_t>(1, round_u32(ch * ratio));
    current = triangle_resize(current, nw, nh);
  }
  // The reduced plane is encoded as the colour picture it stands for, spread to three channels by
  // the frame's own expansion.
  std::optional<Frame> spread;
  if (picture.frame.channels() != current.channels) {
    VELMOR_TRY_ASSIGN(
        spread, Frame::from_grey_as_rgb(current.width, current.height, std::move(current.data)));
  }
  Result<std::vector<std::uint8_t>> png =
      spread ? encode_png(spread->data(), current.width, current.height, 3)
             : encode_png(current.data, current.width, current.height, current.channels);
  if (!png.ok()) return std::move(png).error().context("encoding the preview as PNG");
  return png;
}

Result<nlohmann::json> preview_to_json(const Image& picture, std::uint32_t width) {
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    build_preview_image(picture, width, std::nullopt));
  const std::uint32_t sw = picture.frame.width();
  const std::uint32_t sh = picture.frame.height();
  const std::uint32_t w = std::min(width, sw);
  std::uint32_t h = 0;
  if (sw != 0) h = std::max<std::uint32_t>(1, round_u32(double(w) * double(sh) / double(sw)));
  nlohmann::json record = nlohmann::json::object();
  record["height"] = h;
  record["mm_per_px"] = picture.mm_per_px && std::isfinite(*picture.mm_per_px)
                            ? nlohmann::json(*picture.mm_per_px)
                            : nlohmann::json();
  record["png"] = "data:image/png;base64," + base64_encode(png);
  record["scale"] = double(w) / double(std::max<std::uint32_t>(sw, 1));
  record["source_height"] = sh;
  record["source_width"] = sw;
  record["width"] = w;
  return record;
}

}  // namespace velmor::imaging

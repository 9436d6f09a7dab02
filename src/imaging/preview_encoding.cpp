#include "imaging/preview_encoding.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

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

// Pixels read where they lie: the picture's own, or a cut of it.
struct PixelView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 1;
  std::span<const std::uint8_t> data;
};

// Rows summed into 32 bits at most: 255 times this still fits.
constexpr std::uint64_t kRowsPerRowSum = 0xFFFFFFFFu / 255;

// Each new pixel is the mean of its box of source pixels, the fraction dropped. The rows of a box
// are summed sample by sample first, over whole rows at once, and the row sums then over each
// box's columns: the same sums as box by box, with the source read once, in order. The channel
// count is a constant of each body, so that its loops over the channels unroll.
template <std::uint32_t c>
Pixels box_average_of(const PixelView& in, std::uint32_t tw, std::uint32_t th) {
  const std::uint64_t cw = in.width;
  const std::uint64_t ch = in.height;
  const std::size_t row_samples = std::size_t(cw) * c;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cols(tw);
  for (std::uint64_t i = 0; i < tw; ++i) {
    const std::uint64_t s = i * cw / tw;
    const std::uint64_t e = std::min(cw, std::max(s + 1, (i + 1) * cw / tw));
    cols[i] = {s, e};
  }
  Pixels out{tw, th, c, std::vector<std::uint8_t>(std::size_t(tw) * th * c)};
  std::vector<std::uint64_t> sums(std::size_t(tw) * c);
  std::vector<std::uint32_t> row_sums(row_samples);
  std::uint64_t* const box = sums.data();
  std::uint32_t* const across = row_sums.data();
  for (std::uint64_t j = 0; j < th; ++j) {
    const std::uint64_t r = j * ch / th;
    const std::uint64_t f = std::min(ch, std::max(r + 1, (j + 1) * ch / th));
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint64_t first = r; first < f; first += kRowsPerRowSum) {
      const std::uint64_t last = std::min(f, first + kRowsPerRowSum);
      std::fill(row_sums.begin(), row_sums.end(), 0);
      for (std::uint64_t y = first; y < last; ++y) {
        const std::uint8_t* row = in.data.data() + y * row_samples;
        for (std::size_t n = 0; n < row_samples; ++n) across[n] += row[n];
      }
      for (std::uint32_t i = 0; i < tw; ++i) {
        for (std::uint32_t k = 0; k < c; ++k) {
          std::uint64_t sum = 0;
          for (std::uint64_t x = cols[i].first; x < cols[i].second; ++x) sum += across[x * c + k];
          box[i * c + k] += sum;
        }
      }
    }
    // The quotient is below 256 and a box holds at most kMaxPictureSide squared (2^28) pixels, so
    // a double's quotient is never rounded up to the next whole number: truncating it drops the
    // fraction exactly, at a fraction of an integer division's cost.
    std::uint8_t* const into = out.data.data() + j * tw * c;
    for (std::uint32_t i = 0; i < tw; ++i) {
      const double count = double((cols[i].second - cols[i].first) * (f - r));
      for (std::uint32_t k = 0; k < c; ++k) {
        into[i * c + k] = static_cast<std::uint8_t>(double(box[i * c + k]) / count);
      }
    }
  }
  return out;
}

Pixels box_average(const PixelView& in, std::uint32_t tw, std::uint32_t th) {
  return in.channels == 1 ? box_average_of<1>(in, tw, th) : box_average_of<3>(in, tw, th);
}

Pixels triangle_resize(const PixelView& in, std::uint32_t tw, std::uint32_t th) {
  return Pixels{tw, th, in.channels,
                resize_triangle(in.data, in.width, in.height, in.channels, tw, th)};
}

}  // namespace

Result<std::vector<std::uint8_t>> build_preview_image(const Image& picture, std::uint32_t width,
                                                      const std::optional<CropRect>& crop) {
  // A colour picture of a grey plane is cut and reduced as that plane and spread to its three equal
  // channels only to be encoded: every channel would be reduced the same way.
  VELMOR_CHECK(check_previewable(picture));
  const Frame& frame = picture.frame.pixel_source();
  const std::uint32_t w = frame.width();
  const std::uint32_t h = frame.height();
  const std::uint32_t c = frame.channels();
  const std::span<const std::uint8_t> bytes = frame.data();
  const std::uint64_t needed = std::uint64_t(w) * h * c;
  // The picture is read where it lies; only a cut of it is copied, and only a reduction makes
  // new pixels.
  PixelView view{w, h, c, bytes.first(needed)};
  std::vector<std::uint8_t> cut;
  if (crop) {
    const std::uint32_t x = std::min(w - 1, crop->x);
    const std::uint32_t y = std::min(h - 1, crop->y);
    const std::uint32_t cw = std::min(crop->width, w - x);
    const std::uint32_t ch = std::min(crop->height, h - y);
    if (crop->x >= w || crop->y >= h || cw == 0 || ch == 0) {
      return Error("that crop is entirely outside a " + std::to_string(w) + "x" +
                   std::to_string(h) + " picture, so there is nothing in it");
    }
    cut.resize(std::size_t(cw) * ch * c);
    for (std::uint32_t row = 0; row < ch; ++row) {
      const std::uint8_t* from = bytes.data() + (std::size_t(y + row) * w + x) * c;
      std::copy(from, from + std::size_t(cw) * c, cut.data() + std::size_t(row) * cw * c);
    }
    view = PixelView{cw, ch, c, cut};
  }

  const std::uint32_t cw = view.width;
  const std::uint32_t ch = view.height;
  const std::uint32_t tw = std::min(cw, width);
  std::uint32_t th = cw == 0 ? 0 : round_u32(double(tw) * double(ch) / double(cw));
  if (th < 1) th = 1;
  std::optional<Pixels> reduced;
  if (tw >= 1 && tw <= cw / 2 && th - 1 < ch / 2) {
    reduced = box_average(view, tw, th);
  } else if (width < cw && tw >= 1) {
    const double ratio = std::min(double(tw) / cw, double(th) / ch);
    const std::uint32_t nw = std::max<std::uint32_t>(1, round_u32(cw * ratio));
    const std::uint32_t nh = std::max<std::uint32_t>(1, round_u32(ch * ratio));
    reduced = triangle_resize(view, nw, nh);
  }
  if (reduced) view = PixelView{reduced->width, reduced->height, reduced->channels, reduced->data};
  // The reduced plane is encoded as the colour picture it stands for, spread to three channels by
  // the frame's own expansion.
  std::optional<Frame> spread;
  if (picture.frame.channels() != view.channels) {
    VELMOR_TRY_ASSIGN(spread, Frame::from_grey_as_rgb(
                                  view.width, view.height,
                                  std::vector<std::uint8_t>(view.data.begin(), view.data.end())));
  }
  Result<std::vector<std::uint8_t>> png =
      spread ? encode_png(spread->data(), view.width, view.height, 3, PngEffort::Fast)
             : encode_png(view.data, view.width, view.height, view.channels, PngEffort::Fast);
  if (!png.ok()) return std::move(png).error().context("encoding the preview as PNG");
  return png;
}

Status check_previewable(const Image& picture) {
  const Frame& frame = picture.frame.pixel_source();
  const std::uint32_t w = frame.width();
  const std::uint32_t h = frame.height();
  if (w == 0 || h == 0) return Error("this image has no pixels to preview");
  const std::size_t held = frame.data().size();
  if (held < std::uint64_t(w) * h * frame.channels()) {
    return Error("this image is " + std::to_string(w) + "x" + std::to_string(h) + " but holds " +
                 std::to_string(held) + " bytes, too few to preview");
  }
  return ok();
}

Result<std::string> preview_data_url(const Image& picture, std::uint32_t width) {
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    build_preview_image(picture, width, std::nullopt));
  return "data:image/png;base64," + base64_encode(png);
}

nlohmann::json preview_record(const Image& picture, std::uint32_t width, std::string png) {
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
  record["png"] = std::move(png);
  record["scale"] = double(w) / double(std::max<std::uint32_t>(sw, 1));
  record["source_height"] = sh;
  record["source_width"] = sw;
  record["width"] = w;
  return record;
}

Result<nlohmann::json> preview_to_json(const Image& picture, std::uint32_t width) {
  VELMOR_TRY_ASSIGN(std::string png, preview_data_url(picture, width));
  return preview_record(picture, width, std::move(png));
}

}  // namespace velmor::imaging

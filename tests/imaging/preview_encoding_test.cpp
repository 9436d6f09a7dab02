// Previews of pictures: cutting, reducing and encoding them as PNG, the preview record, and the
// mask a label map highlights.
#include "imaging/preview_encoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "flat_pictures.hpp"
#include "imaging/label_map_mask.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor::imaging {
namespace {

std::pair<std::uint32_t, std::uint32_t> png_size(const std::vector<std::uint8_t>& png) {
  const DecodedPicture decoded = decode_png(png).value();
  return {decoded.width, decoded.height};
}

TEST(PreviewEncoding, SizesOfThePng) {
  struct Case {
    std::uint32_t w, h, asked;
    std::optional<CropRect> crop;
    std::uint32_t out_w, out_h;
  };
  // The asked width sets the scale and the height follows, rounded: 1200 x 1000 / 1800 = 666.7
  // gives 667, and 3 x 100 / 1000 = 0.3 would round to 0. The last crop reaches past the corner,
  // so only 10 x 10 of its 50 x 50 holds pixels, and asking for 900 does not enlarge that.
  const Case cases[] = {
      {1800, 1200, 900, std::nullopt, 900, 600},     // box average over 2 x 2
      {1800, 1200, 1000, std::nullopt, 1000, 667},   // triangle filter
      {1800, 1200, 4000, std::nullopt, 1800, 1200},  // never enlarged
      {1000, 3, 100, std::nullopt, 100, 1},          // height raised to 1
      {100, 100, 900, CropRect{90, 90, 50, 50}, 10, 10},
  };
  for (const Case& c : cases) {
    const auto png = build_preview_image(testing::flat_grey(c.w, c.h), c.asked, c.crop).value();
    EXPECT_EQ(png_size(png), std::make_pair(c.out_w, c.out_h))
        << c.w << "x" << c.h << " @" << c.asked;
  }
}

TEST(PreviewEncoding, BoxAverageDropsTheFraction) {
  // A 4 x 2 picture of 0, 1, 2, 3 ... halved: each output pixel averages a 2 x 2 box.
  Image image;
  // Two rows of four, so the left box holds 0, 1, 1, 1 and the right one 10, 11, 20, 21. Rounding
  // to nearest would give 1 and 16 instead of 0 and 15, which is how the two rules are told apart.
  image.frame = Frame::create(4, 2, FrameFormat::Mono8, {0, 1, 10, 11, 1, 1, 20, 21}).value();
  const DecodedPicture out =
      decode_png(build_preview_image(image, 2, std::nullopt).value()).value();
  ASSERT_EQ(out.samples8.size(), 2u);
  EXPECT_EQ(out.samples8[0], 0);   // (0 + 1 + 1 + 1) / 4
  EXPECT_EQ(out.samples8[1], 15);  // (10 + 11 + 20 + 21) / 4 = 15.5
}

// The mean of each box of the reduction worked out one box at a time, as the definition reads.
std::vector<std::uint8_t> boxes_one_by_one(const std::vector<std::uint8_t>& in, std::uint64_t w,
                                           std::uint64_t h, std::uint32_t c, std::uint64_t tw,
                                           std::uint64_t th) {
  std::vector<std::uint8_t> out(tw * th * c);
  for (std::uint64_t j = 0; j < th; ++j) {
    // Box j covers rows r up to but not including f. With 1944 rows cut to 675 the first box is
    // rows 0 to 1 and the second rows 2 to 4, so heights vary but no row is skipped or shared. The
    // max keeps at least one row in a box, which the division below needs, and the min keeps it
    // inside the picture.
    const std::uint64_t r = j * h / th;
    const std::uint64_t f = std::min(h, std::max(r + 1, (j + 1) * h / th));
    for (std::uint64_t i = 0; i < tw; ++i) {
      // Columns follow the same rule: 1001 cut to 97 gives boxes 10 or 11 wide.
      const std::uint64_t s = i * w / tw;
      const std::uint64_t e = std::min(w, std::max(s + 1, (i + 1) * w / tw));
      for (std::uint32_t k = 0; k < c; ++k) {
        std::uint64_t sum = 0;
        for (std::uint64_t y = r; y < f; ++y) {
          for (std::uint64_t x = s; x < e; ++x) sum += in[(y * w + x) * c + k];
        }
        // The divisor is this box's own pixel count, because neighbouring boxes differ in size;
        // integer division drops the fraction.
        out[(j * tw + i) * c + k] = static_cast<std::uint8_t>(sum / ((e - s) * (f - r)));
      }
    }
  }
  return out;
}

TEST(PreviewEncoding, ReductionsByUnevenBoxesMatchTheMeanOfEachBox) {
  struct Case {
    std::uint32_t w, h, asked;
    FrameFormat format;
    std::optional<CropRect> crop;
  };
  // The first four cases have ratios that are not whole, such as 2592 / 900 = 2.88. The last has
  // even boxes of 100 x 100, whose sums can reach 2550000 and so need more than 16 bits.
  const Case cases[] = {
      {2592, 1944, 900, FrameFormat::Mono8, std::nullopt},
      {2592, 1944, 900, FrameFormat::Rgb8, std::nullopt},
      {1001, 333, 97, FrameFormat::Rgb8, std::nullopt},
      {640, 480, 100, FrameFormat::Mono8, CropRect{13, 7, 501, 403}},
      {300, 2000, 3, FrameFormat::Mono8, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " +
                 std::to_string(c.asked));
    const std::uint32_t channels = c.format == FrameFormat::Mono8 ? 1 : 3;
    std::vector<std::uint8_t> pixels(std::size_t(c.w) * c.h * channels);
    std::uint32_t seed = 12345;
    for (std::uint8_t& sample : pixels) {
      seed = seed * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of a generator that wraps at 2^32 repeat after
      // short periods.
      sample = static_cast<std::uint8_t>(seed >> 24);
    }
    Image image;
    image.frame = Frame::create(c.w, c.h, c.format, pixels).value();
    const CropRect cut = c.crop.value_or(CropRect{0, 0, c.w, c.h});
    // The expected picture is built from a tightly packed copy of the cut. The one crop used lies
    // wholly inside its picture (13 + 501 = 514 of 640, 7 + 403 = 410 of 480), so the copy needs
    // no clipping.
    std::vector<std::uint8_t> source(std::size_t(cut.width) * cut.height * channels);
    for (std::uint32_t y = 0; y < cut.height; ++y) {
      const auto from = pixels.begin() + (std::size_t(cut.y + y) * c.w + cut.x) * channels;
      std::copy(from, from + std::size_t(cut.width) * channels,
                source.begin() + std::size_t(y) * cut.width * channels);
    }
    // The reference needs the same height as the preview: 100 x 403 / 501 = 80.4 gives 80. No case
    // here rounds to 0, so the lower limit of one row is not repeated.
    const std::uint32_t th = static_cast<std::uint32_t>(
        std::lround(double(c.asked) * double(cut.height) / double(cut.width)));
    const DecodedPicture out =
        decode_png(build_preview_image(image, c.asked, c.crop).value()).value();
    ASSERT_EQ(out.width, c.asked);
    ASSERT_EQ(out.height, th);
    const std::vector<std::uint8_t> expected =
        boxes_one_by_one(source, cut.width, cut.height, channels, c.asked, th);
    // Passing both ends makes a difference in length fail too, such as a wrong channel count.
    EXPECT_TRUE(
        std::equal(out.samples8.begin(), out.samples8.end(), expected.begin(), expected.end()));
  }
}

TEST(PreviewEncoding, Refusals) {
  // Columns run from 0 to 99, so a crop starting at 100 is the nearest one to the right that holds
  // no pixel.
  EXPECT_EQ(build_preview_image(testing::flat_grey(100, 100), 50, CropRect{100, 0, 5, 5})
                .error()
                .message(),
            "that crop is entirely outside a 100x100 picture, so there is nothing in it");
  EXPECT_EQ(build_preview_image(Image{}, 50, std::nullopt).error().message(),
            "this image has no pixels to preview");
}

TEST(PreviewEncoding, PreviewRecord) {
  Image big = testing::flat_grey(2448, 2048);
  big.mm_per_px = 0.05;
  const nlohmann::json record = preview_to_json(big, 900).value();
  EXPECT_EQ(record["width"], 900);
  // 2048 x 900 / 2448 = 752.9, rounded. The scale below is the plain width ratio, not one
  // recomputed from the rounded height, and mm_per_px stays that of the source picture.
  EXPECT_EQ(record["height"], 753);
  EXPECT_EQ(record["source_width"], 2448);
  EXPECT_EQ(record["source_height"], 2048);
  EXPECT_DOUBLE_EQ(record["scale"].get<double>(), 900.0 / 2448.0);
  EXPECT_EQ(record["mm_per_px"], 0.05);
  EXPECT_EQ(record["png"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);

  const nlohmann::json small = preview_to_json(testing::flat_grey(600, 400), 900).value();
  // Narrower than the 900 asked for, so the size stays and the scale is exactly 1. An unset
  // mm_per_px appears as a null entry.
  EXPECT_EQ(small["width"], 600);
  EXPECT_EQ(small["scale"], 1.0);
  EXPECT_TRUE(small["mm_per_px"].is_null());
}

TEST(LabelMapMask, MarksTheClassesWhereTheMapIsPlaced) {
  // A 2 x 2 map placed at (2, 1) over a 6 x 4 picture; class 1 in its top-left and bottom-right.
  Transform place;
  // The last column of the matrix shifts map cells into the picture: cell (0, 0) lands on pixel
  // (2, 1) and cell (1, 1) on (3, 2), which are the indices 8 and 15 expected below.
  place.m[0][2] = 2;
  place.m[1][2] = 1;
  const LabelMap map = LabelMap::create(2, 2, {1, 0, 0, 1}, {"bg", "part"}, {}, place).value();
  const Image mask = label_map_highlight_mask(map, 6, 4);
  ASSERT_EQ(mask.frame.width(), 6u);
  std::vector<std::uint8_t> want(24, 0);
  want[1 * 6 + 2] = 255;
  want[2 * 6 + 3] = 255;
  EXPECT_EQ(std::vector<std::uint8_t>(mask.frame.data().begin(), mask.frame.data().end()), want);

  Transform flat;
  // The zero middle row sends every cell to y = 0, so a picture pixel cannot be traced back to one
  // cell. The result is still a full 6 x 4 mask; since each cell holds class 1, an all-zero mask
  // shows that none was drawn.
  flat.m = {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}};  // no inverse
  const LabelMap unplaced = LabelMap::create(2, 2, {1, 1, 1, 1}, {"bg", "part"}, {}, flat).value();
  const Image empty = label_map_highlight_mask(unplaced, 6, 4);
  EXPECT_EQ(std::count(empty.frame.data().begin(), empty.frame.data().end(), 0), 24);
}

}  // namespace
}  // namespace velmor::imaging

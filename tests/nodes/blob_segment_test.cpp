/*
 * Checks how a picture or class map is turned into labelled blobs and then into output pictures.
 * Inputs are small drawings made by picture or class_map; segment_blobs thresholds them inside a
 * region, joins and cleans up the pixels, and label_text turns the result back into text for
 * comparison. The last tests pass a segmentation and a kept list on to build_blob_pictures, as
 * happens after filtering. Labels start at 1 and 0 is background throughout, so lists indexed by
 * label need one slot more than there are blobs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nodes/blob/blob_segment.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// A Mono8 picture drawn in text: '#' is 255, '.' is 0, a digit d is 25 * d.
Image picture(const std::vector<std::string>& rows) {
  // The width comes from the first row, so all rows must be equally long for the byte count to
  // match the frame size.
  const auto w = static_cast<std::uint32_t>(rows.front().size());
  const auto h = static_cast<std::uint32_t>(rows.size());
  std::vector<std::uint8_t> bytes;
  for (const std::string& row : rows) {
    for (char c : row) {
      // Digits reach 225 at most, so '9' stays distinct from '#'.
      bytes.push_back(c == '#' ? 255 : c == '.' ? 0 : static_cast<std::uint8_t>(25 * (c - '0')));
    }
  }
  Image image;
  image.frame = Frame::create(w, h, FrameFormat::Mono8, std::move(bytes)).value();
  return image;
}

LabelMap class_map(std::uint32_t w, std::uint32_t h, std::vector<std::uint16_t> classes,
                   Transform transform = {}) {
  return LabelMap::create(w, h, std::move(classes), {}, {}, transform).value();
}

Region whole(std::uint32_t w, std::uint32_t h) {
  Region region;
  // The rectangle is given by its centre and full size, so it covers all pixel centres of a w x h
  // picture.
  region.shapes.push_back({ShapeOp::Add, Rect{Point{w / 2.0, h / 2.0}, double(w), double(h), 0}});
  return region;
}

// The labels as text: '.' for background, the label's digit otherwise.
std::vector<std::string> label_text(const BlobSegmentation& s) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < s.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < s.width; ++x) {
      const std::uint32_t label = s.labels[y * s.width + x];
      // Readable for labels 1 to 9; larger ones run on into the characters after '9'. Tests with
      // many blobs compare the count instead.
      row += label == 0 ? '.' : static_cast<char>('0' + label);
    }
    rows.push_back(row);
  }
  return rows;
}

Segment segment(BlobThreshold threshold, double low = 128, std::uint32_t connectivity = 8) {
  Segment s;
  s.threshold = threshold;
  s.low = low;
  s.connectivity = connectivity;
  return s;
}

// Border removal is on by default, and in drawings this small most blobs touch the edge, so tests
// about other steps switch it off.
Cleanup keep_border(BlobIdentification identification = BlobIdentification::individual) {
  Cleanup c;
  c.remove_border_blobs = false;
  c.identification = identification;
  return c;
}

BlobSegmentation run(const Image& image, const Segment& s, const Cleanup& c) {
  return segment_blobs(BlobSource::of(image), whole(image.frame.width(), image.frame.height()), s,
                       c);
}

TEST(BlobSegment, AutomaticLevel) {
  // All pixels are 100, so no split separates two groups and the level falls back to 128. It still
  // counts as chosen, and no pixel reaches it.
  const BlobSegmentation flat =
      run(picture({"444", "444"}), segment(BlobThreshold::auto_level), keep_border());
  EXPECT_TRUE(flat.threshold_chosen);
  EXPECT_EQ(flat.threshold, 128);
  EXPECT_EQ(flat.count, 0u);

  const BlobSegmentation bimodal =
      run(picture({"#..", "..#"}), segment(BlobThreshold::auto_level), keep_border());
  // The best split is after grey level 0, and the threshold is the first level above the split,
  // hence 1.
  EXPECT_EQ(bimodal.threshold, 1);
  EXPECT_EQ(label_text(bimodal), (std::vector<std::string>{"1..", "..2"}));

  // Ties go to the first maximum: with grey levels 0 and 2, the splits after 0 and after the
  // empty bin 1 have the same variance, so the level is 1.
  std::array<std::uint64_t, 256> histogram{};
  histogram[0] = histogram[2] = 1;
  EXPECT_EQ(blob_otsu_level(histogram), 1u);
  // An empty histogram gives the same fallback level as a flat picture.
  EXPECT_EQ(blob_otsu_level({}), 128u);

  // No pixel centre inside the area: nothing chosen, nothing found.
  Region away;
  // This rectangle lies wholly outside the 2 x 2 picture, so no level is computed.
  away.shapes.push_back({ShapeOp::Add, Rect{Point{50, 50}, 4, 4, 0}});
  const Image image = picture({"#.", ".#"});
  const BlobSegmentation none =
      segment_blobs(BlobSource::of(image), away, segment(BlobThreshold::auto_level), keep_border());
  EXPECT_FALSE(none.threshold_chosen);
  EXPECT_EQ(none.count, 0u);
}

TEST(BlobSegment, ThresholdModes) {
  // An Rgb8 pixel (1, 0, 0) has grey level 0: background even under `none`.
  Image rgb;
  rgb.frame = Frame::create(2, 1, FrameFormat::Rgb8, {1, 0, 0, 0, 9, 0}).value();
  EXPECT_EQ(label_text(run(rgb, segment(BlobThreshold::none), keep_border())),
            (std::vector<std::string>{".1"}));

  // The grey levels are 0, 25, 125, 225 and 255, placed to fall on or near the limits used below.
  const Image grades = picture({"0159#"});
  Segment black = segment(BlobThreshold::none);
  black.foreground = BlobForeground::black;
  // Without a threshold, non-zero pixels are foreground even when black is asked for; the
  // foreground choice takes effect with `simple`.
  EXPECT_EQ(label_text(run(grades, black, keep_border())), (std::vector<std::string>{".1111"}));
  black.threshold = BlobThreshold::simple;
  EXPECT_EQ(label_text(run(grades, black, keep_border())), (std::vector<std::string>{"111.."}));
  // Both levels belong to the band: 25 and 225 are kept, 0 and 255 are not.
  Segment band = segment(BlobThreshold::two_levels, 25);
  band.high = 225;
  EXPECT_EQ(label_text(run(grades, band, keep_border())), (std::vector<std::string>{".111."}));
  // The level is compared as a fraction. Cut down to 125, it would let the pixel of 125 in.
  EXPECT_EQ(label_text(run(grades, segment(BlobThreshold::simple, 125.5), keep_border())),
            (std::vector<std::string>{"...11"}));

  // A class map compares its whole 16-bit class index.
  const LabelMap map = class_map(2, 1, {300, 255});
  // 300 passes the level of 256 and 255 does not. Squeezing the classes into 8 bits first would
  // lose the 300.
  const BlobSegmentation classes = segment_blobs(
      BlobSource::of(map), whole(2, 1), segment(BlobThreshold::simple, 256), keep_border());
  EXPECT_EQ(label_text(classes), (std::vector<std::string>{"1."}));
}

TEST(BlobSegment, CornersJoinUnderEightOnly) {
  const Image image = picture({"#..", ".#.", "..#"});
  EXPECT_EQ(run(image, segment(BlobThreshold::simple, 128, 8), keep_border()).count, 1u);
  EXPECT_EQ(label_text(run(image, segment(BlobThreshold::simple, 128, 4), keep_border())),
            (std::vector<std::string>{"1..", ".2.", "..3"}));
}

TEST(BlobSegment, LabelsInReadingOrderOfFirstPixels) {
  // The U's two arms meet below: one blob, numbered by its topmost-leftmost pixel.
  const Image image = picture({"#.#..#", "#.#...", "###.##"});
  // The right arm looks like a separate blob until the bottom row joins it to the left one.
  // Numbers are given after joining, so the lone pixel at the top right is 2 and no number is
  // skipped.
  EXPECT_EQ(label_text(run(image, segment(BlobThreshold::simple, 128, 4), keep_border())),
            (std::vector<std::string>{"1.1..2", "1.1...", "111.33"}));
}

TEST(BlobSegment, HolesFillWhenClosedInTheOtherNeighbourhood) {
  Cleanup fill = keep_border();
  fill.fill_holes = true;
  const Image closed = picture({".....", ".###.", ".#.#.", ".###.", "....."});
  const BlobSegmentation filled = run(closed, segment(BlobThreshold::simple), fill);
  EXPECT_EQ(label_text(filled)[2], ".111.");
  // Filling changes the labels and leaves the thresholded mask alone, so the hole's centre is
  // labelled 1 but still 0 in the mask.
  EXPECT_EQ(filled.thresholded[2 * 5 + 2], 0) << "the threshold's own answer is kept";

  // A ring closed only at corners: four-connected background leaks out through them, so with
  // connectivity 4 (background traced with eight) the hole is open, with 8 it is closed.
  const Image corners = picture({".....", "..#..", ".#.#.", "..#..", "....."});
  EXPECT_EQ(label_text(run(corners, segment(BlobThreshold::simple, 128, 8), fill))[2], ".111.");
  // The four pixels of the ring are separate blobs here, numbered from the top, so the middle row
  // shows 2 and 3 around an unfilled centre.
  EXPECT_EQ(label_text(run(corners, segment(BlobThreshold::simple, 128, 4), fill))[2], ".2.3.");

  // Background open to the area's edge is no hole.
  const Image open = picture({"###..", "#.#..", "#.#.."});
  EXPECT_EQ(label_text(run(open, segment(BlobThreshold::simple), fill))[1], "1.1..");
}

TEST(BlobSegment, Identification) {
  // Classes 2 and 5, each in two pieces.
  const LabelMap map = class_map(5, 2, {2, 0, 5, 0, 2, 5, 0, 0, 0, 5});
  // Pieces of one class share a label wherever they lie. Labels are handed out by first
  // appearance, so class 2 becomes 1 and class 5 becomes 2.
  const BlobSegmentation labeled =
      segment_blobs(BlobSource::of(map), whole(5, 2), segment(BlobThreshold::none),
                    keep_border(BlobIdentification::labeled));
  EXPECT_EQ(labeled.count, 2u);
  EXPECT_EQ(label_text(labeled), (std::vector<std::string>{"1.2.1", "2...2"}));

  const LabelMap touching = class_map(4, 1, {2, 2, 5, 5});
  // Pixels are joined here when they touch and have the same class, so the neighbouring 2s and 5s
  // stay two blobs.
  const BlobSegmentation apart =
      segment_blobs(BlobSource::of(touching), whole(4, 1), segment(BlobThreshold::none),
                    keep_border(BlobIdentification::labeled_touching));
  EXPECT_EQ(label_text(apart), (std::vector<std::string>{"1122"}));

  const Image image = picture({"#..#", "...."});
  EXPECT_EQ(label_text(run(image, segment(BlobThreshold::simple),
                           keep_border(BlobIdentification::whole_image))),
            (std::vector<std::string>{"1..1", "...."}));
  // With border blobs dropped, one pixel on the edge removes the single blob.
  Cleanup drop;
  drop.identification = BlobIdentification::whole_image;
  const Image inner = picture({".....", ".#...", "....#"});
  // The pixel in the bottom right corner takes the inner one with it, since both carry the same
  // label.
  EXPECT_EQ(run(inner, segment(BlobThreshold::simple), drop).count, 0u);
}

TEST(BlobSegment, BorderBlobsGoAndTheRestAreRenumbered) {
  const Image image = picture({"#.....", "..#.#.", "......", "..#..."});
  Cleanup drop;
  // The pixels in the top left corner and on the bottom row touch the edge and go. The two left
  // over are numbered again from 1, so labels stay without gaps.
  const BlobSegmentation s = run(image, segment(BlobThreshold::simple), drop);
  EXPECT_EQ(label_text(s), (std::vector<std::string>{"......", "..1.2.", "......", "......"}));

  // A region's own edge counts: the area's left column ends at x = 2.
  Region right;
  // The rectangle spans x from 2 to 6, so the pixel at column 2 lies on the area's edge and is
  // dropped, though it is well inside the picture. Membership goes by pixel centres: 1.5 is
  // outside and 2.5 inside.
  right.shapes.push_back({ShapeOp::Add, Rect{Point{4, 2}, 4, 4, 0}});
  const BlobSegmentation inside =
      segment_blobs(BlobSource::of(image), right, segment(BlobThreshold::simple), drop);
  EXPECT_EQ(label_text(inside), (std::vector<std::string>{"......", "....1.", "......", "......"}));
  EXPECT_EQ(inside.region_mask[1 * 6 + 1], 0);
  EXPECT_EQ(inside.region_mask[1 * 6 + 2], 1);
}

TEST(BlobSegment, PicturesAfterTheFilter) {
  const Image image = picture({"#.#.#", ".....", "#.#.#"});
  const BlobSegmentation s = run(image, segment(BlobThreshold::simple, 128, 4), keep_border());
  ASSERT_EQ(s.count, 6u);
  // Indexed by label, with slot 0 for the background, so six blobs need seven entries.
  std::vector<bool> kept(7, true);
  kept[2] = false;
  OutputImage labels{true, BlobDraw::labels};
  const BlobPictures pictures =
      build_blob_pictures(BlobSource::of(image), s, kept, segment(BlobThreshold::simple), labels);
  ASSERT_TRUE(pictures.label_map.has_value());
  const auto& map = std::get<LabelMap>(pictures.label_map->variant());
  // The background and the five kept blobs. Class indices close up after a removal while names
  // keep the segmentation's label, so class 2 is called blob3.
  ASSERT_EQ(map.names().size(), 6u);
  EXPECT_EQ(map.names()[0], "background");
  EXPECT_EQ(map.names()[1], "blob1");
  EXPECT_EQ(map.names()[2], "blob3");
  // The colour also follows the original label 3 and not class 2, so a blob's colour does not
  // depend on which others were removed. It works out as (166, 128, 108).
  EXPECT_EQ(map.colours()[2],
            (Colour{(37 * 3) % 200 + 55, (91 * 3) % 200 + 55, (151 * 3) % 200 + 55}));
  EXPECT_EQ(map.indices()[2], 0) << "blob 2 was removed";
  EXPECT_EQ(map.indices()[4], 2);
  EXPECT_FALSE(pictures.output_image.has_value());

  Image calibrated = image;
  calibrated.mm_per_px = 0.5;
  Segment show = segment(BlobThreshold::simple, 128, 4);
  show.show_binary = true;
  // Excluded mode marks just the blobs that were filtered out, so blob 2 shows as 255 at x = 2 and
  // the kept ones are 0. The scale of the source picture is carried over.
  const BlobPictures excluded = build_blob_pictures(BlobSource::of(calibrated), s, kept, show,
                                                    OutputImage{true, BlobDraw::excluded});
  ASSERT_TRUE(excluded.output_image && excluded.binary_image);
  EXPECT_EQ(excluded.output_image->mm_per_px, 0.5);
  const auto marks = excluded.output_image->frame.data();
  EXPECT_EQ(std::vector<std::uint8_t>(marks.begin(), marks.begin() + 5),
            (std::vector<std::uint8_t>{0, 0, 255, 0, 0}));

  // A class map's binary picture starts from its classes limited to 255.
  const LabelMap map300 = class_map(2, 1, {300, 0});
  Region nowhere;
  // A region without shapes finds no blobs, so the kept list needs just its background slot.
  const BlobSegmentation none = segment_blobs(BlobSource::of(map300), nowhere, show, keep_border());
  const BlobPictures binary =
      build_blob_pictures(BlobSource::of(map300), none, {false}, show, OutputImage{});
  ASSERT_TRUE(binary.binary_image.has_value());
  EXPECT_EQ(binary.binary_image->frame.data()[0], 255);
  EXPECT_EQ(grey_bytes(BlobSource::of(map300), 0, 2), (std::vector<std::uint8_t>{255, 0}));
}

TEST(BlobSegment, ALabelMapRefusesMoreBlobsThanItHasClasses) {
  // 256 x 256 separate pixels: 65536 blobs, one more than a label map has classes for.
  const std::uint32_t side = 512;
  std::vector<std::uint8_t> bytes(side * side, 0);
  for (std::uint32_t y = 0; y < side; y += 2) {
    // Set pixels are two apart in both directions, so they do not touch even at corners under the
    // default connectivity of 8.
    for (std::uint32_t x = 0; x < side; x += 2) bytes[y * side + x] = 255;
  }
  Image image;
  image.frame = Frame::create(side, side, FrameFormat::Mono8, std::move(bytes)).value();
  const BlobSegmentation s = run(image, segment(BlobThreshold::simple), keep_border());
  ASSERT_EQ(s.count, 65536u);
  const BlobPictures pictures =
      build_blob_pictures(BlobSource::of(image), s, std::vector<bool>(s.count + 1, true),
                          segment(BlobThreshold::simple), OutputImage{true, BlobDraw::labels});
  ASSERT_TRUE(pictures.label_map.has_value());
  // The optional is filled because a label map was asked for, but it holds an absence that
  // explains the refusal. Callers must check for both cases before reading a map.
  ASSERT_TRUE(pictures.label_map->is_absent());
  const auto& absence = std::get<Absence>(pictures.label_map->variant());
  EXPECT_EQ(absence.reason, AbsentReason::none);
  // The detail has to give both the number of blobs found and the limit, so that the reader can
  // see how far over it is.
  EXPECT_NE(absence.detail->find("65536 blobs"), std::string::npos);
  EXPECT_NE(absence.detail->find("65535"), std::string::npos);
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis

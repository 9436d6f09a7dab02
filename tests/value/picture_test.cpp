#include "value/picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <thread>

namespace velmor {
namespace {

Frame make(std::uint32_t w, std::uint32_t h, FrameFormat f, std::vector<std::uint8_t> bytes) {
  auto frame = Frame::create(w, h, f, std::move(bytes));
  EXPECT_TRUE(frame.ok()) << frame.error().text();
  return *frame;
}

TEST(Frame, CreateChecksTheByteCount) {
  EXPECT_TRUE(Frame::create(4, 2, FrameFormat::Rgb8, std::vector<std::uint8_t>(24)).ok());
  EXPECT_TRUE(Frame::create(4, 2, FrameFormat::Mono8, std::vector<std::uint8_t>(8)).ok());
  EXPECT_TRUE(Frame::create(0, 0, FrameFormat::Rgb8, {}).ok());

  struct Case {
    std::uint32_t w, h;
    FrameFormat format;
    std::size_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {4, 2, FrameFormat::Rgb8, 23,
       "frame data length 23 does not match 4x2 at 3 channel(s) (expected 24 bytes)"},
      {4, 2, FrameFormat::Rgb8, 8,
       "frame data length 8 does not match 4x2 at 3 channel(s) (expected 24 bytes)"},
      {4, 2, FrameFormat::Mono8, 24,
       "frame data length 24 does not match 4x2 at 1 channel(s) (expected 8 bytes)"},
  };
  for (const Case& c : cases) {
    auto frame = Frame::create(c.w, c.h, c.format, std::vector<std::uint8_t>(c.bytes));
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().text(), c.text);
  }
}

TEST(Frame, CreateRefusesASideAboveTheLimit) {
  // 16384 x 1 is allowed; one more pixel on either side is not, whatever the bytes.
  EXPECT_TRUE(Frame::create(16384, 1, FrameFormat::Mono8, std::vector<std::uint8_t>(16384)).ok());
  auto wide = Frame::create(16385, 1, FrameFormat::Mono8, std::vector<std::uint8_t>(16385));
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().text(),
            "a frame of 16385x1 is too large: a side may be at most 16384 pixels");
  // Sides whose product overflows 64 bits at three channels are refused, never wrapped around.
  auto huge = Frame::create(0xFFFFFFFFu, 0xFFFFFFFFu, FrameFormat::Rgb8, {});
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(),
            "a frame of 4294967295x4294967295 is too large: a side may be at most 16384 pixels");
}

TEST(Frame, GrayAt) {
  const Frame rgb = make(4, 1, FrameFormat::Rgb8, {255, 0, 0, 255, 255, 255, 1, 1, 1, 0, 0, 255});
  EXPECT_EQ(rgb.gray_at(0, 0), 76);
  EXPECT_EQ(rgb.gray_at(1, 0), 255);
  EXPECT_EQ(rgb.gray_at(2, 0), 1);
  EXPECT_EQ(rgb.gray_at(3, 0), 29);  // 114 x 255 / 1000 = 29.07, rounded down

  const Frame mono = make(2, 2, FrameFormat::Mono8, {10, 20, 30, 40});
  EXPECT_EQ(mono.gray_at(1, 1), 40);
  EXPECT_EQ(mono.gray_at(0, 1), 30);
  // Outside the picture there is no answer.
  EXPECT_EQ(mono.gray_at(2, 0), std::nullopt);
  EXPECT_EQ(mono.gray_at(0, 2), std::nullopt);
  EXPECT_EQ(rgb.gray_at(0xFFFFFFFFu, 0xFFFFFFFFu), std::nullopt);
  EXPECT_EQ(Frame().gray_at(0, 0), std::nullopt);
}

TEST(Frame, Channels) {
  const Frame rgb = make(2, 1, FrameFormat::Rgb8, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(frame_channel(rgb, Channel::Red), make(2, 1, FrameFormat::Mono8, {1, 4}));
  EXPECT_EQ(frame_channel(rgb, Channel::Green), make(2, 1, FrameFormat::Mono8, {2, 5}));
  EXPECT_EQ(frame_channel(rgb, Channel::Blue), make(2, 1, FrameFormat::Mono8, {3, 6}));
  const Frame mono = make(2, 1, FrameFormat::Mono8, {7, 8});
  EXPECT_EQ(frame_channel(mono, Channel::Red), mono);
}

TEST(Frame, CopiesShareUntilChanged) {
  Frame a = make(2, 1, FrameFormat::Mono8, {7, 8});
  Frame b = a;
  EXPECT_EQ(a.data().data(), b.data().data());
  b.mutable_data()[0] = 99;
  EXPECT_EQ(a.gray_at(0, 0), 7);
  EXPECT_EQ(b.gray_at(0, 0), 99);
  EXPECT_NE(a, b);
  // A frame moved from stays a valid picture.
  Frame c = std::move(a);
  EXPECT_EQ(a.gray_at(1, 0), 8);
  EXPECT_EQ(c.gray_at(1, 0), 8);
}

// The grey every reader of a colour frame shares: made once, on whichever thread asks first.
// A frame gives its bytes to be written over only while nothing else holds them: not while a
// copy lives, not before bytes made on first reading are there; a grey kept from the old bytes
// is forgotten, and the frame keeps its bytes when it gives them.
TEST(Frame, GivesItsBytesToWriteOverOnlyWhileItHoldsThemAlone) {
  Frame alone = Frame::create(2, 1, FrameFormat::Mono8, {1, 2}).value();
  const std::uint8_t* held = alone.data().data();
  {
    const Frame copy = alone;
    EXPECT_FALSE(alone.own_bytes());
  }
  const std::optional<std::span<std::uint8_t>> own = alone.own_bytes();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->data(), held);
  (*own)[0] = 7;
  EXPECT_EQ(alone.data()[0], 7);

  Frame from_grey = Frame::from_grey_as_rgb(alone);
  EXPECT_FALSE(from_grey.own_bytes());
  EXPECT_FALSE(alone.without_pixels().own_bytes());

  Frame colour = Frame::create(1, 1, FrameFormat::Rgb8, {10, 200, 30}).value();
  const std::uint8_t grey_before =
      colour
          .grey([](const Frame&) { return Frame::create(1, 1, FrameFormat::Mono8, {99}).value(); })
          .data()[0];
  EXPECT_EQ(grey_before, 99);
  ASSERT_TRUE(colour.own_bytes());
  const Frame grey_after = colour.grey(
      [](const Frame&) { return Frame::create(1, 1, FrameFormat::Mono8, {42}).value(); });
  EXPECT_EQ(grey_after.data()[0], 42);
}

TEST(Frame, GreyIsMadeOnceForAllCopiesOnAnyThread) {
  const Frame colour = make(3, 1, FrameFormat::Rgb8, {10, 20, 30, 40, 50, 60, 0, 0, 255});
  std::atomic<int> made{0};
  const auto make_grey = [&](const Frame& f) {
    ++made;
    std::vector<std::uint8_t> grey;
    for (std::uint32_t x = 0; x < f.width(); ++x) grey.push_back(*f.gray_at(x, 0));
    return make(f.width(), 1, FrameFormat::Mono8, std::move(grey));
  };
  std::vector<Frame> greys(8);
  std::vector<std::thread> readers;
  for (Frame& grey : greys) {
    readers.emplace_back([&grey, copy = colour, &make_grey] { grey = copy.grey(make_grey); });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(made.load(), 1);
  for (const Frame& grey : greys) {
    EXPECT_EQ(grey.data().data(), greys[0].data().data());
    EXPECT_EQ(grey, make(3, 1, FrameFormat::Mono8, {18, 48, 29}));
  }

  // A grey frame is its own grey; changed bytes are made grey afresh.
  const Frame mono = make(2, 1, FrameFormat::Mono8, {1, 2});
  EXPECT_EQ(mono.grey(make_grey).data().data(), mono.data().data());
  Frame changed = colour;
  changed.mutable_data()[0] = 255;
  EXPECT_EQ(changed.grey(make_grey).gray_at(0, 0), 91);
  EXPECT_EQ(made.load(), 2);
  Frame alone = make(1, 1, FrameFormat::Rgb8, {0, 0, 0});
  EXPECT_EQ(alone.grey(make_grey).gray_at(0, 0), 0);
  alone.mutable_data()[1] = 100;
  EXPECT_EQ(alone.grey(make_grey).gray_at(0, 0), 58);
  EXPECT_EQ(colour.grey(make_grey).gray_at(0, 0), 18);
}

// A frame made from a grey plane: an Rgb8 picture of (g, g, g) to every reader, whose grey readers
// get the plane itself.
TEST(Frame, MadeFromGreyIsRgbOfEqualChannelsReadThroughItsPlane) {
  const std::vector<std::uint8_t> levels{0, 128, 255, 7};
  const Frame plain =
      make(2, 2, FrameFormat::Rgb8, {0, 0, 0, 128, 128, 128, 255, 255, 255, 7, 7, 7});
  const Frame grey = Frame::from_grey_as_rgb(2, 2, levels).value();
  EXPECT_EQ(grey.pixel_format(), FrameFormat::Rgb8);
  EXPECT_EQ(grey.channels(), 3u);

  // The grey readers answer from the plane: the same bytes every time, never a conversion.
  const Frame* plane = grey.grey_plane();
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->pixel_format(), FrameFormat::Mono8);
  EXPECT_EQ(std::vector<std::uint8_t>(plane->data().begin(), plane->data().end()), levels);
  EXPECT_EQ(&grey.pixel_source(), plane);
  const auto refuse = [](const Frame&) -> Frame {
    ADD_FAILURE() << "a frame made from grey converted to grey";
    return Frame();
  };
  EXPECT_EQ(grey.grey(refuse).data().data(), plane->data().data());
  EXPECT_EQ(frame_channel(grey, Channel::Blue).data().data(), plane->data().data());
  EXPECT_EQ(grey.gray_at(1, 1), 7);
  EXPECT_EQ(grey.gray_at(2, 0), std::nullopt);
  // A plain colour frame has no plane to offer; a grey frame is its own.
  EXPECT_EQ(plain.grey_plane(), nullptr);
  EXPECT_EQ(&plain.pixel_source(), &plain);
  EXPECT_EQ(plane->grey_plane(), plane);

  // It equals the plain frame of the same pixels, whichever side asks and before its three
  // channels exist; a pixel off by one channel is not equal.
  const Frame copy = grey;
  EXPECT_EQ(copy, plain);
  EXPECT_EQ(plain, copy);
  EXPECT_EQ(copy, Frame::from_grey_as_rgb(2, 2, levels).value());
  EXPECT_NE(copy, Frame::from_grey_as_rgb(2, 2, {0, 128, 255, 8}).value());
  EXPECT_NE(copy, make(2, 2, FrameFormat::Rgb8, {0, 0, 0, 128, 128, 128, 255, 255, 255, 7, 7, 8}));
  EXPECT_NE(copy, *plane);  // Mono8 against Rgb8

  // The three channels are made once, for every copy.
  EXPECT_EQ(std::vector<std::uint8_t>(copy.data().begin(), copy.data().end()),
            std::vector<std::uint8_t>(plain.data().begin(), plain.data().end()));
  EXPECT_EQ(grey.data().data(), copy.data().data());

  // The same over a Mono8 frame shares its bytes; an Rgb8 frame comes back as it was.
  EXPECT_EQ(Frame::from_grey_as_rgb(*plane).grey_plane()->data().data(), plane->data().data());
  EXPECT_EQ(Frame::from_grey_as_rgb(plain).data().data(), plain.data().data());

  Result<Frame> short_plane = Frame::from_grey_as_rgb(2, 2, {1, 2, 3});
  ASSERT_FALSE(short_plane.ok());
  EXPECT_EQ(short_plane.error().text(),
            "frame data length 3 does not match 2x2 at 1 channel(s) (expected 4 bytes)");
}

TEST(Frame, ChangingAFrameMadeFromGreyLeavesItsCopiesAndForgetsThePlane) {
  const Frame grey = Frame::from_grey_as_rgb(2, 1, {10, 20}).value();
  for (const bool expanded_first : {false, true}) {
    SCOPED_TRACE(expanded_first);
    const Frame kept = grey;
    if (expanded_first) (void)kept.data();
    Frame changed = kept;
    changed.mutable_data()[0] = 250;  // red of the first pixel only
    EXPECT_EQ(kept.gray_at(0, 0), 10);
    EXPECT_EQ(kept, make(2, 1, FrameFormat::Rgb8, {10, 10, 10, 20, 20, 20}));
    EXPECT_EQ(changed, make(2, 1, FrameFormat::Rgb8, {250, 10, 10, 20, 20, 20}));
    EXPECT_EQ(changed.grey_plane(), nullptr);
    EXPECT_EQ(changed.gray_at(0, 0), 81);  // (299 x 250 + 587 x 10 + 114 x 10) / 1000
  }
  // The last holder changes its bytes in place, made from the plane first.
  Frame alone = Frame::from_grey_as_rgb(1, 1, {5}).value();
  alone.mutable_data()[2] = 6;
  EXPECT_EQ(alone, make(1, 1, FrameFormat::Rgb8, {5, 5, 6}));
  EXPECT_EQ(alone.grey_plane(), nullptr);
}

TEST(Frame, ThreeChannelsOfGreyAreMadeOnceOnAnyThread) {
  std::vector<std::uint8_t> levels(64 * 64);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i * 7);
  const Frame grey = Frame::from_grey_as_rgb(64, 64, levels).value();
  std::vector<const std::uint8_t*> seen(8);
  std::vector<std::thread> readers;
  for (const std::uint8_t*& where : seen) {
    readers.emplace_back([&where, copy = grey] { where = copy.data().data(); });
  }
  for (std::thread& reader : readers) reader.join();
  for (const std::uint8_t* where : seen) EXPECT_EQ(where, seen[0]);
  const auto rgb = grey.data();
  ASSERT_EQ(rgb.size(), levels.size() * 3);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    ASSERT_EQ(rgb[3 * i], levels[i]);
    ASSERT_EQ(rgb[3 * i + 1], levels[i]);
    ASSERT_EQ(rgb[3 * i + 2], levels[i]);
  }
}

std::vector<std::size_t> handed_back;
void note_hand_back(PixelVector&& bytes) {
  handed_back.push_back(bytes.size());
}

Frame adopted(std::uint32_t w, std::uint32_t h, FrameFormat f, PixelVector bytes) {
  return Frame::adopt(w, h, f, std::move(bytes)).value();
}

TEST(Frame, HandsItsUnclearedBytesBackWhenTheLastCopyDies) {
  handed_back.clear();
  Frame::set_bytes_return(&note_hand_back);
  {
    const Frame a = adopted(4, 1, FrameFormat::Mono8, {1, 2, 3, 4});
    { const Frame b = a; }
    EXPECT_TRUE(handed_back.empty());
  }
  { const Frame plain = make(2, 1, FrameFormat::Mono8, {1, 2}); }  // plain bytes are freed
  Frame::set_bytes_return(nullptr);
  EXPECT_EQ(handed_back, std::vector<std::size_t>{4});
  { const Frame c = adopted(1, 1, FrameFormat::Mono8, {1}); }
  EXPECT_EQ(handed_back.size(), 1u);

  // A frame made from grey hands back its adopted plane, and its three channels once they were
  // made.
  handed_back.clear();
  Frame::set_bytes_return(&note_hand_back);
  { const Frame unread = Frame::from_grey_as_rgb(adopted(2, 1, FrameFormat::Mono8, {1, 2})); }
  {
    const Frame read = Frame::from_grey_as_rgb(adopted(2, 1, FrameFormat::Mono8, {1, 2}));
    (void)read.data();
  }
  Frame::set_bytes_return(nullptr);
  std::sort(handed_back.begin(), handed_back.end());
  EXPECT_EQ(handed_back, (std::vector<std::size_t>{2, 2, 6}));
}

// Adopted bytes behave as plain ones: the same checks, equality across the two, reading, and a
// copy of their own for a frame changed while shared.
TEST(Frame, AdoptedBytesBehaveAsPlainOnes) {
  EXPECT_EQ(Frame::adopt(4, 2, FrameFormat::Rgb8, PixelVector(23)).error().text(),
            Frame::create(4, 2, FrameFormat::Rgb8, std::vector<std::uint8_t>(23)).error().text());
  EXPECT_FALSE(Frame::adopt(kMaxPictureSide + 1, 0, FrameFormat::Mono8, {}).ok());

  const Frame plain = make(2, 1, FrameFormat::Rgb8, {1, 2, 3, 4, 5, 6});
  Frame a = adopted(2, 1, FrameFormat::Rgb8, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(a, plain);
  EXPECT_EQ(a.gray_at(1, 0), plain.gray_at(1, 0));
  EXPECT_EQ(frame_channel(a, Channel::Green), make(2, 1, FrameFormat::Mono8, {2, 5}));
  Frame b = a;
  b.mutable_data()[0] = 99;
  EXPECT_EQ(a, plain);
  EXPECT_EQ(b, make(2, 1, FrameFormat::Rgb8, {99, 2, 3, 4, 5, 6}));
  // Alone, it is changed in place.
  const std::uint8_t* before = b.data().data();
  b.mutable_data()[1] = 98;
  EXPECT_EQ(b.data().data(), before);
}

// A frame without pixels keeps the size and format, holds no bytes until read, and reads as a
// whole picture of zeros, so that no reader can run past its end.
TEST(Frame, WithoutPixelsKeepsItsShapeAndReadsAsZero) {
  const Frame rgb = make(2, 1, FrameFormat::Rgb8, {1, 2, 3, 4, 5, 6});
  const Frame grey = Frame::from_grey_as_rgb(2, 2, {9, 9, 9, 9}).value();
  for (const Frame* whole : {&rgb, &grey}) {
    const Frame blank = whole->without_pixels();
    EXPECT_EQ(blank.width(), whole->width());
    EXPECT_EQ(blank.height(), whole->height());
    EXPECT_EQ(blank.pixel_format(), FrameFormat::Rgb8);
    EXPECT_EQ(blank.gray_at(1, 0), std::optional<std::uint8_t>(0));
    EXPECT_EQ(blank.data().size(), std::size_t{whole->width()} * whole->height() * 3);
    EXPECT_TRUE(std::ranges::all_of(blank.data(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(blank == *whole);
  }
  const Frame mono = make(3, 1, FrameFormat::Mono8, {0, 0, 0});
  EXPECT_TRUE(mono.without_pixels() == mono);
  EXPECT_EQ(mono.without_pixels().pixel_source().data().size(), 3u);
}

TEST(Image, ViewComposesTheRobotAfterThePictureTransform) {
  Image image;
  image.mm_per_px = 0.25;
  EXPECT_EQ(image_view(image), (Units{0.25, std::nullopt}));

  image.transform.m[0][2] = 100;  // this picture is a crop starting at x = 100
  Transform robot;
  robot.m[0][0] = robot.m[1][1] = 0.5;
  image.robot = robot;
  const Units units = image_view(image);
  ASSERT_TRUE(units.robot);
  EXPECT_EQ(transform_apply(*units.robot, {10, 4}), (Point{55, 2}));
}

TEST(LabelMap, CreateChecksSizesAndReadsInside) {
  auto map =
      LabelMap::create(2, 2, {0, 1, 1, 2}, {"bg", "a", "b"}, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}});
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->index_at(1, 1), 2);
  EXPECT_EQ(map->index_at(2, 1), std::nullopt);

  auto short_map = LabelMap::create(2, 2, {0, 1, 1}, {}, {});
  ASSERT_FALSE(short_map.ok());
  EXPECT_EQ(short_map.error().text(), "label map of 2x2 needs 4 class indices, not 3");
  EXPECT_FALSE(LabelMap::create(1, 16385, std::vector<std::uint16_t>(16385), {}, {}).ok());
}

}  // namespace
}  // namespace velmor

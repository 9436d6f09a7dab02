// A colour picture made grey once for every chain that reads it, and the bytes of frames that die
// handed on to the next picture of their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/worker_pool.hpp"
#include "imaging/box_filter.hpp"
#include "imaging/gray.hpp"
#include "imaging/image_chain.hpp"
#include "imaging/picture_codec.hpp"
#include "imaging/pixel_pool.hpp"
#include "noise_pictures.hpp"
#include "value/geometry_region.hpp"

namespace velmor::imaging {
namespace {

using testing::colour_noise;

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(ImageChain, ChainsReadingOneColourPictureShareOneGrey) {
  Image input;
  input.frame = colour_noise(257, 131, 5);
  const Gray grey = gray_of(input.frame);
  const Gray blurred = box_blur(grey, 1);
  const std::vector<Op> blur = {{OpKind::blur, Blur{3}}};
  // Chains on several threads at once, each with a copy of the picture; odd ones blur it.
  std::vector<ChainRun> runs(6);
  std::vector<std::thread> chains;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    chains.emplace_back([&runs, &blur, i, copy = input] {
      runs[i] = run_chain(i % 2 == 1 ? blur : std::vector<Op>{}, copy);
    });
  }
  for (std::thread& chain : chains) chain.join();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    const Frame& out = runs[i].current.frame;
    EXPECT_EQ(out.pixel_format(), FrameFormat::Mono8);
    if (i % 2 == 1) {
      EXPECT_EQ(bytes_of(out.data()), bytes_of(blurred.pixels));
    } else {
      EXPECT_EQ(out.data().data(), runs[0].current.frame.data().data());
      EXPECT_EQ(bytes_of(out.data()), bytes_of(grey.pixels));
    }
  }
}

Region square_region(double x, double y, double side) {
  Rect rect;
  rect.center = Point{x, y};
  rect.width = side;
  rect.height = side;
  Region region;
  region.shapes.push_back({ShapeOp::Add, rect});
  return region;
}

// A chain given a picture nothing else holds writes each operation over the picture before it
// and gives the bytes, stages and level of the chain over a shared picture, which keeps its own
// bytes; stages kept with their pixels are never written over. Every operation that writes over,
// alone and after others, on a grey and a colour picture, at one thread and several.
TEST(ImageChain, WritingOverAPictureHeldAloneGivesTheBytesOfASharedOne) {
  const Region middle = square_region(60, 40, 50);
  Binarize fixed_black;
  fixed_black.mode = ThresholdMode::fixed;
  fixed_black.threshold = 90;
  fixed_black.foreground = Foreground::black;
  WindowLevel stretch;
  stretch.range = LevelRange::custom;
  stretch.low = 30;
  stretch.high = 200;
  Mask fill;
  fill.mode = MaskMode::fill;
  fill.value = 77;
  fill.region = middle;
  const struct {
    const char* name;
    std::vector<Op> ops;
  } chains[] = {
      {"blur 3 then Otsu", {{OpKind::blur, Blur{3}}, {OpKind::binarize, Binarize{}}}},
      {"blur 31 then a fixed level", {{OpKind::blur, Blur{31}}, {OpKind::binarize, fixed_black}}},
      {"stretch then mask", {{OpKind::window_level, stretch}, {OpKind::mask, fill}}},
      {"erode, crop, blur",
       {{OpKind::erode, Morph{}}, {OpKind::crop, Crop{middle}}, {OpKind::blur, Blur{5}}}},
  };
  const Frame pictures[] = {frame_of(testing::noise(171, 93, 31)), colour_noise(171, 93, 32)};
  for (const std::uint32_t threads : {1u, 4u}) {
    const WorkerCountOverride workers(threads);
    for (const Frame& picture : pictures) {
      for (const auto& chain : chains) {
        SCOPED_TRACE(std::string(chain.name) + ", " + std::to_string(threads) + " threads, " +
                     std::string(frame_format_text(picture.pixel_format())));
        Image shared;
        shared.frame = picture;
        const std::vector<std::uint8_t> before = bytes_of(picture.data());
        const ChainRun expected = run_chain(chain.ops, shared);
        EXPECT_EQ(bytes_of(shared.frame.data()), before);

        for (const bool keep_stages : {false, true}) {
          Image alone;
          // A copy of the bytes, held by nothing but the picture handed to the chain.
          alone.frame =
              Frame::create(picture.width(), picture.height(), picture.pixel_format(), before)
                  .value();
          const std::uint8_t* alone_bytes = alone.frame.pixel_source().data().data();
          const ChainRun run = run_chain(chain.ops, std::move(alone),
                                         std::vector<bool>(chain.ops.size(), keep_stages));
          EXPECT_EQ(bytes_of(run.current.frame.data()), bytes_of(expected.current.frame.data()));
          EXPECT_EQ(run.chosen_level, expected.chosen_level);
          ASSERT_EQ(run.stages.size(), expected.stages.size());
          for (std::size_t i = 0; i < run.stages.size(); ++i) {
            const Frame& stage = run.stages[i].frame;
            EXPECT_EQ(stage.width(), expected.stages[i].frame.width());
            EXPECT_EQ(run.stages[i].transform, expected.stages[i].transform);
            // Stages nobody reads read as zero, as a record of a picture does.
            EXPECT_EQ(bytes_of(stage.data()),
                      keep_stages ? bytes_of(expected.stages[i].frame.data())
                                  : std::vector<std::uint8_t>(stage.data().size(), 0))
                << "stage " << i + 1;
          }
          // A grey picture's first operation wrote over its bytes when the chain held it alone.
          if (picture.pixel_format() == FrameFormat::Mono8 && !keep_stages &&
              chain.ops.front().kind != OpKind::erode) {
            EXPECT_EQ(run.current.frame.data().data(), alone_bytes);
          }
        }
      }
    }
  }
}

TEST(PixelPool, AFramesBytesComeBackForTheNextPictureOfItsSize) {
  constexpr std::uint32_t w = 509, h = 263;
  const std::uint8_t* left = nullptr;
  {
    const Frame frame = frame_of(gray_buffer(w, h));
    const Frame copy = frame;
    left = copy.data().data();
  }
  const Gray next = gray_buffer(w, h);
  EXPECT_EQ(next.pixels.data(), left);
  EXPECT_EQ(next.pixels.size(), std::size_t{w} * h);
}

// Leaves the kept buffers of `bytes` bytes all holding `level`, so that a producer given one and
// missing a byte gives that level there.
void dirty_kept_buffers(std::size_t bytes, std::uint8_t level) {
  std::vector<PixelVector> taken;
  for (std::size_t i = 0; i < kPooledBufferCount; ++i) taken.push_back(take_pixel_buffer(bytes));
  for (PixelVector& buffer : taken) {
    std::fill(buffer.begin(), buffer.end(), level);
    recycle_pixel_buffer(std::move(buffer));
  }
}

// The producers that write into uncleared buffers write every byte of them: each gives the same
// picture into buffers left dark or bright by earlier pictures, on one thread and on several.
TEST(PixelPool, ProducersWriteEveryByteOfAnUnclearedBuffer) {
  constexpr std::uint32_t w = 331, h = 217;  // odd sides; a grey plane is above the pool's floor
  const Frame colour = colour_noise(w, h, 11);
  const std::vector<std::uint8_t> colour_jpeg = encode_jpeg(colour.data(), w, h, 3, 90).value();
  Image input;
  input.frame = colour;
  const std::vector<Op> chain = {{OpKind::blur, Blur{5}}, {OpKind::binarize, Binarize{}}};

  struct Producer {
    const char* name;
    std::size_t bytes;  // the size of the buffer it takes
    std::function<Frame()> make;
  };
  const std::size_t plane = std::size_t{w} * h;
  const std::vector<Producer> producers = {
      {"colour JPEG", 3 * plane,
       [&] { return decoded_to_frame(decode_jpeg(colour_jpeg).value()).value(); }},
      {"grey of colour", plane, [&] { return frame_of(gray_of(colour)); }},
      {"blur and threshold", plane, [&] { return run_chain(chain, input).current.frame; }},
  };
  for (const Producer& producer : producers) {
    SCOPED_TRACE(producer.name);
    for (const std::uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      const WorkerCountOverride workers(threads);
      dirty_kept_buffers(producer.bytes, 0);
      const std::vector<std::uint8_t> over_dark = bytes_of(producer.make().data());
      dirty_kept_buffers(producer.bytes, 255);
      const std::vector<std::uint8_t> over_bright = bytes_of(producer.make().data());
      EXPECT_EQ(over_dark, over_bright);
    }
  }
}

}  // namespace
}  // namespace velmor::imaging

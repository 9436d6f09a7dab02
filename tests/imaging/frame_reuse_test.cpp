// A colour picture made grey once for every chain that reads it, and the bytes of frames that die
// handed on to the next picture of their size.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <thread>
#include <vector>

#include "imaging/box_filter.hpp"
#include "imaging/gray.hpp"
#include "imaging/image_chain.hpp"
#include "imaging/pixel_pool.hpp"
#include "noise_pictures.hpp"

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

}  // namespace
}  // namespace velmor::imaging

// Pixel work split over threads: the bands cover every row once, a job started inside another
// still runs, and every operation gives the same bytes for any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <thread>

#include "base/parallel_rows.hpp"
#include "imaging/box_filter.hpp"
#include "imaging/checkerboard.hpp"
#include "imaging/image_correct.hpp"
#include "imaging/morphology.hpp"
#include "imaging/polar_unwrap.hpp"
#include "imaging/threshold.hpp"
#include "synthetic_board.hpp"

namespace velmor::imaging {
namespace {

// The bands one call hands out, sorted by their first row.
std::vector<std::pair<std::size_t, std::size_t>> bands_of(std::size_t rows, std::size_t min_rows) {
  std::mutex m;
  std::vector<std::pair<std::size_t, std::size_t>> bands;
  parallel_rows(rows, min_rows, [&](std::size_t begin, std::size_t end) {
    std::lock_guard lock(m);
    bands.emplace_back(begin, end);
  });
  std::sort(bands.begin(), bands.end());
  return bands;
}

TEST(ParallelRows, BandsCoverEveryRowOnceAndKeepTheirMinimum) {
  const struct {
    std::uint32_t threads;
    std::size_t rows, min_rows;
  } cases[] = {{1, 100, 8},  {4, 100, 8}, {4, 7, 8},   {16, 1000, 1},
               {16, 33, 32}, {3, 1, 1},   {16, 10, 0}, {8, 0, 4}};
  for (const auto& c : cases) {
    const ThreadCountOverride threads(c.threads);
    const auto bands = bands_of(c.rows, c.min_rows);
    std::size_t next = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].first, next) << c.threads << " threads, " << c.rows << " rows";
      EXPECT_LT(bands[i].first, bands[i].second);
      if (i + 1 < bands.size()) {
        EXPECT_GE(bands[i].second - bands[i].first, c.min_rows);
      }
      next = bands[i].second;
    }
    EXPECT_EQ(next, c.rows) << c.threads << " threads, " << c.rows << " rows";
    if (c.threads == 1) {
      EXPECT_LE(bands.size(), 1u);
    }
  }
}

TEST(ParallelRows, JobsInsideBandsAndFromOtherThreadsAllRun) {
  const ThreadCountOverride threads(4);
  // A band that starts its own job, and two threads starting jobs at once, must neither wait on
  // each other for ever nor lose rows.
  std::atomic<std::size_t> inner_rows{0};
  parallel_rows(8, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      parallel_rows(10, 1, [&](std::size_t b, std::size_t e) { inner_rows += e - b; });
  });
  EXPECT_EQ(inner_rows.load(), 80u);
  std::atomic<std::size_t> rows{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        parallel_rows(64, 4, [&](std::size_t b, std::size_t e) { rows += e - b; });
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(rows.load(), 3u * 50u * 64u);
}

// Blocks of two levels with seeded random levels added, the same for the same seed.
Gray checkered_noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  Gray g{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      g.pixels[std::size_t{y} * w + x] =
          static_cast<std::uint8_t>(((x / 13 + y / 9) % 2 ? 170 : 60) + rng() % 64);
  return g;
}

// Every operation's bytes (or, for the corners, their places) with the work on one thread.
template <typename Run>
void expect_same_for_any_thread_count(const char* name, Run&& run) {
  const auto one = [&] {
    const ThreadCountOverride threads(1);
    return run();
  }();
  for (std::uint32_t n : {2u, 5u, 16u}) {
    const ThreadCountOverride threads(n);
    EXPECT_TRUE(run() == one) << name << " with " << n << " threads";
  }
}

TEST(ParallelRows, EveryOperationGivesTheSameBytesForAnyThreadCount) {
  // Tall enough for many bands, with rows that do not split evenly.
  const Gray g = checkered_noise(203, 517, 11);
  const Frame mono = frame_of(g);
  std::vector<std::uint8_t> rgb_bytes(std::size_t{203} * 517 * 3);
  std::mt19937 rng(3);
  for (auto& v : rgb_bytes) v = static_cast<std::uint8_t>(rng());
  const Frame rgb = Frame::create(203, 517, FrameFormat::Rgb8, rgb_bytes).value();

  for (std::uint32_t r : {1u, 6u, 40u})
    expect_same_for_any_thread_count("box blur", [&] { return box_blur(g, r).pixels; });
  expect_same_for_any_thread_count(
      "niblack", [&] { return adaptive_binarize(g, 7, AdaptiveMode::niblack, -0.2, true).pixels; });
  struct Morph {
    MorphKind kind;
    std::uint32_t w, h, iterations;
  };
  for (const Morph& m : {Morph{MorphKind::erode, 3, 3, 1}, Morph{MorphKind::close, 31, 9, 2},
                         Morph{MorphKind::open, 1, 17, 1}})
    expect_same_for_any_thread_count(
        "morphology", [&] { return morphology(g, m.kind, m.w, m.h, m.iterations).pixels; });
  expect_same_for_any_thread_count("otsu",
                                   [&] { return binarize(g, otsu_level(g), false).pixels; });
  expect_same_for_any_thread_count(
      "window level", [&] { return window_level(g, LevelRange::std_dev, 1.5, 0, 0).pixels; });

  Region region;
  region.shapes.push_back({ShapeOp::Add, RingSector{Point{101, 250}, 95, 90, 20, 25, 30, 300}});
  const StripPlan plan =
      plan_strip(region, 0, StripDirection::clockwise, OuterEdge::bottom).value();
  for (const Frame* f : {&mono, &rgb}) {
    expect_same_for_any_thread_count("polar unwrap", [&] {
      const auto strip = unwrap_strip(*f, plan, Transform{}).value();
      return std::vector<std::uint8_t>(strip->data().begin(), strip->data().end());
    });
    Image picture;
    picture.frame = *f;
    Transform tilt;
    tilt.m = {{{0.9, 0.15, 12}, {-0.1, 1.05, -8}, {0.0004, -0.0003, 1}}};
    for (Interpolation how : {Interpolation::nearest, Interpolation::bilinear}) {
      expect_same_for_any_thread_count("image correct", [&] {
        const Image out = unwarp_picture(picture, tilt, 0.1, how).value();
        return std::vector<std::uint8_t>(out.frame.data().begin(), out.frame.data().end());
      });
      expect_same_for_any_thread_count("box cut", [&] {
        const Image cut = std::get<Image>(
            cut_box(picture, Rect{Point{150, 300}, 140, 90, 27}, Transform{}, how).value());
        return std::vector<std::uint8_t>(cut.frame.data().begin(), cut.frame.data().end());
      });
    }
  }

  testing::BoardScene scene;
  scene.board_to_pixel = testing::similarity(45, 8, 110, 80);
  scene.noise = 3;
  scene.supersample = 2;
  const Frame board = testing::draw_board(scene);
  expect_same_for_any_thread_count("checkerboard", [&] {
    const auto corners = find_board_corners(board, 9, 6);
    EXPECT_TRUE(corners.ok());
    std::vector<double> places;
    if (corners.ok())
      for (const Point& p : corners.value().points) {
        places.push_back(p.x);
        places.push_back(p.y);
      }
    return places;
  });
}

}  // namespace
}  // namespace velmor::imaging

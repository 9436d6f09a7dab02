#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nodes/pattern/pattern_templates.hpp"

namespace velmor::nodes::pattern_match {
namespace {

GreyPicture ramp(std::uint32_t w, std::uint32_t h) {
  GreyPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      p.pixels[std::size_t{y} * w + x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
  return p;
}

ModelPictures centred(GreyPicture picture) {
  ModelPictures m;
  m.ref_x = (picture.width - 1.0) / 2;
  m.ref_y = (picture.height - 1.0) / 2;
  m.picture = std::move(picture);
  return m;
}

bool present(const TemplateLevel& level, std::uint32_t col, std::uint32_t row) {
  for (const TemplateRun& run : level.runs)
    if (run.row == row && col >= run.col && col < run.col + run.length) return true;
  return false;
}

TEST(PatternTemplates, TurnedModelKeepsItsSizeAndLeavesOutWhatTurnsInFromOutside) {
  const TurnedModel t = prepare_turned_model(centred(ramp(40, 20)), 90);
  const TemplateLevel& level = t.levels.front();
  EXPECT_EQ(level.width, 40u);
  EXPECT_EQ(level.height, 20u);
  // Turned a quarter, the model's 20 rows span only the middle 20 columns.
  EXPECT_FALSE(present(level, 0, 10));
  EXPECT_FALSE(present(level, 39, 10));
  EXPECT_TRUE(present(level, 20, 10));
  EXPECT_DOUBLE_EQ(level.rx, 19.5);
  EXPECT_DOUBLE_EQ(level.ry, 9.5);
  // Counter-clockwise as seen: the model's right end shows at the top of the turned template.
  const TurnedModel right_ref = [&] {
    ModelPictures m = centred(ramp(41, 21));
    m.ref_x = 40;
    return prepare_turned_model(m, 90);
  }();
  EXPECT_NEAR(right_ref.levels.front().rx, 20, 1e-9);
  EXPECT_NEAR(right_ref.levels.front().ry, -10, 1e-9);
}

TEST(PatternTemplates, MaskAt127LeavesNothingAnd128Everything) {
  for (const auto& [mask_value, expected] : {std::pair{127, 0u}, std::pair{128, 600u}}) {
    ModelPictures m = centred(ramp(30, 20));
    m.mask = GreyPicture{30, 20, std::vector<std::uint8_t>(600, std::uint8_t(mask_value))};
    const TurnedModel t = prepare_turned_model(m, 0);
    EXPECT_EQ(t.levels.front().n, expected) << mask_value;
  }
}

TEST(PatternTemplates, LevelCountsFollowTheSmallestSideOrTheShrink) {
  const struct {
    std::uint32_t w, h;
    std::optional<std::uint32_t> count;
    std::vector<std::uint32_t> widths;
  } cases[] = {
      {100, 100, std::nullopt, {100, 50, 25, 12}},
      {40, 30, std::nullopt, {40, 20}},
      {400, 400, std::nullopt, {400, 200, 100, 50, 25}},
      {20, 20, 3u, {20, 10, 5}},
  };
  for (const auto& c : cases) {
    ModelPictures m = centred(ramp(c.w, c.h));
    m.level_count = c.count;
    const TurnedModel t = prepare_turned_model(m, 0);
    std::vector<std::uint32_t> widths;
    for (const TemplateLevel& level : t.levels) widths.push_back(level.width);
    EXPECT_EQ(widths, c.widths) << c.w << "x" << c.h;
  }
}

TEST(PatternTemplates, HalvedPixelNeedsTwoPresentSources) {
  // A mask that leaves, in the 2x2 block of level pixel (0, 0), one source present, and in that
  // of (1, 0) two.
  ModelPictures m = centred(ramp(4, 4));
  m.mask = GreyPicture{4, 4, std::vector<std::uint8_t>(16, 0)};
  m.mask->pixels[0] = 255;  // (0, 0)
  m.mask->pixels[2] = 255;  // (2, 0)
  m.mask->pixels[3] = 255;  // (3, 0)
  m.level_count = 2;
  const TurnedModel t = prepare_turned_model(m, 0);
  ASSERT_EQ(t.levels.size(), 2u);
  const TemplateLevel& half = t.levels[1];
  ASSERT_EQ(half.n, 1u);
  EXPECT_EQ(half.runs.front().col, 1u);
  EXPECT_DOUBLE_EQ(half.values.front(), (m.picture.at(2, 0) + m.picture.at(3, 0)) / 2.0);
}

TEST(PatternTemplates, AngleKeysRoundToThousandthsAndSaturate) {
  EXPECT_EQ(angle_key(12.3456), 12346);
  EXPECT_EQ(angle_key(-0.0005), -1);
  EXPECT_EQ(angle_key(std::nan("")), 0);
  EXPECT_EQ(angle_key(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(angle_key(-1e300), std::numeric_limits<std::int64_t>::min());

  TemplateStore store;
  const std::vector<double> offsets{0, 5};
  ASSERT_TRUE(ensure_template_set(store, centred(ramp(20, 20)), offsets, 12.3456).ok());
  EXPECT_EQ(store.current->key, 12346);
  EXPECT_DOUBLE_EQ(store.current->templates[0].angle, 12.346);
  EXPECT_DOUBLE_EQ(store.current->templates[1].angle, 17.346);
}

TEST(PatternTemplates, StoreKeepsTheCurrentSetAndEightOlderOnes) {
  TemplateStore store;
  const ModelPictures m = centred(ramp(12, 12));
  const std::vector<double> offsets{0};
  for (int a = 0; a <= 9; ++a) ASSERT_TRUE(ensure_template_set(store, m, offsets, a).ok());
  EXPECT_EQ(store.current->key, 9000);
  std::vector<std::int64_t> older;
  for (const TemplateSet& set : store.older) older.push_back(set.key);
  EXPECT_EQ(older, (std::vector<std::int64_t>{1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}));
  // Going back to 3 takes its set out (the last older one moves into its place) and 9 joins.
  ASSERT_TRUE(ensure_template_set(store, m, offsets, 3).ok());
  older.clear();
  for (const TemplateSet& set : store.older) older.push_back(set.key);
  EXPECT_EQ(store.current->key, 3000);
  EXPECT_EQ(older, (std::vector<std::int64_t>{1000, 2000, 8000, 4000, 5000, 6000, 7000, 9000}));
}

TEST(PatternTemplates, MemoryBoundDropsOlderSetsOnlyOldestFirst) {
  TemplateStore a, b;
  const ModelPictures m = centred(ramp(16, 16));
  const std::vector<double> offsets{0};
  for (int angle = 0; angle < 3; ++angle) {
    ASSERT_TRUE(ensure_template_set(a, m, offsets, angle).ok());
    ASSERT_TRUE(ensure_template_set(b, m, offsets, angle).ok());
  }
  std::vector<TemplateStore*> stores{&a, &b};
  // Room for the current sets and the newer older set of each.
  const std::size_t room =
      a.current->bytes() + b.current->bytes() + a.older[1].bytes() + b.older[1].bytes();
  bound_template_memory(stores, room);
  EXPECT_EQ(a.older.size(), 1u);
  EXPECT_EQ(a.older.front().key, 1000);
  EXPECT_EQ(b.older.size(), 1u);
  bound_template_memory(stores, 0);
  EXPECT_TRUE(a.older.empty() && b.older.empty());
  EXPECT_TRUE(a.current && b.current);
}

TEST(PatternTemplates, ShrinkRefusals) {
  const struct {
    std::uint32_t shrink;
    ModelSize model;
    std::string message;
  } cases[] = {
      {3,
       {"m", 40, 40},
       "tuning.shrink = 3 is not one of the sizes the search can start from. Write 1, 2, 4, 8 "
       "or 16, or leave it out for the node to choose."},
      {32, {"m", 400, 400}, "tuning.shrink = 32 is not one"},
      {0, {"m", 40, 40}, "tuning.shrink = 0 is not one"},
      {8,
       {"m", 30, 20},
       "model 'm' is 20 px across its shorter side, so tuning.shrink = 8 would look for it at 2 "
       "px, where it matches almost anything. Use at most 4, or leave tuning.shrink out for the "
       "node to choose."},
      {1,
       {"m", 3, 3},
       "model 'm' is 3 px across its shorter side, so tuning.shrink = 1 would "
       "look for it at 3 px, where it matches almost anything. Use at most 1,"},
  };
  for (const auto& c : cases) {
    const Result<std::uint32_t> r = check_shrink(c.shrink, std::span(&c.model, 1));
    ASSERT_FALSE(r.ok()) << c.shrink;
    EXPECT_EQ(r.error().text().rfind(c.message, 0), 0u) << r.error().text();
  }
  const ModelSize fine{"m", 64, 64};
  EXPECT_EQ(check_shrink(16, std::span(&fine, 1)).value_or(0), 5u);
}

Frame mono(std::uint32_t w, std::uint32_t h) {
  return Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(std::size_t{w} * h, 9))
      .value();
}

TEST(PatternTemplates, GreyWindowIsCutOnMultiplesOf32OrIsTheWholePicture) {
  const TemplateReach reach{20, 15, 21, 16};
  const PicturePyramid middle = make_pyramid(mono(1000, 800), {500, 400, 520, 420}, reach, 3);
  EXPECT_EQ(middle.ox, 384);  // 500 - 20 - 68 = 412, down to a multiple of 32
  EXPECT_EQ(middle.oy, 288);  // 400 - 15 - 68 = 317
  EXPECT_EQ(middle.levels.front().width, 520u + 21 + 68 - 384);
  EXPECT_EQ(middle.levels.front().height, 420u + 16 + 68 - 288);
  ASSERT_EQ(middle.levels.size(), 3u);
  EXPECT_EQ(middle.levels[2].width, middle.levels.front().width / 4);

  const PicturePyramid whole = make_pyramid(mono(300, 200), {20, 20, 250, 150}, reach, 1);
  EXPECT_EQ(whole.ox, 0);
  EXPECT_EQ(whole.oy, 0);
  EXPECT_EQ(whole.levels.front().width, 300u);
  EXPECT_EQ(whole.levels.size(), 1u);
}

TEST(PatternTemplates, ColourPixelsTurnGreyByTheOneFormula) {
  const Frame rgb =
      Frame::create(3, 1, FrameFormat::Rgb8, {255, 0, 0, 0, 255, 0, 0, 0, 255}).value();
  EXPECT_EQ(grey_window(rgb, 0, 0, 3, 1).pixels, (std::vector<std::uint8_t>{76, 149, 29}));
}

}  // namespace
}  // namespace velmor::nodes::pattern_match

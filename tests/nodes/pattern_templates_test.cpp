/*
 * Checks how turned templates are cached by angle, how many sets are held, and which starting
 * sizes a search may use. An angle is rounded to a whole-number key, and asking a store for an
 * angle makes its set the current one while the previous one joins the older sets. Those older
 * sets are limited by count within a store and by memory across several stores, but the current
 * set stays in place. The shrink check is separate and depends only on the model sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/model_pictures.hpp"
#include "nodes/pattern/pattern_templates.hpp"

namespace velmor::nodes::pattern_match {
namespace {

using velmor::testing::centred;
using velmor::testing::ramp;

TEST(PatternTemplates, AngleKeysRoundToThousandthsAndSaturate) {
  EXPECT_EQ(angle_key(12.3456), 12346);
  // -0.0005 x 1000 is -0.5, and halves round away from zero, giving -1.
  EXPECT_EQ(angle_key(-0.0005), -1);
  EXPECT_EQ(angle_key(std::nan("")), 0);
  EXPECT_EQ(angle_key(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(angle_key(-1e300), std::numeric_limits<std::int64_t>::min());

  TemplateStore store;
  const std::vector<double> offsets{0, 5};
  ASSERT_TRUE(ensure_template_set(store, centred(ramp(20, 20)), offsets, 12.3456).ok());
  EXPECT_EQ(store.current->key, 12346);
  // Templates are turned by the rounded key plus their offset, not by the angle asked for: 12346 /
  // 1000 = 12.346, and 5 more is 17.346. Every angle with the same key therefore stands for the
  // same templates.
  EXPECT_DOUBLE_EQ(store.current->templates[0].angle, 12.346);
  EXPECT_DOUBLE_EQ(store.current->templates[1].angle, 17.346);
}

TEST(PatternTemplates, StoreKeepsTheCurrentSetAndEightOlderOnes) {
  TemplateStore store;
  const imaging::ModelPictures m = centred(ramp(12, 12));
  const std::vector<double> offsets{0};
  // Ten angles make ten sets. With 9 current, nine would be left over, so the set for 0 is dropped
  // to keep eight.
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
  // 8000 now stands before 4000, so after a reuse the position in the list no longer tells the
  // order in which sets were made.
  EXPECT_EQ(older, (std::vector<std::int64_t>{1000, 2000, 8000, 4000, 5000, 6000, 7000, 9000}));
}

TEST(PatternTemplates, MemoryBoundDropsOlderSetsOnlyOldestFirst) {
  TemplateStore a, b;
  const imaging::ModelPictures m = centred(ramp(16, 16));
  const std::vector<double> offsets{0};
  // The calls alternate between the stores, so both sets for angle 0 are older than either set for
  // angle 1. Each store ends with 2000 current and 0 and 1000 older.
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
  // A limit of 0 cannot be met while current sets exist; they are kept even so.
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
    // Only the start of the text is compared, which lets a case give a shortened message. For the
    // 30 x 20 model, 20 / 8 is cut to 2 px, while the suggested 4 leaves 5 px.
    EXPECT_EQ(r.error().text().rfind(c.message, 0), 0u) << r.error().text();
  }
  const ModelSize fine{"m", 64, 64};
  // 64 / 16 leaves 4 px, which is still accepted. The sizes 64, 32, 16, 8 and 4 make five steps,
  // hence 5; a refusal would give 0 and fail here.
  EXPECT_EQ(check_shrink(16, std::span(&fine, 1)).value_or(0), 5u);
}

}  // namespace
}  // namespace velmor::nodes::pattern_match

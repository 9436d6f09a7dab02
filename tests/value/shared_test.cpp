#include "value/shared.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "value/value.hpp"

namespace velmor {
namespace {

// Long lists of numbers, texts and points have to fit the caches: a value of a common kind is a
// few words, the large kinds are held in a box.
static_assert(sizeof(Value) <= 56);
static_assert(sizeof(PointValue) <= 48);

TEST(Shared, CopiesShareUntilOneIsEdited) {
  Shared<std::string> a(std::string("left"));
  Shared<std::string> b = a;
  EXPECT_TRUE(a.shares_with(b));
  EXPECT_EQ(&a.get(), &b.get());

  b.edit() += " changed";
  EXPECT_FALSE(a.shares_with(b));
  EXPECT_EQ(*a, "left");
  EXPECT_EQ(*b, "left changed");

  // Editing a value no copy shares changes it in place.
  const std::string* before = &b.get();
  b.edit() += "!";
  EXPECT_EQ(&b.get(), before);

  // A value moved from still holds its value; equal values held twice are equal.
  Shared<std::string> c = std::move(a);
  EXPECT_EQ(*a, "left");
  EXPECT_EQ(c, Shared<std::string>(std::string("left")));
  EXPECT_FALSE(c == b);
  a = b;
  EXPECT_TRUE(a.shares_with(b));
}

TEST(Shared, BoxedKindsReadThroughTheValue) {
  Image image;
  image.transform.m[0][2] = 5;
  const Value held(image);
  ASSERT_TRUE(value_holds<Image>(held));
  EXPECT_EQ(held.kind(), ValueKind::Image);
  EXPECT_EQ(value_get<Image>(held), image);
  EXPECT_EQ(value_get_if<Image>(&held.variant())->transform.m[0][2], 5);
  EXPECT_EQ(value_get_if<Region>(&held.variant()), nullptr);
  EXPECT_THROW((void)value_get<Region>(held), std::bad_variant_access);

  // Copies of the value share the picture's record; a changed copy is a new value.
  Value copy = held;
  EXPECT_EQ(value_get_if<Image>(&copy.variant()), value_get_if<Image>(&held.variant()));
  image.mm_per_px = 0.5;
  copy = image;
  EXPECT_FALSE(copy == held);
  EXPECT_FALSE(value_get<Image>(held).mm_per_px);

  // Kinds held directly read the same way.
  const Value number(Scalar{2.5, Dimension{.length = 1}, true});
  EXPECT_EQ(value_get_if<Scalar>(&number.variant()), std::get_if<Scalar>(&number.variant()));
  EXPECT_EQ(value_get<DomainStatus>(Value(DomainStatus{"Door", "open"})).value, "open");
}

TEST(Shared, PointCalibrationComparesByTransform) {
  Transform robot;
  robot.m[0][2] = 100;
  PointValue a{Point{1, 2}, Units{0.5, robot}};
  PointValue b{Point{1, 2}, Units{0.5, std::optional<Transform>(robot)}};
  EXPECT_EQ(a, b);
  ASSERT_TRUE(a.units.robot);
  EXPECT_EQ(transform_apply(*a.units.robot, a.point), (Point{101, 2}));
  b.units.robot = Transform{};
  EXPECT_FALSE(a == b);
  b.units.robot = std::nullopt;
  EXPECT_FALSE(a == b);
  EXPECT_EQ(b, (PointValue{Point{1, 2}, Units{0.5, std::nullopt}}));
}

// Copies let go and edited on several threads at once; the shared original is never written.
// Run under ThreadSanitizer in CI.
TEST(Shared, CopiesEditedOnSeveralThreads) {
  const Shared<std::vector<int>> original(std::vector<int>(100, 7));
  std::vector<std::thread> threads;
  std::vector<long> sums(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        Shared<std::vector<int>> mine = original;
        Shared<std::vector<int>> again = mine;
        mine.edit()[0] = t;
        sums[t] += mine->front() + again->front();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(*original, std::vector<int>(100, 7));
  for (int t = 0; t < 4; ++t) EXPECT_EQ(sums[t], 200L * (t + 7));
}

}  // namespace
}  // namespace velmor

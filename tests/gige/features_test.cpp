// The fake camera's own description, fetched over GVCP, parsed, listed and used.
#include <gtest/gtest.h>

#include "genapi/feature.hpp"
#include "genapi/listing.hpp"
#include "genapi/xml_cache.hpp"
#include "gige/device.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gige {
namespace {

TEST(GigeFeatures, TheFakeCamerasDescriptionIsFetchedCachedAndListed) {
  VELMOR_REQUIRE_ISOLATED();
  test::FakeCamera fake("127.0.0.1");
  ASSERT_TRUE(fake.wait_ready(Ipv4(127, 0, 0, 1)));
  auto channel = gige_take_control(Ipv4(127, 0, 0, 1));
  ASSERT_TRUE(channel.ok()) << channel.error().text();
  // A fresh home folder and the cache switch unset: the first fetch cannot be served from an
  // earlier run's file, and the second one has a cache to read.
  velmor::test::TempFolder home;
  velmor::test::ScopedEnv env;
  env.unset("VELMOR_NO_XML_CACHE");
  env.set("VELMOR_HOME", home.path().string());

  auto tree = genapi::genapi_xml_cache(**channel);
  ASSERT_TRUE(tree.ok()) << tree.error().text();
  EXPECT_TRUE(tree->has_feature("Width"));
  auto again = genapi::genapi_xml_cache(**channel);  // from the cache this time
  ASSERT_TRUE(again.ok());

  auto width = genapi::read_feature(*tree, **channel, "Width");
  ASSERT_TRUE(width.ok()) << width.error().text();
  // The value is an explicit 64-bit integer, the type handed over for an integer feature.
  ASSERT_TRUE(genapi::write_feature(*tree, **channel, "Width", std::int64_t{256}).ok());
  // Read again through the channel, so the text reflects what the camera now reports and not the
  // value passed to the write.
  EXPECT_EQ(genapi::readout_text(*genapi::read_feature(*tree, **channel, "Width")), "256");

  // Lower bounds and not exact counts, so the test does not depend on how many features the fake
  // camera's description has.
  const genapi::FeatureListing listing = genapi::list_features_read_only(*tree, **channel);
  EXPECT_GT(listing.categories.size(), 1u);
  EXPECT_GT(listing.features.size(), 10u);
  EXPECT_FALSE((*channel)->lost());
}

}  // namespace
}  // namespace velmor::gige

// Values shared through the context the nodes are bound with.
#include "nodes/shared_resource.hpp"

#include <gtest/gtest.h>

namespace velmor::nodes {
namespace {

// Value-initialised to 0, so a non-zero count can only come from a write through a shared handle.
struct Lead {
  int frames = 0;
};
struct Other {};

TEST(SharedResource, CopiesOfOneContextShareAndOthersDoNot) {
  NodeContext context = NodeContext::create();
  NodeContext copy = context;
  auto first = shared_resource<Lead>(context, "camera_source.lead");
  ASSERT_TRUE(first.ok());
  (*first)->frames = 3;
  // The 3 written through `first` is read back through the copy, so both handles reach one object.
  auto again = shared_resource<Lead>(copy, "camera_source.lead");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->frames, 3);

  // A separately created context gives the default 0 under the same name, so the name alone does
  // not identify a value.
  auto fresh = shared_resource<Lead>(NodeContext::create(), "camera_source.lead");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ((*fresh)->frames, 0);

  auto clash = shared_resource<Other>(copy, "camera_source.lead");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().text(),
            "'camera_source.lead' is shared by two kinds of node that disagree about what it is");
}

}  // namespace
}  // namespace velmor::nodes

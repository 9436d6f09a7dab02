#include "cli/assist/assist_events.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmor::cli {
namespace {

TEST(ShortenForEvent, CutsAtNinetyCharactersNotBytes) {
  const std::string ninety(90, 'a');
  EXPECT_EQ(shorten_for_event(ninety), ninety);
  EXPECT_EQ(shorten_for_event(ninety + "b"), ninety + "\u2026");
  // Two-byte characters: 90 of them fit, the 91st is cut.
  std::string wide;
  for (int i = 0; i < 91; ++i) wide += "\u00e9";
  EXPECT_EQ(shorten_for_event(wide), wide.substr(0, 180) + "\u2026");
}

}  // namespace
}  // namespace velmor::cli

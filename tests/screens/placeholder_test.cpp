/*
 * Checks a default-constructed View: 24 columns, 12 rows, dark theme.
 */
#include <gtest/gtest.h>

#include "screens/view.hpp"

TEST(ScreensModel, DefaultViewIsTheEmptyDarkScreen) {
  const velmor::screens::View view;
  EXPECT_EQ(view.columns, 24);
  EXPECT_EQ(view.rows, 12);
  EXPECT_EQ(view.theme, "dark");
}

#include "base/error.hpp"

#include <gtest/gtest.h>

#include "base/result.hpp"

namespace velmor {
namespace {

TEST(Error, ChainReadsOutermostFirstAndKeepsTheRootKind) {
  Error e = hardware_error("the camera did not answer");
  e.cause("timed out after 2 s");
  e.context("grabbing from cam1").context("camera grab");
  EXPECT_EQ(e.text(),
            "camera grab: grabbing from cam1: the camera did not answer: timed out after 2 s");
  EXPECT_EQ(e.kind(), ErrorKind::Hardware);
  EXPECT_EQ(e.message(), "camera grab");
  EXPECT_EQ(Error("x").message(), "x");
}

TEST(Error, CausedByRemembersAnUnreadableFormatBelow) {
  Error record("missing field `type`", ErrorKind::TomlRecord);
  record.context("reading links.toml");
  Error outer = Error::caused_by("the links could not be loaded", record);
  EXPECT_EQ(outer.kind(), ErrorKind::Other);
  EXPECT_TRUE(outer.is_unreadable_format());
  EXPECT_EQ(outer.text(),
            "the links could not be loaded: reading links.toml: missing field `type`");
  EXPECT_FALSE(Error("plain").is_unreadable_format());
}

Result<int> half(int v) {
  if (v % 2) return Error("odd");
  return v / 2;
}

Result<int> quarter(int v) {
  int h = VELMOR_TRY(half(v));
  return VELMOR_TRY(half(h));
}

TEST(Result, TryPassesValuesAndErrorsThrough) {
  EXPECT_EQ(*quarter(8), 2);
  Result<int> r = with_context(quarter(6), [] { return "quartering 6"; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "quartering 6: odd");
}

}  // namespace
}  // namespace velmor

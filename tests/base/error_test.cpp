/*
 * Checks how an error gathers context, causes and typed details, and how Result hands values and
 * errors up through the early-return macros. Errors are built in layers, and the tests look at
 * what the outermost layer still reveals of the inner ones.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace velmor {
namespace {

// A context goes in front of the chain and a cause at its end, while message() gives the outermost
// part alone.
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

// The outer error takes kind Other, yet still answers that an unreadable format lies below it.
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

struct StatusDetail : ErrorDetail {
  explicit StatusDetail(int c) : code(c) {}
  int code;
};
struct OtherDetail : ErrorDetail {};

// Details are looked up by type, through the wrapping error and its copy. A type that was never
// attached gives nullptr.
TEST(Error, TypedDetailsSurviveContextAndCausedBy) {
  Error inner = hardware_error("the camera refused");
  inner.detail(StatusDetail(0x8006)).context("writing 0x20");
  Error outer = Error::caused_by("setting Width", inner);
  outer.context("applying the settings");
  Error copy = outer;
  ASSERT_NE(copy.find_detail<StatusDetail>(), nullptr);
  EXPECT_EQ(copy.find_detail<StatusDetail>()->code, 0x8006);
  EXPECT_EQ(copy.find_detail<OtherDetail>(), nullptr);
  EXPECT_EQ(Error("plain").find_detail<StatusDetail>(), nullptr);
}

Result<int> half(int v) {
  if (v % 2) return Error("odd");
  return v / 2;
}

Result<int> quarter(int v) {
  VELMOR_TRY_ASSIGN(int h, half(v));
  return half(h);
}

// Halves `v` three times through every form of the early-return statements, counting in `steps`
// each step that ran.
Result<std::string> halvings(int v, int& steps) {
  // Counts before halving, so the step that fails is included in the count.
  auto step = [&](int x) {
    ++steps;
    return half(x);
  };
  VELMOR_TRY_ASSIGN(const int once, step(v));
  VELMOR_TRY_ASSIGN(const int& twice, step(once));  // a reference to the value kept in the block
  std::unique_ptr<int> owned;
  // Assigns to a variable that already exists. unique_ptr cannot be copied, so the macro has to
  // move the value out.
  VELMOR_TRY_ASSIGN(owned, Result<std::unique_ptr<int>>(std::make_unique<int>(twice)));
  // Keeps no value: only an error matters here, and it returns at once.
  VELMOR_CHECK(step(*owned));
  // The comma inside std::pair<int, int> splits the macro's arguments, so the macro must accept
  // more than two.
  VELMOR_TRY_ASSIGN(auto pair, Result<std::pair<int, int>>(std::pair<int, int>{once, *owned}));
  return std::to_string(pair.first) + "/" + std::to_string(pair.second);
}

TEST(Result, TryPassesValuesAndErrorsThrough) {
  EXPECT_EQ(*quarter(8), 2);
  Result<int> r = with_context(quarter(6), [] { return "quartering 6"; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "quartering 6: odd");

  struct Case {
    int v;
    const char* answer;  // or the error
    int steps;
  };
  // 16 gives 8, 4 and 2, and 12 gives 6 and 3, so its third step, the one in VELMOR_CHECK, fails.
  for (const Case& c :
       {Case{16, "8/4", 3}, Case{5, "odd", 1}, Case{6, "odd", 2}, Case{12, "odd", 3}}) {
    int steps = 0;
    const Result<std::string> got = halvings(c.v, steps);
    EXPECT_EQ(got.ok() ? *got : got.error().text(), c.answer) << c.v;
    EXPECT_EQ(steps, c.steps) << c.v;
  }
}

}  // namespace
}  // namespace velmor

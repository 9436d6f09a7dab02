// No command word is ever recorded in this test program, so usage errors end with the help hint.
#include "cli/shell/usage_errors.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/shell/program.hpp"

namespace velmor::cli {
namespace {

const std::string kHelpHint = "`velmor --help` lists every command.";

TEST(UsageError, WithoutACommandWordEndsWithTheHelpHint) {
  ASSERT_EQ(command_word(), "");
  for (const Error& e : {usage_error("no good"), usage_error_str("no good")}) {
    EXPECT_EQ(e.kind(), ErrorKind::Usage);
    EXPECT_EQ(e.text(), "no good\n\n" + kHelpHint);
  }
  Error bare = bare_usage_error("see `velmor comms` for examples");
  EXPECT_EQ(bare.kind(), ErrorKind::Usage);
  EXPECT_EQ(bare.text(), "see `velmor comms` for examples");
}

TEST(UsageError, FromAnotherFailureKeepsOnlyItsOutermostLine) {
  Error hardware = hardware_error("camera did not answer").context("inner").context("outer");
  Error from_hardware = usage_error_from(hardware);
  EXPECT_EQ(from_hardware.kind(), ErrorKind::Usage);
  EXPECT_EQ(from_hardware.text(), "outer\n\n" + kHelpHint);
  EXPECT_EQ(exit_code_of(from_hardware), 64);

  Error with_causes = Error("no variant 'x' in this pipeline. It declares: a, b.").cause("deep");
  EXPECT_EQ(usage_error_from(with_causes).text(),
            "no variant 'x' in this pipeline. It declares: a, b.\n\n" + kHelpHint);

  Error unreadable = Error("bad toml", ErrorKind::TomlRecord).context("reading a.toml");
  EXPECT_EQ(exit_code_of(usage_error_from(unreadable)), 64);
}

TEST(RejectExtraArgs, NamesTheFirstLeftOverWord) {
  auto message = [](const Status& s) -> std::optional<std::string> {
    if (s.ok()) return std::nullopt;
    EXPECT_EQ(s.error().kind(), ErrorKind::Usage);
    return s.error().text();
  };
  auto unexpected = [](std::string word) {
    return std::optional<std::string>("unexpected argument '" + word + "'\n\n" + kHelpHint);
  };
  using Words = std::vector<std::string>;

  EXPECT_EQ(message(reject_extra_args({})), std::nullopt);
  EXPECT_EQ(message(reject_extra_args({"extra", "more"})), unexpected("extra"));
  EXPECT_EQ(message(reject_extra_args({"--json"})), unexpected("--json"));

  EXPECT_EQ(message(reject_extra_args_after_skip({"p", "n"}, 2)), std::nullopt);
  EXPECT_EQ(message(reject_extra_args_after_skip({"p", "n", "x", "y"}, 2)), unexpected("x"));
  EXPECT_EQ(message(reject_extra_args_after_skip({}, 0)), std::nullopt);

  const Words kept = {"a", "b", "c d"};
  EXPECT_EQ(message(reject_extra_args_from(kept, 3)), std::nullopt);
  EXPECT_EQ(message(reject_extra_args_from(kept, 5)), std::nullopt);
  EXPECT_EQ(message(reject_extra_args_from(kept, 2)), unexpected("c d"));
  EXPECT_EQ(kept, (Words{"a", "b", "c d"}));

  const Words reading = {"name", "stray", "later"};
  auto next = reading.cbegin() + 1;
  EXPECT_EQ(message(reject_extra_args_left(next, reading.cend())), unexpected("stray"));
  EXPECT_EQ(next, reading.cbegin() + 2) << "only the next word is taken";
  auto at_end = reading.cend();
  EXPECT_EQ(message(reject_extra_args_left(at_end, reading.cend())), std::nullopt);
}

}  // namespace
}  // namespace velmor::cli

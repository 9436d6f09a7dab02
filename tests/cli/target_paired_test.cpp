/*
 * Checks what is printed once a target is paired: name, address and agent go to standard output
 * with tabs between them whether or not the agent took the desk's key, and a key it did not take
 * adds advice on standard error.
 */
#include "cli/target/target_paired.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmor::cli {
namespace {

TEST(TargetPaired, ReportsTheAgentAndAnyKeyItDidNotTake) {
  struct Case {
    bool trusted;
    std::string err;
  };
  for (const Case& c :
       {Case{true, ""}, Case{false,
                             "the agent on `line_pc` did not take this desk's key, so its line "
                             "does not ask for signed slots from it yet. Once that agent is this "
                             "version: velmor target trust line1\n"}}) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    print_target_paired("line1",
                        PairingResult{"10.0.0.5:7374", "line_pc", std::nullopt, c.trusted});
    // Getting the text also ends the capture, so the next case starts afresh.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(out, "line1\t10.0.0.5:7374\tline_pc\n");
  }
}

}  // namespace
}  // namespace velmor::cli

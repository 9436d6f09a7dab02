// `velmor target trust|desks|forget-desk` on a paired line PC: the desk has a real agent on
// loopback run them on the line it runs, and shows the answers as they came.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "cli/deploy/desk_and_line_pc.hpp"
#include "cli/run_program.hpp"
#include "package/desk_identity.hpp"
#include "support/scoped_env.hpp"

namespace velmor::cli {
namespace {

using test::ProgramOutput;
using test::run_program;

TEST(TargetTrustLinePc, TrustsListsAndForgetsThisDeskOnTheAgentsLine) {
  test::ScopedEnv env;
  env.set("HOSTNAME", "bench7");
  env.unset("COMPUTERNAME");
  const test::DeskAndLinePc desk;
  const Desk here = load_or_create_desk(desk.desk().path()).value();

  // The flags given here are not sent: a machine trusts the desk that asks.
  const ProgramOutput trusted = run_program(
      {"target", "trust", "line3", "--json", "--desk", "other", "--key", std::string(64, 'e')});
  ASSERT_EQ(trusted.exit_code, 0) << trusted.err;
  EXPECT_EQ(trusted.out, R"({"added":true,"desk":"bench7","key":")" + here.public_key + "\"}\n");
  EXPECT_NE(desk.line_pc()
                .root()
                .read(desk.line() / "trusted-desks.toml")
                .find("name = \"bench7\"\nkey = \"" + here.public_key + "\"\n"),
            std::string::npos);

  const ProgramOutput listed = run_program({"target", "desks", "line3"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("bench7\t" + here.public_key.substr(0, 12) + "\tsince "))
      << listed.out;

  const ProgramOutput forgotten =
      run_program({"target", "forget-desk", "line3", "bench7", "--json"});
  EXPECT_EQ(forgotten.exit_code, 0) << forgotten.err;
  EXPECT_EQ(forgotten.out, R"({"desk":"bench7","forgotten":1,"trusted":0})"
                           "\n");
  // Nothing left to forget: the agent's exit code 3 comes back as this command's.
  const ProgramOutput again = run_program({"target", "forget-desk", "line3", "bench7", "--json"});
  EXPECT_EQ(again.exit_code, 3) << again.err;
  EXPECT_EQ(again.out, R"({"desk":"bench7","forgotten":0,"trusted":0})"
                       "\n");
  const ProgramOutput none = run_program({"target", "forget-desk", "line3", "bench7"});
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_NE(none.err.find("this line trusts no desk called `bench7`. It trusts: none"),
            std::string::npos)
      << none.err;
}

}  // namespace
}  // namespace velmor::cli

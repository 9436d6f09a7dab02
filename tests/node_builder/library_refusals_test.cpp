// Refusals as the user reads them, and cargo's failures told in the user's words.
#include "node_builder/library_refusals.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "library_fixture.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/vendor_folder.hpp"
#include "os/build_target.hpp"
#include "platform/child_process.hpp"
#include "support/scoped_env.hpp"

namespace velmor::node_builder {
namespace {

namespace fs = std::filesystem;

TEST(ReportRefusal, TextOnStandardErrorOrOneJsonLine) {
  std::ostringstream out, err;
  EXPECT_EQ(report_refusal(false, "fft 1.0.0 was not added", {"one", "two\nlines"}, out, err), 3);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "fft 1.0.0 was not added:\none\ntwo\nlines\n");
  std::ostringstream json_out, json_err;
  EXPECT_EQ(report_refusal(true, "fft 1.0.0 was not added", {"one", "two"}, json_out, json_err), 3);
  EXPECT_EQ(json_out.str(), "{\"ok\":false,\"refused\":[\"one\",\"two\"]}\n");
  EXPECT_EQ(json_err.str(), "");
}

TEST(ExplainResolutionFailure, ChosenByWhatCargoSaid) {
  velmor::test::ScopedEnv env;
  env.unset("VELMOR_LIBRARY_SOURCE");
  const struct {
    const char* error;
    const char* sentence;
  } cases[] = {
      {"error: no matching package named `fft` found\nfailed to select a version",
       "There is no library called `fft` on crates.io, or one it needs is not there."},
      {"error: failed to select a version for the requirement `fft = \"=9\"`",
       "crates.io has no version of `fft` that fits what was asked."},
      {"running cargo: No such file or directory",
       "`fft` could not be looked up on crates.io. If this computer has no route to the "
       "internet, that is why."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(explain_resolution_failure("fft", c.error),
              std::string(c.sentence) + "\nWhat cargo said:\n" + c.error);
  env.set("VELMOR_LIBRARY_SOURCE", "/srv/crates");
  EXPECT_EQ(explain_resolution_failure("fft", "no matching package named `fft`"),
            "There is no library called `fft` on the folder VELMOR_LIBRARY_SOURCE names, or one "
            "it needs is not there.\nWhat cargo said:\nno matching package named `fft`");
}

BuildDiagnostic diagnostic(std::string level, std::string message,
                           std::optional<std::string> library) {
  BuildDiagnostic d;
  d.level = std::move(level);
  d.message = std::move(message);
  d.library = std::move(library);
  return d;
}

TEST(ExplainBuildFailure, TheFirstErrorDecides) {
  const std::string sandbox =
      " does not build for a node. A node runs in a sandbox with no operating system under it, so "
      "a library that needs files, the network, threads, a clock, the system's random numbers or "
      "C code cannot be used in one.";
  BuildOutcome toolchain;
  toolchain.toolchain = ToolchainProblem{"Rust is missing.", "Install it."};
  BuildOutcome own;
  own.diagnostics = {diagnostic("warning", "unused", std::nullopt),
                     diagnostic("error", "mismatched types", std::nullopt),
                     diagnostic("error", "later", "fft 1.0.0")};
  BuildOutcome library;
  library.diagnostics = {diagnostic("warning", "w", std::nullopt),
                         diagnostic("error", "no `std`", "getrandom 0.2.1")};
  BuildOutcome itself;
  itself.diagnostics = {diagnostic("Error", "not exactly error", std::nullopt),
                        diagnostic("error", "no `fs`", "fft 1.0.0")};
  BuildOutcome quiet;
  quiet.cargo_output = "   Compiling fft v1.0.0\nwarning: x\n";
  BuildOutcome errors;
  errors.cargo_output = "error: a\r\n  error: b\nerror: c\nerror: d\n";
  const struct {
    const BuildOutcome* outcome;
    std::string line;
  } cases[] = {
      {&toolchain, "Rust is missing. Install it."},
      {&own,
       "nodes/gauge itself does not build, so fft could not be tried in it. Fix what `velmor node "
       "build nodes/gauge` reports, then add the library again.\nWhat the compiler said: "
       "mismatched types"},
      {&library,
       "getrandom 0.2.1, which fft uses," + sandbox + "\nWhat the compiler said: no `std`"},
      {&itself, "fft 1.0.0" + sandbox + "\nWhat the compiler said: no `fs`"},
      {&quiet, "fft 1.0.0" + sandbox},
      {&errors, "fft 1.0.0" + sandbox + "\nWhat cargo said:\nerror: a\n  error: b\nerror: c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(explain_build_failure("nodes/gauge", "fft", "1.0.0", *c.outcome), c.line);
}

TEST(ExplainBuildFailure, ABuildStepThatFailsInARealBuild) {
  if (os::built_for_windows()) {
    GTEST_SKIP() << "builds with the build machine's cargo, a Linux program the node builder "
                    "under Wine does not start";
  }
  fixture::LibraryWorkshop shop;
  shop.add_crate(fixture::CrateSpec("needs_c").with_build_script(
      "fn main() { eprintln!(\"no C compiler here\"); std::process::exit(1); }\n"));
  shop.add_crate(fixture::CrateSpec("fft").needs("needs_c = \"=1.0.0\""));
  const fs::path node = shop.make_node("gauge", {"fft = \"=1.0.0\""});
  ASSERT_TRUE(shop.vendor_node(node).ok());
  platform::ChildSpec build = cargo_command(node);
  for (const char* word :
       {"build", "--release", "--target", "wasm32-unknown-unknown", "--manifest-path"})
    build.argv.emplace_back(word);
  build.argv.push_back((node / "Cargo.toml").string());
  for (std::string& arg : source_replacement_args(node / "vendor")) build.argv.push_back(arg);
  build.argv.emplace_back("--locked");
  const platform::CapturedRun run = platform::run_child_capturing(build, std::chrono::minutes(5));
  ASSERT_FALSE(run.end.succeeded()) << run.errors;
  BuildOutcome outcome;
  outcome.cargo_output = run.errors;
  const std::string line = explain_build_failure("nodes/gauge", "fft", "1.0.0", outcome);
  EXPECT_TRUE(
      line.starts_with("needs_c 1.0.0, which fft uses, could not run its build step "
                       "here. That usually means it compiles C code, and a node cannot "
                       "contain C.\nWhat cargo said:\nerror: failed to run custom build "
                       "command for `needs_c v1.0.0"))
      << line;
}

}  // namespace
}  // namespace velmor::node_builder

// The node SDK's own unit tests, in Rust, run natively by cargo on the SDK as the program writes
// it beside the nodes.
#include <gtest/gtest.h>

#include <filesystem>

#include "node_builder/sdk.hpp"
#include "support/node_crate.hpp"
#include "support/temp_folder.hpp"

namespace velmor::node_builder {
namespace {

namespace fs = std::filesystem;

TEST(NodeSdk, OwnUnitTestsPassAsWritten) {
  const test::TempFolder inspection("sdk-unit");
  const fs::path nodes = inspection / "nodes";
  ASSERT_TRUE(write_sdk(nodes).ok());
  const platform::CapturedRun run = test::run_test_cargo(
      {"test", "--manifest-path", (nodes / kSdkFolder / "Cargo.toml").string()},
      VELMOR_SDK_UNIT_TARGET);
  EXPECT_TRUE(run.end.succeeded()) << platform::end_words(run.end) << "\n"
                                   << run.errors << run.output;
  // Both modules' tests ran, not an empty set.
  EXPECT_NE(run.output.find("test json::tests::"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("test io::tests::"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace velmor::node_builder

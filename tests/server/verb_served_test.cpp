// POST /api/verb through the built program's own server: real verbs answered by real children, a
// refusal, and a verb stopped at its budget.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "server/served_example.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;
using test::answered;
using test::ServedExample;

TEST(VerbServed, RealVerbsAnswerAsTheirChildrenDid) {
  const ServedExample served;
  const nlohmann::json validated = answered(served.post(R"({"argv": ["validate", "hello"]})"));
  EXPECT_EQ(
      validated,
      (nlohmann::json{
          {"command", "velmor validate hello"}, {"exit", 0}, {"stderr", ""}, {"stdout", ""}}));
  const nlohmann::json described =
      answered(served.post(R"({"argv": ["describe", "blob_analysis"]})"));
  EXPECT_EQ(described["exit"], 0);
  EXPECT_TRUE(described["stdout"].get<std::string>().starts_with("blob_analysis\t"));
  const nlohmann::json followed = answered(
      served.post(R"({"argv": ["run", "hello", "--follow", "200"], "budget_ms": 600000})"));
  EXPECT_EQ(followed["stderr"], "200 frames: 200 pass, 0 warn, 0 fail, 0 none\n");
  EXPECT_EQ(served.post(R"({"argv": ["run", "hello", "--follow"]})").first, 400);
}

// Inspections in folders named in Japanese and in German with a space, through the verbs a user
// types: each finds the folder its word names, reads and writes its files, and names them back
// as they were typed.
TEST(VerbServed, VerbsFindInspectionsInFoldersOfAnyName) {
  const ServedExample served;
  for (const std::string name : {"検査ライン", "Prüfung 2"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path folder = served.folder() / utf8_path(name);
    std::filesystem::copy(VELMOR_SOURCE_DIR "/examples/hello", folder);
    std::filesystem::create_directory(folder / utf8_path("写真 1"));
    const auto verb = [&](std::vector<std::string> argv) {
      return answered(served.post(nlohmann::json{{"argv", argv}}.dump()));
    };
    const nlohmann::json validated = verb({"validate", name});
    EXPECT_EQ(validated["command"], "velmor validate " + name) << validated;
    EXPECT_EQ(validated["exit"], 0) << validated;
    EXPECT_EQ(validated["stderr"], "") << validated;

    const nlohmann::json ran = verb({"run", name, "--follow", "3"});
    EXPECT_EQ(ran["exit"], 0) << ran;
    EXPECT_EQ(ran["stderr"], "3 frames: 3 pass, 0 warn, 0 fail, 0 none\n") << ran;

    // A pipeline out of its canonical form (a node's keys out of order) is written back in it,
    // under its own name.
    const std::filesystem::path pipeline = folder / "pipeline.toml";
    std::string text = read_file(pipeline).value();
    const std::string in_order = "id = \"cam\"\ntype = \"camera_source\"\n";
    ASSERT_NE(text.find(in_order), std::string::npos);
    text.replace(text.find(in_order), in_order.size(), "type = \"camera_source\"\nid = \"cam\"\n");
    ASSERT_TRUE(write_file(pipeline, text).ok());
    const nlohmann::json formatted = verb({"fmt", name});
    EXPECT_EQ(formatted["exit"], 0) << formatted;
    EXPECT_EQ(formatted["stdout"], path_utf8(utf8_path(name) / "pipeline.toml") + "\n")
        << formatted;
    EXPECT_EQ(verb({"fmt", "--check", name})["exit"], 0);

    const nlohmann::json browsed = verb({"browse", name});
    EXPECT_EQ(browsed["exit"], 0) << browsed;
    const std::string listing = browsed["stdout"];
    EXPECT_NE(listing.find("folder\t写真 1\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("picture\tpart.png\t"), std::string::npos) << listing;
  }
}

TEST(VerbServed, ABudgetStopsTheVerbsChild) {
  // A run that follows for ever, as far as the budget goes: its child is stopped at the budget and
  // the answer says so. (That a stopped child's own children go with it is the child layer's to
  // show; a verb that serves, which would start them here, is refused.)
  const ServedExample served;
  const auto start = std::chrono::steady_clock::now();
  const std::pair<int, std::string> stopped =
      served.post(R"({"argv": ["run", "hello", "--follow", "100000000"], "budget_ms": 3000})");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(stopped.first, 400);
  EXPECT_EQ(nlohmann::json::parse(stopped.second, nullptr, false)["error"],
            "`velmor run hello --follow 100000000` did not finish in 3 s and was stopped");
  EXPECT_GE(took, 2900ms);
}

}  // namespace
}  // namespace velmor::server

// The official MCP SDK client against the built program: it starts `velmor mcp --dir <folder>`
// over standard input and output as a host does, lists the tools, reads the guide, runs a
// reading verb, edits a draft, gives a new inspection its first text and calls a tool that does
// not exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/deploy/camera_inspection.hpp"
#include "cli/mcp/authoring_guide.hpp"
#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPeers = VELMOR_SOURCE_DIR "/tests/peers";
constexpr const char* kNode = "/usr/bin/node";

// The inspection the edit changes, and one that does not validate: a type no engine has.
constexpr std::string_view kSeat = test::kCameraInspection;

std::string broken_inspection() {
  std::string text(kSeat);
  return text.replace(text.find("camera_source"), 13, "no_such_type");
}

TEST(McpSdkPeer, AHostDrivesTheServerOverStandardInputAndOutput) {
  if (!fs::exists(kNode)) GTEST_SKIP() << "no Node.js at " << kNode;
  if (!fs::exists(std::string(kPeers) + "/node_modules/@modelcontextprotocol/sdk")) {
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in tests/peers: run scripts/setup";
  }
  test::TempFolder temp("mcp-sdk-peer");
  temp.write_pipeline(kSeat, "seat");
  temp.write_pipeline(broken_inspection(), "broken");
  const fs::path folder = fs::canonical(temp.path());

  const test::ProgramOutput run =
      test::run_program({VELMOR_SOURCE_DIR "/tests/cli/mcp/mcp_sdk_client.mjs", kPeers,
                         VELMOR_BIN_DIR "/velmor", folder.string(), std::string(kSeat)},
                        kNode);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out;
  // Nothing but answers leaves the server while it serves.
  EXPECT_EQ(report["serverErr"], "");
  EXPECT_EQ(report["server"]["name"], "velmor");

  const nlohmann::json& tools = report["tools"];
  ASSERT_EQ(tools.size(), 4u);
  const char* names[] = {"velmor_guide", "velmor", "velmor_edit", "velmor_new"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(tools[i]["name"], names[i]);
  EXPECT_EQ(tools[1]["inputSchema"]["required"], nlohmann::json::array({"args"}));
  EXPECT_EQ(tools[1]["inputSchema"]["properties"]["args"]["items"]["type"], "string");
  EXPECT_EQ(tools[2]["inputSchema"]["required"], nlohmann::json::array({"verb", "pipeline"}));
  EXPECT_EQ(tools[2]["inputSchema"]["properties"]["verb"]["enum"].size(), 13u);
  EXPECT_EQ(tools[2]["annotations"]["destructiveHint"], false);
  EXPECT_EQ(tools[3]["inputSchema"]["required"], nlohmann::json::array({"name"}));

  const std::string guide = report["guide"]["text"];
  EXPECT_TRUE(guide.starts_with("# Through MCP\n\nYou are reaching Velmor through tools"));
  EXPECT_TRUE(guide.ends_with(authoring_guide()));
  EXPECT_EQ(report["guide"]["isError"], false);

  // A broken inspection is a successful call whose text says so.
  const std::string validate = report["validate"]["text"];
  EXPECT_TRUE(validate.starts_with("$ velmor validate broken --verbose\nexit 3 (invalid)\n"))
      << validate;
  EXPECT_EQ(report["validate"]["isError"], false);

  // The edit lands in a draft made for it; the saved inspection is untouched.
  const std::string draft = (folder / "seat/.pipeline.draft.toml").string();
  const std::string edit = report["edit"]["text"];
  EXPECT_TRUE(edit.starts_with("$ velmor set " + draft + " cam directory frames\nexit 0 (pass)\n"))
      << edit;
  EXPECT_NE(edit.find("\n\nvalidate, after:\n$ velmor validate " + draft + " --verbose\nexit "),
            std::string::npos)
      << edit;
  EXPECT_EQ(report["edit"]["isError"], false);
  EXPECT_EQ(temp.read("seat/pipeline.toml"), kSeat);
  EXPECT_NE(temp.read("seat/.pipeline.draft.toml").find("directory = \"frames\""),
            std::string::npos);

  // A new inspection, then its first text as a whole document into its draft.
  EXPECT_EQ(report["created"]["isError"], false) << report["created"]["text"];
  EXPECT_TRUE(fs::exists(folder / "fresh/pipeline.toml"));
  const std::string source = report["source"]["text"];
  EXPECT_TRUE(source.starts_with("$ velmor source " +
                                 (folder / "fresh/.pipeline.draft.toml").string() +
                                 " --write\nexit 0 (pass)"))
      << source;
  EXPECT_EQ(temp.read("fresh/.pipeline.draft.toml"), kSeat);

  EXPECT_EQ(report["unknown"]["code"], -32602);
  EXPECT_NE(report["unknown"]["message"].get<std::string>().find(
                "there is no tool `velmor_delete`. There are velmor_guide, velmor, velmor_edit "
                "and velmor_new."),
            std::string::npos);
}

}  // namespace
}  // namespace velmor::cli

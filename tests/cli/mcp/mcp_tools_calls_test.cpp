// The four MCP tools: their descriptions, every refusal (no child started), and real child runs
// of the built program on a temporary inspections folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/mcp/mcp_tools.hpp"
#include "mcp_recorded_children.hpp"
#include "server/verb_route.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using namespace std::chrono_literals;
using mcp_test::RecordedChildren;
namespace fs = std::filesystem;

const std::string kReading =
    "types, describe, audit, validate, explain, ports, graph, trace, show, locate, results, "
    "pipelines, diff, check, expression, outputs, comments, draft, run";
const std::string kEditing =
    "add, set, unset, connect, disconnect, rename, rm, disable, enable, fmt, outputs, comments, "
    "source";

ToolOutcome call(std::string_view tool, const nlohmann::json& arguments, const fs::path& folder,
                 RecordedChildren& recorded) {
  ToolCallAnswer answer = mcp_verb_tool(tool, arguments, folder, recorded.children());
  if (const auto* refusal = std::get_if<std::string>(&answer))
    return {"refused: " + *refusal, true};
  return std::get<ToolOutcome>(answer);
}

TEST(McpToolsList, NamesTheFourToolsWithTheirSchemas) {
  const nlohmann::json tools = mcp_tools_list();
  ASSERT_EQ(tools.size(), 4U);
  EXPECT_EQ(tools[0]["name"], "velmor_guide");
  EXPECT_EQ(tools[1]["name"], "velmor");
  EXPECT_EQ(tools[2]["name"], "velmor_edit");
  EXPECT_EQ(tools[3]["name"], "velmor_new");
  EXPECT_EQ(
      tools[1]["description"],
      R"(Run a velmor verb that reads, as a shell would: args ["validate", "seat", "--verbose"]. Verbs: )" +
          kReading +
          ". `run` always runs with --author. Add --json to pick fields out. Paths are "
          "relative to the inspections folder.");
  EXPECT_EQ(
      tools[1]["inputSchema"].dump(),
      R"({"properties":{"args":{"items":{"type":"string"},"type":"array"}},"required":["args"],"type":"object"})");
  EXPECT_EQ(tools[2]["inputSchema"]["required"].dump(), R"(["verb","pipeline"])");
  EXPECT_EQ(tools[2]["inputSchema"]["properties"]["verb"]["enum"].size(), 13U);
  EXPECT_EQ(tools[2]["annotations"].dump(), R"({"destructiveHint":false,"readOnlyHint":false})");
  EXPECT_EQ(tools[0]["inputSchema"].dump(), R"({"properties":{},"type":"object"})");
  EXPECT_EQ(tools[3]["inputSchema"].dump(),
            R"({"properties":{"name":{"type":"string"}},"required":["name"],"type":"object"})");
}

TEST(McpToolsGuide, OpensWithTheToolsNoteAndTheFolder) {
  RecordedChildren recorded;
  const ToolOutcome guide = call("velmor_guide", 5, "/srv/insp", recorded);
  EXPECT_FALSE(guide.is_error);
  EXPECT_TRUE(guide.text.starts_with(
      "# Through MCP\n\nYou are reaching Velmor through tools, not a shell. " +
      std::string(kMcpToolsNote) + " Paths are relative to /srv/insp.\n\n"));
}

struct Refusal {
  const char* tool;
  nlohmann::json arguments;
  std::string text;  // "{outside}" stands for the rest of the outside message
};

TEST(McpToolsRefusals, EachBadCallIsAnErrorOutcomeAndStartsNoChild) {
  const test::TempFolder folder("mcp-refusals");
  const test::TempFolder elsewhere("mcp-elsewhere");
  folder.write_pipeline("format_version = 2\n", "seat");
  elsewhere.write_pipeline("format_version = 2\n");
  fs::create_directory(folder / "empty");
  VELMOR_SYMBOLIC_LINK(elsewhere.path(), folder / "link", os::LinkTarget::folder);
  const std::string outside =
      " is outside " + folder.path().string() + ", the folder this server was started for.";
  const std::string list = R"(`args` is a list of strings: ["validate", "seat"])";
  const std::string strings = "every entry in `args` is a string";
  const std::string not_name =
      R"(` is not a folder name. Give one word for the inspection: "seat_check".)";
  const std::vector<std::string> follow{"run", "seat", "--follow", "--author"};

  const Refusal cases[] = {
      {"velmor", nlohmann::json::object(), list},
      {"velmor", {{"args", "validate"}}, list},
      {"velmor", {{"args", {1}}}, strings},
      {"velmor",
       {{"args", nlohmann::json::array()}},
       R"(args is empty. Start with the verb: ["validate", "seat"].)"},
      {"velmor",
       {{"args", {"set", "seat", "a", "b"}}},
       "`set` is not a verb this tool runs. `set` changes a document: call velmor_edit. It runs: " +
           kReading + "."},
      {"velmor",
       {{"args", {"new", "x"}}},
       "`new` is not a verb this tool runs. Making an inspection is velmor_new. It runs: " +
           kReading + "."},
      {"velmor",
       {{"args", {"watch"}}},
       "`watch` is not a verb this tool runs. It runs: " + kReading + "."},
      {"velmor",
       {{"args", {"run", "seat", "--state", "s.toml"}}},
       "`--state` makes `run` write, and this tool only reads."},
      {"velmor",
       {{"args", {"outputs", "seat", "cam", "--set", "x"}}},
       R"(`--set` makes `outputs` write, and this tool only reads. To change them, call velmor_edit with verb "outputs".)"},
      {"velmor",
       {{"args", {"draft", "seat", "--save-as", "x"}}},
       "`--save-as` makes `draft` write, and this tool only reads."},
      {"velmor",
       {{"args", {"draft", "seat", "--save-as", "x", "--at", "y"}}},
       "`--save-as` makes `draft` write, and this tool only reads."},
      {"velmor", {{"args", {"validate", "/etc/passwd"}}}, "/etc/passwd" + outside},
      {"velmor",
       {{"args", {"validate", "../other/pipeline.toml"}}},
       "../other/pipeline.toml" + outside},
      {"velmor", {{"args", {"show", "seat/../../x"}}}, "seat/../../x" + outside},
      {"velmor", {{"args", {"validate", "link"}}}, "link" + outside},
      {"velmor", {{"args", {"validate", "link/pipeline.toml"}}}, "link/pipeline.toml" + outside},
      {"velmor", {{"args", {"run", "seat", "--follow"}}}, *server::refuse_unending_verb(follow)},
      {"velmor_edit",
       {{"pipeline", "seat"}},
       "`` is not a verb velmor_edit runs. It runs: " + kEditing + "."},
      {"velmor_edit",
       {{"verb", "validate"}, {"pipeline", "seat"}},
       "`validate` is not a verb velmor_edit runs. It runs: " + kEditing + "."},
      {"velmor_edit",
       {{"verb", "set"}},
       R"(`pipeline` names the inspection: "seat", or "seat/pipeline.toml".)"},
      {"velmor_edit", {{"verb", "set"}, {"pipeline", "seat"}, {"args", "x"}}, list},
      {"velmor_edit", {{"verb", "set"}, {"pipeline", "seat"}, {"args", {true}}}, strings},
      {"velmor_edit",
       {{"verb", "set"}, {"pipeline", "seat"}, {"document", "x"}},
       R"(`document` goes with verb "source", which replaces the whole draft.)"},
      {"velmor_edit",
       {{"verb", "source"}, {"pipeline", "seat"}},
       R"(verb "source" replaces the whole draft, so it needs the new text in `document`.)"},
      {"velmor_edit", {{"verb", "set"}, {"pipeline", "/etc/passwd"}}, "/etc/passwd" + outside},
      {"velmor_edit",
       {{"verb", "set"}, {"pipeline", "../other/pipeline.toml"}},
       "../other/pipeline.toml" + outside},
      {"velmor_edit", {{"verb", "set"}, {"pipeline", "missing"}}, "missing" + outside},
      {"velmor_edit", {{"verb", "set"}, {"pipeline", "link"}}, "link" + outside},
      {"velmor_edit",
       {{"verb", "set"}, {"pipeline", "empty"}},
       (folder / "empty").string() +
           " is a directory with no pipeline.toml in it. A pipeline is a directory, and that is "
           "the file that makes it one: name the folder that holds it, or the pipeline.toml "
           "itself."},
      {"velmor_new", nlohmann::json::object(), "`" + not_name},
      {"velmor_new", {{"name", "a/b"}}, "`a/b" + not_name},
      {"velmor_new", {{"name", "."}}, "`." + not_name},
      {"velmor_new", {{"name", ".."}}, "`.." + not_name},
      {"velmor_new", {{"name", "a\\b"}}, "`a\\b" + not_name},
      {"velmor_new", {{"name", "c:x"}}, "`c:x" + not_name},
      {"velmor_new", {{"name", "--at"}}, "`--at" + not_name},
  };
  RecordedChildren recorded;
  for (const Refusal& c : cases) {
    const ToolOutcome outcome = call(c.tool, c.arguments, folder.path(), recorded);
    EXPECT_TRUE(outcome.is_error) << c.arguments.dump();
    EXPECT_EQ(outcome.text, c.text) << c.arguments.dump();
  }
  EXPECT_TRUE(recorded.runs.empty());
  EXPECT_FALSE(fs::exists(elsewhere / ".pipeline.draft.toml"));
  EXPECT_FALSE(fs::exists(folder / "seat/.pipeline.draft.toml"));
}

TEST(McpToolsReading, RunsInTheFolderAddingAuthorToRun) {
  const test::TempFolder folder("mcp-reading");
  RecordedChildren recorded;
  ASSERT_FALSE(call("velmor_new", {{"name", "seat"}}, folder.path(), recorded).is_error);
  const ToolOutcome checked =
      call("velmor", {{"args", {"validate", "seat", "--verbose"}}}, folder.path(), recorded);
  EXPECT_FALSE(checked.is_error);
  EXPECT_TRUE(checked.text.starts_with("$ velmor validate seat --verbose\nexit ")) << checked.text;
  // An option with its value after "=" is not a writing option: the child refuses it.
  const ToolOutcome picture =
      call("velmor", {{"args", {"graph", "seat", "--output=x.png"}}}, folder.path(), recorded);
  EXPECT_TRUE(picture.is_error);
  EXPECT_TRUE(picture.text.starts_with(
      "$ velmor graph seat --output=x.png\nexit 64 (usage: the arguments were wrong)\nerror: "))
      << picture.text;
  std::vector<fs::path> made;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) made.push_back(entry);
  EXPECT_EQ(made.size(), 2U);  // seat and its pipeline.toml

  recorded.program = "/bin/true";
  (void)call("velmor", {{"args", {"run", "seat"}}}, folder.path(), recorded);
  (void)call("velmor", {{"args", {"run", "--author", "seat"}}}, folder.path(), recorded);
  ASSERT_EQ(recorded.runs.size(), 5U);
  EXPECT_EQ(recorded.runs[0], (std::vector<std::string>{"new", "seat"}));
  EXPECT_EQ(recorded.runs[3], (std::vector<std::string>{"run", "seat", "--author"}));
  EXPECT_EQ(recorded.runs[4], (std::vector<std::string>{"run", "--author", "seat"}));
}

TEST(McpToolsEdit, SetChangesOnlyTheDraftMadeFirstThenValidates) {
  const test::TempFolder folder("mcp-edit");
  RecordedChildren recorded;
  ASSERT_FALSE(call("velmor_new", {{"name", "seat"}}, folder.path(), recorded).is_error);
  const std::string saved = folder.read("seat/pipeline.toml");
  const nlohmann::json edit = {
      {"verb", "set"}, {"pipeline", "seat"}, {"args", {"cam", "directory", "frames"}}};
  const ToolOutcome outcome = call("velmor_edit", edit, folder.path(), recorded);
  EXPECT_FALSE(outcome.is_error) << outcome.text;
  const std::string file = (folder / "seat/pipeline.toml").make_preferred().string();
  const std::string draft = (folder / "seat/.pipeline.draft.toml").make_preferred().string();
  ASSERT_EQ(recorded.runs.size(), 4U);
  EXPECT_EQ(recorded.runs[1], (std::vector<std::string>{"draft", file}));
  EXPECT_EQ(recorded.runs[2],
            (std::vector<std::string>{"set", draft, "cam", "directory", "frames"}));
  EXPECT_EQ(recorded.runs[3], (std::vector<std::string>{"validate", draft, "--verbose"}));
  EXPECT_TRUE(
      outcome.text.starts_with("$ velmor set " + draft + " cam directory frames\nexit 0 (pass)"))
      << outcome.text;
  EXPECT_NE(
      outcome.text.find("\n\nvalidate, after:\n$ velmor validate " + draft + " --verbose\nexit "),
      std::string::npos)
      << outcome.text;
  EXPECT_EQ(folder.read("seat/pipeline.toml"), saved);
  EXPECT_NE(folder.read("seat/.pipeline.draft.toml").find("frames"), std::string::npos);

  // Naming the draft itself edits it with no draft run.
  const nlohmann::json again = {{"verb", "set"},
                                {"pipeline", "seat/.pipeline.draft.toml"},
                                {"args", {"cam", "directory", "more"}}};
  EXPECT_FALSE(call("velmor_edit", again, folder.path(), recorded).is_error);
  ASSERT_EQ(recorded.runs.size(), 6U);
  EXPECT_EQ(recorded.runs[4].front(), "set");
  EXPECT_EQ(folder.read("seat/pipeline.toml"), saved);
}

TEST(McpToolsEdit, SourceWritesTheDocumentIntoTheDraft) {
  const test::TempFolder folder("mcp-source");
  RecordedChildren recorded;
  ASSERT_FALSE(call("velmor_new", {{"name", "seat"}}, folder.path(), recorded).is_error);
  const std::string saved = folder.read("seat/pipeline.toml");
  std::string document = saved;
  document.replace(document.find("# seat"), 6, "# seat, first version");
  const ToolOutcome outcome =
      call("velmor_edit", {{"verb", "source"}, {"pipeline", "seat"}, {"document", document}},
           folder.path(), recorded);
  EXPECT_FALSE(outcome.is_error) << outcome.text;
  const std::string draft = (folder / "seat/.pipeline.draft.toml").make_preferred().string();
  ASSERT_EQ(recorded.runs.size(), 4U);
  EXPECT_EQ(recorded.runs[2], (std::vector<std::string>{"source", draft, "--write"}));
  EXPECT_EQ(recorded.inputs[2], document);
  EXPECT_EQ(folder.read("seat/.pipeline.draft.toml"), document);
  EXPECT_EQ(folder.read("seat/pipeline.toml"), saved);
}

TEST(McpToolsEdit, ADraftThatLinksOutsideIsRefused) {
  const test::TempFolder folder("mcp-draft-link");
  const test::TempFolder elsewhere("mcp-draft-target");
  folder.write_pipeline("format_version = 2\n", "seat");
  const fs::path target = elsewhere.write("victim.toml", "kept\n");
  VELMOR_SYMBOLIC_LINK(target, folder / "seat/.pipeline.draft.toml", os::LinkTarget::file);
  RecordedChildren recorded;
  const ToolOutcome outcome =
      call("velmor_edit", {{"verb", "fmt"}, {"pipeline", "seat"}}, folder.path(), recorded);
  EXPECT_TRUE(outcome.is_error);
  EXPECT_EQ(outcome.text, "seat is outside " + folder.path().string() +
                              ", the folder this server was started for.");
  EXPECT_TRUE(recorded.runs.empty());
  EXPECT_EQ(elsewhere.read("victim.toml"), "kept\n");
}

TEST(McpToolsRun, TheToolsBudgetIsTenMinutesAndTwoSecondsNamedWithoutTheGrace) {
  const ToolChildren standard;
  EXPECT_EQ(standard.budget, std::chrono::nanoseconds(604s));  // 602 s and the runner's grace
}

}  // namespace
}  // namespace velmor::cli

// `velmor describe --bundle` run as the program: its arguments, the briefing it prints or writes,
// and an inspection whose own nodes do not load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "cli/inspect/describe_command.hpp"
#include "cli/mcp/authoring_guide.hpp"
#include "cli/mcp/describe_bundle.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using test::ProgramOutput;
using test::run_program_in;

// Runs `velmor describe --bundle` in temporary folders and checks its exit code, output and
// errors. The expected briefing is put together from the same guide sections, expression reference
// and built-in manifests the program draws on, so a change to those texts does not break the
// tests, while a change to the wording or order around them does. This pipeline mixes known types,
// a repeated one, unknown ones and a node with no type, and it ends without a line break.
constexpr const char* kBundleSeat =
    "format_version = 2\n"
    "# Two cameras and a gauge of this inspection's own.\n"
    "[flow]\nstart = \"top\"\n\n"
    "[[node]]\nid = \"top\"\ntype = \"tolerance\"\n\n"
    "[[node]]\nid = \"cam\"\ntype = \"camera_source\"\n\n"
    "[[node]]\nid = \"side\"\ntype = \"camera_source\"\n\n"
    "[[node]]\nid = \"typo\"\ntype = \"edge_findr\"\n\n"
    "[[node]]\nid = \"bare\"\n\n"
    "[[node]]\nid = \"gauge\"\ntype = \"acme/gauge\"";  // no final line break

// Builds one type's expected section from the built-in registry. The manifest pointer leads into
// that registry, so the registry has to live until the JSON is made. A type the registry lacks
// gives an empty text, which then fails the comparison with the program's output.
std::string manifest_section(const std::string& type) {
  const Result<NodeRegistry> registry = builtin_types_registry();
  const Manifest* manifest = manifest_registry_get(registry->manifests, type);
  if (manifest == nullptr) return {};
  const Result<nlohmann::json> object = manifest_json_with_status(*manifest);
  return "### `" + type + "`\n\n```json\n" + json_text(*object, JsonStyle{.indent = 2}) +
         "\n```\n\n";
}

const std::string kNoManifest =
    "No manifest here: this engine has no node type by that name, so what it takes and produces "
    "is not known. `velmor types` lists the ones it has.\n\n";

std::string format_part() {
  std::string out = "# The format\n\n";
  // These sections already end with a blank line, and two more line breaks are added after each,
  // so four stand before the next heading. The whole-briefing test looks for exactly that.
  for (const char* heading : {"The shape of the document", "Five rules that bite", "Regions",
                              "What the tools will not do"}) {
    out += std::string(*guide_section(authoring_guide_text(), heading)) + "\n\n";
  }
  return out + "## Expressions\n\n" + expression_reference();
}

class BundleCommand : public ::testing::Test {
 protected:
  test::TempFolder folder{"bundle"};
};

// The program starts in `seat/fixtures` and is given no pipeline, so it has to search upwards to
// reach `seat/pipeline.toml`.
TEST_F(BundleCommand, TheWholeBriefingOfAnInspectionFoundFromBelowIt) {
  folder.write_pipeline(kBundleSeat, "seat");
  folder.write("seat/fixtures/readme.txt", "pictures\n");
  const ProgramOutput run =
      run_program_in((folder / "seat/fixtures").string(), {"describe", "--bundle"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The line break before the closing fence is added by the program, as the pipeline has none at
  // its end. The types follow in byte order, one section each: the two cameras share
  // `camera_source`, the node `bare` adds nothing, and the misspelt `edge_findr` is listed with
  // the note that it has no manifest.
  const std::string expected =
      "# Velmor inspection `seat`\n\nWritten by `velmor describe --bundle` (velmor 0.1.0) for a "
      "chat with no tools. It holds the inspection's pipeline as written, the manifest of every "
      "node type it uses, and the format's rules. Nothing here was run, and it carries no "
      "pictures.\n\nTo change the inspection, answer with the edited TOML. The person checks it "
      "with `velmor validate` and keeps it only after reading the diff. A parameter or port that "
      "is not in a manifest below does not exist: never invent one, and never state a "
      "measurement nothing here measured.\n\n"
      "## The pipeline, `pipeline.toml`\n\n```toml\n" +
      std::string(kBundleSeat) +
      "\n```\n\n## The node types it uses\n\nEach one's manifest, as `velmor describe <type> "
      "--json` gives it: what the type reads, its parameters with their defaults and ranges, and "
      "the ports it produces. Every node also has the engine's `status` port "
      "(`engine_port`).\n\n" +
      "### `acme/gauge`\n\n" + kNoManifest + manifest_section("camera_source") +
      "### `edge_findr`\n\n" + kNoManifest + manifest_section("tolerance") + format_part();
  EXPECT_EQ(run.out, expected);
  EXPECT_NE(run.out.find("\n\n\n\n## Five rules that bite\n"), std::string::npos);
}

TEST_F(BundleCommand, OwnNodesThatDoNotLoadAreNamedAndLeftOut) {
  folder.write_pipeline("[[node]]\nid = \"gauge\"\ntype = \"acme/gauge\"\n", "seat");
  // A number where the type's id should be text makes the node fail to load. The command still
  // ends with 0, and the type is listed as one without a manifest.
  folder.write("seat/nodes/gauge/node.toml", "manifest_version = 1\n[type]\nid = 3\n");
  const ProgramOutput run =
      run_program_in(folder.path().string(), {"describe", "--bundle", "seat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string lead =
      "The inspection's own nodes (`nodes/`) could not be loaded here, so any type of its own is "
      "missing below: ";
  const std::size_t at = run.out.find(lead);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::size_t end = run.out.find("\n\n### `acme/gauge`\n\n" + kNoManifest, at);
  ASSERT_NE(end, std::string::npos) << run.out;
  // Cuts out the reason between the lead sentence and the first type's heading. The length leaves
  // out the lead, since `at` marks where the lead begins. The reason names the file relative to
  // the inspection.
  const std::string failure = run.out.substr(at + lead.size(), end - at - lead.size());
  EXPECT_TRUE(failure.starts_with("in nodes/gauge/node.toml: ")) << failure;
}

TEST_F(BundleCommand, NoNodesYet) {
  // A missing `node`, a `node` that is text and an empty file all count as having no nodes.
  for (const char* document : {"format_version = 2\n", "node = \"cam\"\n", ""}) {
    folder.write_pipeline(document, "seat");
    const ProgramOutput run =
        run_program_in(folder.path().string(), {"describe", "--bundle", "seat"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The first two documents end in a line break, so the fence follows directly. The empty one
    // gets a line break of its own, which leaves one blank line inside the fence.
    EXPECT_NE(run.out.find("```toml\n" + std::string(document) +
                           (std::string(document).empty() ? "\n" : "") + "```\n\n"),
              std::string::npos)
        << document;
    EXPECT_NE(
        run.out.find("(`engine_port`).\n\nThe pipeline has no nodes yet.\n\n# The format\n\n"),
        std::string::npos)
        << document;
  }
}

TEST_F(BundleCommand, WritesTheFileAndPrintsItsPath) {
  folder.write_pipeline("format_version = 2\n", "seat");
  const std::string dir = (folder / "seat").string();
  // The printed briefing is the measure for the files below: writing to a file must give the same
  // bytes.
  const ProgramOutput printed = run_program_in(dir, {"describe", "--bundle"});
  // Options may stand before or after `--bundle`, and of two output files the last one counts, so
  // `old.md` is not made. `../seat` names the folder the program already runs in.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"describe", "--bundle", "--out", "seat.md"},
           {"describe", "--bundle", "-o", "seat.md"},
           {"describe", "-o", "old.md", "--bundle", "../seat", "-o", "seat.md"}}) {
    folder.write("seat/seat.md", "old text that is replaced\n");
    const ProgramOutput run = run_program_in(dir, args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "seat.md\n");
    EXPECT_EQ(folder.read("seat/seat.md"), printed.out);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "seat/old.md"));
}

TEST_F(BundleCommand, ArgumentsRefused) {
  folder.write_pipeline("format_version = 2\n", "seat");
  const std::string usage =
      "\n\nusage: velmor describe <type> [--pipeline <path>] [--json]\n"
      "       velmor describe --bundle [<pipeline>] [--out <file>]   (Markdown to paste into a "
      "chat)\n";
  const auto unexpected = [&](const std::string& word) {
    return "error: unexpected argument '" + word +
           "'. A bundle takes a pipeline and, if it is not to go to the screen, a file: `velmor "
           "describe --bundle seat --out seat.md`." +
           usage;
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The pipeline has to follow `--bundle`, so `seat` in front of it is refused, although `-o` is
  // accepted there. `--json` is refused on either side, and an output option at the end has no
  // file to take.
  const std::vector<Case> cases = {
      {{"describe", "seat", "--bundle"}, unexpected("seat")},
      {{"describe", "--bundle", "seat", "--json"}, unexpected("--json")},
      {{"describe", "--json", "--bundle"}, unexpected("--json")},
      {{"describe", "--bundle", "seat", "extra"}, unexpected("extra")},
      {{"describe", "--bundle", "seat", "--out"},
       "error: `--out` needs a file: `--out seat.md`" + usage},
      {{"describe", "--bundle", "-o"}, "error: `--out` needs a file: `--out seat.md`" + usage},
  };
  for (const Case& c : cases) {
    const ProgramOutput run = run_program_in(folder.path().string(), c.args);
    EXPECT_EQ(run.exit_code, 64) << c.args.back();
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(BundleCommand, APipelineThatCannotBeReadEndsTheCommand) {
  folder.write("broken/pipeline.toml", "[[node]\n");
  const ProgramOutput broken =
      run_program_in(folder.path().string(), {"describe", "--bundle", "broken"});
  EXPECT_EQ(broken.exit_code, 3);
  // The path appears as it was given, relative to the working folder, but with the system's own
  // separators, hence make_preferred.
  EXPECT_TRUE(broken.err.starts_with(
      "error: reading " + std::filesystem::path("broken/pipeline.toml").make_preferred().string() +
      ": "))
      << broken.err;
  EXPECT_EQ(broken.out, "");

  // The search goes upwards, so the pipeline in `broken` below this folder is not found.
  const ProgramOutput none = run_program_in(folder.path().string(), {"describe", "--bundle"});
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_NE(none.err.find("no pipeline.toml here or in any parent of"), std::string::npos)
      << none.err;

  folder.write_pipeline("format_version = 2\n", "seat");
  // The folder `missing` does not exist and is not made for the caller. The briefing does not fall
  // back to standard output either.
  const ProgramOutput unwritable = run_program_in(
      folder.path().string(), {"describe", "--bundle", "seat", "--out", "missing/seat.md"});
  EXPECT_EQ(unwritable.exit_code, 3);
  EXPECT_TRUE(unwritable.err.starts_with("error: writing missing/seat.md: ")) << unwritable.err;
  EXPECT_EQ(unwritable.out, "");
}

}  // namespace
}  // namespace velmor::cli

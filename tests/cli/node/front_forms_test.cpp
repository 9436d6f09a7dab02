// `velmor node`: which form of the words goes to which handler, run as the program. Forms whose
// handler is not in this build answer with their name and exit 69; every other form is the
// command's usage error with its usage lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/node/front_messages.hpp"
#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using Words = std::vector<std::string>;

std::string joined(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

class NodeForms : public ::testing::Test {
 protected:
  NodeForms() {
    folder_.write_pipeline("");
    folder_.write("nodes/hole_gauge/node.toml", "");
  }

  test::ProgramOutput node(Words words) const {
    words.insert(words.begin(), "node");
    return test::run_program_in(folder_.path().string(), words);
  }

  test::TempFolder folder_{"node-forms"};
};

TEST_F(NodeForms, EachFormReachesItsHandlerWithJsonAnywhere) {
  // The words, and the command the handler that got them names.
  struct Case {
    Words words;
    std::string handler;
  };
  const std::vector<Case> cases = {
      {{"lib"}, "node lib"},
      {{"lib", "--json"}, "node lib"},
      {{"lib", "ls", "nodes/hole_gauge", "extra"}, "node lib"},
  };
  for (const Case& c : cases) {
    const test::ProgramOutput r = node(c.words);
    EXPECT_EQ(r.exit_code, 69) << joined(c.words);
    EXPECT_EQ(r.out, "") << joined(c.words);
    EXPECT_EQ(r.err, "error: `velmor " + c.handler + "` is not in this build yet.\n")
        << joined(c.words);
  }
}

TEST_F(NodeForms, OtherFormsAreUsageErrorsWithTheCommandsLines) {
  // The words, and the message above the usage lines.
  struct Case {
    Words words;
    std::string message;
  };
  const auto not_a_form = [](const std::string& typed) {
    return "`velmor node " + typed + "` is not one of the forms below";
  };
  const std::vector<Case> cases = {
      {{}, "node needs a subcommand"},
      {{"--json"}, "node needs a subcommand"},
      {{"frobnicate", "seat"}, "node has no subcommand 'frobnicate'"},
      {{"NEW", "seat", "acme/x"}, "node has no subcommand 'NEW'"},
      {{"ls", "--checks", "seat"}, not_a_form("ls --checks seat")},
      {{"ls", "seat", "--checks", "more"}, not_a_form("ls seat --checks more")},
      {{"ls"}, not_a_form("ls")},
      {{"new", "seat"}, not_a_form("new seat")},
      {{"new", "seat", "acme/x", "--json", "more"}, not_a_form("new seat acme/x more")},
      {{"build", "nodes/hole_gauge", "nodes/other"},
       not_a_form("build nodes/hole_gauge nodes/other")},
      {{"build"}, not_a_form("build")},
      {{"source", "nodes/hole_gauge", "src/lib.rs", "--draft", "--write"},
       not_a_form("source nodes/hole_gauge src/lib.rs --draft --write")},
      {{"source", "nodes/hole_gauge", "src/lib.rs", "--check", "--draft"},
       not_a_form("source nodes/hole_gauge src/lib.rs --check --draft")},
      {{"source", "nodes/hole_gauge", "src/lib.rs", "--print"},
       not_a_form("source nodes/hole_gauge src/lib.rs --print")},
      {{"cases", "nodes/hole_gauge", "--relative-to"},
       not_a_form("cases nodes/hole_gauge --relative-to")},
      {{"cases", "nodes/hole_gauge", "--relative", "seat"},
       not_a_form("cases nodes/hole_gauge --relative seat")},
      {{"case", "nodes/hole_gauge", "c1"}, not_a_form("case nodes/hole_gauge c1")},
      {{"case", "rm", "nodes/hole_gauge"}, not_a_form("case rm nodes/hole_gauge")},
      {{"try", "nodes/hole_gauge"}, not_a_form("try nodes/hole_gauge")},
      {{"keep", "nodes/hole_gauge"}, not_a_form("keep nodes/hole_gauge")},
      {{"bench"}, not_a_form("bench")},
      {{"open", "nodes/hole_gauge", "--json", "again"}, not_a_form("open nodes/hole_gauge again")},
      {{"toolchain", "--instal"}, not_a_form("toolchain --instal")},
      {{"rm", "seat"}, not_a_form("rm seat")},
  };
  const std::string lines = usage_lines_of("node");
  for (const Case& c : cases) {
    const test::ProgramOutput r = node(c.words);
    EXPECT_EQ(r.exit_code, 64) << joined(c.words);
    EXPECT_EQ(r.out, "") << joined(c.words);
    EXPECT_EQ(r.err, "error: " + c.message + "\n\n" + lines + "\n") << joined(c.words);
  }
}

TEST_F(NodeForms, BuildRefusesAFolderThatIsNotANodeOrHoldsUnsavedChanges) {
  const test::ProgramOutput missing = node({"build", "hole_gauge"});
  EXPECT_EQ(missing.exit_code, 64);
  EXPECT_EQ(
      missing.err,
      "error: " + not_a_node_message("hole_gauge", node_name_hint("nodes/hole_gauge")) + "\n");

  folder_.write("nodes/hole_gauge/src/lib.rs", "// saved\n");
  folder_.write("nodes/hole_gauge/src/.lib.draft.rs", "// edited\n");
  const test::ProgramOutput unsaved = node({"build", "nodes/hole_gauge", "--json"});
  EXPECT_EQ(unsaved.exit_code, 3);
  EXPECT_EQ(unsaved.out, "");
  EXPECT_EQ(unsaved.err,
            "error: nodes/hole_gauge has changes that are not saved (nodes/hole_gauge/src/lib.rs "
            "changed), and a build is of the saved source. Save first (the editor's Save, or "
            "`velmor draft <pipeline> --save`), then try again.\n");
}

}  // namespace
}  // namespace velmor::cli

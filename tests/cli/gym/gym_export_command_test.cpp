// `velmor gym export`: where the export lies and what went into it, as text (the folder on
// standard output, the summary on standard error) or as JSON with nothing on standard error; and
// that a refused or failed export prints nothing on standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/gym/gym_project_files.hpp"
#include "cli/run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

TEST(GymExportCommand, CountsWhatWasAndWasNotExported) {
  GymProjectFiles files("gym-export");
  files.toml(gym_toml_text("classify", {"good", "bad"}));
  files.capture("000001", sidecar_with_label("class = \"\"\n"));
  files.capture("000002", "capture_version = 1\n");
  const ProgramOutput none = run_program({"gym", "export", files.gym()});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "gym/parts/.export\n");
  EXPECT_EQ(none.err,
            "exported 0 capture(s) at 64x48, 3 band(s); 2 unanswered and 0 left out were not\n");
  EXPECT_TRUE(fs::is_regular_file(fs::path(files.gym()) / ".export/export.json"));

  // A started capture counts as unanswered, never as left out.
  files.toml(gym_toml_text("segment", {"dent"}, 8, 8, 64, 48, "bands = 1\n"));
  files.capture("000001",
                sidecar_with_label("done = false\n" + drawn_entry("paint", "dent", 20, 20)));
  files.capture("000002",
                sidecar_with_label("done = true\n" + drawn_entry("paint", "dent", 20, 20)));
  files.capture("000003",
                sidecar_with_label("done = true\n" + drawn_entry("paint", "crack", 20, 20)));
  files.capture("000004", sidecar_with_label("done = false\n"));
  const ProgramOutput json = run_program({"gym", "--json", "export", files.gym()});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.out,
            "{\"dir\":\"gym/parts/.export\",\"exported\":1,\"left_out\":1,\"unanswered\":2}\n");
  const ProgramOutput text = run_program({"gym", "export", files.gym() + "/gym.toml"});
  EXPECT_EQ(text.err,
            "exported 1 capture(s) at 64x48, 1 band(s); 2 unanswered and 1 left out were not\n");
}

TEST(GymExportCommand, RefusalsPrintNothingOnStandardOutput) {
  GymProjectFiles files("gym-export-refused");
  files.toml(gym_toml_text("classify", {"good", "bad"}));
  const ProgramOutput two = run_program({"gym", "export", files.gym(), "more"});
  EXPECT_EQ(two.exit_code, 64);
  EXPECT_EQ(two.out, "");

  files.toml(gym_toml_text("classify", {"good"}));
  const ProgramOutput problem = run_program({"gym", "export", files.gym(), "--json"});
  EXPECT_EQ(problem.exit_code, 3);
  EXPECT_EQ(problem.out, "");
  EXPECT_EQ(problem.err,
            "error: nothing can be exported until the project is fixed:\n  a classifier chooses "
            "between classes, and gym.toml names 1: add a [[class]] for each answer, including "
            "the one that means nothing is wrong\n");

  // A region whose second shape takes away all the first adds: the first labelled capture's cut
  // fails, and the export stops there.
  files.toml(
      "task = \"classify\"\n[region]\n[[region.shape]]\nkind = \"rect\"\ncenter = { x = 40, y = 32 "
      "}\nsize = { width = 64, height = 48 }\n[[region.shape]]\nop = \"subtract\"\nkind = "
      "\"rect\"\ncenter = { x = 40, y = 32 }\nsize = { width = 70, height = 50 }\n[[class]]\nname "
      "= \"good\"\n[[class]]\nname = \"bad\"\n");
  files.capture("000001", sidecar_with_label("class = \"good\"\n"));
  const ProgramOutput cut = run_program({"gym", "export", files.gym(), "--json"});
  EXPECT_EQ(cut.exit_code, 3);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err,
            "error: capture 000001: the region holds no pixels: its shapes take away everything "
            "they add\n");
}

}  // namespace
}  // namespace velmor::test

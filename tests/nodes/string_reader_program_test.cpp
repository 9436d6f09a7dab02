// The string_reader node as the program loads it: a font named relative to the inspection, a
// failing variant, and an author check read against the last run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/digest.hpp"
#include "cli/run_program.hpp"
#include "records/run_record.hpp"
#include "string_reader_test_support.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nodes::string_reader {
namespace {

namespace fs = std::filesystem;
using test::run_program;

// A camera reading part.png and a string reader whose font lies in fonts/ of the inspection.
std::string pipeline(std::string_view reader_params, std::string_view tail = "") {
  return "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
         "type = \"camera_source\"\nnext = \"read\"\n"
         "params = { source = \"file\", directory = \".\", frame = \"part.png\" }\n\n"
         "[[node]]\nid = \"read\"\ntype = \"string_reader\"\n[node.params]\n"
         "image = \"cam.image\"\nfont.file = \"fonts/digits.toml\"\n"
         "region = { kind = \"rect\", center = [20, 10], size = [30, 12] }\n" +
         std::string(reader_params) + std::string(tail);
}

class StringReaderProgram : public ::testing::Test {
 protected:
  StringReaderProgram() {
    folder_.write("line/fonts/digits.toml", kDigitsFont);
    fs::create_directories(folder_ / "elsewhere");
  }

  // `velmor validate` of the inspection, run from a folder that is not the inspection's.
  test::ProgramOutput validate() {
    const fs::path before = fs::current_path();
    fs::current_path(folder_ / "elsewhere");
    test::ProgramOutput out = run_program({"validate", (folder_ / "line").string()});
    fs::current_path(before);
    return out;
  }

  velmor::test::TempFolder folder_{"string-reader-program"};
};

TEST_F(StringReaderProgram, ValidatesWithAFontBesideTheInspection) {
  folder_.write_pipeline(pipeline("[[node.params.string]]\nname = \"serial\"\npattern = "
                                  "\"^[01]{4}$\"\nsize = { min = 4, max = 4 }\n"),
                         "line");
  const test::ProgramOutput ok = validate();
  EXPECT_EQ(ok.exit_code, 0) << ok.out << ok.err;
  // The font is an artefact of the inspection: the lock fingerprints it.
  ASSERT_EQ(run_program({"lock", (folder_ / "line").string()}).exit_code, 0);
  EXPECT_NE(
      folder_.read("line/pipeline.lock").find("node = \"read\"\nfile = \"fonts/digits.toml\""),
      std::string::npos);

  // A pattern the font cannot fill is refused when the inspection loads.
  folder_.write_pipeline(
      pipeline("[[node.params.string]]\nname = \"serial\"\npattern = \"^[A-Z]{4}$\"\n"), "line");
  const test::ProgramOutput refused = validate();
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE((refused.out + refused.err).find("font 'digits' has no glyph for any of them"),
            std::string::npos)
      << refused.out << refused.err;
}

TEST_F(StringReaderProgram, AVariantThatCouldNeverReadIsRefusedUnderItsName) {
  std::string text =
      pipeline("[[node.params.string]]\nname = \"serial\"\n",
               "\n[[variant]]\nid = \"day\"\nset = { \"read.read.min_contrast\" = 30 }\n"
               "\n[[variant]]\nid = \"night\"\nset = { \"read.read.min_contrast\" = 0 }\n");
  text.insert(text.find('\n') + 1, "default_variant = \"day\"\n");
  // The variants' port check configures the node under each variant from the settings as
  // written, with the font path not yet resolved against the folder, so it names it in full.
  const std::string font = (folder_ / "line/fonts/digits.toml").string();
  text.replace(text.find("fonts/digits.toml"), std::string("fonts/digits.toml").size(), font);
  folder_.write_pipeline(text, "line");
  const test::ProgramOutput out = validate();
  EXPECT_EQ(out.exit_code, 3) << out.err;
  EXPECT_NE(out.err.find("configuring node 'read' under variant 'night': read.min_contrast is "
                         "the intensity difference"),
            std::string::npos)
      << out.err;
}

TEST_F(StringReaderProgram, AFontThatIsNotTomlExitsAsAFileThatDoesNotRead) {
  folder_.write("line/fonts/digits.toml", "font_version = 1\nname = [\n");
  folder_.write_pipeline(pipeline("[[node.params.string]]\nname = \"serial\"\n"), "line");
  const test::ProgramOutput out = run_program({"run", (folder_ / "line").string()});
  EXPECT_EQ(out.exit_code, 4) << out.out << out.err;
  EXPECT_NE(out.err.find("parsing font file " + (folder_ / "line/fonts/digits.toml").string()),
            std::string::npos)
      << out.err;
}

TEST_F(StringReaderProgram, TheScaleDriftCheckReadsTheLastRun) {
  const fs::path file =
      folder_.write_pipeline(pipeline("[[node.params.string]]\nname = \"serial\"\n"
                                      "scale = { nominal = 10.0, min = 0.5, max = 2.0 }\n"),
                             "line");
  const auto write_run = [&](double scale) {
    RunRecord run;
    run.pipeline = file.string();
    run.pipeline_hash = *file_sha256(file);
    NodeRecord read;
    read.id = "read";
    read.kind = "string_reader";
    read.run_status = "ok";
    read.outputs["status"] = RecordedStatus{"ok", "run_status"};
    read.outputs["scale"] = RecordedScalar{scale, Dimension{}, "", false};
    run.nodes = {read};
    ASSERT_TRUE(run_record_write(run, last_run_path(file)).ok());
  };
  const std::string drift = "the_print_has_drifted_toward_a_scale_bound";
  write_run(10.0);  // at nominal: well inside the band
  const test::ProgramOutput inside = validate();
  EXPECT_EQ(inside.err.find(drift), std::string::npos) << inside.err;
  for (double near_bound : {19.0, 5.4}) {
    write_run(near_bound);
    const test::ProgramOutput near = validate();
    EXPECT_NE(near.err.find(drift), std::string::npos) << near_bound << "\n" << near.err;
  }
}

}  // namespace
}  // namespace velmor::nodes::string_reader

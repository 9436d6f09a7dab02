// What a new user meets, run as the program: a fresh inspection without its picture, the examples
// the repository ships, and files whose text would write control bytes to the terminal.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "grey_picture.hpp"
#include "os/build_target.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// Text a terminal shows as it is: nothing in it but line breaks would be escaped.
bool terminal_safe(const std::string& text) {
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); start <= text.size(); end = text.find('\n', start)) {
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (escape_for_terminal(line) != line) return false;
    start = end + 1;
  }
  return true;
}

class FirstStepsTest : public ProgramFolderTest {};

TEST_F(FirstStepsTest, AFreshInspectionWithoutItsPictureSaysSoOnce) {
  ASSERT_EQ(run_program({"new", "line1", "--at", root_.string()}).exit_code, 0);
  const std::string line = path("line1");
  const std::string reason = "holds no .png, .jpg or .jpeg files";

  const ProgramOutput run = run_program({"run", line});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(occurrences(run.out + run.err, reason), 1u) << run.out << run.err;
  EXPECT_NE(run.out.find("    image = <none>\n"), std::string::npos) << run.out;

  // The pipeline has a source; what it lacks is the source's picture.
  const ProgramOutput preview = run_program({"preview", line});
  EXPECT_EQ(preview.exit_code, 3);
  EXPECT_EQ(preview.err.rfind("error: `cam` has no picture: ", 0), 0u) << preview.err;
  EXPECT_EQ(occurrences(preview.err, reason), 1u) << preview.err;
  EXPECT_EQ(preview.err.find("needs a source"), std::string::npos) << preview.err;
  EXPECT_FALSE(anything_at(root_ / "out"));

  // No timings of frames that were never read, in either form of the report.
  for (const Words& words :
       {Words{"bench", line, "--frames", "3"}, Words{"bench", line, "--frames", "3", "--json"}}) {
    const ProgramOutput bench = run_program(words);
    EXPECT_EQ(bench.exit_code, 3);
    EXPECT_EQ(bench.out, "");
    EXPECT_EQ(bench.err.rfind("error: no frame was read, so there is nothing to time: `cam` has "
                              "no picture: ",
                              0),
              0u)
        << bench.err;
    EXPECT_EQ(occurrences(bench.err, reason), 1u) << bench.err;
  }
}

TEST_F(FirstStepsTest, ABenchThatReadsItsFramesTimesThem) {
  ASSERT_EQ(run_program({"new", "line1", "--at", root_.string()}).exit_code, 0);
  write_grey_picture(folder_, "line1/frame.png");
  const ProgramOutput bench = run_program({"bench", path("line1"), "--frames", "2"});
  EXPECT_EQ(bench.exit_code, 0) << bench.err;
  EXPECT_NE(bench.out.find("frames\t2\n"), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("\ncam\tcamera_source\t2\t"), std::string::npos) << bench.out;
}

// Each place that quotes a file's text into a message, given NUL, ESC, DEL, a C1 control and a
// lone continuation byte where the format lets them through: the program's output shows them
// escaped, never raw.
TEST_F(FirstStepsTest, HostileBytesInAFileAreShownEscaped) {
  const std::string node = "[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n";
  const std::string file_camera =
      node + "type = \"camera_source\"\nparams = { source = \"file\", directory = \".\", frame = ";
  struct Case {
    const char* where;
    std::string file;
    std::string beside;  // a file of this name is put beside the pipeline, when not empty
    Words command;
    std::string shown;  // what the output holds in place of the bytes
  };
  const Case cases[] = {
      {"the first key of a file that is not a pipeline",
       std::string("\x7f"
                   "ELF\0\x1b[31m\x80=1\n",
                   14),
       "",
       {"validate"},
       "the first key is `\\u{7f}ELF\\u{0}\\u{1b}[31m\\x80`"},
      {"the line a TOML error shows",
       "format_version = 2\n# \x1b]0;owned\x07 \x80\n",
       "",
       {"validate"},
       // The caret stands under the escaped byte.
       "2 | # \\u{1b}]0;owned\\u{7} \\x80\n  |" + std::string(23, ' ') + "^\ninvalid UTF-8"},
      {"an unknown field",
       "format_version = 2\n[[variable]]\nname = \"n\"\ntype = \"number\"\ninitial = 0\n"
       "\"\\u0000\\u001b[2J\\u007f\\u009b\" = 1\n",
       "",
       {"validate"},
       "unknown field `\\u{0}\\u{1b}[2J\\u{7f}\\u{9b}`"},
      {"an unknown node type",
       "format_version = 2\n" + node + "type = \"x\\u001b[2J\\u0000\\u007f\"\n",
       "",
       {"validate"},
       "unknown node type 'x\\u{1b}[2J\\u{0}\\u{7f}'"},
      {"the picture a camera looks for, and the pictures its folder holds",
       "format_version = 2\n" + file_camera + "\"\\u001b[2J\\u0000\\u007f.png\" }\n",
       // A file name's bad byte reads as U+FFFD, as file names do everywhere in messages.
       "a\x1b[2J\x80.png",
       {"run"},
       "no picture called `\\u{1b}[2J\\u{0}\\u{7f}.png`. It holds a\\u{1b}[2J\xEF\xBF\xBD.png."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path dir = root_ / ("case" + std::to_string(n++));
    // A Windows file name holds neither control characters nor bytes that are not text.
    if (!c.beside.empty() && os::built_for_windows()) continue;
    folder_.write(dir / "pipeline.toml", c.file);
    if (!c.beside.empty()) folder_.write(dir / c.beside, "not a picture");
    Words words = c.command;
    words.push_back(dir.string());
    const ProgramOutput got = run_program(words);
    const std::string all = got.out + got.err;
    EXPECT_TRUE(terminal_safe(all)) << c.where << ": " << ::testing::PrintToString(all);
    EXPECT_NE(all.find(c.shown), std::string::npos) << c.where << ":\n" << all;
  }
}

// Every example the repository ships is in canonical form and passes its own checks: validate
// reports no lint finding at all, not even a hint.
TEST(ShippedExamples, PassFmtValidateAndLint) {
  std::vector<fs::path> examples;
  for (const fs::directory_entry& entry : fs::directory_iterator(VELMOR_SOURCE_DIR "/examples")) {
    if (fs::exists(entry.path() / "pipeline.toml")) examples.push_back(entry.path());
  }
  ASSERT_FALSE(examples.empty());
  TempFolder home("examples-home");
  ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  for (const fs::path& example : examples) {
    const std::string file = (example / "pipeline.toml").string();
    for (const Words& words : {Words{"fmt", "--check", file}, Words{"validate", file}}) {
      const ProgramOutput checked = run_program(words);
      EXPECT_EQ(checked.exit_code, 0) << words[0] << " " << file << "\n" << checked.err;
      EXPECT_EQ(checked.out + checked.err, "") << words[0] << " " << file;
    }
    const ProgramOutput lint = run_program({"validate", file, "--json"});
    EXPECT_EQ(lint.exit_code, 0) << file;
    EXPECT_NE(lint.out.find("\"problems\":[]"), std::string::npos) << file << "\n" << lint.out;
  }
}

}  // namespace
}  // namespace velmor::test

/*
 * Checks how the words after `velmor assist` become an AssistWords, how a picture file becomes a
 * media type with base64 data, and how the command's usage lines are laid out. The functions are
 * called directly, without starting the program. Refusals from both readers pass through
 * usage_message, which splits off the usage lines and leaves the message for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/assist/assist_image.hpp"
#include "cli/assist/assist_options.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using Words = std::vector<std::string>;

// The message of a usage error of `assist`, checked to end in the command's usage lines.
std::string usage_message(const Error& error) {
  // Only the kind is certain at this point. The text is then cut at its first blank line: the
  // message stands before it and the usage lines after it.
  EXPECT_EQ(error.kind(), ErrorKind::Usage);
  const std::string& text = error.root();
  const std::size_t cut = text.find("\n\n");
  if (cut == std::string::npos) return text;
  EXPECT_EQ(text.substr(cut + 2), usage_lines_of("assist"));
  return text.substr(0, cut);
}

// Accepted words give "(read)", which matches no expected message, so a row that should have been
// refused fails with a readable value.
std::string refusal(const Words& words) {
  Result<AssistWords> read = read_assist_words(words);
  if (read.ok()) return "(read)";
  return usage_message(read.error());
}

TEST(AssistCmdOptions, EachWrongWordIsRefusedWithItsMessage) {
  struct Case {
    Words words;
    std::string message;
  };
  // `--json` is not taken as the value of `--model`, although the next test has `--fast` taken as
  // one. Values are checked even beside `--check`, and effort levels are case-sensitive, so `HIGH`
  // is refused. A word with a single dash counts as a prompt, which makes `-x y` two prompts,
  // while a bare `--` is an unknown option.
  const std::vector<Case> cases = {
      {{"--model", "--json"}, "--model needs a name"},
      {{"--backend"}, "--backend needs a name"},
      {{"--backend", "gemini"}, "`gemini` is not an assistant. One of: claude, codex."},
      {{"--check", "--backend", "gpt"}, "`gpt` is not an assistant. One of: claude, codex."},
      {{"--pipeline"}, "--pipeline needs a path"},
      {{"--resume"}, "--resume needs a session id"},
      {{"--effort"}, "--effort needs a level"},
      {{"--effort", "HIGH"},
       "`HIGH` is not an effort level. One of: low, medium, high, xhigh, max."},
      {{"--check", "--effort", "extreme"},
       "`extreme` is not an effort level. One of: low, medium, high, xhigh, max."},
      {{"--max-turns"}, "--max-turns needs a number"},
      {{"--image"}, "--image needs a path"},
      {{"--approve"}, "--approve needs the command, exactly as the session wrote it"},
      {{"--setup"}, "--setup needs login"},
      {{"--setup", "logout"}, "`logout` is not a setup step. One of: login."},
      {{"--setup", "install"},
       "Velmor does not install an assistant. Install Claude Code from "
       "https://claude.com/product/claude-code or Codex from "
       "https://developers.openai.com/codex/cli, and `velmor assist --check` finds it. The setup "
       "step there is: login."},
      {{"--"}, "`--` is not an option of `assist`"},
      {{"--verbose", "--gate"}, "`--verbose` is not an option of `assist`"},
      {{"first", "second"},
       "assist takes one prompt. Quote it: velmor assist \"widen the tolerance on seat_gap\""},
      {{"-x", "y"},
       "assist takes one prompt. Quote it: velmor assist \"widen the tolerance on seat_gap\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.words), c.message) << c.words.front();
  }
}

// One long list covers several rules at once: `--resume` given twice keeps `s2`, a repeated switch
// does no harm, and an empty `--max-turns` is kept as an empty value.
TEST(AssistCmdOptions, ValuesAreTakenAsTypedAndTheLastOneHolds) {
  Result<AssistWords> read = read_assist_words({"--model",         "--fast",
                                                "--json",          "-x",
                                                "--resume",        "s1",
                                                "--resume",        "s2",
                                                "--effort",        "max",
                                                "--max-turns",     "",
                                                "--image",         "a.png",
                                                "--approve",       "velmor deploy line3",
                                                "--backend",       "codex",
                                                "--pipeline",      "seat",
                                                "--restricted",    "--allow-pixels",
                                                "--with-mcp",      "--with-mcp",
                                                "--print-command", "--setup",
                                                "login",           "--check",
                                                "--skills"});
  // ASSERT stops the test here, since the lines below read through the result.
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_TRUE(read->json);
  EXPECT_EQ(read->options.model, "--fast");  // an option's argument may begin with --
  EXPECT_FALSE(read->options.fast);
  // The word stands where an option could, yet it is kept as the prompt because it has one dash,
  // not two.
  EXPECT_EQ(read->prompt, "-x");
  EXPECT_EQ(read->options.resume, "s2");
  EXPECT_EQ(read->options.effort, "max");
  EXPECT_EQ(read->options.max_turns, "");
  EXPECT_EQ(read->options.image_path, "a.png");
  EXPECT_EQ(read->approve, "velmor deploy line3");
  EXPECT_EQ(read->backend, AssistBackend::codex);
  EXPECT_EQ(read->pipeline, "seat");
  EXPECT_TRUE(read->options.restricted && read->options.allow_pixels && read->options.with_mcp);
  EXPECT_TRUE(read->print_command && read->setup_login && read->check && read->skills);
  EXPECT_FALSE(read->gate);
  // No word sets the hook command; the reader leaves it unset for its caller to fill in.
  EXPECT_FALSE(read->options.hook_command);
}

// The words after `--gate` would be refused if they were read: an unknown option, two prompts, or
// `--model` without its name. Words before it still count, so `why` is read first.
TEST(AssistCmdOptions, NothingAfterTheGateIsRead) {
  for (const Words& words : std::vector<Words>{
           {"--gate", "--bogus", "a", "b"}, {"why", "--gate", "--model"}, {"--gate"}}) {
    Result<AssistWords> read = read_assist_words(words);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_TRUE(read->gate);
    EXPECT_FALSE(read->options.model);
  }
  // No words at all is a valid reading, with the prompt left unset. Whether a prompt is needed is
  // not decided by this function.
  Result<AssistWords> none = read_assist_words({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->prompt || none->gate || none->backend);
  // A lone dash is handed on as the prompt text.
  Result<AssistWords> dash = read_assist_words({"-"});
  ASSERT_TRUE(dash.ok());
  EXPECT_EQ(dash->prompt, "-");
}

TEST(AssistCmdImage, TheExtensionInLowerCaseChoosesTheMediaType) {
  const test::TempFolder folder("assistcmd-image");
  const std::string png = folder.write("part.PNG", "\x89PNG").string();
  Result<AssistImage> image = read_assist_image(png);
  ASSERT_TRUE(image.ok()) << image.error().text();
  EXPECT_EQ(image->media_type, "image/png");
  // The four bytes 89 50 4E 47 in base64: the first three give `iVBO`, and the last one gives
  // `Rw==` with its padding.
  EXPECT_EQ(image->data, "iVBORw==");

  struct Case {
    std::string file;
    std::string media_type;
  };
  // The content is a single `x` for each name, so the media type can come only from the extension.
  // `jpg` and `jpeg` give the same type.
  for (const Case& c : std::vector<Case>{{"a.JPG", "image/jpeg"},
                                         {"a.jpeg", "image/jpeg"},
                                         {"a.Gif", "image/gif"},
                                         {"a.webp", "image/webp"}}) {
    Result<AssistImage> read = read_assist_image(folder.write(c.file, "x").string());
    ASSERT_TRUE(read.ok()) << c.file;
    EXPECT_EQ(read->media_type, c.media_type) << c.file;
  }
}

TEST(AssistCmdImage, OtherFilesAreRefusedAfterTheyWereRead) {
  const test::TempFolder folder("assistcmd-image");
  const std::string tail =
      " and the session reads png, jpeg, gif and webp. Refusing rather than sending it as one of "
      "those and having it come back as a question about nothing.";
  // The name is written in capitals and the message says `bmp`, so the lowered extension is what
  // gets reported.
  const std::string bmp = folder.write("scan.BMP", "BM").string();
  Result<AssistImage> read = read_assist_image(bmp);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(usage_message(read.error()), "`" + bmp + "` is a bmp" + tail);

  // Without an extension there is nothing to name, and the message uses a phrase in its place.
  const std::string bare = folder.write("scan", "BM").string();
  read = read_assist_image(bare);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(usage_message(read.error()), "`" + bare + "` is a file with no extension" + tail);

  // This name has a refused extension as well as no file behind it. The answer is about the
  // missing file, which shows that reading comes before the extension check.
  const std::string missing = (folder / "gone.bmp").string();
  read = read_assist_image(missing);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(usage_message(read.error()),
            "there is no picture at `" + missing +
                "` (No such file or directory). `--image` takes a file, and it is put into the "
                "conversation rather than sent anywhere else.");
}

TEST(AssistCmdUsage, TheUsageLinesOfAssistAreItsSevenLinesAligned) {
  // Seven spaces are the width of `usage: `, so each further form of the command starts under the
  // first `velmor`.
  const std::string indent(7, ' ');
  // Seven more than the 14 characters of `velmor assist `, which puts continued options under the
  // first option.
  const std::string under(21, ' ');
  // The last line has no line break, so a caller that prints the text adds its own.
  EXPECT_EQ(usage_lines_of("assist"),
            "usage: "
            "velmor assist [<prompt>] [--backend claude|codex] [--pipeline <p>] [--resume "
            "<id>]\n" +
                under + "[--model <name>] [--effort low|medium|high|xhigh|max] [--max-turns n]\n" +
                under + "[--fast] [--image <file>] [--allow-pixels] [--with-mcp] [--restricted]\n" +
                under + "[--approve <command>] [--json]\n" + indent +
                "velmor assist --check [--backend claude|codex] [--json]\n" + indent +
                "velmor assist --setup login [--backend claude|codex] [--print-command]\n" +
                indent + "velmor assist --skills [--pipeline <p>] [--json]");
}

}  // namespace
}  // namespace velmor::cli

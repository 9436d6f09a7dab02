/*
 * Runs a table of SKILL.md texts through read_skill_front_matter and compares the name and
 * description that come back. The rows fix which lines count as front matter, how keys and quotes
 * are treated, and how indented blocks are folded into one line. The loop passes "folder" as the
 * fallback name, so a row expecting "folder" proves that no usable name was read, and an empty
 * description means that none was found.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/assist/skill_listing.hpp"

namespace velmor::cli {
namespace {

struct FrontMatterCase {
  // Printed only when a check on this row fails, to tell which row it was.
  const char* what;
  const char* text;
  // Has to be "folder" where the text gives no usable name, the same word the loop passes as
  // fallback.
  const char* name;
  const char* description;
};

// Block lines are trimmed and joined with one space for each line break, for `|` as well as for
// `>`. So "first", an empty line and "second" become "first", a space, nothing, a space and
// "second", which is why two spaces are expected. Quotes are dropped only as a matching pair
// around a plain value, and backslashes inside them stay as written.
TEST(SkillFrontMatter, ReadsNameAndDescriptionAsClaudeCodeWrites) {
  const FrontMatterCase cases[] = {
      {"plain values", "---\nname: tune\ndescription: Tunes a tolerance\n---\nbody\n", "tune",
       "Tunes a tolerance"},
      {"no front matter", "# Tune\nname: other\n", "folder", ""},
      {"empty file", "", "folder", ""},
      {"the opening line may be padded and end in CRLF",
       "  ---  \r\nname: tune\r\ndescription: x\r\n---\r\n", "tune", "x"},
      {"double quotes go, nothing inside is unescaped",
       "---\nname: \"tune\"\ndescription: \"a \\\"b\\\" \\n\"\n---\n", "tune", "a \\\"b\\\" \\n"},
      {"single quotes go", "---\nname: 'tune'\n---\n", "tune", ""},
      {"an unclosed quote stays", "---\nname: \"tune\n---\n", "\"tune", ""},
      {"mismatched quotes stay", "---\nname: \"tune'\n---\n", "\"tune'", ""},
      {"a lone quote stays", "---\nname: \"\n---\n", "\"", ""},
      {"empty quotes leave the default", "---\nname: \"\"\n---\n", "folder", ""},
      {"quotes around spaces leave the default", "---\nname: \"  \"\n---\n", "folder", ""},
      {"a key with nothing after the colon", "---\nname:\ndescription:   \n---\n", "folder", ""},
      {"capital keys are not read", "---\nName: tune\nDESCRIPTION: x\n---\n", "folder", ""},
      {"other keys are skipped", "---\nlicense: MIT\nname: tune\nallowed-tools: Bash\n---\n",
       "tune", ""},
      {"lines without a colon are skipped", "---\njust words\nname: tune\n---\n", "tune", ""},
      {"the key is trimmed, the value split at the first colon", "---\n  name  :  a: b  \n---\n",
       "a: b", ""},
      {"a later value replaces an earlier one", "---\nname: one\nname: two\n---\n", "two", ""},
      {"a later empty value keeps the earlier one", "---\nname: one\nname:\n---\n", "one", ""},
      {"a front matter that never closes is read to the end",
       "---\nname: tune\ndescription: still read", "tune", "still read"},
      {"lines after the closing line are not read", "---\nname: tune\n---\ndescription: body\n",
       "tune", ""},
      {"folded block", "---\ndescription: >\n  first line\n  second line\nname: tune\n---\n",
       "tune", "first line second line"},
      {"a blank line in a block gives two spaces",
       "---\ndescription: >-\n  first\n\n  second\n---\n", "folder", "first  second"},
      {"literal block, tab indent, trailing blank lines trimmed",
       "---\ndescription: |\n\tone\n   \n\ttwo\n\n\n---\n", "folder", "one  two"},
      {"the rest of a block's opening line is ignored", "---\nname: | ignored\n  tune\n---\n",
       "tune", ""},
      {"the closing line ends a block", "---\ndescription: >\n  text\n  ---\nname: late\n",
       "folder", "text"},
      {"an unclosed block is closed at the end", "---\ndescription: >\n  to the end", "folder",
       "to the end"},
      {"an empty block keeps the earlier value",
       "---\ndescription: kept\ndescription: >\nname: tune\n---\n", "tune", "kept"},
      {"a block's lines are not read as keys", "---\ndescription: >\n  name: inner\n---\n",
       "folder", "name: inner"},
      {"quotes stay on a block's text", "---\ndescription: >\n  \"quoted\"\n---\n", "folder",
       "\"quoted\""},
  };
  for (const FrontMatterCase& c : cases) {
    // The row's expected name depends on this literal: changing it here means changing the rows
    // that expect the fallback.
    const SkillEntry skill = read_skill_front_matter(c.text, "folder");
    // EXPECT rather than ASSERT lets the remaining rows run after one fails.
    EXPECT_EQ(skill.name, c.name) << c.what;
    EXPECT_EQ(skill.description, c.description) << c.what;
  }
}

}  // namespace
}  // namespace velmor::cli

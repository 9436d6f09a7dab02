/*
 * Holds the texts of the built-in skills to a fixed structure and checks which velmor commands
 * they quote. Small helpers cut a skill's text by its level-2 headings and collect its code spans,
 * and line_changing_in_shell then tells which of those commands change a running line. The deploy
 * skill must name all of them in its first section, while the other skills may name them only in
 * the section that forbids them. Most helpers return views into the skill texts, so nothing is
 * copied until commands are collected or a part is removed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/assist/briefing_files.hpp"
#include "cli/assist/line_changing.hpp"

namespace velmor::cli {
namespace {

struct ExpectedSkill {
  std::string_view name;
  std::string_view description;
  std::string_view heading;
  // Titles without the leading "## ", in the order they appear in the text.
  std::vector<std::string_view> sections;
};

// The entries are compared with briefing_skills() index by index, so their order is part of the
// expectation.
const std::vector<ExpectedSkill> kExpected = {
    {"velmor-build-a-node",
     "Make a node of the user's own for this Velmor inspection when no built-in node, and no "
     "combination of them with an expression, does what was asked. Covers when to offer it, the "
     "exact velmor node commands, the rules a node must keep, and how to prove it works before it "
     "goes on the chart.",
     "Building a node for this inspection",
     {"First: is a new node the answer?", "The steps", "Rules a node must keep", "Using a library",
      "When it will not come right"}},
    {"velmor-deploy",
     "Put this Velmor inspection on a line, or see, stop, start or roll back what a line runs, or "
     "update Velmor on a line PC. Covers what to check before sending, the exact velmor commands, "
     "and the commands that change a running line, which need the person's yes first.",
     "Putting an inspection on a line",
     {"Ask first, every time", "Before sending", "Sending", "After sending",
      "Going back, stopping and starting", "A line with no network", "Machines and Velmor on them",
      "When it refuses"}},
    {"velmor-troubleshoot",
     "Find out why this Velmor inspection, or a line running it, answered as it did. A part "
     "rejected or passed wrongly, a part that could not be judged, an error, an inspection that is "
     "too slow, a camera or PLC that does not answer, a line PC that does not run. Starts from the "
     "symptom, shows the evidence with velmor commands, and never changes a running line.",
     "Finding out why",
     {"First: which inspection, and which picture", "A part judged wrongly",
      "A part that could not be judged", "An error", "Too slow", "A camera", "A PLC", "A line PC",
      "This skill never changes a line", "When you cannot find it"}},
};

// An unknown name records a failure and gives an empty view, in which later searches simply find
// nothing.
std::string_view skill_text(std::string_view name) {
  for (const BriefingSkill& skill : briefing_skills()) {
    if (skill.name == name) return skill.text;
  }
  ADD_FAILURE() << "no skill " << name;
  return {};
}

std::vector<std::string_view> level_two_headings(std::string_view text) {
  std::vector<std::string_view> headings;
  std::size_t at = 0;
  // The leading line feed and the trailing space limit this to level-2 headings at the start of a
  // line: "\n### " does not match, because its fourth character is '#' and not a space.
  while ((at = text.find("\n## ", at)) != std::string_view::npos) {
    at += 4;
    // `at` stays at the start of the title, so the line feed that ends it can still open the match
    // for a heading on the very next line.
    headings.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return headings;
}

// The part of `text` under the level-2 heading `heading`, up to the next one.
std::string_view section(std::string_view text, std::string_view heading) {
  // The closing line feed makes the whole title match, so a heading that merely begins with the
  // same words is not taken.
  const std::string mark = "\n## " + std::string(heading) + "\n";
  const std::size_t start = text.find(mark);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find("\n## ", start + mark.size());
  // The result starts with the heading's own line and runs to the end of the text when no other
  // level-2 heading follows.
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The code spans of `text` that are velmor commands.
std::vector<std::string> velmor_commands(std::string_view text) {
  std::vector<std::string> commands;
  std::size_t at = 0;
  while ((at = text.find('`', at)) != std::string_view::npos) {
    // Backticks are paired from left to right, and one without a partner ends the scan.
    const std::size_t end = text.find('`', at + 1);
    if (end == std::string_view::npos) break;
    const std::string_view span = text.substr(at + 1, end - at - 1);
    // The space after the word leaves out a bare `velmor` and names such as `velmor-deploy`.
    if (span.starts_with("velmor ")) commands.emplace_back(span);
    at = end + 1;
  }
  return commands;
}

// A part that is not empty must occur in the text: erase throws when given the position of a
// failed find. Views returned by section() on the same text meet this.
std::string without(std::string_view text, std::string_view part) {
  std::string rest(text);
  if (!part.empty()) rest.erase(rest.find(part), part.size());
  return rest;
}

TEST(BriefingSkills, EachOpensWithItsFrontMatterAndHeadingAndHasItsSections) {
  // The loop indexes briefing_skills() up to the expected count, so a different size has to end
  // the test here.
  ASSERT_EQ(briefing_skills().size(), kExpected.size());
  for (std::size_t i = 0; i < kExpected.size(); ++i) {
    const ExpectedSkill& expected = kExpected[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(briefing_skills()[i].name, expected.name);  // written in this order
    const std::string_view text = skill_text(expected.name);
    const std::string opening = "---\nname: " + std::string(expected.name) +
                                "\ndescription: " + std::string(expected.description) +
                                "\n---\n# " + std::string(expected.heading) + "\n";
    EXPECT_EQ(text.substr(0, opening.size()), opening);
    EXPECT_TRUE(text.ends_with("\n"));
    // The marker line is appended straight after the text, so exactly one line feed must close the
    // last line.
    EXPECT_FALSE(text.ends_with("\n\n"));
    EXPECT_EQ(level_two_headings(text), expected.sections);
  }
}

TEST(BriefingSkills, TheDeploySkillAsksFirstForEveryLineChangingCommand) {
  const std::string_view ask_first = section(skill_text("velmor-deploy"), "Ask first, every time");
  // A set, because a command quoted several times must count once towards the total.
  std::set<std::string> named;
  for (const std::string& command : velmor_commands(ask_first)) {
    if (auto name = line_changing_in_shell(command)) named.insert(*name);
  }
  EXPECT_EQ(named.size(), 26u);  // one per row of the line-changing table
  EXPECT_NE(ask_first.find("Never ask for a password"), std::string_view::npos);
}

TEST(BriefingSkills, TheOtherSkillsNeverTellTheAssistantToChangeALine) {
  const std::string_view troubleshoot = skill_text("velmor-troubleshoot");
  // The section that forbids changing a line is cut out first, since it may name the commands.
  // Were it renamed, nothing would be cut and the check would only become stricter.
  const std::string told =
      without(troubleshoot, section(troubleshoot, "This skill never changes a line")) +
      std::string(skill_text("velmor-build-a-node"));
  for (const std::string& command : velmor_commands(told)) {
    EXPECT_FALSE(line_changing_in_shell(command).has_value()) << command;
  }
}

}  // namespace
}  // namespace velmor::cli

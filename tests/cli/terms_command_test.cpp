/*
 * Tests the `velmor terms` command from both ends: the text helpers that prepare the licence terms
 * and find their version line, then whole runs of the program. The runs share a fixture that
 * points VELMOR_HOME and VELMOR_TERMS into a temporary folder, so each test starts with no
 * acceptance record. Expected output is built from the built-in terms through the same helpers, so
 * a new version of the terms needs no change here.
 */
#include "cli/support/terms_command.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "cli/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using test::run_program;

TEST(Terms, ShownTextAndVersionLine) {
  // The leading comment goes together with the blank lines after it, CRLF becomes LF, and the
  // blank lines at the end shrink to one newline.
  EXPECT_EQ(terms_shown_text("<!-- notes -->\n\n\r\n# Terms\r\n\r\nVersion 4, effective 1 March "
                             "2027.\n  \n\n"),
            "# Terms\n\nVersion 4, effective 1 March 2027.\n");
  // Comment marks are dropped only as a leading block: here they stay in the text, which merely
  // gains its final newline.
  EXPECT_EQ(terms_shown_text("a --> b <!-- c"), "a --> b <!-- c\n");
  // The first line that parses wins. "one" is no number and 4294967296 is 2^32, one more than 32
  // bits hold, so both are passed over. The third line is taken despite its indent, plus sign,
  // dots and trailing spaces, and version 8 is never reached.
  const auto version = find_terms_version(
      "Version one, effective x.\nVersion 4294967296, effective y.\n  Version +7, effective 1 "
      "May 2027..  \nVersion 8, effective z.\n");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->number, 7U);
  EXPECT_EQ(version->effective, "1 May 2027");
  // The word is matched with its capital letter.
  EXPECT_FALSE(find_terms_version("version 1, effective x.\n"));

  // The built-in terms carry a version and never show the maintainers' comment.
  const std::string shown = terms_shown_text(terms_markdown());
  EXPECT_EQ(shown.find("<!--"), std::string::npos);
  EXPECT_TRUE(find_terms_version(shown));
}

class TermsCommand : public ::testing::Test {
 protected:
  TermsCommand() {
    env_.set("VELMOR_HOME", (folder_ / "home").string());
    env_.set("VELMOR_TERMS", record_.string());
  }
  // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that returns a
  // value. Output that is not JSON makes parse throw, which fails the test.
  nlohmann::json json_of(const std::vector<std::string>& words) {
    auto answer = run_program(words);
    EXPECT_EQ(answer.exit_code, 0) << answer.err;
    return nlohmann::json::parse(answer.out);
  }
  test::ScopedEnv env_;
  test::TempFolder folder_;
  // Declared after folder_, because members are initialised in order and this one reads it. The
  // folders new/folder do not exist at first, so accepting has to make them.
  std::filesystem::path record_ = folder_ / "new/folder/terms.toml";
};

TEST_F(TermsCommand, AcceptanceIsRecordedOnceAndKept) {
  const std::string shown = terms_shown_text(terms_markdown());
  const auto version = *find_terms_version(shown);
  auto plain = run_program({"terms"});
  EXPECT_EQ(plain.out, shown);
  EXPECT_EQ(plain.err,
            "\nNot accepted on this computer yet. The editor asks the first time it opens; "
            "`velmor terms --accept` records it from here.\n");
  const nlohmann::json before = json_of({"terms", "--json"});
  // Compared as dumped text: nlohmann::json keeps keys sorted, so the order written here does not
  // matter, while a number turned into a string would show.
  EXPECT_EQ(before.dump(), nlohmann::json({{"accepted", false},
                                           {"accepted_on", nullptr},
                                           {"effective", version.effective},
                                           {"from", nullptr},
                                           {"text", shown},
                                           {"version", version.number}})
                               .dump());

  auto accepted = run_program({"terms", "--accept"});
  ASSERT_EQ(accepted.exit_code, 0) << accepted.err;
  const std::string text = folder_.read(record_);
  // The opening `accepted_on = "` is 15 characters long and a day such as 2020-01-01 is 10. Taking
  // the day from the record instead of the clock keeps a run across midnight from failing.
  const std::string day = text.substr(text.find("accepted_on = \"") + 15, 10);
  EXPECT_EQ(text,
            "# The Velmor Vision licence terms were accepted on this computer. `velmor terms` "
            "prints them.\nversion = " +
                std::to_string(version.number) + "\naccepted_on = \"" + day +
                "\"\nfrom = \"command line\"\n");
  EXPECT_EQ(accepted.out, "accepted version " + std::to_string(version.number) +
                              " of the licence terms (" + version.effective + ") on " + day + "\n");
  // A second acceptance, from the editor, keeps the first record.
  const nlohmann::json again = json_of({"terms", "--accept", "--from", "editor", "--json"});
  EXPECT_EQ(again["from"], "command line");
  EXPECT_EQ(again["accepted"], true);
  EXPECT_EQ(folder_.read(record_), text);
  EXPECT_EQ(run_program({"terms"}).err, "\nAccepted on this computer on " + day + ".\n");

  // Records that do not count: another version, a negative or text version, no day.
  for (const char* record : {"version = 0\naccepted_on = \"2020-01-01\"\n",
                             "version = -1\naccepted_on = \"2020-01-01\"\n",
                             "version = \"1\"\naccepted_on = \"2020-01-01\"\n", "version = 1\n"}) {
    folder_.write(record_, record);
    // json_of also expects exit code 0, so a record that does not count reads as not accepted and
    // is no error.
    EXPECT_EQ(json_of({"terms", "--json"})["accepted"], false) << record;
  }
  // The last record of the loop, the one without a day, is still on disk. As it does not count,
  // this acceptance replaces it and "editor" is stored, unlike the second acceptance above.
  EXPECT_EQ(json_of({"terms", "--json", "--accept", "--from", "editor"})["from"], "editor");
}

TEST_F(TermsCommand, RefusesUnknownWordsAndABadFrom) {
  // One call lacks the value, the other shows that the value is case-sensitive.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"terms", "--from"}, {"terms", "--from", "Editor"}}) {
    auto refused = run_program(words);
    EXPECT_EQ(refused.exit_code, 64);
    // rfind from position 0 gives 0 only when the text starts with the message, so more may follow
    // it.
    EXPECT_EQ(refused.err.rfind("error: --from says where the terms were accepted: `editor` or "
                                "`command-line`\n",
                                0),
              0U)
        << refused.err;
  }
  auto unknown = run_program({"terms", "--yes"});
  EXPECT_EQ(unknown.exit_code, 64);
  EXPECT_EQ(unknown.err.rfind("error: unknown argument '--yes'. `velmor terms` prints the licence "
                              "terms, `velmor terms --accept` records that you accept them, and "
                              "either takes `--json`.\n",
                              0),
            0U);
  EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace
}  // namespace velmor::cli

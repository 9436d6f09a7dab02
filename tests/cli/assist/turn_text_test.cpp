/*
 * Feeds single events to event_text and checks which text goes to standard output and which to
 * standard error. The assistant's words and the line break at done belong to the first; progress,
 * questions, approvals and failure reasons belong to the second. Rows with missing or wrongly
 * typed fields show that an incomplete event still gives usable text or none.
 */
#include "cli/assist/turn_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmor::cli {
namespace {

struct TextCase {
  const char* event;
  // Empty when no session is known; the hints then mention --resume without an id, since no
  // complete command can be given.
  std::optional<std::string> session;
  const char* out;
  const char* err;
};

// In the plan row one of two steps is done, so "[1/2]" is followed by "b", the step still pending.
// A missing name, question or command is shown as "?", while an `on` that is not text is left out.
// A done event breaks the line even on failure, and its reason appears only when `ok` is not true.
TEST(TurnText, EachKindIsShownAsTheTurnShowsIt) {
  const std::vector<TextCase> cases = {
      {R"({"event":"text","text":"half a sen"})", {}, "half a sen", ""},
      {R"({"event":"starting","name":"Bash"})", {}, "", "  Bash: …\n"},
      {R"({"event":"starting"})", {}, "", "  ?: …\n"},
      {R"({"event":"tool","id":"t","name":"Read","on":"a.toml"})", {}, "", "  Read: a.toml\n"},
      {R"({"event":"tool","id":"t","name":"Glob","on":3})", {}, "", "  Glob\n"},
      {R"({"event":"finished","id":"t","ok":false})", {}, "", "  failed\n"},
      {R"({"event":"finished","id":"t"})", {}, "", ""},
      {R"({"event":"plan","steps":[{"state":"done","text":"a"},{"state":"pending","text":"b"}]})",
       {},
       "",
       "  [1/2] b\n"},
      {R"({"event":"plan","steps":[]})", {}, "", ""},
      {R"({"event":"done","ok":true,"reason":"success"})", {}, "\n", ""},
      {R"({"event":"done","ok":false,"reason":"error_max_turns"})", {}, "\n", "error_max_turns\n"},
      {R"({"event":"done","ok":false})", {}, "\n", ""},
      {R"({"event":"changed","path":"p"})", {}, "", ""},
      {R"({"event":"session","session":"s"})", {}, "", ""},
      {R"({"event":"error","error":"e"})", {}, "", ""},
      {R"({"event":"question","id":"q","questions":[{"question":"Which tolerance?","options":[)"
       R"({"label":"Tight","description":"0.1 mm"},{"label":"Loose"}]},{}]})",
       "abc", "",
       "\n? Which tolerance?\n    Tight -- 0.1 mm\n    Loose\n\n? ?\n"
       "Answer with: velmor assist --resume abc \"<your answer>\"\n"},
      {R"({"event":"question","id":"q"})", {}, "", "Answer in the next turn, with --resume.\n"},
      {R"({"event":"approve","id":"a","command":"velmor deploy seat"})", "abc", "",
       "\n? This changes a running line, and was not run:\n    velmor deploy seat\n"
       "To run it: velmor assist --resume abc --approve '<the command above>' \"yes\"\n"},
      {R"({"event":"approve","id":"a"})",
       {},
       "",
       "\n? This changes a running line, and was not run:\n    ?\n"
       "To run it, answer with --resume and --approve '<the command above>'.\n"},
  };
  for (const TextCase& c : cases) {
    // Events are parsed from text, so rows can leave out fields or give them a wrong type.
    const EventText text = event_text(nlohmann::json::parse(c.event), c.session);
    EXPECT_EQ(text.out, c.out) << c.event;
    // Both outputs are compared for each row, so text sent to the wrong one fails twice.
    EXPECT_EQ(text.err, c.err) << c.event;
  }
}

}  // namespace
}  // namespace velmor::cli

// The help commands for authors run as an assistant runs them: `check` on small inspections in a
// temporary folder, `expression`, `describe`, `audit` and `licenses`.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

using Words = std::vector<std::string>;

// A fixture source, a status node whose conditions read it, and a condition on the status's
// boolean output.
constexpr const char* kChecked = R"(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
next = "p"
params = { x = 1.0 }

[[node]]
id = "p"
type = "status"
next = "gate"
params = { conditions = [{ name = "wide", expression = "fix.fixture.angle > fix.fixture.x" }] }

[[node]]
id = "gate"
type = "condition"
params = { expression = "p.ok" }
)";

// The message and usage as they stand between `error: ` and the final newline, both of which the
// rows that use this add themselves.
constexpr const char* kCheckUsage =
    "check needs <pipeline> <node> <param.path> [expression]\n\n"
    "usage: velmor check <pipeline> <node> <setting> [<expression>] [--json]";

// Gives each test its own pipeline file, holding `kChecked` until the test writes something else,
// and ways to replace it and read it back.
class AuthorHelp : public ProgramFolderTest {
 protected:
  // The folder has to exist first, because an output stream does not create directories. `file_`
  // is already set here, since member initialisers run before the constructor's body.
  AuthorHelp() {
    std::filesystem::create_directories(root_ / "p");
    write(kChecked);
  }
  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the text is on disk before a program is started on it. Binary mode keeps line ends as they
  // are, as does the reading below, so texts can be compared byte for byte.
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string file_text() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Must stay declared above `p_`, which is built from it: members are initialised in the order of
  // their declaration.
  const std::filesystem::path file_ = root_ / "p" / "pipeline.toml";
  const std::string p_ = file_.string();
};

// Each row runs `check` on the same unchanged file. Exit code 0 means the expression was accepted,
// 3 that the pipeline with it was refused, and 64 that the command line was wrong or the setting
// holds no expression. Refusals with 3 go to standard output, those with 64 to standard error.
TEST_F(AuthorHelp, CheckSaysWhetherAnExpressionIsAcceptedAndWhatItYields) {
  struct Case {
    Words args;
    int exit;
    std::string out;
    std::string err;
  };
  const std::string not_expression =
      "\n\nusage: velmor check <pipeline> <node> <setting> "
      "[<expression>] [--json]\n";
  // The pipeline has one condition, at index 0, so `conditions.1` lies past the end and
  // `conditions.-1` must not count from the back. Advice does not change the exit code: both rows
  // with a `!` line still end with 0.
  const std::vector<Case> cases = {
      // A boolean compared with `true`: accepted, with the rewrite as advice.
      {{p_, "gate", "expression", "p.ok == true"},
       0,
       "ok\tp.ok == true\tcomes out as bool\n"
       "! comparing a boolean to `true` — write it directly: `p.ok`\n",
       ""},
      {{p_, "gate", "expression"}, 0, "ok\tp.ok\tcomes out as bool\n", ""},
      // A type the pipeline cannot tell gives the expression alone.
      {{p_, "gate", "expression", "default(p.ok, p.reason)"},
       0,
       "ok\tdefault(p.ok, p.reason)\n",
       ""},
      {{"--json", p_, "gate", "expression", "default(p.ok, p.reason)"},
       0,
       R"j({"advice":[],"expression":"default(p.ok, p.reason)","ok":true,"yields":null})j"
       "\n",
       ""},
      // A leading plus sign selects the same entry.
      {{p_, "p", "conditions.+0.expression", "--json"},
       0,
       R"({"advice":[],"expression":"fix.fixture.angle > fix.fixture.x","ok":true,)"
       R"("yields":"bool"})"
       "\n",
       ""},
      {{p_, "p", "conditions.1.expression"},
       64,
       "",
       "error: `p.conditions.1.expression` is not an expression in this pipeline" + not_expression},
      {{p_, "p", "conditions.-1.expression"},
       64,
       "",
       "error: `p.conditions.-1.expression` is not an expression in this pipeline" +
           not_expression},
      // A number for a numeric setting is stored as a number, which is no expression.
      {{p_, "fix", "x", "2"},
       64,
       "",
       "error: `fix.x` is not an expression in this pipeline" + not_expression},
      // A reference that names no port stops the check; that refusal is the advice.
      {{p_, "gate", "expression", "p"},
       0,
       "ok\tp\tcomes out as status\n! `p` names a node, not a value. Write `p.<port>`: every "
       "reference names its port, because one that does not silently changes meaning when the "
       "node's wiring changes, and `velmor rename` cannot follow it.\n",
       ""},
      // A candidate that does not parse fails the node, so the load refuses it.
      {{p_, "gate", "expression", "p.ok and"}, 3, "refused\t", ""},
      {{p_, "gate"}, 64, "", std::string("error: ") + kCheckUsage + "\n"},
      {{p_, "gate", "a", "b", "c"}, 64, "", std::string("error: ") + kCheckUsage + "\n"},
  };
  // Taken before the first run and compared after each one: `check` tries a candidate expression
  // without saving it, even when it is accepted.
  const std::string before = file_text();
  for (const Case& c : cases) {
    // The rows leave out the command word, so that `--json` can be placed before the pipeline in
    // one row and after the setting in another.
    Words args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_program(args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args.back() << "\n" << r.err;
    // A row whose output is just `refused` and a tab stands for any refusal, as the parser's
    // wording after it is not pinned here. Searching backwards from position 0 can match only at
    // the start, which makes this a test for a prefix.
    if (c.out == "refused\t") {
      EXPECT_EQ(r.out.rfind("refused\t", 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out) << c.args.back();
    }
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(file_text(), before) << c.args.back();
  }
}

TEST_F(AuthorHelp, CheckRefusesWhatTheWholePipelineCannotLoad) {
  // The added node gives text where `x` takes a number. No node leads to it and `gate` does not
  // read it, yet checking `gate` must fail, because the whole pipeline is loaded.
  std::string broken = kChecked;
  broken += "\n[[node]]\nid = \"bad\"\ntype = \"fixture_source\"\nparams = { x = \"abc\" }\n";
  write(broken);
  auto text = run_program({"check", p_, "gate", "expression"});
  EXPECT_EQ(text.exit_code, 3);
  EXPECT_EQ(text.out.rfind("refused\t", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("configuring node 'bad'"), std::string::npos) << text.out;
  EXPECT_EQ(text.err, "");
  // This time a candidate is given, where the run above checked the stored expression. The stored
  // one is also `p.ok`, so both runs must fail for the same reason.
  auto json = run_program({"check", p_, "gate", "expression", "p.ok", "--json"});
  EXPECT_EQ(json.exit_code, 3);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["advice"], nlohmann::json::array());
  // Text and JSON must carry the same reason: the text form is the JSON's `refused` with the word
  // and a tab before it and a newline after it.
  EXPECT_EQ(text.out, "refused\t" + document["refused"].get<std::string>() + "\n");
  EXPECT_EQ(file_text(), broken);
  // An edit the checked `set` refuses is a refusal too.
  auto missing = run_program({"check", p_, "nobody", "expression", "p.ok"});
  EXPECT_EQ(missing.exit_code, 3);
  // The file still holds the node `bad`, yet the missing node is what gets reported, so the edit
  // is tried before the pipeline is loaded.
  EXPECT_EQ(missing.out.rfind("refused\tno node called `nobody`", 0), 0u) << missing.out;
}

// Pins the reference's layout by its start, its headings and its counts, so adding or removing a
// function or operator means changing the numbers here.
TEST(Expression, TheReferenceAsTextAndJson) {
  auto text = run_program({"expression"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out.rfind("\nLogic\n  and\t", 0), 0u) << text.out.substr(0, 40);
  std::size_t lists = 0;
  std::size_t not_built = 0;
  // Each search starts one character after the last match, so the loop moves on and ends when
  // nothing more is found.
  for (std::size_t at = text.out.find("\nList\n"); at != std::string::npos;
       at = text.out.find("\nList\n", at + 1)) {
    ++lists;
  }
  for (std::size_t at = text.out.find("  (not built)\n"); at != std::string::npos;
       at = text.out.find("  (not built)\n", at + 1)) {
    ++not_built;
  }
  EXPECT_EQ(lists, 2u);
  EXPECT_EQ(not_built, 3u);
  // The text form drops the Markdown bold marks, while the JSON keeps them, as the last search in
  // `json.out` shows.
  EXPECT_EQ(text.out.find("**"), std::string::npos);
  EXPECT_NE(text.out.find("  clamp(x, low, high)\tHeld between two limits. A limit written here is "
                          "invisible to the tolerance report"),
            std::string::npos);

  auto json = run_program({"expression", "--json"});
  ASSERT_EQ(json.exit_code, 0);
  // nlohmann/json sorts an object's keys by default, which puts `function` before `operator` and
  // `available` first inside each entry. The entries of an array keep their order, so
  // `starts_with` really is the first function listed.
  EXPECT_EQ(
      json.out.rfind(R"({"function":[{"available":true,"group":"Text","name":"starts_with",)", 0),
      0u);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["function"].size(), 57u);
  EXPECT_EQ(document["operator"].size(), 21u);
  EXPECT_NE(json.out.find("**A limit written here is invisible to the tolerance report**"),
            std::string::npos);

  auto refused = run_program({"expression", "--json", "more"});
  EXPECT_EQ(refused.exit_code, 64);
  EXPECT_EQ(refused.err.rfind("error: unexpected argument 'more'\n", 0), 0u);
}

// The refusals come first, each with exit code 64 and nothing on standard output, then the text
// and JSON forms of one known type.
TEST_F(AuthorHelp, DescribeLooksATypeUpByItsIdAlone) {
  const std::string usage =
      "\n\nusage: velmor describe <type> [--pipeline <path>] [--json]\n"
      "       velmor describe --bundle [<pipeline>] [--out <file>]   (Markdown to paste into a "
      "chat)\n";
  // There is no field for standard output, because it must be empty in each of these rows.
  struct Case {
    Words args;
    int exit;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"describe", "Tally"}, 64, "error: no node type 'Tally'. `velmor types` lists them" + usage},
      {{"describe", "--json"}, 64, "error: describe needs a node type" + usage},
      {{"describe", "counter", "tally"}, 64, "error: unexpected argument 'tally'" + usage},
      {{"describe", "counter", "--pipeline"}, 64, "error: --pipeline needs a path" + usage},
      {{"describe", "counter", "--pipeline", p_, "--pipeline", p_},
       64,
       "error: unexpected argument '--pipeline'" + usage},
      // The bundle takes the words whatever comes before `--bundle`.
      {{"describe", "counter", "--bundle"},
       64,
       "error: unexpected argument 'counter'. A bundle takes a pipeline and, if it is not to go "
       "to the screen, a file: `velmor describe --bundle seat --out seat.md`." +
           usage},
  };
  for (const Case& c : cases) {
    auto r = run_program(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }

  auto text = run_program({"describe", "counter", "--pipeline", p_});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // The first line is the id, a tab and the display name. The lookup takes the id.
  EXPECT_EQ(text.out.rfind("counter\tCounter\n", 0), 0u);
  EXPECT_NE(text.out.find("\ninputs\n  verdict\tstatus\trequired,default\n"), std::string::npos);
  EXPECT_NE(text.out.find("  status\trun_status\tgenerated by the engine on every node\n"),
            std::string::npos);

  auto json = run_program({"describe", "--json", "counter"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"check\":", 0), 0u) << json.out.substr(0, 20);
  const auto document = nlohmann::json::parse(json.out);
  // The port the engine adds to every node is kept apart from the type's own description in the
  // JSON, whereas the text lists it among the ports with a note.
  EXPECT_EQ(document["engine_port"]["name"], "status");
  EXPECT_EQ(document["engine_port"]["type"], "run_status");
  EXPECT_EQ(document["type"]["id"], "counter");
}

// Covers a single type in both forms, then the order of the full list, then the command lines that
// are refused.
TEST_F(AuthorHelp, AuditOneTypeOrEveryType) {
  auto one = run_program({"audit", "counter"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out.rfind("counter\tno gaps a rule can see\n\nby hand\tnothing above scores "
                          "these, and they are where the last four bugs were\n\tAdd it from the "
                          "palette.",
                          0),
            0u)
      << one.out;
  // Counting newlines pins the number of questions without repeating their wording: 1 + 1 + 1 + 10
  // = 13.
  std::size_t questions = 0;
  for (char c : one.out) questions += c == '\n' ? 1 : 0;
  EXPECT_EQ(questions, 13u);  // the line, the empty line, the heading and ten questions

  auto json = run_program({"audit", "--json", "counter"});
  EXPECT_EQ(json.out, R"({"category":"Utilities","checks":1,"gaps":[],"hints":4,"id":"counter",)"
                      R"("inputs":1,"name":"Counter","params":3,"ports":2})"
                      "\n");

  // Every type, worst first: types without gaps come last as finished, in id order.
  auto all = run_program({"audit"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_NE(all.out.find("counter\tfinished\n"), std::string::npos);
  // The first `finished` that ends a line must come right after a tab, so the position found for
  // the row below is that of the first finished type.
  EXPECT_EQ(all.out.find("finished\n"), all.out.find("\tfinished\n") + 1);
  // Everything from the first finished row to the end. A row that still lists hints in here would
  // mean a type with gaps was sorted after a finished one.
  const std::string after_first_finished = all.out.substr(all.out.find("\tfinished\n"));
  EXPECT_EQ(after_first_finished.find(" hints\t"), std::string::npos);
  auto all_json = run_program({"audit", "--json"});
  const auto reports = nlohmann::json::parse(all_json.out);
  // Checks neighbours pair by pair: more gaps come first, and equal counts go by id. The
  // comparison of ids is strict, so the same type listed twice would fail too.
  for (std::size_t i = 1; i < reports.size(); ++i) {
    const auto& a = reports[i - 1];
    const auto& b = reports[i];
    EXPECT_TRUE(a["gaps"].size() > b["gaps"].size() ||
                (a["gaps"].size() == b["gaps"].size() && a["id"] < b["id"]))
        << a["id"] << " " << b["id"];
  }

  const std::string usage = "\n\nusage: velmor audit [<type>] [--pipeline <path>] [--json]\n";
  // No exit code is kept, as each of these rows must end with 64. A folder such as `p` is
  // recognised as a pipeline just like a name ending in `.toml`, and the message repeats the word
  // as it was typed.
  struct Case {
    Words args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"audit", "-v"},
       "error: audit does not take `-v`: it takes a node type, --pipeline <path> and --json" +
           usage},
      {{"audit", "line.toml"},
       "error: `line.toml` is a pipeline, not a node type: write `velmor audit --pipeline "
       "line.toml` to audit every type it can use, its own nodes included" +
           usage},
      {{"audit", path("p")},
       "error: `" + path("p") + "` is a pipeline, not a node type: write `velmor audit " +
           "--pipeline " + path("p") + "` to audit every type it can use, its own nodes included" +
           usage},
      {{"audit", "counter", "more"}, "error: unexpected argument 'more'" + usage},
  };
  for (const Case& c : cases) {
    auto r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 64) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  auto unknown = run_program({"audit", "nope"});
  EXPECT_EQ(unknown.exit_code, 64);
  // Only the start is compared, so types can be added after `angle` without touching this test.
  EXPECT_EQ(unknown.err.rfind("error: no node type `nope`. `velmor types` lists them: angle, ", 0),
            0u)
      << unknown.err;
}

// The notices must not vary between runs, so the command runs twice and the outputs are compared
// whole before single names are looked for.
TEST(Licenses, TheSameNoticesEveryTimeAndNoWords) {
  auto first = run_program({"licenses"});
  auto second = run_program({"licenses"});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first.out.rfind("# Notices\n", 0), 0u);
  EXPECT_EQ(first.out.back(), '\n');
  for (const char* component :
       {"nlohmann/json", "{fmt}", "pugixml", "ICU", "libpng", "zlib", "libjpeg-turbo", "OpenSSL",
        "Apache License", "libssh", "GNU LESSER GENERAL PUBLIC LICENSE", "Eigen",
        "Mozilla Public License Version 2.0", "GCC RUNTIME LIBRARY EXCEPTION",
        // Carried by the Windows build only, and named in the one list both builds print.
        "libcurl: the curl licence (in the Windows build only)", "MinGW-w64", "Zope Public License",
        "winpthreads"}) {
    EXPECT_NE(first.out.find(component), std::string::npos) << component;
  }
  // Other commands here accept `--json`, but this one takes no arguments and must print no notices
  // when given one.
  auto refused = run_program({"licenses", "--json"});
  EXPECT_EQ(refused.exit_code, 64);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "error: unexpected argument '--json'\n\nusage: velmor licenses\n");
}

}  // namespace
}  // namespace velmor::test

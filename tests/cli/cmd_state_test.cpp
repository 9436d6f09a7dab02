// The state-store commands run as a user runs them: `variant`, `variable`, `counters` and
// `operator` on a small inspection in a temporary folder, with and without a state file.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/state/variable_command.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// Runs the `variant`, `variable`, `counters` and `operator` commands and compares exit codes,
// output and the files they leave. The fixture writes two inspections, this full one and a plain
// one. Refusals and short answers go through tables that check_cases expands and runs row by row;
// longer tests call velmor() step by step, each step building on the state file the last one left.
// The final test calls the value parser directly, without running the program.
constexpr const char* kInspection = R"(format_version = 2
default_variant = "small"

[[variable]]
name = "limit"
type = "int"
initial = 3
persistent = true

[[variable]]
name = "note"
type = "string"
initial = ""

[[variant]]
id = "small"
label = "Small part"
set = { "fix.x" = 1.0 }

[[variant]]
id = "big"
set = { "fix.x" = 5.0 }

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
next = "fix2"
params = { x = 1.0 }

[node.authority.x]
operator = "adjust"
min = 0.0
max = 10.0
reason = "the stop moves"

[[node]]
id = "fix2"
type = "fixture_source"
params = { y = 2.0 }
)";

// Declares no variants, variables or operator grants, so it brings out what each command says when
// there is nothing to list.
constexpr const char* kPlainPipeline = R"(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
)";

// Holds the two inspections as the folders `line` and `plain`, the names the placeholders in the
// tables resolve to. No state file is made here: a test writes one itself or lets a command create
// it.
class StateCommands : public ProgramFolderTest {
 protected:
  // Written again for each test, so one that edits line/pipeline.toml starts from the known text.
  void SetUp() override {
    folder_.write_pipeline(kInspection, "line");
    folder_.write_pipeline(kPlainPipeline, "plain");
  }

  ProgramOutput velmor(std::vector<std::string> args) const { return run_program(args); }
};

// Exit code and standard output must match in full, but standard error only by its beginning. An
// empty err_starts therefore matches whatever is printed there; it does not demand silence.
struct Expect {
  std::vector<std::string> args;  // "{line}", "{plain}" and "{state}" stand for paths
  int exit_code;
  std::string out;
  std::string err_starts;
};

// Replaces every placeholder in a word, also in the middle of a longer text. With root `/tmp/r`,
// "`velmor variant list {line}`" becomes "`velmor variant list /tmp/r/line`". `{plain}` does not
// touch `{plain_pipeline}`, because the closing brace is part of the key.
std::string expand(std::string word, const StateCommands& t, const std::string& root) {
  (void)t;
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{line}", root + "/line"},
        {"{plain}", root + "/plain"},
        {"{state}", root + "/state.toml"},
        // A file the program names inside a folder typed to it.
        {"{plain_pipeline}",
         (std::filesystem::path(root + "/plain") / "pipeline.toml").string()}}) {
    // The search starts from the front after each replacement, so a value must not contain its own
    // key, or the loop would never end.
    for (std::size_t at = word.find(key); at != std::string::npos; at = word.find(key)) {
      word.replace(at, key.size(), value);
    }
  }
  return word;
}

// Rows run in the order given and share one state file, so a row that writes to it can affect
// those after it. Expected texts are expanded like the arguments, which lets a message quote a
// path.
void check_cases(const StateCommands& t, const std::string& root,
                 const std::vector<Expect>& cases) {
  for (const Expect& c : cases) {
    std::vector<std::string> args;
    // Keeps the words with their placeholders, so a failure message shows the row as it stands in
    // the table.
    std::string shown;
    for (const std::string& a : c.args) {
      args.push_back(expand(a, t, root));
      shown += a + " ";
    }
    const ProgramOutput result = run_program(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << shown << "\n" << result.err;
    EXPECT_EQ(result.out, expand(c.out, t, root)) << shown;
    EXPECT_EQ(result.err.rfind(expand(c.err_starts, t, root), 0), 0u)
        << shown << "\nstderr: " << result.err;
  }
}

// A listed line has four columns: a star for the active variant, the id, the label and the word
// default. `--variant big` moves the star but leaves `default` on small, and big has no label, so
// its last two columns are empty.
TEST_F(StateCommands, VariantListShowDiffAndRefusals) {
  // Comparing a variant with itself succeeds and prints nothing. `x/pipeline.toml` is never
  // written, yet it is answered as a misplaced pipeline, while `lsit` is an unknown subcommand.
  // The `select` row relies on VELMOR_STATE being unset.
  check_cases(
      *this, root_.string(),
      {
          {{"variant", "list", "{line}"}, 0, "*\tsmall\tSmall part\tdefault\n \tbig\t\t\n", ""},
          {{"variant", "list", "{line}", "--variant", "big"},
           0,
           " \tsmall\tSmall part\tdefault\n*\tbig\t\t\n",
           ""},
          {{"variant", "show", "big", "{line}"}, 0, "fix.x\t5.0\n", ""},
          {{"variant", "diff", "small", "big", "{line}"}, 0, "fix.x\t1.0\t5.0\n", ""},
          {{"variant", "diff", "big", "big", "{line}"}, 0, "", ""},
          {{"variant", "show", "tiny", "{line}"},
           64,
           "",
           "error: no variant 'tiny' in this pipeline. It declares: small, big.\n\n"},
          {{"variant", "{line}"},
           64,
           "",
           "error: the pipeline goes after the subcommand: `velmor variant list "
           "{line}`. Try `list`, `show <id>`, `select <id>` or `diff <a> <b>`.\n"},
          {{"variant", "x/pipeline.toml"},
           64,
           "",
           "error: the pipeline goes after the subcommand: `velmor variant list "
           "x/pipeline.toml`."},
          {{"variant", "lsit", "{line}"}, 64, "", "error: unknown variant subcommand 'lsit'."},
          {{"variant", "select", "big", "{line}"},
           64,
           "",
           "error: variant select needs somewhere to remember the selection: pass "
           "`--state <file>` or set VELMOR_STATE."},
          {{"variant", "list", "{plain}"},
           64,
           "",
           "error: {plain_pipeline} declares no product variants."},
      });
}

// Without a pipeline argument the inspection is the one found from the working folder; a short
// word list still loads it before the missing words are reported.
TEST_F(StateCommands, InspectionFoundFromTheWorkingFolder) {
  // Has to come before the four runs, since none of them names a pipeline. `variant` and
  // `operator` without a subcommand list what there is.
  env_.enter(root_ / "line");
  const ProgramOutput list = velmor({"variant"});
  const ProgramOutput diff = velmor({"variant", "diff", "small"});
  const ProgramOutput grants = velmor({"operator"});
  const ProgramOutput no_target = velmor({"operator", "set"});
  EXPECT_EQ(list.out, "*\tsmall\tSmall part\tdefault\n \tbig\t\t\n");
  EXPECT_EQ(diff.exit_code, 64);
  EXPECT_EQ(diff.err.rfind("error: variant diff needs two variant ids\n\nusage:", 0), 0u)
      << diff.err;
  EXPECT_EQ(grants.out, "fix.x\tadjust\t0..10\tthe stop moves\n");
  EXPECT_EQ(no_target.exit_code, 64);
  EXPECT_EQ(no_target.err.rfind("error: operator set needs <node>.<param.path>\n", 0), 0u);
}

TEST_F(StateCommands, VariantSelectRemembersInTheStoreOnly) {
  // Kept to show at the end that selecting a variant changed nothing in the pipeline file.
  const std::string before = folder_.read("line/pipeline.toml");
  // The order matters, because each step reads what the one before stored. The first finds no
  // earlier selection and prints just the id, the second finds the same id, and the third names
  // both the old and the new one.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"big", "big\n"}, {"big", "big was already loaded\n"}, {"small", "big -> small\n"}};
  for (const auto& [id, said] : steps) {
    const ProgramOutput r =
        velmor({"variant", "select", id, path("line"), "--state", path("state.toml")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, said);
  }
  // The selection is what a later load runs, through the environment as well as the option.
  env_.set("VELMOR_STATE", path("state.toml"));
  // The last step selected small, which is listed first, so the output must begin with the star.
  EXPECT_EQ(velmor({"variant", "list", path("line")}).out.substr(0, 2), "*\t");
  // No `--state` here: the selection has to reach the store through VELMOR_STATE alone.
  velmor({"variant", "select", "big", path("line")});
  EXPECT_EQ(velmor({"variant", "list", path("line")}).out,
            " \tsmall\tSmall part\tdefault\n*\tbig\t\t\n");
  EXPECT_EQ(folder_.read("line/pipeline.toml"), before);
}

TEST_F(StateCommands, VariableValuesRoundTripThroughTheStore) {
  const std::string state = path("state.toml");
  const std::string line = path("line");
  // Without a further word the command lists the variables. There is no store yet, so limit shows
  // its initial value 3.
  ProgramOutput r = velmor({"variable", line});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "limit\tint\t3\tpersistent\nnote\tstring\t\tresets\n");
  // Reading alone must not create the state file; the first `set` below does that.
  EXPECT_FALSE(fs::exists(state));

  r = velmor({"variable", line, "set", "limit", "7", "--state", state});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "`var.limit` is now 7 on this machine. That is process data, not configuration: it "
            "is in no file and nobody reviewed it.\n");
  EXPECT_EQ(velmor({"variable", line, "get", "limit", "--state", state}).out, "7\n");
  // The JSON gives values as strings whatever their type, and keeps the initial value apart from
  // the current one: limit has 3 as initial and 7 as value.
  EXPECT_EQ(velmor({"variable", line, "--json", "--state", state}).out,
            "[{\"initial\":\"3\",\"name\":\"limit\",\"persistent\":true,\"type\":\"int\","
            "\"value\":\"7\"},{\"initial\":\"\",\"name\":\"note\",\"persistent\":false,"
            "\"type\":\"string\",\"value\":\"\"}]\n");

  // A reset without a name covers every declared variable, so it counts 2 although only limit had
  // been set.
  r = velmor({"variable", line, "reset", "--state", state});
  EXPECT_EQ(r.err, "reset 2 variable(s)\n");
  EXPECT_EQ(velmor({"variable", line, "get", "limit", "--state", state}).out, "3\n");
}

TEST_F(StateCommands, VariableSetThatNothingWouldKeepIsRefused) {
  const std::string state = path("state.toml");
  // A store is given, so the refusal can only come from the variable: note is declared without
  // `persistent = true`.
  const ProgramOutput r = velmor({"variable", path("line"), "set", "note", "hi", "--state", state});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("error: `var.note` is not persistent, so nothing would keep a value set "
                        "here",
                        0),
            0u)
      << r.err;
  // The refusal comes before the store is opened for writing, so no file appears.
  EXPECT_FALSE(fs::exists(state));
}

// Mistakes in the words exit with 64, while a value that does not fit the declared type exits with
// 3. The row without `--state` relies on VELMOR_STATE being unset.
TEST_F(StateCommands, VariableWordsAndValues) {
  // `+12` is accepted as an int and echoed as typed. For the plain inspection the answer comes
  // before the remaining words are judged, so even `frob` exits with 0, and with `--json` the
  // answer is an empty list.
  check_cases(
      *this, root_.string(),
      {
          {{"variable"}, 64, "", "error: variable needs the pipeline first\n\nusage:"},
          {{"variable", "{line}", "get", "a", "b"}, 64, "", "error: unexpected argument 'b'\n"},
          {{"variable", "{line}", "ls", "x"}, 64, "", "error: unexpected argument 'x'\n"},
          {{"variable", "{line}", "get", "--state"}, 64, "", "error: --state requires a value\n"},
          {{"variable", "{line}", "declare", "k", "--persistent", "yes"},
           64,
           "",
           "error: `yes` is not true or false\n"},
          {{"variable", "{line}", "get", "nope"},
           64,
           "",
           "error: no variable called 'nope'. This inspection declares: limit, note\n"},
          {{"variable", "{line}", "frob"},
           64,
           "",
           "error: `frob` is not something to do with a variable. Those are: ls, get, set, "
           "reset, declare, undeclare\n"},
          {{"variable", "{line}", "set", "limit", "7"},
           64,
           "",
           "error: writing a variable needs a store: pass --state <file> or set VELMOR_STATE\n"},
          {{"variable", "{line}", "set", "limit", "1.5", "--state", "{state}"},
           3,
           "",
           "error: `1.5` cannot be read as `int`. A value written here is read as the kind the "
           "variable was declared as.\n"},
          {{"variable", "{line}", "set", "limit", "+12", "--state", "{state}"},
           0,
           "",
           "`var.limit` is now +12"},
          {{"variable", "{plain}", "set", "x", "1"},
           0,
           "this inspection declares no variables\n",
           ""},
          {{"variable", "{plain}", "frob", "--json"}, 0, "[]\n", ""},
      });
}

TEST_F(StateCommands, DeclareAndUndeclareEditThePipeline) {
  const std::string line = path("line");
  // Declaring changes the pipeline file itself, so no store is passed, unlike with `set`.
  ProgramOutput r = velmor({"variable", line, "declare", "speed", "--type", "float", "--initial",
                            "2.5", "--persistent", "true"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "speed\tdeclared\n");
  EXPECT_NE(folder_.read("line/pipeline.toml").find("name = \"speed\""), std::string::npos);
  // The initial value 2.5 comes back as 2.500, because floats are printed with three decimals.
  EXPECT_EQ(velmor({"variable", line, "get", "speed"}).out, "2.500\n");

  r = velmor({"variable", line, "undeclare", "speed"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "speed\tremoved\n");
  // Removing the variable must give back the original text byte for byte, with no blank line or
  // reordering left behind.
  EXPECT_EQ(folder_.read("line/pipeline.toml"), kInspection);

  // An edit that would leave a pipeline that does not load writes nothing.
  r = velmor({"variable", line, "declare", "bad", "--type", "int", "--initial", "x"});
  // `x` is not an int. The exact exit code is left open; what counts is that the file stays as it
  // was.
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(folder_.read("line/pipeline.toml"), kInspection);
}

TEST_F(StateCommands, CountersShowAndReset) {
  // Written by hand in the store's own layout. The listing prints value, pass, warn, fail and none
  // in that order, so parts reads 4, 3, 0, 1, 0, where the value 4 is 3 passes and 1 fail.
  folder_.write("state.toml",
                "[counter.parts]\nvalue = 4\npass = 3\nwarn = 0\nfail = 1\nnone = 0\n\n"
                "[counter.rejects]\nvalue = 1\npass = 0\nwarn = 0\nfail = 1\nnone = 0\n");
  const std::string state = path("state.toml");
  ProgramOutput r = velmor({"counters", "--state", state});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "parts\t4\t3\t0\t1\t0\nrejects\t1\t0\t0\t1\t0\n");

  // Resetting one counter takes it out of the listing instead of showing it with zeros, and leaves
  // rejects alone.
  r = velmor({"counters", "--reset", "parts", "--state", state});
  EXPECT_EQ(r.err, "reset parts\n");
  EXPECT_EQ(velmor({"counters", "--state", state}).out, "rejects\t1\t0\t0\t1\t0\n");

  // "--state" after "--reset" is the option, not a counter's name.
  r = velmor({"counters", "--reset", "--state", state});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "reset every counter in " + state + "\n");
  EXPECT_EQ(velmor({"counters", "--state", state}).out, "");

  // The store is empty by now, so `gone` is unknown. The last row relies on VELMOR_STATE being
  // unset.
  check_cases(*this, root_.string(),
              {
                  {{"counters", "--reset", "gone", "--state", "{state}"},
                   64,
                   "",
                   "error: no counter called 'gone'\n"},
                  {{"counters", "--state"}, 64, "", "error: --state requires a file path\n"},
                  {{"counters", "extra"}, 64, "", "error: unexpected argument 'extra'\n"},
                  {{"counters"},
                   64,
                   "",
                   "error: counters need a store: pass --state <file> or set VELMOR_STATE\n"},
              });
  // A state file that does not exist reads as one without counters, and reading does not create
  // it.
  EXPECT_EQ(velmor({"counters", "--state", path("missing.toml")}).out, "");
  EXPECT_FALSE(fs::exists(path("missing.toml")));
}

TEST_F(StateCommands, OperatorListsSetsAndResetsWithinTheGrant) {
  const std::string line = path("line");
  const std::string state = path("state.toml");
  ProgramOutput r = velmor({"operator", "list", line});
  EXPECT_EQ(r.exit_code, 0);
  // The bounds 0.0 and 10.0 of the grant are printed without decimals, followed by its reason.
  EXPECT_EQ(r.out, "fix.x\tadjust\t0..10\tthe stop moves\n");

  r = velmor({"operator", "list", path("plain")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  // The phrase must start exactly where a path of this length ends, so the message opens with the
  // pipeline's path. Only the length is compared, not the path's spelling.
  EXPECT_EQ(r.err.find(": nothing is granted to the floor."), path("plain/pipeline.toml").size());

  // 10 is the upper bound itself and is accepted, so the range includes its ends; the table below
  // tries 10.5, which is refused.
  r = velmor({"operator", "set", "fix.x", "10", line, "--state", state});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "fix.x\t10\n");
  EXPECT_NE(folder_.read("state.toml").find("10"), std::string::npos);

  // The first reset removes the value stored above. The second finds nothing to remove and says so
  // instead of claiming a change.
  r = velmor({"operator", "reset", "fix.x", line, "--state", state});
  EXPECT_EQ(r.out, "fix.x\tback to the deployed value\n");
  r = velmor({"operator", "reset", "fix.x", line, "--state", state});
  EXPECT_EQ(r.out, "fix.x\talready the deployed value\n");

  // The rows for fix2.y and nope.y give no store and are still refused for the grant or the node,
  // so those are checked before the store. Only fix.x, which is granted, gets as far as the
  // missing store.
  check_cases(
      *this, root_.string(),
      {
          {{"operator", "set", "fix.x", "10.5", "{line}", "--state", "{state}"},
           3,
           "",
           "error: `fix.x` is bounded because the stop moves: 10.5 is above the 10 this pipeline "
           "granted\n"},
          {{"operator", "set", "fix.x", "abc", "{line}", "--state", "{state}"},
           3,
           "",
           "error: `fix.x` is bounded because the stop moves: `adjust` takes a number, not "
           "`\"abc\"`\n"},
          {{"operator", "set", "fix2.y", "1", "{line}"},
           3,
           "",
           "error: `fix2.y` is not granted to the floor. This pipeline grants: nothing.\nA "
           "parameter with no `[node.authority.y]` block"},
          {{"operator", "set", "nope.y", "1", "{line}"},
           3,
           "",
           "error: no node 'nope' in this pipeline\n"},
          {{"operator", "set", "fixx", "1", "{line}"},
           64,
           "",
           "error: `fixx` needs to be <node>.<param.path>\n"},
          {{"operator", "bogus"},
           64,
           "",
           "error: unknown operator subcommand 'bogus'. The pipeline goes after the subcommand: "
           "`velmor operator list bogus`."},
          // Without a store the adjustment would last nowhere: refused, not reported as done.
          {{"operator", "set", "fix.x", "4", "{line}"},
           64,
           "",
           "error: operator set needs the store it is kept in: pass --state <file> or set "
           "VELMOR_STATE\n"},
          {{"operator", "reset", "fix.x", "{line}"},
           64,
           "",
           "error: putting an adjustment back needs the store"},
      });
}

// Stored values the pipeline no longer grants are left out at load with a note on standard error.
TEST_F(StateCommands, StoredValuesNoLongerGrantedAreNoted) {
  // Written by hand, since `operator set` would refuse both values. They fail for different
  // reasons: 20 is above the granted 10, and fix2.y has no authority block at all.
  folder_.write("state.toml", "[adjust]\n\"fix.x\" = 20.0\n\"fix2.y\" = 4.0\n");
  const ProgramOutput r = velmor({"operator", "list", path("line"), "--state", path("state.toml")});
  // Stored values that no longer fit do not stop the command; the deployed values are used in
  // their place.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "note: fix.x: the stored operator value is not one this pipeline grants (20 is above "
            "the 10 this pipeline granted), so the deployed value is running\n"
            "note: fix2.y: this pipeline no longer grants operator authority over it, so the "
            "deployed value is running\n");
}

// Checks the parser on its own, including edge cases that would be awkward to tell apart in the
// program's output.
TEST(VariableValue, TextsReadAsTheDeclaredKind) {
  using cli::parse_variable_value;
  struct Case {
    const char* text;
    VariableKind kind;
    std::optional<Value> want;  // none: refused
  };
  // The int rows stand at the 64-bit limits: the smallest value is read, and 9223372036854775808,
  // one above the largest, is refused. One leading sign is allowed, not two. Floats refuse leading
  // spaces and hexadecimal, which strtod would accept, while a string is kept as typed, spaces
  // included.
  const Case cases[] = {
      {"12", VariableKind::Int, Value(std::int64_t{12})},
      {"+12", VariableKind::Int, Value(std::int64_t{12})},
      {"-9223372036854775808", VariableKind::Int, Value(INT64_MIN)},
      {"9223372036854775808", VariableKind::Int, std::nullopt},
      {"1.5", VariableKind::Int, std::nullopt},
      {"+-1", VariableKind::Int, std::nullopt},
      {"-1e3", VariableKind::Float, Value(Scalar{-1000.0, {}, false})},
      {"+0.5", VariableKind::Float, Value(Scalar{0.5, {}, false})},
      {"inf", VariableKind::Float, Value(Scalar{INFINITY, {}, false})},
      {" 1", VariableKind::Float, std::nullopt},
      {"0x10", VariableKind::Float, std::nullopt},
      {"", VariableKind::Float, std::nullopt},
      {"true", VariableKind::Bool, Value(true)},
      {"True", VariableKind::Bool, std::nullopt},
      {"", VariableKind::String, Value(std::string())},
      {" a b ", VariableKind::String, Value(std::string(" a b "))},
  };
  for (const Case& c : cases) {
    Result<Value> read = parse_variable_value(c.text, c.kind);
    if (c.want) {
      // ASSERT is needed here, because the next line reads the value and a failed result holds
      // none.
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().text();
      EXPECT_EQ(*read, *c.want) << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      // Pins the whole message, which quotes the text as typed and names the declared type.
      EXPECT_EQ(read.error().message(),
                "`" + std::string(c.text) + "` cannot be read as `" +
                    std::string(variable_kind_name(c.kind)) +
                    "`. A value written here is read as the kind the variable was declared as.");
    }
  }
}

}  // namespace
}  // namespace velmor::test

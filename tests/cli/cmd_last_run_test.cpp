// The commands that read the last run, run as the editor runs them: `results`, `show` and
// `explain`, over run records the tests write beside small inspections.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "program_folder.hpp"
#include "records/run_record.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

using Words = std::vector<std::string>;

// A fixture source; `a` works out a number from it; `b` judges that number twice; `c` reads both
// `b` and `a`; `v` judges `c`; `st` keeps a sum in a variable; `idle` reads nothing.
constexpr const char* kExplained = R"(format_version = 2
default_variant = "small"

[[variable]]
name = "total"
type = "float"
initial = 0.0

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
next = "a"
params = { x = 1.0 }

[[node]]
id = "a"
type = "math"
next = "b"
params = { in = [{ name = "p", from = "fix.fixture" }], out = [{ name = "x2", expression = "p.x * 2" }] }

[[node]]
id = "b"
type = "status"
next = "c"
params = { conditions = [{ name = "big", expression = "a.values.x2 > 1" }, { name = "small", expression = "a.values.x2 < 5" }] }

[[node]]
id = "c"
type = "status"
next = "v"
params = { expression = "b.ok and a.values.x2 > 0" }

[[node]]
id = "v"
type = "verdict"
next = "st"
params = { mode = "expression", expression = "c.verdict == 'pass'" }

[[node]]
id = "st"
type = "store"
next = "idle"
params = { in = [{ name = "n", from = "fix.fixture.x" }], set = [{ variable = "total", expression = "var.total + n" }] }

[[node]]
id = "idle"
type = "fixture_source"
)";

Recorded run_status(const std::string& word) {
  return RecordedStatus{word, "run_status"};
}

Recorded absent(const std::string& reason, std::optional<std::string> detail = std::nullopt) {
  return RecordedAbsent{reason, std::move(detail)};
}

NodeRecord node(const std::string& id, const std::string& kind, const std::string& status) {
  NodeRecord record;
  record.id = id;
  record.kind = kind;
  record.run_status = status;
  record.outputs["status"] = run_status(status);
  return record;
}

// The last run of kExplained: the fixture was there; `a` ran but found nothing; `b` did not run;
// `c` answered with its inputs absent; the verdict has none; `st` saw the variable.
RunRecord explained_run() {
  RunRecord run;
  run.pipeline = "pipeline.toml";
  NodeRecord fix = node("fix", "fixture_source", "ok");
  fix.outputs["fixture"] = RecordedPoint{1, 2, std::nullopt, std::nullopt, std::nullopt};
  NodeRecord a = node("a", "math", "ok");
  a.outputs["values"] = absent("none", "no part in the picture");
  NodeRecord b = node("b", "status", "absent");
  b.absent_because = "its inputs were absent";
  b.fault = "gave up";
  b.outputs["ok"] = absent("did_not_run");
  b.outputs["verdict"] = absent("did_not_run");
  NodeRecord c = node("c", "status", "ok");
  c.outputs["ok"] = RecordedBool{false};
  c.outputs["verdict"] = RecordedStatus{"fail", "status"};
  NodeRecord v = node("v", "verdict", "ok");
  v.outputs["verdict"] = absent("none");
  v.outputs["absent"] = RecordedArray{};
  NodeRecord st = node("st", "store", "ok");
  st.variables["total"] = RecordedScalar{2.5, Dimension{}, "", false};
  NodeRecord idle = node("idle", "fixture_source", "skipped");
  run.nodes = {fix, a, b, c, v, st, idle};
  return run;
}

class LastRunCommands : public ProgramFolderTest {
 protected:
  LastRunCommands() {
    std::filesystem::create_directories(root_ / "p");
    std::ofstream(pipeline_, std::ios::binary) << kExplained;
  }
  // Writes the record as the pipeline's last run; with `digest` it holds the file's digest now.
  void write_run(RunRecord run, bool digest = true) {
    if (digest) run.pipeline_hash = *file_sha256(pipeline_);
    ASSERT_TRUE(run_record_write(run, last_run_path(pipeline_)).ok());
  }
  const std::filesystem::path pipeline_ = root_ / "p" / "pipeline.toml";
  const std::string p_ = pipeline_.string();
};

TEST_F(LastRunCommands, NothingHasRunYet) {
  const std::string message = "error: nothing has run yet. `velmor run " + p_ +
                              "` first — this reads the last run's values, and there is no last "
                              "run.\n";
  for (const Words& args :
       {Words{"results", p_}, Words{"show", p_, "a.values"}, Words{"explain", p_, "a"}}) {
    auto r = run_program(args);
    EXPECT_EQ(r.exit_code, 3) << args[0];
    EXPECT_EQ(r.err, message) << args[0];
    EXPECT_EQ(r.out, "");
  }
  // A damaged record is no record.
  std::filesystem::create_directories(last_run_path(pipeline_).parent_path());
  std::ofstream(last_run_path(pipeline_)) << "pipeline = [";
  auto damaged = run_program({"results", p_});
  EXPECT_EQ(damaged.exit_code, 3);
  EXPECT_EQ(damaged.err, message);
}

TEST_F(LastRunCommands, ResultsListsEveryValueAndSaysWhenThePipelineChanged) {
  RunRecord run;
  run.pipeline = "pipeline.toml";
  NodeRecord gate = node("gate", "condition", "absent");
  gate.fault = "broke";
  gate.absent_because = "nothing to judge";
  gate.branch = "false";
  Dimension length;
  length.length = 1;
  gate.outputs["area"] = RecordedScalar{2.5, length, "px", false};
  gate.outputs["count"] = RecordedScalar{3, Dimension{}, "", false};
  gate.outputs["gone"] = absent("did_not_run", "upstream");
  gate.outputs["none"] = absent("none");
  run.nodes = {gate};
  write_run(run);
  const std::string listing =
      "gate\tabsent\n    ! broke\n    absent: nothing to judge\n    took the false arrow\n"
      "    area = 2.5 px\n    count = 3\n    gone = <did_not_run: upstream>\n"
      "    none = <none>\n    status = absent\n";
  auto fresh = run_program({"results", p_});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_EQ(fresh.out, listing);
  auto json = run_program({"results", "--json", p_});
  EXPECT_EQ(nlohmann::json::parse(json.out)["stale"], false);

  std::ofstream(pipeline_, std::ios::app) << "\n# edited\n";
  const std::string stale_line =
      "! the pipeline has changed since this ran, so these are the previous answers\n";
  EXPECT_EQ(run_program({"results", p_}).out, stale_line + listing);
  EXPECT_EQ(nlohmann::json::parse(run_program({"results", p_, "--json"}).out)["stale"], true);

  // A record without a digest is stale whatever the file holds.
  write_run(run, false);
  EXPECT_EQ(run_program({"results", p_}).out, stale_line + listing);
}

TEST_F(LastRunCommands, ResultsJsonIsTheRecordWithItsStaleness) {
  RunRecord run = explained_run();
  run.variant = "big";
  write_run(run);
  auto r = run_program({"results", p_, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto document = nlohmann::json::parse(r.out);
  EXPECT_EQ(document["variant"], "big");
  EXPECT_FALSE(document.contains("mode"));
  EXPECT_EQ(document["nodes"].size(), 7u);
  EXPECT_EQ(document["nodes"][0]["outputs"]["fixture"].dump(),
            R"({"kind":"point","x":1.0,"y":2.0})");
  EXPECT_EQ(document["nodes"][5]["variables"]["total"]["value"], 2.5);
}

TEST_F(LastRunCommands, ShowPrintsOneValueBare) {
  write_run(explained_run());
  const std::string usage = "\n\nusage: velmor show <pipeline.toml> <node>.<port>\n";
  struct Case {
    Words args;
    int exit;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{p_, "c.verdict"}, 0, "fail\n", ""},
      {{p_, "a.values"}, 0, "<none: no part in the picture>\n", ""},
      {{p_, "c.verdict.x"},
       3,
       "",
       "error: `c` has no port `verdict.x`. It has: ok, status, verdict\n"},
      {{p_, "c."}, 3, "", "error: `c` has no port ``. It has: ok, status, verdict\n"},
      {{p_, ".ok"},
       3,
       "",
       "error: no node called `` in the last run. It had: fix, a, b, c, v, st, idle\n"},
      {{p_, "cverdict"}, 64, "", "error: `cverdict` needs to be <node>.<port>" + usage},
      {{p_}, 64, "", "error: show needs <pipeline> <node>.<port>" + usage},
      {{p_, "c.ok", "more"}, 64, "", "error: unexpected argument 'more'" + usage},
  };
  for (const Case& c : cases) {
    Words args = {"show"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_program(args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  // The words are refused before the record is looked for.
  std::filesystem::remove(last_run_path(pipeline_));
  EXPECT_EQ(run_program({"show", p_, "c.ok", "more"}).exit_code, 64);
}

TEST_F(LastRunCommands, ExplainWalksBackToWhereTheTroubleStarted) {
  write_run(explained_run());
  const std::string variant_line =
      "variant\t?\tthe last run did not record one; re-run to find out which limits these came "
      "from\n";
  struct Case {
    std::string node;
    std::string out;
  };
  const std::vector<Case> cases = {
      // `c` reads `b` (did not run) and `a` (ran, found nothing): `a` is shown under `b` and
      // then once more as shown above. The workings read the inputs' recorded values.
      {"c",
       "c  fail\n"
       "expression  b.ok(<did_not_run>) and a.values.x2(<none (no part in the picture)>) > "
       "0.000  =  <did_not_run>\n"
       "├ b  none   did_not_run\n"
       "│   ! gave up\n"
       "│   absent: its inputs were absent\n"
       "│ └ a  ok   none — no part in the picture\n"
       "└ a  (shown above)\n"},
      // A verdict that did not run answers "none". Two settings read `a`, which is listed
      // once; array entries are labelled by their name.
      {"b",
       "b  none   did_not_run\n"
       "big  a.values.x2(<none (no part in the picture)>) > 1.000  =  <none (no part in the "
       "picture)>\n"
       "small  a.values.x2(<none (no part in the picture)>) < 5.000  =  <none (no part in the "
       "picture)>\n"
       "└ a  ok   none — no part in the picture\n"},
      // An absent verdict; its input `c` answered, so nothing is followed.
      {"v", "v  none   none\nexpression  c.verdict(fail) == 'pass'  =  false\n"},
      // Entries without a name are labelled by their variable; `var` reads the node's variables.
      {"st",
       "st  ok   \ntotal  var.total(2.500) + n(1.000 px)  =  <none (cannot use `+` on a plain "
       "number with no unit and px — different quantities)>\n"},
      {"idle", "idle  skipped\n"},
      {"fix", "fix  ok   fixture = (1.00, 2.00) px\n"},
  };
  for (const Case& c : cases) {
    auto r = run_program({"explain", p_, c.node});
    EXPECT_EQ(r.exit_code, 0) << c.node << "\n" << r.err;
    EXPECT_EQ(r.out, variant_line + c.out) << c.node;
    EXPECT_EQ(r.err, "") << c.node;
  }
}

TEST_F(LastRunCommands, ExplainJsonAndTheVariantLine) {
  RunRecord run = explained_run();
  run.variant = "big";
  write_run(run);
  auto json = run_program({"explain", "--json", p_, "b"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1);
  EXPECT_EQ(document["node"], "b");
  EXPECT_EQ(document["run_status"], "absent");
  EXPECT_EQ(document["fault"], "gave up");
  EXPECT_EQ(document["absent_because"], "its inputs were absent");
  EXPECT_TRUE(document["branch"].is_null());
  EXPECT_EQ(document["stale"], false);
  EXPECT_EQ(document["expression"][0]["param"], "big");
  EXPECT_EQ(document["expression"].size(), 2u);

  // A variant still declared without a label shows an empty label; one no longer declared says
  // so.
  EXPECT_EQ(run_program({"explain", p_, "idle"}).out, "variant\tbig\t\nidle  skipped\n");
  run.variant = "small";
  write_run(run);
  EXPECT_EQ(run_program({"explain", p_, "idle"}).out,
            "variant\tsmall\tSmall part\nidle  skipped\n");
  run.variant = "huge";
  write_run(run);
  EXPECT_EQ(run_program({"explain", p_, "idle"}).out,
            "variant\thuge\tno longer declared\nidle  skipped\n");
}

TEST_F(LastRunCommands, ExplainDropsWhatNoLongerParsesAndRefusesWhatTheRunDidNotHave) {
  RunRecord run = explained_run();
  run.nodes.pop_back();  // `idle` did not run
  write_run(run);
  std::string text = kExplained;
  text.replace(text.find("c.verdict == 'pass'"), 19, "c.verdict ==");
  std::ofstream(pipeline_, std::ios::binary) << text;
  auto edited = run_program({"explain", p_, "v"});
  EXPECT_EQ(edited.exit_code, 0) << edited.err;
  EXPECT_NE(edited.out.find("v  none   none\n"), std::string::npos);
  EXPECT_EQ(edited.out.find("expression  "), std::string::npos);

  struct Case {
    Words args;
    int exit;
    std::string err;
  };
  const std::string usage = "\n\nusage: velmor explain <pipeline.toml> <node>\n";
  const std::vector<Case> cases = {
      {{"explain", p_, "idle"},
       3,
       "error: no node called `idle` in the last run. It had: fix, a, b, c, v, st\n"},
      {{"explain", p_}, 64, "error: explain needs <pipeline> <node>" + usage},
      {{"explain", p_, "a", "b"}, 64, "error: unexpected argument 'b'" + usage},
  };
  for (const Case& c : cases) {
    auto r = run_program(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }
}

}  // namespace
}  // namespace velmor::test

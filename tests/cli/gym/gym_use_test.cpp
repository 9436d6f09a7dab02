// `velmor gym use`: a run's model put into a cnn node of the inspection that holds the run, on
// inspections, projects and runs made by each test with a real classifier, so that the pipeline
// written must still load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Runs the program's `gym use` command on small inspections and checks its report, the rewritten
// pipeline text and the files on disk. The pipeline is put together from a fixed head, the
// settings of the node `mark` and a tail, so a case can swap one part and leave the rest alone.
// The fixture adds an old model, a project and a run whose record carries the digest of its own
// model. From there a test runs the command, often with --check to see the report without a write,
// and compares the pipeline byte for byte where the layout matters.
const std::string kUseHead =
    "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n"
    "[[node]]\nid = \"cam\"\ntype = \"camera_source\"\nnext = \"mark\"\n"
    "params = { source = \"file\", directory = \".\", frame = \"part.png\" }\n\n"
    "[[node]]\nid = \"mark\"\ntype = \"cnn\"\nnext = \"log\"\n";
// The cnn node's settings as the fixture writes them.
const std::string kMarkParams =
    "# the network that judges the part\n[node.params]\nimage = \"cam.image\"\n"
    "model.file = \"old.onnx\" # trained by hand\n"
    "region = { kind = \"rect\", center = [32, 32], size = [32, 32] }\n"
    "run = { timeout_ms = 60000 }\n"
    "class = [{ index = 0, name = \"good\" }, { index = 1, name = \"crack\", colour = "
    "\"#ff0000\" }]\n";
// The second value names the class `crack`, which the new model lacks, so it must be reported as
// left over. Positions count from zero, hence `log.values.1`; `mark.best_class` names no class and
// is not reported.
const std::string kLogNode =
    "\n[[node]]\nid = \"log\"\ntype = \"jsonl_log\"\n"
    "params = { path = \"results.jsonl\", values = [\"mark.best_class\", \"mark.scores.crack\"] "
    "}\n";

// The classes share `good` with the node's old ones and put `dent` where `crack` was, so one entry
// survives and one is replaced. `extra` stands before the first table header because keys after it
// would belong to that table.
std::string gym_toml(const std::string& task, const std::string& extra = "") {
  return "task = \"" + task + "\"\n" + extra +
         "[region]\nkind = \"rect\"\ncenter = { x = 32, y = 32 }\n"
         "size = { width = 32, height = 32 }\n[[class]]\nname = \"good\"\n[[class]]\nname = "
         "\"dent\"\n";
}

// Cuts a digest down to the form the text report shows: it skips the seven characters of `sha256:`
// and keeps the next twelve.
std::string short_of(const std::string& digest) {
  return digest.substr(7, 12);
}

// Builds one complete inspection per temporary folder. The usual helpers work on the fixture's own
// folder, while the `_in` variants take another one, so loops over cases can start each case from
// an untouched inspection.
class GymUse : public ::testing::Test {
 protected:
  // An inspection with the cnn node `mark`, its old model `old.onnx`, a project `parts` and its
  // finished run `r1`.
  void make(const std::string& mark_params = kMarkParams, const std::string& task = "classify",
            const std::string& record_extra = "", const std::string& tail = kLogNode) {
    make_in(temp_, mark_params, task, record_extra, tail);
  }
  // `mark_params` and `tail` are pasted into the pipeline as they are, so a case can also write
  // settings of the wrong type or add further nodes.
  void make_in(const TempFolder& temp, const std::string& mark_params, const std::string& task,
               const std::string& record_extra, const std::string& tail) {
    // The head's camera node reads its frame from this file, so it has to lie beside the pipeline.
    temp.copy_in(source_file("examples/hello/part.png"), "part.png");
    // The old and the new model are different files, so their digests differ and a report can tell
    // which one is meant.
    temp.copy_in(source_file("tests/fixtures/nn/classifier_1band.onnx"), "old.onnx");
    temp.copy_in(source_file("tests/fixtures/nn/classifier_3band.onnx"), run_ / "model.onnx");
    temp.write("gym/parts/gym.toml", gym_toml(task));
    // `record_extra` lands between the [model] and [result] headers, so `shrink = 4` becomes a key
    // of the model's table. The digest must be that of the model copied above, since a run whose
    // model does not match its record is refused.
    temp.write(run_ / "run.toml", "[model]\nhash = \"" + new_hash() + "\"\n" + record_extra +
                                      "[result]\nstatus = \"finished\"\n");
    // A screen outside the pipeline also refers to the class that goes away, so the report has to
    // look beyond pipeline.toml.
    temp.write("hmi/line.view.toml", "[[element]]\nid = \"lamp\"\nbind = \"mark.scores.crack\"\n");
    // The settings directly follow the head, whose last node is `mark`; that position is what
    // makes `[node.params]` or `params = ...` belong to it.
    temp.write_pipeline(kUseHead + mark_params + tail);
  }

  ProgramOutput use(const Words& options) { return use_in(temp_, options); }
  ProgramOutput use_in(const TempFolder& temp, const Words& options) {
    // The run folder is passed as a full path, so the inspection is found from the run and not
    // from the folder the tests are started in.
    Words args = {"gym", "use", (temp / run_).string()};
    args.insert(args.end(), options.begin(), options.end());
    return run_program(args);
  }

  // Both digests are taken from the source fixtures, not from the copies in the inspection, so a
  // command that damaged a copy could not shift the expected value with it.
  std::string new_hash() const {
    return *file_sha256(source_file("tests/fixtures/nn/classifier_3band.onnx"));
  }
  std::string old_hash() const {
    return *file_sha256(source_file("tests/fixtures/nn/classifier_1band.onnx"));
  }

  TempFolder temp_{"gym-use"};
  // A path relative to the inspection; its last part, `r1`, is the run name that the reports show.
  const fs::path run_ = "gym/parts/runs/r1";
};

TEST_F(GymUse, PutsTheModelInAndReportsEachChange) {
  make();
  // The threshold has one digit more than is kept: 0.3333 must appear as 0.333 both in the report
  // and in the file.
  ProgramOutput out = use({"--node", "mark", "--threshold", "0.3333"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(
      out.out,
      "mark.model.file\told.onnx -> models/parts.onnx\n"
      "model\t" +
          short_of(old_hash()) + " -> " + short_of(new_hash()) +
          " (run r1)\n"
          "mark.class\tgood, crack -> good, dent\n"
          "mark.run.score_threshold\t(default) -> 0.333\n"
          "left\tlog.values.1 still uses `crack`, which mark will no longer name\n"
          "left\tthe screen line's lamp still uses `crack`, which mark will no longer name\n");
  EXPECT_EQ(out.err, "no pipeline.lock yet; `velmor lock` writes one\n");
  // The whole text is compared, so comments, key order and neighbouring nodes must survive the
  // edit. The red colour goes away with `crack`: `dent` takes over index 1 but not the settings of
  // the class that stood there.
  EXPECT_EQ(temp_.read("pipeline.toml"),
            kUseHead +
                "# the network that judges the part\n[node.params]\nimage = \"cam.image\"\n"
                "model.file = \"models/parts.onnx\" # trained by hand\n"
                "region = { kind = \"rect\", center = [32, 32], size = [32, 32] }\n"
                "run = { score_threshold = 0.333, timeout_ms = 60000 }\n"
                "class = [{ index = 0, name = \"good\" }, { index = 1, name = \"dent\" }]\n" +
                kLogNode);
  // The digest of the copied file shows that the pipeline now points at the run's model, complete
  // and unaltered.
  EXPECT_EQ(*file_sha256(temp_ / "models/parts.onnx"), new_hash());
}

TEST_F(GymUse, CheckReportsAsJsonAndWritesNothing) {
  make();
  // Kept to show after both runs below, the JSON one and the text one, that --check left the
  // pipeline as it was.
  const std::string before = temp_.read("pipeline.toml");
  ProgramOutput out = use({"--check", "--node", "mark", "--json"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  // Unlike the text report, the JSON carries full digests. Both thresholds are null because the
  // node has none and no --threshold was given.
  EXPECT_EQ(out.out,
            "{\"classes\":[\"good\",\"dent\"],\"file\":\"models/parts.onnx\",\"hash\":\"" +
                new_hash() +
                "\",\"in_use\":false,\"left\":[\"log.values.1 still uses `crack`, which mark "
                "will no longer name\",\"the screen line's lamp still uses `crack`, which mark "
                "will no longer name\"],\"pipeline\":\"" +
                (temp_ / "pipeline.toml").string() +
                "\",\"still\":[],\"threshold\":null,\"was_classes\":[\"good\",\"crack\"],"
                "\"was_file\":\"old.onnx\",\"was_hash\":\"" +
                old_hash() + "\",\"was_threshold\":null}\n");
  EXPECT_EQ(out.err, "");
  ProgramOutput text = use({"--node", "mark", "--check"});
  EXPECT_EQ(text.exit_code, 0);
  // The first line is enough here; the full text report is compared in the test without --check.
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
            "mark.model.file\told.onnx -> models/parts.onnx");
  EXPECT_EQ(text.err, "nothing written: without --check this puts the model in\n");
  EXPECT_EQ(temp_.read("pipeline.toml"), before);
  // Not even the folder for the model may be made by a check.
  EXPECT_FALSE(fs::exists(temp_ / "models"));
}

TEST_F(GymUse, AModelAlreadyInUseIsStillPutIn) {
  // The settings already name the destination file and the project's classes. The threshold is the
  // integer 1, which has to be read as a score and reported as 1.0.
  make(
      "[node.params]\nimage = \"cam.image\"\nmodel.file = \"models/parts.onnx\"\n"
      "region = { kind = \"rect\", center = [32, 32], size = [32, 32] }\n"
      "run = { timeout_ms = 60000, score_threshold = 1 }\n"
      "class = [{ index = 0, name = \"good\" }, { index = 1, name = \"dent\" }]\n");
  // The destination already holds the same bytes as the run's model, which is what makes `in_use`
  // true in the report.
  temp_.copy_in(source_file("tests/fixtures/nn/classifier_3band.onnx"), "models/parts.onnx");
  ProgramOutput check = use({"--node", "mark", "--check", "--json"});
  EXPECT_NE(check.out.find("\"in_use\":true"), std::string::npos) << check.out;
  // Without --threshold the node's own value is carried over, so the new and the old threshold are
  // equal.
  EXPECT_NE(check.out.find("\"threshold\":1.0,"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("\"was_threshold\":1.0}"), std::string::npos) << check.out;
  ProgramOutput out = use({"--node", "mark"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  // The same short digest stands on both sides of the arrow: the command goes through with the
  // replacement instead of stopping because nothing differs.
  EXPECT_NE(out.out.find("model\t" + short_of(new_hash()) + " -> " + short_of(new_hash())),
            std::string::npos);
}

// Each case edits the fixture (or not) and runs with --check; the report or the refusal shows.
TEST_F(GymUse, EdgesOfTheArgumentsTheNodeAndTheProject) {
  // The defaults describe the ordinary fixture, so a case names just what it changes. Designated
  // initializers must follow the order of these members, so moving a member means reordering the
  // cases that use it.
  struct Case {
    std::string name = {};
    Words options = {};
    std::string mark_params = kMarkParams;
    std::string task = "classify";
    std::string record_extra = {};
    std::string tail = kLogNode;
    int exit_code = 0;
    std::vector<std::string> expected = {};  // lines of standard output, or pieces of the error
  };
  // Besides the region this leaves out the classes, so the report has to show `(none)` as the old
  // value of both.
  const std::string no_region =
      "[node.params]\nimage = \"cam.image\"\nmodel.file = \"old.onnx\"\nrun = { timeout_ms = 1 }\n";
  // A second cnn node already reads `models/parts.onnx`. Overwriting that file would change this
  // node's model too, so the command has to fall back to a name with the node's id in it,
  // `models/parts.mark.onnx`.
  const std::string reader =
      "\n[[node]]\nid = \"twin\"\ntype = \"cnn\"\n"
      "params = { model = { file = \"models/parts.onnx\" } }\n";
  // Options are read from left to right and the first bad one is reported, so `--threshold high`
  // fails on its value although --node is missing too, while a valid threshold alone gets as far
  // as the missing node. A repeated --node counts with its last value. The odd id `../../up`
  // matters only because the added reader takes the plain file name, which forces the id into the
  // fallback name.
  const std::vector<Case> cases = {
      {.name = "no options",
       .options = {},
       .exit_code = 64,
       .expected = {"gym use needs --node <id>: which cnn node"}},
      {.name = "threshold alone",
       .options = {"--threshold", "0.5"},
       .exit_code = 64,
       .expected = {"gym use needs --node <id>"}},
      {.name = "node last",
       .options = {"--node"},
       .exit_code = 64,
       .expected = {"--node needs the id of a cnn node"}},
      {.name = "pipeline last",
       .options = {"--node", "mark", "--pipeline"},
       .exit_code = 64,
       .expected = {"--pipeline needs the file to write"}},
      {.name = "threshold last",
       .options = {"--node", "mark", "--threshold"},
       .exit_code = 64,
       .expected = {"--threshold needs a score from 0 to 1, like 0.6"}},
      {.name = "threshold too big",
       .options = {"--node", "mark", "--threshold", "1.5"},
       .exit_code = 64,
       .expected = {"--threshold is a score from 0 to 1, like 0.6; got `1.5`"}},
      {.name = "threshold below",
       .options = {"--threshold", "-0.1", "--node", "mark"},
       .exit_code = 64,
       .expected = {"got `-0.1`"}},
      {.name = "threshold a word",
       .options = {"--threshold", "high"},
       .exit_code = 64,
       .expected = {"got `high`"}},
      {.name = "threshold nan",
       .options = {"--threshold", "nan"},
       .exit_code = 64,
       .expected = {"got `nan`"}},
      {.name = "unknown option first",
       .options = {"--force", "--node"},
       .exit_code = 64,
       .expected = {"gym use does not take `--force`"}},
      {.name = "second positional",
       .options = {"--node", "mark", "other"},
       .exit_code = 64,
       .expected = {"gym use does not take `other`"}},
      {.name = "threshold zero",
       .options = {"--node", "mark", "--check", "--threshold", "0"},
       .expected = {"mark.run.score_threshold\t(default) -> 0.0"}},
      {.name = "threshold one",
       .options = {"--node", "x", "--node", "mark", "--check", "--threshold", "1"},
       .expected = {"mark.run.score_threshold\t(default) -> 1.0"}},
      {.name = "threshold 0.6",
       .options = {"--node", "mark", "--check", "--threshold", "0.6"},
       .expected = {"mark.run.score_threshold\t(default) -> 0.6"}},
      {.name = "no such node",
       .options = {"--node", "zz", "--check"},
       .exit_code = 3,
       .expected = {"no node called `zz`. This pipeline has: cam, mark, log"}},
      {.name = "another type",
       .options = {"--node", "cam", "--check"},
       .exit_code = 3,
       .expected = {"`cam` is a camera_source node; a Gym model goes into a cnn node"}},
      {.name = "params a string",
       .options = {"--node", "mark", "--check"},
       .mark_params = "params = \"x\"\n",
       .exit_code = 3,
       .expected = {"`mark`'s params are not a table. Write them as a [node.params] table."}},
      {.name = "params an array",
       .options = {"--node", "mark", "--check"},
       .mark_params = "params = [1]\n",
       .exit_code = 3,
       .expected = {"`mark`'s params are not a table."}},
      {.name = "model a number",
       .options = {"--node", "mark", "--check"},
       .mark_params = "params = { model = 3 }\n",
       .exit_code = 3,
       .expected = {"`mark.model` is not a table, so it cannot take `file`"}},
      {.name = "segmenter",
       .options = {"--node", "mark", "--check"},
       .task = "segment",
       .expected = {"mark.class\tgood, crack -> background, good, dent"}},
      {.name = "region added and shrink from the run",
       .options = {"--node", "mark", "--check"},
       .mark_params = no_region,
       .record_extra = "shrink = 4\n",
       .expected = {"mark.model.file\told.onnx -> models/parts.onnx",
                    "model\t" + short_of(old_hash()) + " -> " + short_of(new_hash()) + " (run r1)",
                    "mark.class\t(none) -> good, dent",
                    "mark.region\t(none) -> the project's, 32x32", "mark.input.shrink\t1 -> 4"}},
      {.name = "shrink of one removes the setting",
       .options = {"--node", "mark", "--check"},
       .mark_params = kMarkParams + "input = { shrink = 2 }\n",
       .record_extra = "shrink = 1\n",
       .expected = {"mark.input.shrink\t2 -> 1"}},
      {.name = "what the node still lacks",
       .options = {"--node", "mark", "--check"},
       .mark_params = "",
       .tail = "",
       .expected = {"still\tmark needs `image`, the picture it reads before it can run",
                    "still\tmark needs `run.timeout_ms` before it can run"}},
      {.name = "another node reads the project's model",
       .options = {"--node", "mark", "--check"},
       .tail = reader,
       .expected = {"mark.model.file\told.onnx -> models/parts.mark.onnx"}},
      {.name = "the second name is a third node's model",
       .options = {"--node", "mark", "--check"},
       .tail = reader + "\n[[node]]\nid = \"third\"\ntype = \"cnn\"\n"
                        "params = { model = { file = \"models/parts.mark.onnx\" } }\n",
       .exit_code = 3,
       .expected = {"models/parts.mark.onnx is already the model of node `third`"}},
      {.name = "an id that would leave models/",
       .options = {"--node", "../../up", "--check"},
       .tail = reader + "\n[[node]]\nid = \"../../up\"\ntype = \"cnn\"\n",
       .exit_code = 3,
       .expected = {"the node id `../../up` cannot go into a model file name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each case keeps the settings and models of one case from reaching
    // the next.
    TempFolder fresh("gym-use");
    make_in(fresh, c.mark_params, c.task, c.record_extra, c.tail);
    ProgramOutput out = use_in(fresh, c.options);
    EXPECT_EQ(out.exit_code, c.exit_code) << out.out << out.err;
    // A report goes to standard output and a refusal to standard error, so the exit code decides
    // where to look.
    const std::string& where = c.exit_code == 0 ? out.out : out.err;
    for (const std::string& piece : c.expected) {
      // A report line has to end where the piece ends, so `1 -> 4` would not be satisfied by `1 ->
      // 40`. Pieces of an error may stand anywhere in the message.
      EXPECT_NE(where.find(c.exit_code == 0 ? piece + "\n" : piece), std::string::npos)
          << piece << "\n--- in ---\n"
          << where;
    }
  }
}

TEST_F(GymUse, AnEditThatWouldNotLoadPutsTheModelFolderBack) {
  // The node of an unknown type keeps the pipeline from loading whatever is done to `mark`, so the
  // command fails at its check of the edited text and has to take back the copy of the model.
  const std::string unknown = kLogNode + "\n[[node]]\nid = \"x\"\ntype = \"nosuch\"\n";
  // The two rounds differ in what restoring means: in one the new file has to disappear, in the
  // other the earlier file has to return with its own bytes.
  for (const bool had_model : {false, true}) {
    SCOPED_TRACE(had_model ? "the destination held a model" : "a new destination");
    TempFolder temp("gym-use");
    make_in(temp, kMarkParams, "classify", "", unknown);
    // These bytes are no model at all, which is enough here, since the test only asks whether they
    // come back.
    if (had_model) temp.write("models/parts.onnx", "the model before");
    const std::string before = temp.read("pipeline.toml");
    ProgramOutput out = use_in(temp, {"--node", "mark"});
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_EQ(out.out, "");
    EXPECT_NE(out.err.find("error: using gym/parts/runs/r1 in `mark` would leave a pipeline this "
                           "engine cannot load, so nothing was written: "),
              std::string::npos)
        << out.err;
    EXPECT_EQ(temp.read("pipeline.toml"), before);
    // The folder itself stays in both rounds, even where the command had to make it; only its
    // contents are put back.
    EXPECT_TRUE(fs::is_directory(temp / "models"));
    if (had_model) {
      EXPECT_EQ(temp.read("models/parts.onnx"), "the model before");
    } else {
      EXPECT_FALSE(fs::exists(temp / "models/parts.onnx"));
    }
    // No temporary file of the copy is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "models"), fs::directory_iterator()),
              had_model ? 1 : 0);
  }
}

TEST_F(GymUse, ARelativeRunFolderIsTakenFromTheWorkingFolder) {
  make();
  // The program is started inside the inspection, so both relative paths depend on the working
  // folder. The slash at the end of the run folder must not cost it its name: a path ending in a
  // slash has an empty last part, yet the report has to say `run r1`.
  ProgramOutput out =
      run_program_in(temp_.path().string(), {"gym", "use", "gym/parts/runs/r1/", "--node", "mark",
                                             "--check", "--pipeline", "pipeline.toml"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_NE(out.out.find(" (run r1)\n"), std::string::npos) << out.out;
  // The draft beside the pipeline may be named; a file of another inspection may not.
  temp_.write(".pipeline.draft.toml", temp_.read("pipeline.toml"));
  // This run has no --check, so the edit is really written, and the line below finds the new model
  // in the draft that was named.
  ProgramOutput draft =
      use({"--node", "mark", "--pipeline", (temp_ / ".pipeline.draft.toml").string()});
  EXPECT_EQ(draft.exit_code, 0) << draft.err;
  EXPECT_NE(temp_.read(".pipeline.draft.toml").find("models/parts.onnx"), std::string::npos);
  TempFolder other("gym-use-other");
  // The file is a pipeline in its own right, so the refusal rests on where it lies and not on what
  // it holds.
  const fs::path elsewhere = other.write_pipeline("format_version = 2\n");
  ProgramOutput refused = use({"--node", "mark", "--pipeline", elsewhere.string()});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_NE(refused.err.find("--pipeline " + elsewhere.string() +
                             " is not a pipeline beside this run's inspection (" +
                             (temp_ / "pipeline.toml").string() + ")."),
            std::string::npos)
      << refused.err;
  // A model that no longer matches its run is refused before the pipeline is opened.
  temp_.write(run_ / "model.onnx", "replaced");
  // With the pipeline unreadable as TOML, opening it first would give a different error. Getting
  // the message about the model shows that the digest is compared before that.
  temp_.write("pipeline.toml", "not [ toml");
  ProgramOutput replaced = use({"--node", "mark"});
  EXPECT_NE(replaced.err.find("model.onnx is not the model this run wrote"), std::string::npos)
      << replaced.err;
}

// The node's settings as users write them: inline (made a section of its own), and dotted lines
// beside sections of their sub-tables (gathered into one section so that they stay one table).
TEST_F(GymUse, RewritesTheSettingsInEachLayout) {
  // Ends with a line break because most uses put it on a line of its own; the inline case cuts
  // that last character off, since the region stands there in the middle of a one-line table.
  const std::string kept_region =
      "region = { kind = \"rect\", center = [32, 32], size = [32, 32] }\n";
  // `params` goes in after the head and `written` is what must stand in its place afterwards.
  struct Case {
    std::string name;
    std::string params;
    std::string written;
  };
  // In the first case the comment above the inline table moves along with it to the new section.
  // In the second, the class sections turn into one inline array while the model's section stays,
  // with its comment. `good` keeps its green colour because a class of that name is still there,
  // and `dent` is added without one.
  const std::vector<Case> cases = {
      {"inline",
       "# the network\nparams = { image = \"cam.image\", model = { file = \"old.onnx\" }, " +
           kept_region.substr(0, kept_region.size() - 1) + ", run = { timeout_ms = 1 } }\n",
       "\n# the network\n[node.params]\nimage = \"cam.image\"\n"
       "model = { file = \"models/parts.onnx\" }\n" +
           kept_region +
           "run = { timeout_ms = 1 }\n"
           "class = [{ index = 0, name = \"good\" }, { index = 1, name = \"dent\" }]\n"},
      {"dotted beside sections",
       "params.image = \"cam.image\"\nparams." + kept_region + "params.run.timeout_ms = 1\n" +
           "\n[node.params.model]\n# by hand\nfile = \"old.onnx\"\n"
           "\n[[node.params.class]]\nindex = 0\nname = \"good\"\ncolour = \"green\"\n",
       "\n[node.params]\nimage = \"cam.image\"\n" + kept_region +
           "run.timeout_ms = 1\nclass = [{ index = 0, name = \"good\", colour = \"green\" }, "
           "{ index = 1, name = \"dent\" }]\n\n[node.params.model]\n# by hand\n"
           "file = \"models/parts.onnx\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp("gym-use");
    make_in(temp, c.params, "classify", "", kLogNode);
    ProgramOutput out = use_in(temp, {"--node", "mark"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    // The head and the tail are part of the comparison, so a rewrite that touched text outside
    // this node's settings would fail as well.
    EXPECT_EQ(temp.read("pipeline.toml"), kUseHead + c.written + kLogNode);
  }
}

TEST_F(GymUse, ReportsWhatTheLockNoLongerPins) {
  make();
  // The order matters: the first model has to be in place before locking, so that the lock pins
  // its digest and the second run then departs from it.
  ASSERT_EQ(use({"--node", "mark"}).exit_code, 0);
  ASSERT_EQ(run_program({"lock", temp_.path().string()}).exit_code, 0);
  // A second run whose model is the old one.
  temp_.copy_in(source_file("tests/fixtures/nn/classifier_1band.onnx"),
                "gym/parts/runs/r2/model.onnx");
  // The digest has to match the model just copied, or the run would be refused. The record holds
  // nothing else, not even a result.
  temp_.write("gym/parts/runs/r2/run.toml", "[model]\nhash = \"" + old_hash() + "\"\n");
  const std::string lock = temp_.read("pipeline.lock");
  // The arguments are spelled out because the fixture's helper always passes the run `r1`.
  ProgramOutput out =
      run_program({"gym", "use", (temp_ / "gym/parts/runs/r2").string(), "--node", "mark"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  // The leading line break in the expected text makes sure that `lock` starts a line of its own.
  // This line gives full digests and uses the arrow character, not the `->` of the other report
  // lines.
  EXPECT_NE(
      out.out.find("\nlock\tartefact models/parts.onnx: " + new_hash() + " → " + old_hash() + "\n"),
      std::string::npos)
      << out.out;
  EXPECT_EQ(out.err, "`velmor lock` pins it\n");
  // The command reports the difference but leaves the lock as it was; pinning the new model is
  // left to `velmor lock`, as the message on standard error says.
  EXPECT_EQ(temp_.read("pipeline.lock"), lock);
}

}  // namespace
}  // namespace velmor::test

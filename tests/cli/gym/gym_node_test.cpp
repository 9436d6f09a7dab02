// `velmor gym node`: a node's model traced by its digest to the run that pinned it (the first
// project by name, its newest run), the answers in text and JSON, the refusals, and a search that
// hashes the model once and stops at the first match.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/digest.hpp"
#include "cli/run_program.hpp"
#include "gym/node_model.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// The files on disk, each digest and each run record read counted.
class CountingModelFiles final : public gym::NodeModelFiles {
 public:
  // The count goes up before the call is passed on, so a digest that fails counts too: node `gone`
  // names a file that does not exist and still scores 1.
  Result<std::string> digest(const fs::path& model) override {
    ++digests;
    return gym::disk_node_model_files().digest(model);
  }
  Result<std::string> read_run_record(const fs::path& run_toml) override {
    ++run_reads;
    return gym::disk_node_model_files().read_run_record(run_toml);
  }
  // Both counters start at zero and are not reset, so a count for one search needs an object of
  // its own.
  int digests = 0;
  int run_reads = 0;
};

// GoogleTest builds a new fixture for each test, so a test may delete projects or add runs without
// disturbing the others. The constructor lays out the whole inspection on disk; the tests then
// only name nodes in it.
class GymNode : public ::testing::Test {
 protected:
  GymNode() {
    // The two model files must differ in content, because a run is found by the digest of the
    // bytes and not by the file's name.
    const fs::path model = temp_.write("models/parts.onnx", "the model's bytes");
    temp_.write("models/other.onnx", "another model");
    const Result<std::string> digest = file_sha256(model);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed hash
    // is recorded here and the next line falls back to an empty digest instead of reading a value
    // that is not there.
    EXPECT_TRUE(digest.ok());
    digest_ = digest.ok() ? *digest : "";
    // The model's file is spelled in three TOML forms that must read the same: dotted keys in
    // `look`, a sub-table in `blob`, an inline table in `plain`. `other` gives an absolute path in
    // single quotes, where TOML takes every character literally, so a backslash in the path would
    // not start an escape.
    pipeline_ = temp_
                    .write_pipeline(
                        "[[node]]\nid = \"look\"\ntype = \"cnn\"\n"
                        "params.model.file = \"models/parts.onnx\"\n"
                        "params.run.score_threshold = 1\n\n"
                        "[[node]]\nid = \"blob\"\ntype = \"blob_analysis\"\n"
                        "[node.params.model]\nfile = \"models/parts.onnx\"\n\n"
                        "[[node]]\nid = \"plain\"\ntype = \"cnn\"\n"
                        "params = { model = { file = \"models/parts.onnx\" } }\n\n"
                        "[[node]]\nid = \"fresh\"\ntype = \"cnn\"\n\n"
                        "[[node]]\nid = \"gone\"\ntype = \"cnn\"\n"
                        "params.model.file = \"models/missing.onnx\"\n"
                        "params.run.score_threshold = 0.5\n\n"
                        "[[node]]\nid = \"other\"\ntype = \"cnn\"\n"
                        "params.model.file = '" +
                        (temp_ / "models/other.onnx").string() + "'\n")
                    .string();
    // Two projects pin the model; `alpha` sorts first, and in it the newest run that pins it is
    // 20250102, behind a newer broken record and a newer run of another model. A folder without
    // gym.toml is no project, whatever its runs say.
    run("alpha", "20250101-000000", pinned(digest_));
    // This is the run that `look` and `plain` must be traced to.
    run("alpha", "20250102-000000", pinned(digest_));
    // A well-formed record with another digest: it has to be read, then passed over.
    run("alpha", "20250103-000000", pinned("sha256:0000"));
    // This text does not parse as TOML. The search must go on to older runs instead of failing.
    run("alpha", "20250104-000000", "[model\nhash = ");
    // This run is newer than alpha's match and pins the same model, so an answer of beta would
    // mean that run age was put before project name.
    run("beta", "20250105-000000", pinned(digest_));
    // Written directly, since run() would add a gym.toml and turn `aaa` into a project. Its name
    // sorts before `alpha`, so it would win if it were searched.
    temp_.write("gym/aaa/runs/20250106-000000/run.toml", pinned(digest_));
    // Here the hash is a number, not a string: valid TOML that cannot match a digest.
    run("beta", "20250107-000000", "[model]\nhash = 7\n");
    const Result<std::string> other = file_sha256(temp_ / "models/other.onnx");
    EXPECT_TRUE(other.ok());
    // The only run that pins other.onnx is the newest in beta, so a search for that model goes
    // through all of alpha first.
    run("beta", "20250108-000000", pinned(other.ok() ? *other : ""));
  }

  // The digest goes between the quotes unchanged, so it must be the full text that file_sha256
  // returns, including its `sha256:` start.
  static std::string pinned(const std::string& digest) {
    return "status = \"finished\"\n\n[model]\nhash = \"" + digest + "\"\n";
  }
  // Each call writes gym.toml again with the same text, so runs can be added in any order and the
  // first one makes the folder a project.
  void run(const std::string& project, const std::string& name, const std::string& record) {
    temp_.write("gym/" + project + "/gym.toml", "task = \"classify\"\n");
    temp_.write("gym/" + project + "/runs/" + name + "/run.toml", record);
  }

  TempFolder temp_{"gym-node"};
  std::string digest_;
  std::string pipeline_;
};

TEST_F(GymNode, TracesTheModelToItsRun) {
  const std::string alpha = (temp_ / "gym/alpha").string();
  const std::string beta = (temp_ / "gym/beta").string();
  // `line` is the text answer after the node's name and a tab; `json` is the whole object. Both
  // leave out the final line feed, which the loop adds.
  struct Case {
    std::string node;
    std::string line;
    std::string json;
  };
  // The pipeline's integer threshold 1 is shown as `1` in text but `1.0` in JSON, and a threshold
  // that is not set becomes `(default)` and null. `path`, `project` and `run` are either all
  // filled or all null; `gone` keeps its threshold of 0.5 though no run was found.
  const std::vector<Case> cases = {
      {"look", "project alpha, run 20250102-000000, threshold 1",
       "{\"cnn\":true,\"model\":\"models/parts.onnx\",\"node\":\"look\",\"path\":\"" + alpha +
           "\",\"project\":\"alpha\",\"run\":\"20250102-000000\",\"threshold\":1.0}"},
      {"plain", "project alpha, run 20250102-000000, threshold (default)",
       "{\"cnn\":true,\"model\":\"models/parts.onnx\",\"node\":\"plain\",\"path\":\"" + alpha +
           "\",\"project\":\"alpha\",\"run\":\"20250102-000000\",\"threshold\":null}"},
      {"blob", "not a cnn node: the Gym makes models for cnn nodes only",
       "{\"cnn\":false,\"model\":\"models/parts.onnx\",\"node\":\"blob\",\"path\":null,"
       "\"project\":null,\"run\":null,\"threshold\":null}"},
      {"fresh", "no model yet: a Gym project's Use puts one in",
       "{\"cnn\":true,\"model\":null,\"node\":\"fresh\",\"path\":null,\"project\":null,"
       "\"run\":null,\"threshold\":null}"},
      {"gone", "models/missing.onnx was not made by a Gym project of this inspection",
       "{\"cnn\":true,\"model\":\"models/missing.onnx\",\"node\":\"gone\",\"path\":null,"
       "\"project\":null,\"run\":null,\"threshold\":0.5}"},
      {"other", "project beta, run 20250108-000000, threshold (default)",
       "{\"cnn\":true,\"model\":\"" + (temp_ / "models/other.onnx").string() +
           "\",\"node\":\"other\",\"path\":\"" + beta +
           "\",\"project\":\"beta\",\"run\":\"20250108-000000\",\"threshold\":null}"},
  };
  for (const Case& c : cases) {
    const ProgramOutput text = run_program({"gym", "node", pipeline_, c.node});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, c.node + "\t" + c.line + "\n");
    EXPECT_EQ(text.err, "");
    const ProgramOutput json = run_program({"gym", "node", "--json", pipeline_, c.node});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, c.json + "\n");
  }
}

// Named by a bare file name from its own folder, the inspection's Gym folder is still answered
// as a plain absolute path, with no `.` step in it.
TEST_F(GymNode, APipelineNamedByItsFileNameGivesAPlainPath) {
  const ProgramOutput json =
      run_program_in(temp_.path().string(), {"gym", "node", "pipeline.toml", "look", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"cnn\":true,\"model\":\"models/parts.onnx\",\"node\":\"look\",\"path\":\"" +
                (temp_ / "gym/alpha").string() +
                "\",\"project\":\"alpha\",\"run\":\"20250102-000000\",\"threshold\":1.0}\n");
}

// The counts follow from the fixture. `look` reads 20250104, 20250103 and 20250102 in alpha, so 3.
// `other` reads alpha's four records and then beta's newest, so 5. `gone` tries one digest and,
// without one, reads no record. `blob` is not a cnn node and `fresh` has no model, so neither
// touches a file.
TEST_F(GymNode, HashesTheModelOnceAndStopsAtTheFirstMatch) {
  struct Case {
    std::string node;
    int digests;
    int run_reads;
  };
  // alpha's runs newest first: the broken record, another model, then the match.
  for (const Case& c : {Case{"look", 1, 3}, Case{"gone", 1, 0}, Case{"blob", 0, 0},
                        Case{"fresh", 0, 0}, Case{"other", 1, 5}}) {
    CountingModelFiles files;
    // The search is called directly, not through the command, because this is where the counting
    // files can be handed in.
    const Result<gym::NodeModelAnswer> answer = gym::trace_node_model(pipeline_, c.node, files);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_EQ(files.digests, c.digests) << c.node;
    EXPECT_EQ(files.run_reads, c.run_reads) << c.node;
  }
}

// With alpha and beta gone, only the projects added below can match; `aaa` still has no gym.toml.
TEST_F(GymNode, ReadsADigestSpelledWithEscapes) {
  fs::remove_all(temp_ / "gym/alpha");
  fs::remove_all(temp_ / "gym/beta");
  // The same text with its first letter escaped, and once split by a line-ending backslash.
  run("escaped", "20250101-000000", "[model]\nhash = \"\\u0073" + digest_.substr(1) + "\"\n");
  // In a TOML multi-line string a backslash at the end of a line drops the line feed and the
  // spaces that follow, so the two halves, cut after 20 characters, join into the plain digest.
  run("split", "20250101-000000",
      "[model]\nhash = \"\"\"" + digest_.substr(0, 20) + "\\\n    " + digest_.substr(20) +
          "\"\"\"\n");
  ProgramOutput r = run_program({"gym", "node", pipeline_, "look"});
  EXPECT_EQ(r.out, "look\tproject escaped, run 20250101-000000, threshold 1\n") << r.err;
  // `escaped` sorts before `split` and answers first. It has to go before the second spelling can
  // be reached.
  fs::remove_all(temp_ / "gym/escaped");
  r = run_program({"gym", "node", pipeline_, "look"});
  EXPECT_EQ(r.out, "look\tproject split, run 20250101-000000, threshold 1\n") << r.err;
}

TEST_F(GymNode, Refusals) {
  const std::string broken = temp_.write("broken/pipeline.toml", "[[node]\n").string();
  // One node has a number for its id and the other has none, so there is no name to offer and the
  // list in the refusal is empty.
  const std::string numbered =
      temp_.write("numbered/pipeline.toml", "[[node]]\nid = 1\n\n[[node]]\ntype = \"cnn\"\n")
          .string();
  struct Case {
    std::string pipeline;
    int exit;
    std::string err_start;
  };
  // Exit code 3 stands for a node that is not there or a pipeline that cannot be read, 4 for a
  // text that is not TOML. Just the start of each message is compared, as the rest may come from
  // the system or the TOML parser.
  const std::vector<Case> cases = {
      {pipeline_, 3,
       "error: no node called `nope`. This pipeline has: look, blob, plain, fresh, gone, "
       "other\n"},
      {numbered, 3, "error: no node called `nope`. This pipeline has: \n"},
      {temp_.path().string(), 3, "error: reading " + temp_.path().string() + ": "},
      {(temp_ / "missing.toml").string(), 3, "error: reading " + (temp_ / "missing.toml").string()},
      {broken, 4, "error: " + broken + " is not TOML: TOML parse error at line 1"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program({"gym", "node", c.pipeline, "nope"});
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace velmor::test

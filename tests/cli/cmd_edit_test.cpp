// The edit verbs run as a user (or the editor) runs them: `add`, `set`, `unset`, `rm`,
// `connect`, `disconnect`, `enable` and `disable` on small inspections in a temporary folder,
// checking what each prints, its exit code and the file's bytes afterwards.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A camera, a decision and a verdict in a row, and a fixture source the flow never reaches,
// with comments above, inside and after the nodes.
constexpr const char* kHello = R"toml(format_version = 2

# Take the picture, check it, judge it.

[flow]
start = "cam"

# The camera reads part.png.
[[node]]
id = "cam"
type = "camera_source"
next = "found"
params = { source = "file", directory = ".", frame = "part.png" }

# Is there a picture?
[[node]]
id = "found"
type = "condition"
next = { true = "result" }
params = { expression = "is_present(cam.image)" }

[[node]]
id = "result"
type = "verdict"  # the answer
params = { mode = "expression", expression = "cam.picture == 'part.png'" }

# Where the part sits; nothing runs it yet.
[[node]]
id = "fix"
type = "fixture_source"
params = { x = 1.0 }
)toml";

constexpr const char* kAddUsage =
    "usage: velmor add <pipeline.toml> <id> <type> [--next <node>] [--set path=value]...";
constexpr const char* kSetUsage = "usage: velmor set <pipeline.toml> <node> <param.path> <value>";
constexpr const char* kUnsetUsage = "usage: velmor unset <pipeline.toml> <node> <param.path>";
constexpr const char* kRmUsage = "usage: velmor rm <pipeline.toml> <id>";
constexpr const char* kEnableUsage = "usage: velmor disable|enable <pipeline.toml> <id>";
constexpr const char* kConnectUsage =
    "usage: velmor connect <pipeline.toml> <from> <to> [--branch <name>]\n"
    "       velmor connect <pipeline.toml> --start <to>";
constexpr const char* kDisconnectUsage =
    "usage: velmor disconnect <pipeline.toml> <from> [--branch <name>]";
constexpr const char* kStartMessage =
    "connect --start needs <pipeline> <to>: the node the flow starts at. It takes no <from> and "
    "no --branch, and there is no disconnect for it -- the flow always starts somewhere";
constexpr const char* kWrittenAnyway =
    "note: written anyway -- `velmor run` refuses this pipeline until that is put right\n";

// `text` with each (from, to) replaced once; a `from` that is not there fails the test.
std::string edited(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

class EditVerbs : public ProgramFolderTest {
 protected:
  // Writes `text` as the pipeline of a fresh inspection folder and gives the pipeline file.
  std::string inspection(const std::string& text) {
    const std::string name = "i" + std::to_string(++count_);
    return folder_.write_pipeline(text, name).string();
  }
  // The words with every "P" replaced by the pipeline file.
  static Words with_pipeline(Words words, const std::string& pipeline) {
    for (std::string& word : words) {
      if (word == "P") word = pipeline;
    }
    return words;
  }

  int count_ = 0;
};

// Malformed command lines: refused before anything is read, with the verb's usage lines.
TEST_F(EditVerbs, MalformedCommandLinesAreUsageErrors) {
  struct Case {
    Words args;
    std::string message;
    const char* usage;
  };
  const std::vector<Case> cases = {
      {{"rm", "--json", "cam"},
       "`--json` is not an option `velmor rm` takes, and no file here is called that",
       kRmUsage},
      {{"rm", "P"}, "rm needs <pipeline> <id>", kRmUsage},
      {{"rm", "P", "cam", "found"}, "unexpected argument 'found'", kRmUsage},
      {{"enable", "P"}, "enable needs <pipeline> <id>", kEnableUsage},
      {{"disable", "P", "cam", "--json"},
       "unexpected argument '--json'. `disable` takes one node: `velmor disable <pipeline> <id>`.",
       kEnableUsage},
      {{"connect", "P", "cam"}, "connect needs <pipeline> <from> <to>", kConnectUsage},
      {{"connect", "P", "cam", "found", "result"},
       "connect needs <pipeline> <from> <to>",
       kConnectUsage},
      {{"connect", "P", "cam", "found", "--start"}, kStartMessage, kConnectUsage},
      {{"connect", "P", "--start", "cam", "--branch", "true"}, kStartMessage, kConnectUsage},
      {{"disconnect", "P", "--start", "cam"}, kStartMessage, kDisconnectUsage},
      {{"disconnect", "P"}, "disconnect needs <pipeline> <from>", kDisconnectUsage},
      {{"disconnect", "P", "cam", "found"}, "disconnect needs <pipeline> <from>", kDisconnectUsage},
      {{"set", "P", "cam", "frame"}, "set needs <pipeline> <node> <param.path> <value>", kSetUsage},
      {{"set", "P", "cam", "frame", "a", "b.png"},
       "unexpected argument 'b.png'. A value with spaces in it needs quoting.",
       kSetUsage},
      {{"unset", "P", "cam"}, "unset needs <pipeline> <node> <param.path>", kUnsetUsage},
      {{"unset", "P", "cam", "frame", "x.png"},
       "unexpected argument 'x.png'. `unset` takes no value: it puts the default back.",
       kUnsetUsage},
      {{"add", "P", "c2"}, "add needs <pipeline> <id> <type>", kAddUsage},
      {{"add", "--json", "P", "c2", "counter"}, "add needs <pipeline> <id> <type>", kAddUsage},
      {{"add", "P", "c2", "counter", "--set"}, "--set takes `path=value`, not ``", kAddUsage},
      {{"add", "P", "c2", "counter", "--set", "name"},
       "--set takes `path=value`, not `name`",
       kAddUsage},
      {{"add", "P", "--inputs", "cam"},
       "`--inputs` is gone. An arrow out is `--next <node>`, and what a node reads is a "
       "parameter: `--set image=cam.image`.",
       kAddUsage},
  };
  const std::string pipeline = inspection(kHello);
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(with_pipeline(c.args, pipeline));
    EXPECT_EQ(r.exit_code, 64) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.message + "\n\n" + c.usage + "\n") << c.args[0];
  }
  EXPECT_EQ(folder_.read(pipeline), kHello);
}

// Pipelines that cannot be edited: nothing is created or written, and the exit code says why.
TEST_F(EditVerbs, FilesThatCannotBeEdited) {
  const fs::path empty = root_ / "empty";
  fs::create_directories(empty);
  const std::string missing = path("missing.toml");
  const std::string not_toml = inspection("format_version = = 2\n");
  const std::string not_utf8 = inspection("format_version = 2\n# caf\xe9\n");
  // A label that is not text: the TOML reads, but not as a pipeline.
  const std::string bad_label = inspection(
      "format_version = 2\n[[node]]\nid = \"a\"\ntype = \"fixture_source\"\nlabel = 5\n");
  const std::string twice = inspection(
      "format_version = 2\n[[node]]\nid = \"a\"\ntype = \"counter\"\n[[node]]\nid = \"a\"\n"
      "type = \"counter\"\n");
  struct Case {
    Words args;
    int exit;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {{"rm", empty.string(), "cam"},
       3,
       "error: " + empty.string() +
           " is a directory with no pipeline.toml in it. A pipeline is a directory, and that is "
           "the file that makes it one: name the folder that holds it, or the pipeline.toml "
           "itself.\n"},
      {{"disable", missing, "cam"},
       3,
       "error: reading " + missing + ": No such file or directory\n"},
      {{"set", not_toml, "a", "x", "1"}, 3, "error: TOML parse error at line 1, column "},
      {{"enable", not_toml, "a"}, 3, "error: TOML parse error at line 1, column "},
      {{"rm", not_utf8, "a"},
       3,
       "error: reading " + not_utf8 + ": stream did not contain valid UTF-8\n"},
      {{"disable", bad_label, "a"},
       4,
       "error: switching `a` off would leave a pipeline this engine cannot load, so nothing was "
       "written: parsing pipeline: TOML parse error at line 5, column 9\n"},
      {{"disable", twice, "a"},
       3,
       "error: switching `a` off would leave a pipeline this engine cannot load, so nothing was "
       "written: duplicate node id 'a'\n"},
  };
  std::vector<std::pair<std::string, std::string>> before;
  for (const std::string& file : {not_toml, not_utf8, bad_label, twice})
    before.emplace_back(file, folder_.read(file));
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
  }
  EXPECT_FALSE(fs::exists(empty / "pipeline.toml"));
  EXPECT_FALSE(fs::exists(missing));
  for (const auto& [file, text] : before) EXPECT_EQ(folder_.read(file), text) << file;
}

struct EditCase {
  Words args;
  std::string out;  // standard output, exactly
  std::string err;  // standard error, exactly (a refusal's "error: " line or the notes)
  int exit = 0;
  // The file afterwards: the starting text with these replacements (none: unchanged).
  std::vector<std::pair<std::string, std::string>> file = {};
  std::string start = kHello;  // the file before
};

class EditCases : public EditVerbs {
 public:
  void check(const EditCase& c) {
    const std::string pipeline = inspection(c.start);
    const ProgramOutput r = run_program(with_pipeline(c.args, pipeline));
    std::string words;
    for (const std::string& word : c.args) words += word + " ";
    EXPECT_EQ(r.exit_code, c.exit) << words << r.err;
    EXPECT_EQ(r.out, c.out) << words;
    EXPECT_EQ(r.err, c.err) << words;
    EXPECT_EQ(folder_.read(pipeline), edited(c.start, c.file)) << words;
  }
};

TEST_F(EditCases, NodeEdits) {
  const std::vector<EditCase> cases = {
      // add: the first node of an empty file becomes the start.
      {{"add", "P", "cam", "camera_source"},
       "cam\tcamera_source\n",
       "",
       0,
       {{"format_version = 2\n",
         "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
         "type = \"camera_source\"\n"}},
       "format_version = 2\n"},
      // add into a file with [flow] alone: the flow is left as it is.
      {{"add", "P", "x", "fixture_source"},
       "x\tfixture_source\n",
       "",
       0,
       {{"start = \"x\"\n", "start = \"x\"\n\n[[node]]\nid = \"x\"\ntype = \"fixture_source\"\n"}},
       "format_version = 2\n\n[flow]\nstart = \"x\"\n"},
      // Settings trimmed on both sides, ids compared exactly, --next last wins, an empty text.
      // An empty log path does not configure, so the new node keeps all its outputs.
      {{"add", "P", "Cam", "jsonl_log", "--next", "fix", "--set", " path = ", "--next", "result"},
       "Cam\tjsonl_log\n",
       "note: configuring node 'Cam': `path` is empty. Write the file's name in the inspection's "
       "folder, such as `logs/{date}.jsonl`.\n" +
           std::string(kWrittenAnyway),
       0,
       {{"params = { x = 1.0 }\n",
         "params = { x = 1.0 }\n\n[[node]]\nid = \"Cam\"\ntype = \"jsonl_log\"\nnext = "
         "\"result\"\n\n[node.params]\npath = \"\"\n"}}},
      // A type that marks none of its ports starts with the first one alone.
      {{"add", "P", "tally", "counter", "--set", "verdict=result.verdict"},
       "tally\tcounter\n",
       "",
       0,
       {{"params = { x = 1.0 }\n",
         "params = { x = 1.0 }\n\n[[node]]\nid = \"tally\"\ntype = \"counter\"\noutputs = "
         "[\"value\"]\n\n[node.params]\nverdict = \"result.verdict\"\n"}}},
      {{"add", "P", "log", "jsonl_log", "--set", "keep="},
       "",
       "error: `keep` takes a whole number, not ``\n",
       3},
      {{"add", "P", "cam", "counter"},
       "",
       "error: this pipeline already has a node called `cam`. Ids are the only identity a node "
       "has, so they have to be unique: choose another id\n",
       3},
      // set: the declared type decides; the value is taken exactly as typed.
      {{"set", "P", "cam", "timeout_ms", "+7"},
       "cam.timeout_ms\t(default) -> 7\n",
       "",
       0,
       {{"frame = \"part.png\" }", "frame = \"part.png\", timeout_ms = 7 }"}}},
      {{"set", "P", "cam", "timeout_ms", "1.5"},
       "",
       "error: `timeout_ms` takes a whole number, not `1.5`\n",
       3},
      {{"set", "P", "cam", "timeout_ms", "9223372036854775808"},
       "",
       "error: `timeout_ms` takes a whole number, not `9223372036854775808`\n",
       3},
      {{"set", "P", "cam", "exposure_us", "1e3"},
       "cam.exposure_us\t(default) -> 1000.0\n",
       "",
       0,
       {{"frame = \"part.png\" }", "frame = \"part.png\", exposure_us = 1000.0 }"}}},
      {{"set", "P", "fix", "ambiguous", "True"},
       "",
       "error: `ambiguous` takes true or false, not `True`\n",
       3},
      {{"set", "P", "fix", "ambiguous", "true"},
       "fix.ambiguous\t(default) -> true\n",
       "",
       0,
       {{"x = 1.0 }", "x = 1.0, ambiguous = true }"}}},
      {{"set", "P", "cam", "frame", " say \"hi\""},
       "cam.frame\t\"part.png\" -> \" say \\\"hi\\\"\"\n",
       "",
       0,
       {{"frame = \"part.png\"", "frame = \" say \\\"hi\\\"\""}}},
      // A path into a record setting reads the text as a TOML value.
      {{"set", "P", "cam", "features.Gain", "2"},
       "cam.features.Gain\t(default) -> 2\n",
       "",
       0,
       {{"frame = \"part.png\" }", "frame = \"part.png\", features = { Gain = 2 } }"}}},
      {{"set", "P", "cam", "features.Mode", "Continuous"},
       "cam.features.Mode\t(default) -> \"Continuous\"\n",
       "",
       0,
       {{"frame = \"part.png\" }",
         "frame = \"part.png\", features = { Mode = \"Continuous\" } }"}}},
      {{"set", "P", "cam", "nope", "1"},
       "",
       "error: `camera_source` has no parameter `nope`. It declares: calibration, camera, device, "
       "directory, exposure_us, features, frame, gain, mm_per_px, source, timeout_ms, "
       "warmup_frames.\n`velmor describe camera_source` prints them with their types and what "
       "each one is for.\n",
       3},
      {{"set", "P", "nope", "x", "1"},
       "",
       "error: no node called `nope`. This pipeline has: cam, found, result, fix\n",
       3},
      // unset: the only setting takes `params` with it; a setting not written is unchanged.
      {{"unset", "P", "fix", "x"},
       "fix.x\t1.0 -> (default)\n",
       "",
       0,
       {{"type = \"fixture_source\"\nparams = { x = 1.0 }\n", "type = \"fixture_source\"\n"}}},
      {{"unset", "P", "cam", "gain"}, "cam.gain\t(default), unchanged\n", "", 0},
      // rm: the arrows around a node are joined up again.
      {{"rm", "P", "found"},
       "removed found\n",
       "",
       0,
       {{"next = \"found\"", "next = \"result\""},
        {"# Is there a picture?\n[[node]]\nid = \"found\"\ntype = \"condition\"\nnext = { true = "
         "\"result\" }\nparams = { expression = \"is_present(cam.image)\" }\n\n",
         ""}}},
      // Removing a node that others read: written, with a note for each reader.
      {{"rm", "P", "cam"},
       "removed cam\n",
       std::string("note: node 'found' references 'cam', which is not a node in this pipeline\n"
                   "note: node 'result' references 'cam', which is not a node in this pipeline\n") +
           kWrittenAnyway,
       0,
       {{"start = \"cam\"", "start = \"found\""},
        {"# The camera reads part.png.\n[[node]]\nid = \"cam\"\ntype = \"camera_source\"\nnext = "
         "\"found\"\nparams = { source = \"file\", directory = \".\", frame = \"part.png\" }\n\n",
         ""}}},
      {{"rm", "P", "nope"}, "", "error: no node called `nope`\n", 3},
  };
  for (const EditCase& c : cases) check(c);
}

// A decision whose branches go different ways, and a start with no arrow out.
constexpr const char* kSplit = R"(format_version = 2

[flow]
start = "found"

[[node]]
id = "found"
type = "condition"
next = { true = "a", false = "b" }
params = { expression = "true" }

[[node]]
id = "a"
type = "fixture_source"
next = "found"

[[node]]
id = "b"
type = "fixture_source"
)";

TEST_F(EditCases, RemovingWhereTheArrowsCannotBeJoined) {
  const std::vector<EditCase> cases = {
      // Arrows into a decision that splits are rubbed out; the start goes with them.
      {{"rm", "P", "found"},
       "removed found\n",
       "note: this pipeline does not say where the flow starts.\nThese nodes have no arrow into "
       "them, so any of them could be the beginning: a, b. Say which.\n" +
           std::string(kWrittenAnyway),
       0,
       {{"[flow]\nstart = \"found\"\n\n", ""},
        {"[[node]]\nid = \"found\"\ntype = \"condition\"\nnext = { true = \"a\", false = \"b\" "
         "}\nparams = { expression = \"true\" }\n\n",
         ""},
        {"type = \"fixture_source\"\nnext = \"found\"\n", "type = \"fixture_source\"\n"}},
       kSplit},
      // The only node: an empty inspection still loads, so it is written.
      {{"rm", "P", "x"},
       "removed x\n",
       "",
       0,
       {{"\n[flow]\nstart = \"x\"\n\n[[node]]\nid = \"x\"\ntype = \"fixture_source\"\n", ""}},
       "format_version = 2\n\n[flow]\nstart = \"x\"\n\n[[node]]\nid = \"x\"\ntype = "
       "\"fixture_source\"\n"},
  };
  for (const EditCase& c : cases) check(c);
}

TEST_F(EditCases, FlowEdits) {
  const std::vector<EditCase> cases = {
      {{"connect", "--branch", "false", "P", "found", "fix"},
       "found\t+ false -> fix\n",
       "",
       0,
       {{"next = { true = \"result\" }", "next = { true = \"result\", false = \"fix\" }"}}},
      {{"connect", "P", "found", "fix"},
       "",
       "error: `found` branches, so an arrow out of it has to say which way: true or false.\nAdd "
       "`--branch <name>`.\n",
       3},
      {{"connect", "P", "cam", "fix", "--branch", "true"},
       "",
       "error: `cam` has no branch `true`. It branches on: nothing -- it has one arrow out, so "
       "leave `--branch` off.\n",
       3},
      {{"connect", "P", "found", "fix", "--branch", "maybe"},
       "",
       "error: `found` has no branch `maybe`. It branches on: true, false.\n",
       3},
      // An arrow that is already there: written all the same.
      {{"connect", "P", "cam", "found"}, "cam\t+ found\n", "", 0},
      {{"connect", "P", "fix", "nope"},
       "",
       "error: no node called `nope` to draw an arrow to. This pipeline has: cam, found, result, "
       "fix\n",
       3},
      {{"connect", "P", "--start", "found"},
       "start\t+ found\n",
       "",
       0,
       {{"start = \"cam\"", "start = \"found\""}}},
      {{"connect", "P", "--start", "nope"},
       "",
       "error: no node called `nope` for the flow to start at. This pipeline has: cam, found, "
       "result, fix\n",
       3},
      {{"connect", "P", "--start", "nope"},
       "",
       "error: no node called `nope` for the flow to start at. This pipeline has no nodes yet; "
       "`velmor add` makes the first one, and it becomes the start\n",
       3,
       {},
       "format_version = 2\n"},
      {{"disconnect", "P", "result"}, "result\t- (flow ends here)\n", "", 0},
      {{"disconnect", "P", "cam"},
       "cam\t- (flow ends here)\n",
       "",
       0,
       {{"next = \"found\"\n", ""}}},
      {{"disconnect", "P", "cam", "--branch", "true"}, "cam\t- true\n", "", 0},
      // The last branch rubbed out takes `next` with it.
      {{"disconnect", "P", "found", "--branch", "true"},
       "found\t- true\n",
       "",
       0,
       {{"next = { true = \"result\" }\n", ""}}},
      {{"disable", "P", "found"},
       "found\toff\n",
       "",
       0,
       {{"type = \"condition\"\n", "type = \"condition\"\nenabled = false\n"}}},
      {{"enable", "P", "cam"}, "cam\ton, unchanged\n", "", 0},
      {{"enable", "P", "nope"},
       "",
       "error: no node called `nope`. This pipeline has: cam, found, result, fix\n",
       3},
      // `enabled = true` written out counts as on and stays.
      {{"enable", "P", "fix"},
       "fix\ton, unchanged\n",
       "",
       0,
       {},
       edited(kHello,
              {{"type = \"fixture_source\"\n", "type = \"fixture_source\"\nenabled = true\n"}})},
  };
  for (const EditCase& c : cases) check(c);
}

// A problem the file already had is no news: written without notes.
TEST_F(EditCases, OnlyOldProblemsGiveNoNotes) {
  const std::string start =
      edited(kHello, {{"params = { x = 1.0 }", "next = \"nowhere\"\nparams = { x = 1.0 }"}});
  check({{"set", "P", "fix", "y", "2"},
         "fix.y\t(default) -> 2.0\n",
         "",
         0,
         {{"x = 1.0 }", "x = 1.0, y = 2.0 }"}},
         start});
}

TEST_F(EditVerbs, DisableTwiceThenEnableGivesTheBytesBack) {
  const std::string pipeline = inspection(kHello);
  const ProgramOutput off = run_program({"disable", pipeline, "found"});
  EXPECT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(off.out, "found\toff\n");
  const std::string disabled = folder_.read(pipeline);
  EXPECT_NE(disabled, kHello);
  const ProgramOutput again = run_program({"disable", pipeline, "found"});
  EXPECT_EQ(again.out, "found\toff, unchanged\n");
  EXPECT_EQ(folder_.read(pipeline), disabled);
  const ProgramOutput on = run_program({"enable", pipeline, "found"});
  EXPECT_EQ(on.out, "found\ton\n");
  EXPECT_EQ(folder_.read(pipeline), kHello);
}

// An edit that changes nothing does not touch the file, so its modification time stays.
TEST_F(EditVerbs, UnchangedOutcomesWriteNothing) {
  const std::string pipeline = inspection(kHello);
  // In whole seconds: the Windows build's C++ library sets a file's time to the second.
  const auto old_time = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                                 std::chrono::hours(24));
  fs::last_write_time(pipeline, old_time);
  for (const Words& args :
       std::vector<Words>{{"enable", pipeline, "cam"}, {"unset", pipeline, "cam", "gain"}}) {
    const ProgramOutput r = run_program(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << r.err;
    EXPECT_EQ(fs::last_write_time(pipeline), old_time) << args[0];
  }
  // The arrow verbs always write, even when the text stays the same.
  const ProgramOutput drawn = run_program({"connect", pipeline, "cam", "found"});
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  EXPECT_NE(fs::last_write_time(pipeline), old_time);
  EXPECT_EQ(folder_.read(pipeline), kHello);
}

}  // namespace
}  // namespace velmor::test

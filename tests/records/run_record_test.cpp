/*
 * Checks the record kept of a pipeline's last run: its place on disk, its TOML text, how it is
 * replaced and how values are looked up in it. A FrameOutcome and the pipeline path are turned
 * into a RunRecord, which is written where last_run_path points; load_last_run finds it again from
 * the pipeline path alone. The stored hash is compared with the pipeline file to tell whether the
 * record is stale. A damaged or missing record loads as none, while run_record_read and
 * run_record_parse return the error.
 */
#include "records/run_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "os/build_target.hpp"
#include "os/process.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"
#include "toml/document.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

class RunRecordFiles : public ::testing::Test {
 protected:
  test::TempFolder folder_{"run-record"};
  // Taken from folder_, which must therefore be declared before it.
  const fs::path dir_ = folder_.path();
};

// The two nodes cover both ends of the form. `feed` sets no optional field and leaves run_status
// at its default, which is recorded as "ok"; `check` fills fault, absent_because, branch and
// variables. Their ports are not listed in name order, so the sorting done by the record becomes
// visible.
FrameOutcome sample_frame() {
  NodeOutcome feed;
  feed.id = "feed";
  feed.type_id = "camera_source";
  feed.outputs = {{"status", Value(RunStatus::ok)},
                  {"image", Value(Transform{})},  // stands for a picture: display text only
                  {"count", Value(std::int64_t{1})},
                  {"count", Value(std::int64_t{2})}};  // the later value is kept
  NodeOutcome check;
  check.id = "check";
  check.type_id = "tolerance";
  check.run_status = RunStatus::absent;
  check.fault = "it \"broke\"";
  check.absent_because = "no input";
  check.branch = "false";
  check.outputs = {{"status", Value(RunStatus::absent)},
                   {"area", Scalar{2.5, {.length = 2}, true}},
                   {"verdict", Value(Verdict::fail)}};
  check.variables = {{"limit", Scalar{3, {}, false}}};
  return FrameOutcome{{feed, check}, 12.0};
}

TEST(RunRecord, LastRunPathFollowsThePipelineFileName) {
  // The path as UTF-8 text with '/' between its parts, whatever separator the system joined with.
  const auto text_of = [](const fs::path& path) {
    // Goes through path_utf8 because the expected texts are UTF-8, whatever encoding the system
    // uses for paths.
    std::string text = path_utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  };
  // Just the last extension is dropped, so press.left.toml keeps "press.left", and the leading dot
  // of .hidden does not count as one. Paths without a usable file name ("/", "" and "a/..") fall
  // back to the name "pipeline". Literals are broken after \xbc because a following "f" would be
  // read as one more hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pipeline.toml", ".velmor/pipeline.last-run.toml"},
      {"line3/press.left.toml", "line3/.velmor/press.left.last-run.toml"},
      {"/work/p/pipeline.toml", "/work/p/.velmor/pipeline.last-run.toml"},
      {"/", "./.velmor/pipeline.last-run.toml"},
      {"", "./.velmor/pipeline.last-run.toml"},
      {"a/..", "a/.velmor/pipeline.last-run.toml"},
      {"line/.hidden", "line/.velmor/.hidden.last-run.toml"},
      {"line/plain", "line/.velmor/plain.last-run.toml"},
      {"pr\xc3\xbc"
       "f/Linie.toml",
       "pr\xc3\xbc"
       "f/.velmor/Linie.last-run.toml"},
      {"Pr\xc3\xbc"
       "fung.toml",
       ".velmor/Pr\xc3\xbc"
       "fung.last-run.toml"},
  };
  for (const auto& [pipeline, expected] : cases) {
    EXPECT_EQ(text_of(last_run_path(utf8_path(pipeline))), expected) << pipeline;
  }
  // A name that is no Unicode is mended: bytes that are not UTF-8, or on Windows, whose names are
  // wide, a lone surrogate.
  const fs::path not_unicode =
      os::built_for_windows() ? fs::path(std::wstring{L'b', L'a', L'd', wchar_t{0xD800}} + L".toml")
                              : fs::path(std::string("bad\xff.toml"));
  // The bytes ef bf bd are U+FFFD, the replacement character: one bad unit becomes one such
  // character, and the extension is still removed.
  EXPECT_EQ(text_of(last_run_path(not_unicode)), ".velmor/bad\xef\xbf\xbd.last-run.toml");
}

TEST_F(RunRecordFiles, RecordIsWrittenInItsPrettyFormAndReadsBackTheSame) {
  const fs::path pipeline = folder_.write("pipeline.toml", "[[node]]\n");
  RunRecord record = run_record_mark_author(run_record_build(pipeline, sample_frame(), "v2"));
  // Worked out from the text itself, which shows that the stored hash covers the exact bytes of
  // the pipeline file.
  const std::string hash = sha256_digest("[[node]]\n").value();
  EXPECT_EQ(record.pipeline_hash, hash);

  // Ports come in name order, and `count` appears once, with the later value 2. A node's plain
  // keys must stand before its tables, since TOML gives a key to the last header above it: a
  // `branch` after [nodes.outputs.area] would belong to that output. The pipeline path goes
  // through quote_string because it may hold backslashes.
  const std::string expected =
      "pipeline = " + toml::quote_string(pipeline.string()) +
      "\n"
      "variant = \"v2\"\n"
      "pipeline_hash = \"" +
      hash +
      "\"\n"
      "mode = \"author\"\n"
      "\n[[nodes]]\nid = \"feed\"\nkind = \"camera_source\"\nrun_status = \"ok\"\n"
      "\n[nodes.outputs.count]\nkind = \"int\"\nvalue = 2\n"
      "\n[nodes.outputs.image]\nkind = \"opaque\"\nrendered = \"" +
      value_display(Value(Transform{})) +
      "\"\n"
      "\n[nodes.outputs.status]\nkind = \"status\"\nvalue = \"ok\"\naxis = \"run_status\"\n"
      "\n[[nodes]]\nid = \"check\"\nkind = \"tolerance\"\nrun_status = \"absent\"\n"
      "fault = \"it \\\"broke\\\"\"\nabsent_because = \"no input\"\nbranch = \"false\"\n"
      "\n[nodes.outputs.area]\nkind = \"scalar\"\nvalue = 2.5\nunits = \"mm\u00b2\"\n"
      "calibrated = true\n"
      "\n[nodes.outputs.area.dim]\nlength = 2\nangle = 0\ntime = 0\nintensity = 0\n"
      "count = 0\n"
      "\n[nodes.outputs.status]\nkind = \"status\"\nvalue = \"absent\"\naxis = \"run_status\"\n"
      "\n[nodes.outputs.verdict]\nkind = \"status\"\nvalue = \"fail\"\naxis = \"status\"\n"
      "\n[nodes.variables.limit]\nkind = \"scalar\"\nvalue = 3.0\nunits = \"\"\n"
      "calibrated = false\n"
      "\n[nodes.variables.limit.dim]\nlength = 0\nangle = 0\ntime = 0\nintensity = 0\n"
      "count = 0\n";
  EXPECT_EQ(run_record_text(record), expected);

  ASSERT_TRUE(run_record_write(record, last_run_path(pipeline)).ok());
  auto loaded = load_last_run(pipeline);
  ASSERT_TRUE(loaded);
  // Equality holds for the image too, because the record already stores it as display text before
  // it is written.
  EXPECT_EQ(*loaded, record);
  // `feed` has no variables table in the file, and that reads back as an empty map, not as an
  // error.
  EXPECT_TRUE(loaded->nodes[0].variables.empty());
  EXPECT_FALSE(run_record_stale(*loaded, pipeline));

  folder_.write("pipeline.toml", "[[node]]\nid = \"x\"\n");
  EXPECT_TRUE(run_record_stale(*loaded, pipeline));
  // A pipeline file that is gone cannot be hashed, and that counts as stale.
  fs::remove(pipeline);
  EXPECT_TRUE(run_record_stale(*loaded, pipeline));
  RunRecord without = *loaded;
  // Now the record has no hash and the file is gone as well; two missing hashes must not pass for
  // a match.
  without.pipeline_hash.reset();
  EXPECT_TRUE(run_record_stale(without, pipeline));
}

TEST_F(RunRecordFiles, NodesAndEmptyOutputsKeepTheirForm) {
  // A frame without nodes, and a node without outputs or variables.
  const FrameOutcome empty;
  const fs::path missing = dir_ / "gone.toml";
  // A pipeline file that does not exist is no failure here: the record is built without a hash,
  // and the key is left out of the text.
  const RunRecord none = run_record_from_frame(missing, empty);
  EXPECT_FALSE(none.pipeline_hash);
  EXPECT_FALSE(none.variant);
  // The empty array is spelled out because the reader refuses a record without `nodes`, and with
  // no [[nodes]] headers nothing else would supply it.
  EXPECT_EQ(run_record_text(none),
            "pipeline = " + toml::quote_string(missing.string()) + "\nnodes = []\n");

  NodeOutcome bare;
  bare.id = "n";
  bare.type_id = "t";
  bare.run_status = RunStatus::skipped;
  const RunRecord one = run_record_from_frame(missing, FrameOutcome{{bare}, 0});
  const std::string text = run_record_text(one);
  // Outputs and variables differ when empty: the outputs table is written all the same, the
  // variables table is left out.
  EXPECT_NE(text.find("run_status = \"skipped\"\n\n[nodes.outputs]\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("variables"), std::string::npos);
  auto back = run_record_parse(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, one);
}

TEST_F(RunRecordFiles, WritingReplacesTheWholeRecordAndLeavesNoTemporaryFile) {
  const fs::path pipeline = folder_.write("pipeline.toml", "");
  const fs::path path = last_run_path(pipeline);
  ASSERT_TRUE(run_record_write(run_record_build(pipeline, sample_frame(), "first"), path).ok());
  // This record has no nodes, so anything kept from the first one would show up in the loaded
  // list.
  ASSERT_TRUE(run_record_write(run_record_build(pipeline, FrameOutcome{}, "second"), path).ok());
  auto loaded = load_last_run(pipeline);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->variant, "second");
  EXPECT_TRUE(loaded->nodes.empty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    names.push_back(entry.path().filename().string());
  // The listing holds just the record, so the temporary file used for writing has been moved into
  // place or removed.
  EXPECT_EQ(names, std::vector<std::string>{"pipeline.last-run.toml"});
}

// The record's name gets a file of its own: a link standing there is replaced, and whatever else
// shared the old file keeps the old bytes.
TEST_F(RunRecordFiles, ReplacingTheRecordLeavesWhatSharedTheOldFileAlone) {
  const fs::path pipeline = folder_.write("pipeline.toml", "");
  const fs::path path = last_run_path(pipeline);
  const fs::path other = folder_.write("other.toml", "kept");
  for (const bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    // On the second pass the folder is already there, which create_directories accepts, and the
    // record from the first pass has to go so that a link can take its name.
    fs::create_directories(path.parent_path());
    fs::remove(path);
    if (symbolic) {
      VELMOR_SYMBOLIC_LINK(other, path, os::LinkTarget::file);
    } else {
      fs::create_hard_link(other, path);
    }
    ASSERT_TRUE(run_record_write(run_record_build(pipeline, sample_frame(), "new"), path).ok());
    EXPECT_FALSE(fs::is_symlink(path));
    // Writing through the link would have left a hard link count of 2 and changed the bytes of
    // other.toml. A count of 1 on both names shows that the record has become a separate file.
    EXPECT_EQ(fs::hard_link_count(path), 1u);
    EXPECT_EQ(fs::hard_link_count(other), 1u);
    EXPECT_EQ(*read_file(other), "kept");
    auto loaded = load_last_run(pipeline);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->variant, "new");
    // Counts the folder's entries: the record alone, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()),
              1);
  }
}

TEST_F(RunRecordFiles, WriteFailuresNameTheirStep) {
  // A file where the scratch folder should be.
  const fs::path pipeline = folder_.write("pipeline.toml", "");
  folder_.write(".velmor", "in the way");
  auto blocked = run_record_write(run_record_from_frame(pipeline, {}), last_run_path(pipeline));
  ASSERT_FALSE(blocked.ok());
  // The message names the folder that could not be created, not the record, so the reader learns
  // which step failed.
  EXPECT_EQ(blocked.error().message(), "creating " + (dir_ / ".velmor").string());

  // A folder where the record should be: the rename fails and the temporary file is removed.
  const fs::path record = dir_ / "out" / "p.last-run.toml";
  // The inner folder keeps the one in the record's place from being empty, so a plain remove could
  // not clear it away either.
  fs::create_directories(record / "inside");
  auto moved = run_record_write(run_record_from_frame(pipeline, {}), record);
  ASSERT_FALSE(moved.ok());
  // The path in the message is the record's own, not that of the temporary file being renamed.
  EXPECT_EQ(moved.error().message(), "writing " + record.string());
  // The temporary name carries the process id, so the test puts it together from this process's
  // own.
  EXPECT_FALSE(
      fs::exists(dir_ / "out" / ("p.last-run." + std::to_string(os::this_process_id()) + ".part")));
}

TEST_F(RunRecordFiles, ReadingAcceptsWhatTheFormAllows) {
  // Unknown keys (`later`, `extra`) are skipped, and a mode or run_status that the program does
  // not itself write is kept as text. Dotted keys with inline tables mean the same as the
  // [nodes.outputs.x] headers the writer uses.
  const std::string text =
      "pipeline = \"p.toml\"\nmode = \"replay\"\nlater = 1\n"
      "[[nodes]]\nid = \"n\"\nkind = \"k\"\nrun_status = \"paused\"\nextra = true\n"
      "outputs.zeta = { kind = \"int\", value = 1 }\n"
      "outputs.alpha = { kind = \"bool\", value = true }\n"
      "variables = {}\n";
  auto record = run_record_parse(text);
  ASSERT_TRUE(record.ok()) << record.error().text();
  EXPECT_EQ(record->mode, "replay");
  // Must end the test on a mismatch, as the next line takes the first node without a check.
  ASSERT_EQ(record->nodes.size(), 1u);
  const NodeRecord& node = record->nodes[0];
  EXPECT_EQ(node.run_status, "paused");
  std::vector<std::string> ports;
  for (const auto& [port, value] : node.outputs) ports.push_back(port);
  // The text lists zeta first, yet alpha leads: outputs are held in name order, whatever order the
  // file has.
  EXPECT_EQ(ports, (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_TRUE(node.variables.empty());
}

TEST_F(RunRecordFiles, DamagedRecordsLoadAsNoRecord) {
  // Each text spoils one thing, from a missing key to bytes that are not UTF-8. A single refused
  // value inside one output is enough to lose the whole record.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"no nodes", "pipeline = \"p\"\n"},
      {"no pipeline", "nodes = []\n"},
      {"node without run_status", "pipeline = \"p\"\n[[nodes]]\nid = \"n\"\nkind = \"k\"\n"},
      {"outputs is a string",
       "pipeline = \"p\"\n[[nodes]]\nid = \"n\"\nkind = \"k\"\nrun_status = \"ok\"\noutputs = "
       "\"x\"\n"},
      {"variables is an array",
       "pipeline = \"p\"\n[[nodes]]\nid = \"n\"\nkind = \"k\"\nrun_status = \"ok\"\nvariables = "
       "[]\n"},
      {"refused recorded value",
       "pipeline = \"p\"\n[[nodes]]\nid = \"n\"\nkind = \"k\"\nrun_status = \"ok\"\n"
       "outputs.a = { kind = \"nope\" }\n"},
      {"number as id", "pipeline = \"p\"\n[[nodes]]\nid = 1\nkind = \"k\"\nrun_status = \"ok\"\n"},
      {"key twice", "pipeline = \"p\"\npipeline = \"q\"\nnodes = []\n"},
      {"not TOML", "pipeline = \n"},
      {"not UTF-8", "pipeline = \"\xff\"\nnodes = []\n"},
  };
  // The pipeline file is never created, since finding the record takes just its path.
  const fs::path pipeline = dir_ / "pipeline.toml";
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    folder_.write(".velmor/pipeline.last-run.toml", text);
    EXPECT_FALSE(load_last_run(pipeline));
    auto read = run_record_read(last_run_path(pipeline));
    ASSERT_FALSE(read.ok());
    // Bytes that are not UTF-8 are refused while the file is being read, before any parsing, so
    // that case alone reports "reading".
    const std::string verb = std::string(name) == "not UTF-8" ? "reading " : "parsing ";
    EXPECT_EQ(read.error().message(), verb + last_run_path(pipeline).string());
  }
  // A missing file looks the same as a damaged one to load_last_run; run_record_read reports it as
  // a failure to read.
  fs::remove(last_run_path(pipeline));
  EXPECT_FALSE(load_last_run(pipeline));
  auto missing = run_record_read(last_run_path(pipeline));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "reading " + last_run_path(pipeline).string());
}

TEST(RunRecordLookups, NodesOutputsAndFirstNamesOfReferences) {
  // No such file is needed: the lookups work on the record in memory.
  const RunRecord record = run_record_from_frame("nowhere/pipeline.toml", sample_frame());
  ASSERT_NE(run_record_node(record, "check"), nullptr);
  // Node ids are matched with upper and lower case kept apart.
  EXPECT_EQ(run_record_node(record, "Check"), nullptr);
  // The result points into the record itself, so it must not be used once the record is gone or
  // its outputs change.
  EXPECT_EQ(run_record_output(record, "feed", "count"), &record.nodes[0].outputs.at("count"));
  EXPECT_EQ(run_record_output(record, "feed", "area"), nullptr);
  EXPECT_EQ(run_record_output(record, "none", "count"), nullptr);

  // A node's id as the first name gives a Record of its outputs. It needs no current node, hence
  // the null pointer.
  const Value outputs = last_run_value(record, nullptr, "check");
  ASSERT_EQ(outputs.kind(), ValueKind::Record);
  std::vector<std::string> names;
  for (const RecordField& f : std::get<Record>(outputs).fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"area", "status", "verdict"}));

  // The name "var" stands for the variables of the node passed as the second argument, not for a
  // node id.
  const Value vars = last_run_value(record, run_record_node(record, "check"), "var");
  EXPECT_EQ(vars, Value(Record{{{"limit", Scalar{3, {}, false}}}}));

  const Absence no_vars{
      AbsentReason::did_not_run,
      "the last run did not record what the variables held here \u2014 run it again"};
  // Without a current node there are no variables to show, and the answer is the same as for a
  // node that recorded none, such as `feed`.
  EXPECT_EQ(last_run_value(record, nullptr, "var"), Value(no_vars));
  EXPECT_EQ(last_run_value(record, run_record_node(record, "feed"), "var"), Value(no_vars));
  // An unknown id gives an Absence that quotes the name as it was typed, so a slip in upper or
  // lower case can be seen.
  EXPECT_EQ(last_run_value(record, nullptr, "Feed"),
            Value(Absence{AbsentReason::did_not_run, "'Feed' was not part of the last run"}));
}

TEST(RunRecordDigest, KnownDigests) {
  EXPECT_EQ(sha256_digest("").value(),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_digest("abc").value(),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length (56
  // + 1 + 8 = 65), so a second block is needed.
  EXPECT_EQ(sha256_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").value(),
            "sha256:248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes fill exactly 15625 blocks of 64, so the padding gets a block to itself.
  EXPECT_EQ(sha256_digest(std::string(1000000, 'a')).value(),
            "sha256:cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace velmor

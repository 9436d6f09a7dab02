// An inspection's own node folders as `velmor run` and `velmor lock` meet them: registered after
// the built-in types, so that a clash stops the command with the folder it came from.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"

namespace velmor {
namespace {
namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;

// Runs the built program on an inspection folder and judges it by exit code, standard error and
// the files it leaves. SetUp writes a pipeline with a camera alone; a test then adds folders under
// `nodes/`, rewrites `pipeline.toml` when the new node is to take part, and calls `run` or `lock`.
// Here 3 is the code of a refusal, 2 that of a finished run in which nothing was judged, and 0
// that of a written lock. The modules that run are prebuilt fixtures, stamped during the test with
// the fingerprint of the node folder they are put in.
const char* const kPluginNodesPipeline = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "part.png" }
)toml";

// `extra` follows straight after the keys of `[type]`, so a bare key such as `aliases` still
// belongs to that table, while text that opens with its own header starts a new one.
std::string node_manifest(const std::string& id, const std::string& extra = "") {
  return "manifest_version = 1\n[type]\nid = \"" + id + "\"\nname = \"N\"\nplugin = \"acme\"\n" +
         "version = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = \"S.\"\n" + extra;
}

class RunPluginNodes : public test::ProgramFolderTest {
 protected:
  // Each test starts from this camera pipeline; a later write to the same name replaces it whole.
  void SetUp() override { folder_.write("pipeline.toml", kPluginNodesPipeline); }
};

TEST_F(RunPluginNodes, AClashOfTypesStopsTheRunWithTheFolderItCameFrom) {
  struct Case {
    const char* label;
    std::string second_manifest;
    std::string expected;
  };
  // Neither clashing type is used by the pipeline, so these cases also show that registering
  // covers every folder given here, not just the nodes in the flow.
  const Case cases[] = {
      {"the id of an earlier folder", node_manifest("acme/gauge"),
       "registering the node in nodes/b: two manifests claim the type id 'acme/gauge'"},
      {"an alias that is a built-in type",
       node_manifest("acme/other", "aliases = [\"camera_source\"]\n"),
       "registering the node in nodes/b: manifest 'acme/other' claims the alias "
       "'camera_source', which is the type id of 'camera_source'"},
  };
  // `nodes/a` stays for both rounds and `nodes/b` is overwritten in each. In the second round the
  // two ids differ, which leaves the alias as the one thing that can clash.
  folder_.write("nodes/a/node.toml", node_manifest("acme/gauge"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    folder_.write("nodes/b/node.toml", c.second_manifest);
    const ProgramOutput r = run_program({"run", root_.string()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    // `lock` has to fail with the same words, so a clash cannot first show up when the locked
    // inspection is run.
    const ProgramOutput lock = run_program({"lock", root_.string()});
    EXPECT_EQ(lock.exit_code, 3) << lock.err;
    EXPECT_NE(lock.err.find(c.expected), std::string::npos) << lock.err;
  }
}

TEST_F(RunPluginNodes, APipelineFindsTheTypeOfANodeFolder) {
  // A manifest alone, with neither module nor source: enough for the type to be known, not enough
  // to configure it.
  folder_.write("nodes/gauge/node.toml", node_manifest("acme/gauge"));
  // The base text ends inside the camera's `[[node]]` table, so the appended `next` becomes a key
  // of `cam` and links it to the node that follows.
  folder_.write("pipeline.toml",
                std::string(kPluginNodesPipeline) +
                    "next = \"g\"\n\n[[node]]\nid = \"g\"\ntype = \"acme/gauge\"\n");
  // Found, so not an unknown type; it stops where its module is first needed.
  const ProgramOutput r = run_program({"run", root_.string()});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("configuring node 'g': nodes/gauge has not been built."), std::string::npos)
      << r.err;
}

TEST_F(RunPluginNodes, TheLockPinsOnlyTheNodesThePipelineUses) {
  folder_.write("nodes/gauge/node.toml", node_manifest("acme/gauge"));
  // These three bytes are no WebAssembly module. The lock still succeeds, because the pipeline
  // does not use this node.
  folder_.write("nodes/gauge/node.wasm", "abc");
  // A folder whose name starts with a dot may hold an unreadable manifest without stopping the
  // command.
  folder_.write("nodes/.bench/node.toml", "not a manifest");
  const ProgramOutput lock = run_program({"lock", root_.string()});
  ASSERT_EQ(lock.exit_code, 0) << lock.err;
  const std::string text = folder_.read("pipeline.lock");
  EXPECT_EQ(text.find("acme/gauge"), std::string::npos) << text;
  // Keeps the check above honest: an empty lock would lack `acme/gauge` too.
  EXPECT_NE(text.find("velmor-nodes-builtin"), std::string::npos) << text;
}

TEST_F(RunPluginNodes, ANodeLockedOnTheDeskRunsWithoutItsSource) {
  // The node (tests/fixtures/plugin_nodes/bright.wat) reads its picture through image_read and
  // counts the bytes above 127.
  std::vector<std::uint8_t> pixels(61 * 37);
  std::int64_t bright = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Since 251 is prime and does not divide 7919, any 251 pixels in a row take each value from 0
    // to 250 once, 123 of them above 127. The 2257 pixels are two short of nine such rounds; the
    // missing values are 226 and 113, so `bright` ends at 9 * 123 - 1 = 1106.
    pixels[i] = static_cast<std::uint8_t>((i * 7919) % 251);
    bright += pixels[i] > 127;
  }
  // PNG is lossless, so the count made here also holds for the decoded picture.
  folder_.write_bytes("part.png", imaging::encode_png(pixels, 61, 37, 1).value());
  folder_.write("nodes/bright/node.toml",
                node_manifest("acme/bright",
                              "[[input]]\nname = \"image\"\ntypes = [\"image\"]\nrequired = true\n"
                              "[[port]]\nname = \"count\"\ntype = \"int\"\n"));
  // Built on the desk: the module carries the fingerprint of the source beside it.
  folder_.write("nodes/bright/src/lib.rs", "// counts bright pixels\n");
  const std::string module =
      read_file(fs::path(VELMOR_SOURCE_DIR) / "tests/fixtures/plugin_nodes/bright.wasm").value();
  // Taken after the manifest and the source are written, so that it describes the folder as the
  // program will find it.
  const std::string fingerprint =
      node_host::source_fingerprint(root_ / "nodes/bright").value().value();
  folder_.write("nodes/bright/node.wasm", node_host::with_wasm_custom_section(
                                              module, node_host::kSourceSectionName, fingerprint)
                                              .value());
  // The flow is cam, b, log: `b` takes the camera's picture through its `image` input, and the log
  // writes its `count` port to a file the test can read.
  folder_.write("pipeline.toml",
                std::string(kPluginNodesPipeline) +
                    "next = \"b\"\n\n[[node]]\nid = \"b\"\ntype = \"acme/bright\"\n"
                    "params = { image = \"cam.image\" }\nnext = \"log\"\n\n"
                    "[[node]]\nid = \"log\"\ntype = \"jsonl_log\"\n"
                    "params = { path = \"count.jsonl\", values = [\"b.count\"] }\n");

  // Locked on the desk, then deployed without its source.
  const ProgramOutput lock = run_program({"lock", root_.string()});
  ASSERT_EQ(lock.exit_code, 0) << lock.err;
  // From here on the stamp in the module has no source to be compared with, and the lock has to
  // vouch for the build.
  fs::remove_all(root_ / "nodes/bright/src");
  const ProgramOutput run = run_program({"run", root_.string()});
  ASSERT_EQ(run.exit_code, 2) << run.out << run.err;  // nothing judges the count
  const std::string logged = folder_.read("count.jsonl");
  // One JSON document per line, so only the first line is parsed; without a newline `find` gives
  // `npos` and `substr` takes the whole text.
  const nlohmann::json line = nlohmann::json::parse(logged.substr(0, logged.find('\n')));
  EXPECT_EQ(line["values"]["b.count"], bright) << logged;

  // Without the lock nothing pins the build, so it does not run.
  fs::remove(root_ / "pipeline.lock");
  // Only the lock has been removed since the run that succeeded, so the refusal can be put down to
  // that.
  const ProgramOutput refused = run_program({"run", root_.string()});
  EXPECT_EQ(refused.exit_code, 3) << refused.err;
  EXPECT_NE(refused.err.find("nodes/bright has no source beside it and no pipeline.lock pins its "
                             "build"),
            std::string::npos)
      << refused.err;
}

TEST_F(RunPluginNodes, ANodeWithFilesWritesIntoTheInspectionFolderAndLogs) {
  // The node (tests/fixtures/plugin_nodes/journal.wat) logs a line, draws random bytes and
  // appends "frame" to journal/frames.txt, answering file_append's code plus 5.
  std::vector<std::uint8_t> pixels(8 * 8, 9);
  // The camera needs a picture to deliver, but no check here depends on its content.
  folder_.write_bytes("part.png", imaging::encode_png(pixels, 8, 8, 1).value());
  const std::string manifest = node_manifest(
      "acme/journal",
      "[capabilities]\nfiles = \"write\"\n[[port]]\nname = \"count\"\ntype = \"int\"\n");
  folder_.write("nodes/journal/src/lib.rs", "// keeps a journal\n");
  const std::string module =
      read_file(fs::path(VELMOR_SOURCE_DIR) / "tests/fixtures/plugin_nodes/journal.wasm").value();
  // The order matters: manifest first, then the fingerprint, then the stamped module. Doing all
  // three again for a changed manifest keeps the stamp current, so a refusal is about the
  // manifest's content and not about an outdated build.
  auto write_node = [&](const std::string& node_toml) {
    folder_.write("nodes/journal/node.toml", node_toml);
    const std::string fingerprint =
        node_host::source_fingerprint(root_ / "nodes/journal").value().value();
    folder_.write("nodes/journal/node.wasm", node_host::with_wasm_custom_section(
                                                 module, node_host::kSourceSectionName, fingerprint)
                                                 .value());
  };
  write_node(manifest);
  folder_.write(
      "pipeline.toml",
      std::string(kPluginNodesPipeline) +
          "next = \"j\"\n\n[[node]]\nid = \"j\"\ntype = \"acme/journal\"\nnext = \"log\"\n\n"
          "[[node]]\nid = \"log\"\ntype = \"jsonl_log\"\n"
          "params = { path = \"count.jsonl\", values = [\"j.count\"] }\n");

  // No lock is needed here, as the source still lies beside the module.
  const ProgramOutput run = run_program({"run", root_.string()});
  ASSERT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("node: appending a frame\n"), std::string::npos) << run.err;
  const std::string logged = folder_.read("count.jsonl");
  const nlohmann::json line = nlohmann::json::parse(logged.substr(0, logged.find('\n')));
  // The node answers the code plus 5, so 5 means `file_append` returned 0.
  EXPECT_EQ(line["values"]["j.count"], 5) << logged;
  // The test does not create `journal/`; the exact text shows that the folder was made and one
  // frame appended.
  EXPECT_EQ(folder_.read("journal/frames.txt"), "frame\n");

  // Without the declaration the module is refused before it runs.
  write_node(node_manifest("acme/journal", "[[port]]\nname = \"count\"\ntype = \"int\"\n"));
  const ProgramOutput refused = run_program({"run", root_.string()});
  EXPECT_EQ(refused.exit_code, 3) << refused.err;
  EXPECT_NE(refused.err.find("nodes/journal uses `file_append`, which its node.toml does not "
                             "declare. Add `files = \"write\"` under [capabilities]"),
            std::string::npos)
      << refused.err;
  // A second append would have made this two lines, so the refused run wrote nothing.
  EXPECT_EQ(folder_.read("journal/frames.txt"), "frame\n");
}

}  // namespace
}  // namespace velmor

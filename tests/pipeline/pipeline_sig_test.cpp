/*
 * Exercises the signature a desk puts on a lockfile, from the text that is signed to the file that
 * stores it. The first test fixes the exact statement and which lock changes leave it alone. The
 * second writes pipeline.sig into a temporary folder, reads it back and verifies it, then alters
 * the lock or the key and expects verification to fail. The last feeds the reader a missing file
 * and damaged ones. No state passes between tests, since each builds its own lock, desk or folder.
 */
#include "pipeline/pipeline_sig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "package/desk_key.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Lists artefact b before a, and leaves velmor-core without a hash, so the expected statement
// shows both the sorting by path and that an entry with no hash gets no plugin line.
Lockfile sample_lock() {
  Lockfile lock;
  lock.pipeline_hash = "sha256:aa";
  lock.artefact = {{"match", "models/b.model", "sha256:02", {}},
                   {"cnn", "models/a.onnx", "sha256:01", {}}};
  lock.plugin = {{"velmor-core", "0.1.0", std::nullopt}, {"gauge", "1.0.0", "sha256:0f"}};
  return lock;
}

Desk sample_desk() {
  const DeskKeyPair pair = generate_key_pair().value();
  return Desk{"bench-2", pair.document, hex_encode(pair.public_key)};
}

TEST(PipelineSig, StatementCoversOnlyWhatTheLockPins) {
  Lockfile lock = sample_lock();
  const std::string statement = signed_statement(lock, "bench-2", "ab");
  EXPECT_EQ(statement,
            "velmor-pipeline-lock-sig-1\ndesk=bench-2\nkey=ab\nformat_version=2\n"
            "pipeline=sha256:aa\nartefact=models/a.onnx sha256:01\n"
            "artefact=models/b.model sha256:02\nplugin=gauge sha256:0f\n");

  // Reordered lists, a node, facts, a version or the engine: the same statement.
  std::reverse(lock.artefact.begin(), lock.artefact.end());
  std::reverse(lock.plugin.begin(), lock.plugin.end());
  // After the reversal, index 0 is models/a.onnx and gauge, so these edits land on entries that do
  // appear in the statement.
  lock.artefact[0].node = "other";
  lock.plugin[0].version = "9.9.9";
  lock.engine.version = "2.0";
  EXPECT_EQ(signed_statement(lock, "bench-2", "ab"), statement);

  // Equal lines are all kept; nothing pinned ends the statement at the pipeline line.
  lock.artefact.push_back(lock.artefact[0]);
  // Desk and key match on both sides, so the sizes differ by exactly one 33-character artefact
  // line.
  EXPECT_EQ(signed_statement(lock, "d", "k").size(),
            signed_statement(sample_lock(), "d", "k").size() +
                std::string("artefact=models/a.onnx sha256:01\n").size());
  Lockfile bare;
  bare.pipeline_hash = "sha256:aa";
  const std::string ending = signed_statement(bare, "d", "k");
  // 19 is the length of the expected line: 9 for `pipeline=`, 9 for the hash and 1 for the
  // newline.
  EXPECT_EQ(ending.substr(ending.size() - 19), "pipeline=sha256:aa\n");
}

TEST(PipelineSig, WrittenReadAndVerified) {
  TempFolder folder;
  const Desk desk = sample_desk();
  const Lockfile lock = sample_lock();
  auto path = write_pipeline_sig(folder.path(), lock, desk);
  ASSERT_TRUE(path.ok()) << path.error().text();
  EXPECT_EQ(*path, folder / "pipeline.sig");
  const std::string text = folder.read("pipeline.sig");
  // The comparison stops before the signature, whose value depends on the generated key.
  EXPECT_EQ(text.substr(0, text.find("signature = ")),
            "# Signed by the desk `bench-2` over what pipeline.lock pins: the pipeline, its "
            "artefacts and\n"
            "# its own nodes. A line that trusts this desk switches to nothing that differs from "
            "it.\n"
            "# Written by `velmor sign`; changing anything here or there breaks it.\n"
            "desk = \"bench-2\"\n"
            "key = \"" +
                desk.public_key + "\"\n");
  // 15 characters of frame plus 128 hex digits, which is a 64-byte signature. Measuring to the end
  // of the text also proves that nothing follows that line.
  EXPECT_EQ(text.size() - text.find("signature = "),
            std::string("signature = \"\"\n").size() + 128);

  auto sig = read_pipeline_sig(folder.path());
  // Both layers must hold before `**sig`: the read succeeded, and a file was there.
  ASSERT_TRUE(sig.ok() && sig->has_value());
  EXPECT_TRUE(verify_pipeline_sig(**sig, lock));
  Lockfile changed = lock;
  changed.pipeline_hash = "sha256:ab";
  EXPECT_FALSE(verify_pipeline_sig(**sig, changed));

  // The same key in upper-case digits is another statement.
  PipelineSig upper = **sig;
  std::transform(upper.key.begin(), upper.key.end(), upper.key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_FALSE(verify_pipeline_sig(upper, lock));
  PipelineSig odd = **sig;
  // An extra digit leaves an odd count, and verification answers false instead of failing some
  // other way.
  odd.key += "0";
  EXPECT_FALSE(verify_pipeline_sig(odd, lock));
}

TEST(PipelineSig, DamagedFilesAreRefusedMissingOnesAreNothing) {
  TempFolder folder;
  auto none = read_pipeline_sig(folder.path());
  // An absent file is a success holding nothing, which lets a caller tell unsigned from damaged.
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  const std::string path = (folder / "pipeline.sig").string();
  struct Case {
    std::string text;
    std::string error;
    ErrorKind kind;
  };
  // A value of the wrong type, `key = 1`, is reported like a missing one. The key `b` is not whole
  // hex bytes either, yet the last case expects only the signature to be named.
  const std::vector<Case> cases = {
      {"desk = \"a\"\nkey = \"b\"\n", path + " has no `signature`", ErrorKind::Other},
      {"key = \"b\"\nsignature = \"00\"\n", path + " has no `desk`", ErrorKind::Other},
      {"desk = \"a\"\nkey = 1\nsignature = \"00\"\n", path + " has no `key`", ErrorKind::Other},
      {"desk = \"a\"\nkey = \"b\"\nsignature = \"abc\"\n",
       "the signature in " + path + " is not hex: an odd number of hex digits", ErrorKind::Other},
  };
  for (const Case& c : cases) {
    folder.write("pipeline.sig", c.text);
    auto refused = read_pipeline_sig(folder.path());
    ASSERT_FALSE(refused.ok()) << c.text;
    EXPECT_EQ(refused.error().text(), c.error);
  }
  folder.write("pipeline.sig", "desk = \n");
  auto not_toml = read_pipeline_sig(folder.path());
  ASSERT_FALSE(not_toml.ok());
  // `rfind` from position 0 tests for a prefix, leaving the parser's own wording after it free to
  // change.
  EXPECT_EQ(not_toml.error().text().rfind(path + " is not TOML: ", 0), 0U)
      << not_toml.error().text();
  EXPECT_TRUE(not_toml.error().is_unreadable_format());
}

}  // namespace
}  // namespace velmor

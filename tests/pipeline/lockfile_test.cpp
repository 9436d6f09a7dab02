/*
 * Exercises the life of a pipeline lock: pins are built from pipeline text, plugins and artefact
 * files on disk, written as text, read back, and compared with a second lock. Tests that touch
 * files use a temporary folder, while the others parse text or fill the structs by hand. Results
 * are mostly judged through their rendered text, so a change of wording, key order or spacing
 * fails here. Two shared digests stand for the contents "a" and "b" in both expected and hand-made
 * locks.
 */
#include "pipeline/lockfile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Digests of the one-letter contents the tests write to disk, so a file holding "a" must be pinned
// with exactly this hash.
const std::string kHashA = sha256_digest("a").value();
const std::string kHashB = sha256_digest("b").value();

class LockfileTest : public testing::Test {
 protected:
  // Must stay above dir_, because members are initialised in declaration order and dir_ takes its
  // value from this folder.
  test::TempFolder folder_{"lock"};
  const fs::path dir_ = folder_.path();
};

TEST_F(LockfileTest, PinsAreWrittenInTheFixedLayout) {
  fs::create_directories(dir_ / "models");
  ASSERT_TRUE(write_file(dir_ / "models" / "a.onnx", "a").ok());
  ASSERT_TRUE(write_file(dir_ / "cal.toml", "b").ok());
  // The engine's own packages carry no hash, so their blocks in the expected text have no hash
  // line; acme/gauge does and gets one. Plugins are written in the order given here.
  std::vector<Lockfile::Plugin> plugins = engine_packages();
  plugins.push_back({"acme/gauge", "1.2.0", kHashB});
  // The second path holds a backslash, which is why the expected text has it in single quotes: a
  // TOML literal string needs no escaping.
  const std::vector<ArtefactReference> references = {{"cnn", "model", "models/a.onnx"},
                                                     {"src", "calibration", "C:\\cal.toml"}};
  ASSERT_TRUE(write_file(dir_ / "C:\\cal.toml", "b").ok());
  // Supplies the facts for one node. The pairs are deliberately unsorted, since the output has to
  // come out sorted by key whatever order the lookup gives.
  auto lookup = [](std::string_view node) {
    std::vector<std::pair<std::string, toml::Value>> found;
    // An empty list means no facts: the block for "src" in the expected text has no
    // [artefact.facts] header at all.
    if (node != "cnn") return found;
    found.emplace_back("zeta", toml::Value::string("old"));
    // Two items of different types: the array is written one item to a line, while the one-item
    // array further down stays on a single line.
    found.emplace_back("alpha",
                       toml::Value::array({toml::Value::integer(1), toml::Value::floating(2.5)}));
    // A fact that is itself a table is written after the plain facts under its own header, because
    // keys that followed such a header would belong to the inner table.
    toml::Table sizes;
    sizes.add("w", toml::Value::integer(3));
    sizes.add("h", toml::Value::integer(2));
    found.emplace_back("sizes", toml::Value::table(sizes));
    found.emplace_back("one", toml::Value::array({toml::Value::boolean(true)}));
    found.emplace_back("zeta", toml::Value::string("z"));  // the later pair stands
    return found;
  };
  auto lock = lockfile_pins("[flow]\n", kEngineVersion, plugins, references, dir_, lookup);
  ASSERT_TRUE(lock.ok()) << lock.error().text();
  // The whole file is compared literally, so this also fixes the order of the sections and the
  // target_profile block that closes the file with an empty name.
  const std::string expected =
      "lock_version = 2\n"
      "format_version = 2\n"
      "pipeline_hash = \"" +
      sha256_digest("[flow]\n").value() +
      "\"\n"
      "\n[engine]\nversion = \"0.1.0\"\n"
      "\n[[plugin]]\nname = \"velmor-nodes-builtin\"\nversion = \"0.1.0\"\n"
      "\n[[plugin]]\nname = \"velmor-comms-ads\"\nversion = \"0.1.0\"\n"
      "\n[[plugin]]\nname = \"velmor-comms\"\nversion = \"0.1.0\"\n"
      "\n[[plugin]]\nname = \"acme/gauge\"\nversion = \"1.2.0\"\nhash = \"" +
      kHashB +
      "\"\n"
      "\n[[artefact]]\nnode = \"cnn\"\nfile = \"models/a.onnx\"\nhash = \"" +
      kHashA +
      "\"\n"
      "\n[artefact.facts]\n"
      "alpha = [\n    1,\n    2.5,\n]\n"
      "one = [true]\n"
      "zeta = \"z\"\n"
      "\n[artefact.facts.sizes]\nh = 2\nw = 3\n"
      "\n[[artefact]]\nnode = \"src\"\nfile = 'C:\\cal.toml'\nhash = \"" +
      kHashB +
      "\"\n"
      "\n[target_profile]\nname = \"\"\n";
  EXPECT_EQ(lockfile_text(*lock), expected);

  const fs::path path = dir_ / "pipeline.lock";
  ASSERT_TRUE(lockfile_write(*lock, path).ok());
  auto loaded = lockfile_load(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  // Text equality after a write and a load shows that nothing was lost or reordered; the empty
  // check below shows that the loaded lock also counts as unchanged.
  EXPECT_EQ(lockfile_text(*loaded), expected);
  EXPECT_TRUE(lockfile_check(*loaded, *lock).empty());
}

TEST_F(LockfileTest, PinningAMissingFileFailsNamingIt) {
  auto lock = lockfile_pins("", kEngineVersion, {}, {{"cnn", "model", "gone.onnx"}}, dir_, {});
  ASSERT_FALSE(lock.ok());
  // The context is compared instead of the full text, because the rest depends on how the system
  // words a missing file.
  EXPECT_EQ(lock.error().contexts().front(),
            "reading " + (dir_ / "gone.onnx").string() + " to hash it");
}

TEST_F(LockfileTest, LoadRefusesOtherVersionsAndBadRecords) {
  const fs::path path = dir_ / "pipeline.lock";
  // One version on either side of the supported 2: older and newer locks are refused alike.
  for (int version : {1, 3}) {
    // The document is otherwise complete. With a field missing, that would be reported first and
    // the version message would not be reached.
    ASSERT_TRUE(write_file(path, "lock_version = " + std::to_string(version) +
                                     "\nformat_version = 2\npipeline_hash = \"h\"\n[engine]\n"
                                     "version = \"0.1.0\"\n")
                    .ok());
    auto refused = lockfile_load(path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(),
              path.string() + " is lock_version " + std::to_string(version) +
                  ", and this engine writes 2.\nRun `velmor lock` to regenerate it. A lockfile is "
                  "generated rather than authored, so regenerating costs nothing -- and reading "
                  "one this engine does not understand would pin nothing while looking like it "
                  "pinned everything.");
  }
  // Each pair is a broken text and a fragment its error must contain. Field names are case
  // sensitive, and lock_version has to be an integer in the u32 range: 4294967296 is 2^32, one
  // more than fits, and 2.0 is refused as the wrong type although its value is whole.
  const std::pair<const char*, const char*> bad[] = {
      {"", "missing field `lock_version`"},
      {"Lock_version = 2\n", "missing field `lock_version`"},
      {"lock_version = 3\n", "missing field `format_version`"},  // the version is judged last
      {"lock_version = 2\npipeline_hash = \"h\"\n", "missing field `format_version`"},
      {"lock_version = -1\n", "u32"},
      {"lock_version = 4294967296\n", "u32"},
      {"lock_version = 2.0\n", "invalid type"},
      {"lock_version = \"2\"\n", "invalid type"},
      {"lock_version = 2\nformat_version = 2\npipeline_hash = \"h\"\nengine = \"x\"\n",
       "struct Engine"},
      {"lock_version = 2\nformat_version = 2\npipeline_hash = \"h\"\nengine = {version = \"1\"}\n"
       "[[artefact]]\nnode = \"n\"\nfile = \"f\"\n",
       "missing field `hash`"},
      {"lock_version = 2\nformat_version = 2\npipeline_hash = \"h\"\nengine = {version = \"1\"}\n"
       "[[artefact]]\nnode = \"n\"\nfile = \"f\"\nhash = \"h\"\nfacts = \"x\"\n",
       "invalid type"},
  };
  for (const auto& [text, expected] : bad) {
    ASSERT_TRUE(write_file(path, text).ok());
    auto refused = lockfile_load(path);
    ASSERT_FALSE(refused.ok()) << text;
    // A file that was read but not understood says "parsing", while one that could not be read
    // says "reading", as the missing file below does.
    EXPECT_EQ(refused.error().contexts().front(), "parsing " + path.string()) << text;
    EXPECT_NE(refused.error().text().find(expected), std::string::npos) << refused.error().text();
    EXPECT_TRUE(refused.error().is_unreadable_format());
  }
  auto missing = lockfile_load(dir_ / "none.lock");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().contexts().front(), "reading " + (dir_ / "none.lock").string());
}

TEST(Lockfile, MinimalLockReadsWithDefaultsAndDropsUnknownKeysWhenWritten) {
  // Unknown keys (`extra`, `build`) are accepted on reading but not kept, so writing the lock
  // again drops them. A missing target_profile comes back with an empty name.
  auto lock = lockfile_parse(
      "lock_version = 2\nformat_version = 2\npipeline_hash = \"h\"\nextra = { a = 1 }\n"
      "[engine]\nversion = \"0.1.0\"\nbuild = 7\n"
      "[[plugin]]\nname = \"p\"\nversion = \"1\"\nhash = \"\"\n"
      "[[artefact]]\nnode = \"n\"\nfile = \"f\"\nhash = \"h\"\nfacts = {}\n");
  ASSERT_TRUE(lock.ok()) << lock.error().text();
  // An empty facts table disappears, yet the plugin's empty hash is kept: a hash that is present
  // but empty is not the same as no hash.
  EXPECT_EQ(lockfile_text(*lock),
            "lock_version = 2\nformat_version = 2\npipeline_hash = \"h\"\n"
            "\n[engine]\nversion = \"0.1.0\"\n"
            "\n[[plugin]]\nname = \"p\"\nversion = \"1\"\nhash = \"\"\n"
            "\n[[artefact]]\nnode = \"n\"\nfile = \"f\"\nhash = \"h\"\n"
            "\n[target_profile]\nname = \"\"\n");
}

TEST(Lockfile, FactsOfEveryKindSurviveAWriteAndARead) {
  // Covers a date-time, nested arrays and tables, nan and negative zero, the values that most
  // easily change in a round trip.
  auto lock = lockfile_parse(
      "lock_version = 2\nformat_version = 2\npipeline_hash = \"h\"\nengine = {version = \"1\"}\n"
      "[[artefact]]\nnode = \"n\"\nfile = \"f\"\nhash = \"h\"\n"
      "[artefact.facts]\nb = 1979-05-27T07:32:00Z\na = [[1, 2], {x = 'y'}]\nf = nan\n"
      "t = { deep = { er = -0.0 } }\n");
  ASSERT_TRUE(lock.ok()) << lock.error().text();
  const std::string text = lockfile_text(*lock);
  // Plain facts come first, sorted, then the tables. The header for `t` is written even though it
  // holds nothing but another table, and -0.0 keeps its sign.
  EXPECT_NE(text.find("a = [\n    [1, 2],\n    { x = \"y\" },\n]\nb = 1979-05-27T07:32:00Z\n"
                      "f = nan\n\n[artefact.facts.t]\n\n[artefact.facts.t.deep]\ner = -0.0\n"),
            std::string::npos)
      << text;
  auto again = lockfile_parse(text);
  ASSERT_TRUE(again.ok()) << again.error().text() << text;
  // Compared as text because nan is not equal to itself, so comparing the values would fail even
  // on a perfect round trip.
  EXPECT_EQ(lockfile_text(*again), text);
  // Guards against the date-time coming back as a string.
  EXPECT_TRUE(again->artefact[0].facts.at("b").is_datetime());
}

// Common starting point for the comparison test. It leaves format_version at its default, which
// the expected "2 → 3" line shows to be 2.
Lockfile base_lock() {
  Lockfile lock;
  lock.pipeline_hash = sha256_digest("one").value();
  lock.engine.version = "0.1.0";
  lock.plugin = engine_packages();
  return lock;
}

TEST(Lockfile, CheckListsChangesInItsFixedOrder) {
  Lockfile stored = base_lock();
  stored.plugin.push_back({"acme/gauge", "1.0.0", kHashA});
  // Present in the stored lock alone, and the expected list has no line for it: a plugin that is
  // gone is not among the reported changes.
  stored.plugin.push_back({"acme/gone", "1.0.0", std::nullopt});
  // Artefacts are matched by file and not by node. cal.toml moves from node b to x and is still
  // one changed file, whereas node a's switch from old.onnx to new.onnx counts as one file gone
  // and one added.
  stored.artefact = {{"a", "models/old.onnx", kHashA, {}},
                     {"b", "cal.toml", kHashA, {}},
                     {"c", "same.toml", kHashA, {}}};
  Lockfile fresh = base_lock();
  fresh.pipeline_hash = sha256_digest("two").value();
  fresh.format_version = 3;
  fresh.engine.version = "0.2.0";
  // Same version but no hash any more, so the change is reported as one of the build, with
  // "(none)" for the missing hash.
  fresh.plugin.push_back({"acme/gauge", "1.0.0", std::nullopt});
  fresh.plugin.push_back({"acme/new", "2.0.0", kHashB});
  fresh.artefact = {{"x", "cal.toml", kHashB, {{"k", toml::Value::integer(1)}}},
                    {"y", "same.toml", kHashA, {{"k", toml::Value::integer(2)}}},
                    {"a", "models/new.onnx", kHashB, {}}};
  std::vector<std::string> texts;
  for (const auto& change : lockfile_check(stored, fresh))
    texts.push_back(lock_change_text(change));
  // Order matters: a changed file, a gone one, a new one, then engine, plugins, pipeline and
  // format. Artefact hashes are shown in full, plugin and pipeline hashes shortened.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "artefact cal.toml: " + kHashA + " \u2192 " + kHashB,
                       "artefact models/old.onnx: " + kHashA + " \u2192 (absent)",
                       "artefact models/new.onnx: (absent) \u2192 " + kHashB,
                       "engine: 0.1.0 \u2192 0.2.0",
                       "plugin acme/gauge build: " + short_digest(kHashA) + " \u2192 (none)",
                       "plugin acme/new: (absent) \u2192 2.0.0",
                       "pipeline: " + short_digest(stored.pipeline_hash) + " \u2192 " +
                           short_digest(fresh.pipeline_hash),
                       "format_version: 2 \u2192 3",
                   }));

  Lockfile empty = base_lock();
  empty.plugin.clear();
  const auto from_empty = lockfile_check(empty, base_lock());
  // One line for each engine package, in the order engine_packages gives them; the other fields
  // agree and add nothing.
  ASSERT_EQ(from_empty.size(), 3u);
  EXPECT_EQ(lock_change_text(from_empty[0]), "plugin velmor-nodes-builtin: (absent) \u2192 0.1.0");
}

TEST(Lockfile, ShortDigest) {
  // The seven characters in front of the hex digits are dropped and the next twelve kept. A digest
  // without that prefix is cut to its first twelve, and a shorter text is returned whole.
  EXPECT_EQ(short_digest(kHashA), kHashA.substr(7, 12));
  EXPECT_EQ(short_digest("abcdef0123456789"), "abcdef012345");
  EXPECT_EQ(short_digest("short"), "short");
}

}  // namespace
}  // namespace velmor

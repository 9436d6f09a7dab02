/*
 * Checks what pipeline_format does to the text of a pipeline. One test compares a table of inputs
 * with their exact expected output, another reads the error text of inputs that are refused, and
 * two more format a result again and expect it back unchanged. The tests that expect success go
 * through one helper, which reports a refusal as a test failure and hands back plain text to
 * compare.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "edit/canonical.hpp"
#include "edit_fixture.hpp"
#include "support/test_data.hpp"

namespace velmor {
namespace {

// Returns the formatted text, or records a failure and returns an empty string. The failure
// doesn't stop the caller, so a loop goes on to its next case. A caller comparing two results
// can't rely on the comparison alone: two refused texts both give "" and compare equal, and it is
// the expectation in here that fails the test.
std::string fmt_ok(std::string_view text) {
  // Built on the first call and shared by later ones, since the generated documents alone come
  // through here 256 times.
  static const ManifestRegistry registry = test::edit_registry();
  Result<std::string> out = pipeline_format(text, registry);
  // The streamed message is evaluated only when the expectation fails, so error() isn't touched on
  // a result that holds a value.
  EXPECT_TRUE(out.ok()) << out.error().text();
  return out.ok() ? *out : std::string();
}

// One row of the table: the name labels failures, and `out` must match byte for byte, blank lines
// and comments included.
struct Case {
  const char* name;
  const char* in;
  const char* out;
};

TEST(CanonicalFormat, Changes) {
  // Defaults are matched by kind as well as value: gamma = 1.00 is dropped while the integer 1
  // stays. Float angles end up from -180 up to but not including 180: 370.5 becomes 10.5, 180.0
  // becomes -180.0, and 360.0 becomes 0.0, the default, so its key goes; the integer 370 and inf
  // are left alone. Where two variants share the id "v", the first one is written into the nodes.
  // The variant's own 2.50 keeps its spelling while the copy in the node becomes 2.5.
  const Case cases[] = {
      {"already canonical",
       "format_version = 2\n\n[[node]]\nid = \"cam\"\ntype = \"camera_source\"\n",
       "format_version = 2\n\n[[node]]\nid = \"cam\"\ntype = \"camera_source\"\n"},
      {"format_version first, comments stay with their keys",
       "# note\ndefault_variant = \"a\"\n# fv\nformat_version = 2\n",
       "# fv\nformat_version = 2\n# note\ndefault_variant = \"a\"\n"},
      {"format_version may be any kind", "format_version = \"x\"", "format_version = \"x\"\n"},
      {"enabled = true goes with its comment, false stays",
       "format_version = 2\n[[node]]\nid = \"a\"\n# on\nenabled = true\ntype = \"x\"\n[[node]]\n"
       "id = \"b\"\nenabled = false\n",
       "format_version = 2\n[[node]]\nid = \"a\"\ntype = \"x\"\n[[node]]\nid = \"b\"\nenabled = "
       "false\n"},
      {"defaults by kind",
       "format_version = 2\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n[node.params]\n"
       "timeout_ms = 2000\nmode = \"triggered\"\n[[node]]\nid = \"d\"\ntype = \"camera_source\"\n"
       "params = { timeout_ms = 2000.0 }\n[[node]]\nid = \"e\"\ntype = \"fixture_source\"\n"
       "params = { gamma = 1.00 }\n[[node]]\nid = \"f\"\ntype = \"fixture_source\"\n"
       "params = { gamma = 1 }\n",
       "format_version = 2\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n[node.params]\n"
       "mode = \"triggered\"\n[[node]]\nid = \"d\"\ntype = \"camera_source\"\n"
       "params = { timeout_ms = 2000.0 }\n[[node]]\nid = \"e\"\ntype = \"fixture_source\"\n"
       "[[node]]\nid = \"f\"\ntype = \"fixture_source\"\nparams = { gamma = 1 }\n"},
      {"a section of defaults only disappears",
       "format_version = 2\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n\n[node.params]\n"
       "timeout_ms = 2000\n\n[[node]]\nid = \"d\"\n",
       "format_version = 2\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n\n[[node]]\nid = "
       "\"d\"\n"},
      {"inputs first, standard inline spacing",
       "format_version = 2\n[[node]]\nid = \"t\"\ntype = \"tolerance\"\n"
       "params = {min=4.51,units=\"ratio\",value=\"m.area\"}\n",
       "format_version = 2\n[[node]]\nid = \"t\"\ntype = \"tolerance\"\n"
       "params = { value = \"m.area\", min = 4.51 }\n"},
      {"undeclared keys last in their order",
       "format_version = 2\n[[node]]\nid = \"t\"\ntype = \"tolerance\"\n[node.params]\nzeta = 1\n"
       "max = 2.0\nalpha = 3\nmin = 1.0\n",
       "format_version = 2\n[[node]]\nid = \"t\"\ntype = \"tolerance\"\n[node.params]\nmin = 1.0\n"
       "max = 2.0\nzeta = 1\nalpha = 3\n"},
      {"angles into range; one that wraps onto its default is left out at once",
       "format_version = 2\n[[node]]\nid = \"a\"\ntype = \"fixture_source\"\nparams.angle = 370.5\n"
       "[[node]]\nid = \"b\"\ntype = \"fixture_source\"\nparams.angle = 180.0 # keep\n[[node]]\n"
       "id = \"c\"\ntype = \"fixture_source\"\nparams.angle = 360.0\n[[node]]\nid = \"d\"\n"
       "type = \"fixture_source\"\nparams.angle = 370\n[[node]]\nid = \"e\"\n"
       "type = \"fixture_source\"\nparams.angle = inf\n",
       "format_version = 2\n[[node]]\nid = \"a\"\ntype = \"fixture_source\"\nparams.angle = 10.5\n"
       "[[node]]\nid = \"b\"\ntype = \"fixture_source\"\nparams.angle = -180.0 # keep\n[[node]]\n"
       "id = \"c\"\ntype = \"fixture_source\"\n[[node]]\nid = \"d\"\n"
       "type = \"fixture_source\"\nparams.angle = 370\n[[node]]\nid = \"e\"\n"
       "type = \"fixture_source\"\nparams.angle = inf\n"},
      {"decimals in nodes only",
       "format_version = 2\nx = 1.50\n[[node]]\nid = \"u\"\ntype = \"unknown\"\nscale = 1.50 # s\n"
       "big = 1e3\nlist = [{ v = 2.5e2 }]\n[[variant]]\nid = \"v\"\nset = { \"u.scale\" = 1.50 "
       "}\n",
       "format_version = 2\nx = 1.50\n[[node]]\nid = \"u\"\ntype = \"unknown\"\nscale = 1.5 # s\n"
       "big = 1000.0\nlist = [{ v = 250.0 }]\n[[variant]]\nid = \"v\"\n"
       "set = { \"u.scale\" = 1.50 }\n"},
      {"the default variant writes into the nodes",
       "format_version = 2\ndefault_variant = \"v\"\n[[node]]\nid = \"cam\"\ntype = "
       "\"camera_source\"\n"
       "[[node]]\nid = \"c2\"\ntype = \"camera_source\"\nparams = { timeout_ms = 2500 }\n"
       "[[node]]\nid = \"u\"\ntype = \"mystery\"\n[[variant]]\nid = \"v\"\n[variant.set]\n"
       "\"cam.exposure_us\" = 2.50\n\"c2.timeout_ms\" = 2000\n\"u.k\" = 1\nnodot = 1\n"
       "\"ghost.x\" = 1\n[[variant]]\nid = \"v\"\nset = { \"cam.mode\" = \"triggered\" }\n",
       "format_version = 2\ndefault_variant = \"v\"\n[[node]]\nid = \"cam\"\ntype = "
       "\"camera_source\"\n"
       "\n[node.params]\nexposure_us = 2.5\n"
       "[[node]]\nid = \"c2\"\ntype = \"camera_source\"\nparams = { timeout_ms = 2000 }\n"
       "[[node]]\nid = \"u\"\ntype = \"mystery\"\n\n[node.params]\n[[variant]]\nid = \"v\"\n"
       "[variant.set]\n\"cam.exposure_us\" = 2.50\n\"c2.timeout_ms\" = 2000\n\"u.k\" = 1\nnodot = "
       "1\n"
       "\"ghost.x\" = 1\n[[variant]]\nid = \"v\"\nset = { \"cam.mode\" = \"triggered\" }\n"},
      {"node key order keeps comments with their keys",
       "format_version = 2\n[[node]]\ntype = \"x\"\nparams = { a = 1 }\nid = \"n\"\nauthority = 1\n"
       "# where next\nnext = \"m\"\nlabel = \"L\"\n",
       "format_version = 2\n[[node]]\nid = \"n\"\ntype = \"x\"\nlabel = \"L\"\n# where next\n"
       "next = \"m\"\nparams = { a = 1 }\nauthority = 1\n"},
      {"LF, no byte-order mark, a final line end; string content untouched",
       "\xEF\xBB\xBF# top\r\nformat_version = 2\r\ns = \"\"\"a\r\nb\"\"\"\r\n[[node]]\r\nid = "
       "\"n\"",
       "# top\nformat_version = 2\ns = \"\"\"a\r\nb\"\"\"\n[[node]]\nid = \"n\"\n"},
  };
  for (const Case& c : cases) {
    // Names the row in failures raised inside fmt_ok too, which would otherwise point at the same
    // helper line whichever row was running.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fmt_ok(c.in), c.out);
  }
}

TEST(CanonicalFormat, Refusals) {
  const ManifestRegistry registry = test::edit_registry();
  // An empty document and one that has a node but no version get the same refusal.
  for (const char* text : {"", "[[node]]\nid = \"a\"\n"}) {
    Result<std::string> out = pipeline_format(text, registry);
    // Fatal, because the checks below read error(), which needs a failed result.
    ASSERT_FALSE(out.ok());
    // rfind with position 0 can match at the very start only, so this requires the message to
    // begin with the sentence.
    EXPECT_EQ(out.error().text().rfind(
                  "this pipeline has no `format_version`, and `fmt` will not add one.\n", 0),
              0u);
    EXPECT_NE(out.error().text().find("Add `format_version = 2` as the first line"),
              std::string::npos);
  }
  // The doubled equals sign is a syntax error, so this fails in parsing and not for a missing
  // version.
  Result<std::string> bad = pipeline_format("format_version = = 2", registry);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().contexts().front(), "parsing pipeline for formatting");
  EXPECT_NE(bad.error().text().find("TOML parse error"), std::string::npos);
}

// Formatting a formatted text changes nothing: over the fixture pipelines, and over the valid
// TOML conformance documents that carry a format_version (any that do are pipelines to us).
TEST(CanonicalFormat, Idempotent) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(test::fixture_file("pipelines")))
    files.push_back(e.path());
  // With no files the loop below would pass without checking anything.
  ASSERT_FALSE(files.empty());
  const std::filesystem::path conformance = test::shared_test_data("toml-test");
  const auto missing = test::shared_test_data_missing("toml-test");
  std::size_t valid = 0;
  if (!missing)
    for (const auto& e : std::filesystem::recursive_directory_iterator(conformance))
      if (e.path().extension() == ".toml" &&
          e.path().generic_string().find("/valid/") != std::string::npos) {
        // Counted before the format_version filter, so the check below is about finding the
        // conformance documents at all, not about how many of them are pipelines.
        ++valid;
        // Documents without the word are passed over because the formatter would refuse them, and
        // fmt_ok would report that as a failure.
        if (test::read_test_file(e.path()).find("format_version") != std::string::npos)
          files.push_back(e.path());
      }
  if (!missing) {
    ASSERT_TRUE(test::found_cases(valid, conformance));
  }
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    std::string once = fmt_ok(test::read_test_file(path));
    EXPECT_EQ(fmt_ok(once), once);
  }
  // The fixture pipelines were checked all the same.
  if (missing) GTEST_SKIP() << "the conformance documents were left out: " << *missing;
}

// Documents put together from pieces that each exercise one rule of the form, in many
// combinations and with either line ending.
TEST(CanonicalFormat, IdempotentOnGeneratedDocuments) {
  // The order matters: default_variant is a top-level key, and after a [[node]] header it would
  // belong to that node. The variant sets keys on nodes f, c, u and t, so leaving pieces out also
  // covers a variant whose nodes are absent, and a default_variant naming no variant.
  const char* pieces[] = {
      "default_variant = \"v\"\n",
      "[[node]]\nid = \"f\"\ntype = \"fixture_source\"\nenabled = true\nparams = { angle = 540.0, "
      "gamma = 1.00 }\n",
      "# cam\n[[node]]\ntype = \"camera_source\"\nid = \"c\"\n[node.params]\nmode = \"free\"\n"
      "exposure_us = 3e2 # us\n",
      "[[node]]\nid = \"t\"\ntype = \"tolerance\"\nparams.units = \"ratio\"\nparams.min = 0.50\n",
      "[[node]]\nid = \"u\"\ntype = \"mystery\"\nnext = { a = \"c\" }\nlabel = \"U\"\n",
      "[[variant]]\nid = \"v\"\nset = { \"c.timeout_ms\" = 2000, \"f.angle\" = 720.0, \"u.k\" = "
      "1.50, \"t.band.low\" = 2.0, \"c.roi.x\" = 1 }\n",
  };
  const std::size_t n = sizeof(pieces) / sizeof(pieces[0]);
  // Bit i of mask takes in pieces[i]. Six pieces give masks 0 to 63: 0 is the version line alone,
  // and 33 (binary 100001) is default_variant with the variant but no nodes. With two line endings
  // that makes 128 documents.
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    for (bool crlf : {false, true}) {
      std::string text = "format_version = 2\n";
      for (std::size_t i = 0; i < n; ++i)
        if (mask & (1u << i)) text += pieces[i];
      if (crlf) {
        std::string converted;
        // The pieces hold bare \n, so no line end gets a second \r.
        for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = converted;
      }
      SCOPED_TRACE(text);
      std::string once = test::parses(fmt_ok(text));
      EXPECT_EQ(fmt_ok(once), once);
      // No piece has a multi-line string, the one place where the table above expects a \r to
      // survive.
      EXPECT_EQ(once.find('\r'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velmor

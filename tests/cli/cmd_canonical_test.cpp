// `fmt` and `diff` run on documents in a temporary folder: which files are rewritten or
// reported, what diff prints, and the exit codes.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Compared byte for byte with what `fmt` writes, so key order, spacing and blank lines all count.
// `kShuffled` must hold the same keys and values: a change made in one has to be made in the
// other.
constexpr const char* kCanonical = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "fix"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "fix"
type = "fixture_source"
params = { x = 1.0 }
)toml";

// The same document with its nodes' keys out of the fixed order.
constexpr const char* kShuffled = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
type = "camera_source"
id = "cam"
params = { source = "file", directory = ".", frame = "part.png" }
next = "fix"

[[node]]
params = { x = 1.0 }
id = "fix"
type = "fixture_source"
)toml";

// The usage tests compare the whole of standard error with these, so a new option changes the
// expected text here.
constexpr const char* kFmtUsage = "usage: velmor fmt <pipeline.toml>... [--check]";
constexpr const char* kDiffUsage = "usage: velmor diff <a.toml> <b.toml>";

// Gives each document a folder of its own, so that one test can hold several pipelines at once,
// and hands back the path of the file for use as a program argument.
class CanonicalCommands : public ProgramFolderTest {
 protected:
  // The first call writes into `i1`, the second into `i2`. The file name is the same each time, so
  // without the count a second document would replace the first.
  std::string inspection(const std::string& text) {
    return folder_.write_pipeline(text, "i" + std::to_string(++count_)).string();
  }
  // GoogleTest builds a new fixture for each test, so the numbering starts again at `i1`.
  int count_ = 0;
};

// The line `fmt --check` prints for one file. The path stands in it twice, the second time inside
// the command that would repair it.
std::string report(const std::string& name) {
  return name + ": not in canonical form — run `velmor fmt " + name + "`\n";
}

TEST_F(CanonicalCommands, FmtRewritesWhatIsNotCanonical) {
  const std::string canonical = inspection(kCanonical);
  const std::string shuffled = inspection(kShuffled);
  // Set back an hour, so that a write in the same clock tick would still show.
  const fs::file_time_type before = fs::last_write_time(canonical) - std::chrono::hours(1);
  fs::last_write_time(canonical, before);
  // A folder stands for its pipeline.toml, which is the name printed.
  const ProgramOutput r =
      run_program({"fmt", canonical, fs::path(shuffled).parent_path().string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Standard output names the files that were rewritten; the one already canonical is passed over
  // in silence.
  EXPECT_EQ(r.out, shuffled + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(folder_.read(shuffled), kCanonical);
  EXPECT_EQ(folder_.read(canonical), kCanonical);
  // Writing the same bytes back would satisfy the content check above, but not this one.
  EXPECT_EQ(fs::last_write_time(canonical), before);
  // Formatted again, nothing changes.
  const ProgramOutput again = run_program({"fmt", shuffled});
  // No path printed means nothing was rewritten, so the formatter's own output counts as
  // canonical.
  EXPECT_EQ(again.out, "");
}

TEST_F(CanonicalCommands, FmtCheckReportsWithoutWriting) {
  const std::string canonical = inspection(kCanonical);
  const std::string shuffled = inspection(kShuffled);
  // The flag may stand before, between or after the paths, and giving it twice is the same as
  // once.
  for (const Words& args : {Words{"fmt", "--check", canonical, shuffled},
                            Words{"fmt", canonical, "--check", shuffled, "--check"},
                            Words{"fmt", canonical, shuffled, "--check"}}) {
    const ProgramOutput r = run_program(args);
    // One file out of form is enough for exit code 3, and the canonical file beside it is not
    // mentioned.
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, report(shuffled));
  }
  // Still the shuffled text after three checks.
  EXPECT_EQ(folder_.read(shuffled), kShuffled);
  const ProgramOutput clean = run_program({"fmt", "--check", canonical});
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_EQ(clean.err, "");
}

// The first failure ends the command: files before it stay rewritten, files after it are not
// looked at, and a check reports nothing.
TEST_F(CanonicalCommands, FmtStopsAtTheFirstFailure) {
  const std::string first = inspection(kShuffled);
  // Good TOML but without a `format_version`, which makes `fmt` fail on it. Its place between two
  // files that can be formatted shows what happens on either side of a failure.
  const std::string second = inspection("[[node]]\nid = \"a\"\ntype = \"counter\"\n");
  const std::string third = inspection(kShuffled);
  const ProgramOutput r = run_program({"fmt", first, second, third});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, first + "\n");
  // The prefix ends at the path, leaving the wording of the reason open.
  EXPECT_EQ(r.err.rfind("error: formatting " + second + ": ", 0), 0u) << r.err;
  EXPECT_EQ(folder_.read(first), kCanonical);
  EXPECT_EQ(folder_.read(third), kShuffled);

  // This file would be reported on its own, and it comes before the failing one. Its report must
  // still be absent, so results cannot be printed as each file is checked.
  const std::string unchecked = inspection(kShuffled);
  const ProgramOutput check = run_program({"fmt", "--check", unchecked, second});
  EXPECT_NE(check.exit_code, 0);
  EXPECT_EQ(check.err.find("not in canonical form"), std::string::npos) << check.err;

  // The doubled equals sign is a syntax error. The message goes from the outside in: the file, the
  // step, then the parser's complaint.
  const std::string broken = inspection("format_version = = 2\n");
  const ProgramOutput parse = run_program({"fmt", broken});
  EXPECT_EQ(parse.exit_code, 3);
  EXPECT_EQ(parse.err.rfind("error: formatting " + broken +
                                ": parsing pipeline for formatting: "
                                "TOML parse error",
                            0),
            0u)
      << parse.err;
  // A file that cannot be read gets the plain reading error, without the `formatting` prefix.
  const std::string missing = path("missing.toml");
  const ProgramOutput gone = run_program({"fmt", missing});
  EXPECT_EQ(gone.exit_code, 3);
  EXPECT_EQ(gone.err, "error: reading " + missing + ": No such file or directory\n");
}

// The formatter needs the document to parse, not to load: an unknown node type is formatted.
TEST_F(CanonicalCommands, FmtFormatsNodeTypesTheEngineDoesNotKnow) {
  // `type` stands before `id` so that there is something to rewrite; otherwise the run would print
  // nothing and prove little.
  const std::string p =
      inspection("format_version = 2\n\n[[node]]\ntype = \"no_such_type\"\nid = \"a\"\n");
  const ProgramOutput r = run_program({"fmt", p});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, p + "\n");
  EXPECT_EQ(folder_.read(p),
            "format_version = 2\n\n[[node]]\nid = \"a\"\ntype = \"no_such_type\"\n");
}

// Each case must end with exit code 64, an empty standard output and the usage of the verb that
// was run, which is why the usage text is part of the case.
TEST_F(CanonicalCommands, UsageErrors) {
  const std::string p = inspection(kCanonical);
  struct Case {
    Words args;
    std::string message;
    const char* usage;
  };
  // `--check` does not count as a path. `diff` has no options, so `--json` is taken as its first
  // path and the second `p` becomes the one too many. `missing.toml` is refused for its position,
  // before any attempt to read it.
  const std::vector<Case> cases = {
      {{"fmt"}, "fmt needs at least one pipeline path", kFmtUsage},
      {{"fmt", "--check"}, "fmt needs at least one pipeline path", kFmtUsage},
      {{"fmt", p, "--write"}, "unknown option '--write'", kFmtUsage},
      {{"diff", p}, "diff needs two pipeline paths", kDiffUsage},
      {{"diff", "--json", p, p}, "unexpected argument '" + p + "'", kDiffUsage},
      {{"diff", p, p, "missing.toml"}, "unexpected argument 'missing.toml'", kDiffUsage},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 64) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.message + "\n\n" + c.usage + "\n");
  }
}

TEST_F(CanonicalCommands, DiffComparesByMembership) {
  const std::string a = inspection(kCanonical);
  const std::string shuffled = inspection(kShuffled);
  // A line moved and one held twice show nothing; a line missing on one side shows once per
  // time it occurs.
  const std::string b = inspection(R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "fix"
type = "fixture_source"
params = { x = 2.0 }

[[node]]
id = "cam"
type = "camera_source"
next = "fix"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "counter"
type = "counter"
)toml");
  struct Case {
    std::string a, b, out;
  };
  // Lines found on the left alone come first with `-`, then those on the right alone with `+`,
  // each group in its own document's order. From `a` to `b` that is one removal and three
  // additions; swapping the arguments swaps the signs and the groups. The last case names a folder
  // in place of its file.
  const std::vector<Case> cases = {
      {a, a, ""},
      {a, shuffled, ""},
      {a, b,
       "-params = { x = 1.0 }\n+params = { x = 2.0 }\n+id = \"counter\"\n+type = \"counter\"\n"},
      {b, a,
       "-params = { x = 2.0 }\n-id = \"counter\"\n-type = \"counter\"\n+params = { x = 1.0 }\n"},
      {fs::path(a).parent_path().string(), b,
       "-params = { x = 1.0 }\n+params = { x = 2.0 }\n+id = \"counter\"\n+type = \"counter\"\n"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program({"diff", c.a, c.b});
    // Differences do not change the exit code: it is 0 here both with and without output, unlike
    // the usual `diff` tool, which returns 1.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // Both documents must be usable before anything is printed, so a failure on the second leaves no
  // partial diff.
  const std::string unformattable = inspection("[[node]]\nid = \"a\"\n");
  const ProgramOutput r = run_program({"diff", a, unformattable});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace velmor::test

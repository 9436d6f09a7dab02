/*
 * Checks how the string reader node turns TOML settings into declared ports and compiled state,
 * and which error each bad setting meets. The fixture writes a small font to a temporary folder,
 * builds settings text around its path and configures one node. Refusals are tried on a new node
 * per case, while a separate test configures the fixture's node successfully and then makes it
 * fail, to show that the earlier state survives. The last tests hold the registered manifest
 * against the audit and check how a millisecond budget converts to the steady clock's duration.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/string_reader/string_reader_node.hpp"
#include "nodes/string_reader/string_reading.hpp"
#include "pipeline/audit.hpp"
#include "string_reader_test_support.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nodes::string_reader {
namespace {

// GoogleTest builds a new fixture for each test, so neither the folder nor the node's state
// carries over from one test to the next.
class StringReaderConfigure : public ::testing::Test {
 protected:
  StringReaderConfigure() { font_ = folder_.write("digits.toml", kDigitsFont).string(); }

  // Settings with the digits font and a rect region, `rest` added.
  std::string with(std::string_view rest) const {
    // The path sits in single quotes, a TOML literal string, so backslashes in it are not escapes.
    // `rest` goes last because a `[[string]]` header claims the keys after it: `font.file` or
    // `region` written below one would land in that string's table instead of at the top level.
    return "image = 'cam.image'\nfont.file = '" + font_ +
           "'\nregion = { kind = 'rect', center = [10, 10], size = [8, 4] }\n" + std::string(rest);
  }

  // Works on the one `node_`, so a second call within a test is a reconfigure of a node that may
  // already hold state.
  Result<NodePorts> configure(std::string_view text) { return node_.configure(params(text)); }

  // Declared before `node_`, so it is destroyed after the node that was configured from a file
  // inside it.
  velmor::test::TempFolder folder_{"string-reader"};
  std::string font_;
  StringReaderNode node_;
};

// The two names differ only in case and are both accepted, so names compare case-sensitively; the
// refusal test shows that an exact repeat is an error.
TEST_F(StringReaderConfigure, KeepsWhatItCompiledAndDeclaresItsPorts) {
  const Result<NodePorts> ports =
      configure(with("read = { min_contrast = 0.5 }\n"
                     "[[string]]\nname = 'serial'\npattern = '^[01]{2}$'\n"
                     "[[string]]\nname = 'Serial'\nscale = { min = 2.0, max = 2.0 }\n"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  ASSERT_EQ(ports->inputs.size(), 1u);
  EXPECT_EQ(ports->inputs[0].name, "image");
  std::vector<std::string> outputs;
  for (const PortDecl& p : ports->outputs) outputs.push_back(p.name);
  // Comparing whole vectors fixes the order as well as the names, which the indexing below relies
  // on.
  EXPECT_EQ(outputs, (std::vector<std::string>{"read_status", "verdict", "found", "count", "text",
                                               "score", "scale", "unexplained", "corrected",
                                               "position", "fixture", "strings", "region"}));
  EXPECT_EQ(ports->outputs[0].port_type, ValueType::enumeration("read_status"));
  // Index 11 is `strings` in the list above, counting `read_status` as 0.
  const ValueType& strings = ports->outputs[11].port_type;
  // Stops the test here if the kind is wrong, because `element()` is read next and has a meaning
  // only for an array.
  ASSERT_EQ(strings.kind, ValueTypeKind::Array);
  std::vector<std::string> fields;
  for (const TypeField& f : strings.element().fields) fields.push_back(f.name);
  EXPECT_EQ(fields,
            (std::vector<std::string>{"name", "text", "score", "unexplained", "outline", "position",
                                      "scale", "fixture", "chars", "corrections"}));

  // A later successful configure may replace the state this refers to, so every check on it comes
  // before the second configure below.
  const StringReaderState& state = *node_.state();
  EXPECT_EQ(state.font.name, "digits");
  ASSERT_EQ(state.models.size(), 2u);
  ASSERT_TRUE(state.models[0].positions);
  // The pattern describes two characters but compiles to a single entry, so a repeat count does
  // not produce one entry per character.
  EXPECT_EQ(state.models[0].positions->size(), 1u);
  EXPECT_EQ(state.models[0].pattern, "^[01]{2}$");
  // No pattern leaves `positions` empty, which is distinct from a pattern that compiled to some
  // list.
  EXPECT_FALSE(state.models[1].positions);
  EXPECT_EQ(state.params.string[1].name, "Serial");
  EXPECT_FALSE(state.region.relative_to);

  // A region hung on a fixture adds the fixture input, carrying the reference.
  const Result<NodePorts> hung =
      configure("font.file = '" + font_ +
                "'\nregion = { kind = 'rect', center = [1, 1], size = [2, 2], relative_to = "
                "'locate.fixture' }\n[[string]]\nname = 'a'\n");
  ASSERT_TRUE(hung.ok()) << hung.error().text();
  // The picture input keeps its place and the fixture input follows it; the same node declared one
  // input when its region had no `relative_to`.
  ASSERT_EQ(hung->inputs.size(), 2u);
  EXPECT_EQ(hung->inputs[1].name, "region.relative_to");
  EXPECT_EQ(hung->inputs[1].reference, "locate.fixture");
  EXPECT_EQ(value_type_name(hung->inputs[1].port_type), "fixture");
}

// Several cases carry more than one fault on purpose, so the error that comes back shows which
// check runs first. Reordering the checks in configure can fail this test even when every message
// is unchanged.
TEST_F(StringReaderConfigure, RefusalsInTheirOrder) {
  const std::string builtin =
      "`font.builtin = \"OCR-B\"` is not built. Standard industrial fonts (OCR-A, OCR-B, common "
      "laser faces) are the right first answer to the font problem, and what ships here is the "
      "*format* they will arrive in rather than the fonts themselves: a set of glyphs written "
      "from memory and called OCR-B would be a plausible wrong answer at its most expensive, "
      "because every character it read correctly would make the ones it read wrong harder to "
      "find. Point `font.file` at a font in the pipeline directory; "
      "`examples/assets/fonts/block.toml` is one, honestly labelled.";
  // Follows the offending range in a case's expected text, as in `0.8..0.95` and then this
  // sentence. A range lying wholly above 1.0 and one wholly below it get the same explanation.
  const std::string char_scale =
      ". Character scale is measured *relative to the string's own scale*, so the range has to "
      "contain 1.0, such as `0.9..1.1`: that is what makes it 'the characters agree with each "
      "other' rather than a second copy of the string's bounds.";
  // Ends just before the number, so each case appends the value as the error prints it: `0` for
  // zero and `NaN` for the TOML `nan`.
  const std::string contrast =
      "read.min_contrast is the intensity difference a character must show against its "
      "background, in grey levels, and every pair of pixels differs by something. A threshold "
      "of ";
  struct Case {
    std::string text;
    // Only a prefix is compared, so wording after it can change without failing the case.
    std::string starts;  // the error's text begins so
  };
  // The order can be read from the doubled faults. `context` is reported before `dot_matrix` and
  // before an empty string list; an empty list before a zero contrast; an unreadable font before
  // the bad region and size 0..1; a repeated name before size 0..6; size 7..6 before a nominal
  // scale of 0; and nominal -2 before a scale minimum of 0.
  const Case cases[] = {
      {"context = 1\nstring = []\n", "`context` is not built. A *context* is the incumbent's"},
      {"dot_matrix = true\ncontext = 'x'\n", "`context` is not built."},
      {"dot_matrix = true\n", "`dot_matrix` is not built. Dot-matrix and dot-peen faces"},
      {with("read = { min_contrast = 30, speed = 'fast' }\n"), "`read.speed` is not built, and"},
      {"font = { builtin = 'OCR-B' }\n", builtin},
      {"font = { file = 'f', builtin = true }\nregion = 1\nstring = []\n",
       "parsing string_reader params: unknown field `builtin`, expected `file`\nin `font`"},
      {with(""), "parsing string_reader params: missing field `string`"},
      {with("string = []\nread.min_contrast = 0\n"),
       "string_reader needs at least one `[[node.params.string]]` to look for."},
      {with("read.min_contrast = 0\n[[string]]\nname = 'a'\n"),
       contrast + "0 finds characters in a blank label."},
      {with("read.min_contrast = nan\n[[string]]\nname = 'a'\n"), contrast + "NaN finds"},
      {"font.file = '" + (folder_ / "none.toml").string() +
           "'\nregion = 1\n[[string]]\nname = 'a'\nsize = [0, 1]\n",
       "reading font file " + (folder_ / "none.toml").string()},
      {with("[[string]]\nname = 'serial'\nsize = [0, 6]\n[[string]]\nname = 'serial'\n"),
       "two string models are called 'serial'. The name is what the result reports"},
      {with("[[string]]\nname = 's'\nsize = { min = 0, max = 6 }\n"),
       "string 's' has size 0..6, which admits nothing."},
      {with("[[string]]\nname = 's'\nsize = { min = 7, max = 6 }\nscale.nominal = 0\n"),
       "string 's' has size 7..6, which admits nothing."},
      {with("[[string]]\nname = 's'\nscale = { nominal = -2, min = 0 }\n"),
       "string 's' has `scale.nominal = -2`. It is the size"},
      {with("[[string]]\nname = 's'\nscale = { nominal = nan }\n"),
       "string 's' has `scale.nominal = NaN`."},
      {with("[[string]]\nname = 's'\nscale = { min = 0 }\n"),
       "string 's' has scale 0..2, which admits nothing."},
      {with("[[string]]\nname = 's'\nscale = { min = 1.5, max = 1.25 }\n"),
       "string 's' has scale 1.5..1.25, which admits nothing."},
      {with("[[string]]\nname = 's'\nscale = { max = nan }\n"),
       "string 's' has scale 0.5..NaN, which admits nothing."},
      {with("[[string]]\nname = 's'\nscale.char = { min = 1.05, max = 1.2 }\n"),
       "string 's' has `scale.char` 1.05..1.2" + char_scale},
      {with("[[string]]\nname = 's'\nscale.char = { min = 0.8, max = 0.95 }\n"),
       "string 's' has `scale.char` 0.8..0.95" + char_scale},
      {with("[[string]]\nname = 's'\nscale.char = { min = 0 }\n"),
       "string 's' has `scale.char` 0..1.1"},
      {with("[[string]]\nname = 's'\nscore.certainty = 59.5\n"),
       "string 's' has certainty 59.5 below acceptance 60, so the search would stop at a "
       "candidate it then rejects."},
      {with("[[string]]\nname = 's'\nscore.certainty = nan\n"),
       "string 's' has certainty NaN below acceptance 60"},
      {with("[[string]]\nname = 's'\npattern = '^[01]{2}('\n"),
       "in string 's': `(` is not part of this grammar."},
      {with("[[string]]\nname = 's'\npattern = '^[01]{2}$'\nsize = [3, 5]\n"),
       "string 's' allows 3..5 characters and its pattern `^[01]{2}$` describes 2..2."},
      {with("[[string]]\nname = 's'\npattern = '^[A-Z]$'\n"),
       "string 's' requires one of ['A', 'B',"},
      // The first entry compiles; the second is the one named.
      {with("[[string]]\nname = 'a'\npattern = '^1$'\n[[string]]\nname = 'b'\npattern = 'x'\n"),
       "in string 'b': the pattern `x` is not anchored"},
      {"font.file = '" + font_ +
           "'\nregion = { kind = 'rect', shape = [] }\n[[string]]\nname = 's'\n",
       "parsing string_reader region: "},
  };
  for (const Case& c : cases) {
    // A new node per case makes the state check below meaningful: on a node configured earlier,
    // the old state would still be there after a failure.
    StringReaderNode fresh;
    const Result<NodePorts> ports = fresh.configure(params(c.text));
    ASSERT_FALSE(ports.ok()) << c.text;
    // `rfind` with position 0 can match only at the very start, so the result is 0 for a prefix
    // and npos otherwise.
    EXPECT_EQ(ports.error().text().rfind(c.starts, 0), 0u) << c.text << "\n"
                                                           << ports.error().text();
    EXPECT_FALSE(fresh.state()) << c.text;
  }
}

TEST_F(StringReaderConfigure, PassesAtTheEdgesOfEachTest) {
  // Each value sits on the accepting side of a limit. A band with equal ends still admits one
  // value, 1.0..1.0 still contains 1.0, and a certainty of 60 equals the default acceptance, where
  // 59.5 is refused. An infinite upper bound passes too, unlike the NaN bounds in the refusal
  // cases.
  for (const char* rest : {
           "size = { min = 6, max = 6 }\n",
           "scale = { min = 2.0, max = 2.0 }\n",
           "scale.char = { min = 1.0, max = 1.0 }\n",
           "score.certainty = 60\n",
           "scale.char.max = inf\n",
       }) {
    // `rest` follows the `[[string]]` header here, so its keys belong to that string's table.
    const Result<NodePorts> ports = configure(with(std::string("[[string]]\nname = 's'\n") + rest));
    EXPECT_TRUE(ports.ok()) << rest << ports.error().text();
  }
  // Without a pattern the size band is not held against anything.
  EXPECT_TRUE(configure(with("[[string]]\nname = 's'\nsize = [300, 400]\n")).ok());
  // The extension is not tested.
  folder_.write("font.txt", kDigitsFont);
  EXPECT_TRUE(configure("font.file = '" + (folder_ / "font.txt").string() +
                        "'\nregion = { kind = 'rect', center = [1, 1], size = [2, 2] }\n"
                        "[[string]]\nname = 's'\n")
                  .ok());
}

TEST_F(StringReaderConfigure, AFailedReconfigureKeepsTheEarlierState) {
  // Sets the baseline: the names `first` and `digits` are what must still be found after each
  // failure.
  ASSERT_TRUE(configure(with("[[string]]\nname = 'first'\npattern = '^1+$'\n")).ok());
  // The font is called `other` and the failing strings `second`, so a state replaced only in part
  // would show up in one of the three checks in the loop.
  folder_.write("other.toml", "font_version = 1\nname = 'other'\nglyph = []\n");
  // `replace(0, 0, ...)` removes nothing and inserts at the front, which keeps `context` a
  // top-level key; appended, it would fall inside the `[[string]]` table.
  for (const std::string& failing : {
           with("[[string]]\nname = 'second'\npattern = '^2$'\n"),
           "font.file = '" + (folder_ / "other.toml").string() +
               "'\nregion = 1\n[[string]]\nname = 'second'\n",
           with("[[string]]\nname = 'second'\n").replace(0, 0, "context = 1\n"),
       }) {
    EXPECT_FALSE(configure(failing).ok()) << failing;
    // The state is fetched again after every failure, and the node is never reset between them, so
    // one good configure has to outlast all three.
    EXPECT_EQ(node_.state()->params.string[0].name, "first");
    EXPECT_EQ(node_.state()->models[0].pattern, "^1+$");
    EXPECT_EQ(node_.state()->font.name, "digits");
  }
}

TEST(StringReaderManifest, RegisteredWithAManifestTheAuditFindsNoGapIn) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  const Manifest& manifest = registry.manifests.find("string_reader")->second;
  // These counts are exact, so adding or removing a setting, port or check in the manifest means
  // changing them here as well.
  EXPECT_EQ(manifest.param.size(), 22u);
  EXPECT_EQ(manifest.port.size(), 13u);
  EXPECT_EQ(manifest.check.size(), 4u);
  for (const CheckDecl& check : manifest.check) EXPECT_TRUE(check.explain) << check.id;
  // `front()` also fixes the order: the font file has to stay the first setting in the manifest.
  const ParamDecl& font = manifest.param.front();
  EXPECT_EQ(font.path, "font.file");
  EXPECT_TRUE(font.artefact);
  // The audit's file-picking rule asks every file setting for a folder to pick from; this node
  // has no folder setting, so that one gap stays.
  const AuditReport report = audit_run(manifest);
  for (const AuditGap& gap : report.gaps) {
    // Rule and place must both match to be excused, so a gesture gap on another setting still
    // fails. The loop does not require this gap to exist, and it reports every other gap instead
    // of stopping at the first.
    if (gap.rule == GapRule::gesture && gap.at == "param font.file") continue;
    ADD_FAILURE() << guide_lint(gap);
  }

  // The node comes from the registry by name and has not been configured, so the run below has
  // neither settings nor a picture and must return an error.
  auto node = registry_create_node(registry, "string_reader");
  ASSERT_TRUE(node.ok());
  // Without a picture the run answers nothing.
  EXPECT_FALSE((*node)->run(NodeInputs{}).ok());
}

TEST(StringReaderBudget, MillisecondsSaturateOnTheClocksScale) {
  using std::chrono::steady_clock;
  // Zero converts to an empty duration; it is not turned into an unlimited budget.
  EXPECT_EQ(read_budget(0), steady_clock::duration::zero());
  EXPECT_EQ(read_budget(250), std::chrono::milliseconds(250));
  // The largest 64-bit count does not fit the clock's duration once scaled to its ticks, so the
  // result is held at the maximum instead of wrapping.
  EXPECT_EQ(read_budget(18446744073709551615ULL), steady_clock::duration::max());
  // `duration_cast` drops the fraction, giving the largest whole millisecond count that fits. With
  // signed 64-bit nanosecond ticks that is 9223372036854, leaving 775807 ns over, so one
  // millisecond more passes the end and has to saturate.
  const auto longest =
      std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::duration::max()).count();
  EXPECT_EQ(read_budget(static_cast<std::uint64_t>(longest) + 1), steady_clock::duration::max());
  EXPECT_LE(read_budget(static_cast<std::uint64_t>(longest)), steady_clock::duration::max());
}

}  // namespace
}  // namespace velmor::nodes::string_reader

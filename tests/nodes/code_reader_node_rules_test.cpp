// The code reader node's settings and ports, pictures without a symbol, and the rules it applies
// to decoded bytes: UTF-8 and GS1 fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "code_reader_test_support.hpp"
#include "nodes/code/code_reader_node.hpp"
#include "nodes/node_test_support.hpp"

namespace velmor::nodes::code_reader {
namespace {

using runs::read;
using runs::rect_region;
using runs::status_of;

// Each case goes to a fresh node, so no refusal depends on settings left from an earlier one. Two
// cases pin precedence: with both `timeout_ms` and `distortion` set, the error names `distortion`;
// `timeout_ms` is named only when it stands alone.
TEST(CodeReaderNode, ConfigureRefusesWhatIsNotBuiltWithExactTexts) {
  // A valid region comes first in every refused case, so the refusal must come from the setting
  // appended after it.
  const std::string region = rect_region(50, 50, 40, 40);
  struct Case {
    std::string settings;
    std::string message;  // the whole message, or its start when it ends with "..."
  };
  const Case cases[] = {
      {region + "code = { symbology = ['data_matrix', 'qr'] }",
       "`qr` is not built. This reader does Data Matrix (ECC200), which comes first..."},
      {region + "code = { symbology = [] }", "code.symbology lists nothing to look for."},
      {region + "read = { presearch = false }",
       "`read.presearch` is not built: presearch sweeps..."},
      {region + "read = { timeout_ms = 5, distortion = 1 }",
       "`read.distortion` is not built: perspective correction..."},
      {region + "read = { timeout_ms = 5 }", "`read.timeout_ms` is not built: a per-node..."},
      {region + "grid = {}", "`grid` is not built; remove it. Its parameters..."},
      {region + "read = { min_contrast = 0.0 }",
       "read.min_contrast is the intensity difference across a module boundary, in grey levels, "
       "and every pair of pixels differs by something. A threshold of 0 makes `found` true on a "
       "blank frame."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    CodeReaderNode node;
    Result<NodePorts> ports = node.configure(params(c.settings));
    ASSERT_FALSE(ports.ok());
    const std::string text = ports.error().root();
    // Dropping the three dots leaves a prefix to match. A text shorter than that prefix gives a
    // shorter substring, so the check fails without throwing.
    if (c.message.ends_with("...")) {
      EXPECT_EQ(text.substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3));
    } else {
      EXPECT_EQ(text, c.message);
    }
  }
  // Reading errors carry their context.
  for (const auto& [settings, context] : std::vector<std::pair<std::string, std::string>>{
           {region + "colour = 1", "parsing code_reader params"},
           {"code = {}", "parsing code_reader params"},
           {"region = { kind = 'blob' }", "parsing code_reader region"}}) {
    CodeReaderNode node;
    Result<NodePorts> ports = node.configure(params(settings));
    ASSERT_FALSE(ports.ok());
    // The context is looked for anywhere in the full error text, so the wording around it may
    // change. A bad region kind carries the region context, not the params one.
    EXPECT_NE(ports.error().text().find(context), std::string::npos) << ports.error().text();
  }
}

TEST(CodeReaderNode, PortsFollowTheSettings) {
  const auto names = [](const std::string& settings) {
    CodeReaderNode node;
    Result<NodePorts> ports = node.configure(params(settings));
    // An EXPECT, since gtest's ASSERT macros return void and can't be used in a lambda that
    // returns a value.
    EXPECT_TRUE(ports.ok());
    std::vector<std::string> out;
    for (const PortDecl& p : ports.value().inputs) out.push_back("in:" + p.name);
    for (const PortDecl& p : ports.value().outputs) out.push_back(p.name);
    return out;
  };
  // The vectors are compared whole, so the order of the ports is pinned as well as their names.
  const std::vector<std::string> plain = {
      "in:image", "read_status", "verdict",   "found", "text",    "symbology", "position",
      "angle",    "fixture",     "cell_size", "cells", "outline", "diagnosis", "region"};
  EXPECT_EQ(names(rect_region(5, 5, 4, 4)), plain);
  std::vector<std::string> gs1 = plain;
  for (const char* n : {"gs1_gtin", "gs1_lot", "gs1_expiry", "gs1_serial"}) gs1.push_back(n);
  EXPECT_EQ(names(rect_region(5, 5, 4, 4) + "parse = { gs1 = true }"), gs1);
  const std::vector<std::string> fixtured = names(
      "region = { kind = 'rect', center = [5, 5], size = [4, 4], relative_to = 'loc.fixture' }");
  // Inputs are listed before outputs, so index 1 is the second input. Without `relative_to` that
  // place holds `read_status`.
  EXPECT_EQ(fixtured[1], "in:region.relative_to");
}

// A picture with no symbol answers none, by the right-angle search and the turned one: scattered
// dark squares and a speckled patch.
TEST(CodeReaderNode, NoSymbolIsNotFound) {
  // The fixed seed makes both pictures the same on every run. The speckle continues the same
  // sequence, so changing the number of squares changes it too.
  std::mt19937 random(17);
  std::vector<std::uint8_t> squares(std::size_t{160} * 160, 240);
  for (int k = 0; k < 30; ++k) {
    // Corners fall in 20 to 129 and squares end by pixel 136, inside the 160-pixel picture and the
    // region, which spans 5 to 155.
    const std::uint32_t x = 20 + random() % 110;
    const std::uint32_t y = 20 + random() % 110;
    for (std::uint32_t dy = 0; dy < 8; ++dy) {
      for (std::uint32_t dx = 0; dx < 8; ++dx) squares[(y + dy) * 160 + x + dx] = 20;
    }
  }
  std::vector<std::uint8_t> speckle(std::size_t{160} * 160, 240);
  for (std::uint32_t y = 30; y < 130; ++y) {
    for (std::uint32_t x = 30; x < 130; ++x) {
      if (random() % 2 == 0) speckle[y * 160 + x] = 20;
    }
  }
  for (const auto* bytes : {&squares, &speckle}) {
    const Frame frame = Frame::create(160, 160, FrameFormat::Mono8, *bytes).value();
    const AnswerReader a = read(frame, rect_region(80, 80, 150, 150));
    EXPECT_EQ(status_of(a), "read_status.not_found");
    // `found` still holds a value when nothing is read, while `position` is absent and gives its
    // reason.
    EXPECT_EQ(std::get<bool>(a.out("found").variant()), false);
    EXPECT_EQ(a.detail("position"), "nothing was found");
  }
}

// What makes bytes not UTF-8, said with the index where it starts.
TEST(CodeReaderNode, Utf8Problems) {
  struct Case {
    std::string bytes;
    std::optional<std::string> problem;
  };
  // The byte count covers the part that was still well formed: in `ab\xe2\x82\x28` the lead and
  // one continuation byte fit before 0x28 breaks the sequence, giving 2 bytes from index 2. A
  // surrogate (`\xed\xa0`) fails at its second byte, so it counts 1. Input that merely ends too
  // early is called incomplete.
  const Case cases[] = {
      {"plain caf\xc3\xa9 \xf0\x9f\x98\x80", std::nullopt},
      {"a\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xe2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xf0\x90\x80\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_problem(c.bytes), c.problem) << c.bytes;
}

TEST(CodeReaderNode, Gs1FieldsOfAText) {
  // The group separator, which ends a field of variable length such as 10 or 21.
  const std::string gs = "\x1d";
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string text;
    Fields fields;
  };
  // In the first text, 01 takes 14 characters and 17 takes 6 with no separator, then 10 runs to
  // the end. A repeated identifier is kept twice, a fixed field cut short keeps what is there
  // (`123`), and 99 yields no field. The last literal is split because `\xa9A` would be read as
  // one hex escape.
  const Case cases[] = {
      {"0112345678901234"
       "17260131"
       "10AB12",
       {{"01", "12345678901234"}, {"17", "260131"}, {"10", "AB12"}}},
      {"10AB12" + gs + "21X7", {{"10", "AB12"}, {"21", "X7"}}},
      {"10A" + gs + "10B", {{"10", "A"}, {"10", "B"}}},
      {"9912", {}},
      {"01123", {{"01", "123"}}},
      {"21S" + gs + "99x", {{"21", "S"}}},
      {"10\xc3\xa9"
       "A",
       {{"10",
         "\xc3\xa9"
         "A"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(gs1_fields(c.text), c.fields) << c.text;
}

}  // namespace
}  // namespace velmor::nodes::code_reader

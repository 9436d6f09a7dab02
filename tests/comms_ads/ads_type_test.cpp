// PLC type names, ARRAY declarations, result-code texts and the AMS header.
#include <gtest/gtest.h>

#include "comms_ads/ads_type.hpp"
#include "comms_ads/ams.hpp"

namespace velmor::ads {
namespace {

// Parsing trims outer blanks and folds case for the types it knows, and names with the same layout
// share one result: "UINT" comes back as WORD and "ULINT" as LINT. Text it does not know is no
// failure: it keeps its own spelling, such as "ST_Result", and has no size.
TEST(AdsType, Names) {
  struct Case {
    const char* text;
    const char* name;
    std::optional<std::size_t> size;
    bool integer;
  };
  // The size of a STRING is the number in its brackets. Where that cannot be read, the default of
  // 81 applies, so a blank before the bracket turns "STRING (20)" into STRING(81), while extra
  // brackets and a plus sign still give 7 for "STRING((+7))".
  const Case cases[] = {
      {"BOOL", "BOOL", 1, false},
      {" usint ", "BYTE", 1, true},
      {"SINT", "SINT", 1, true},
      {"UINT", "WORD", 2, true},
      {"int", "INT", 2, true},
      {"UDINT", "DWORD", 4, true},
      {"DINT", "DINT", 4, true},
      {"ULINT", "LINT", 8, true},
      {"REAL", "REAL", 4, false},
      {"LREAL", "LREAL", 8, false},
      {"STRING(80)", "STRING(80)", 80, false},
      {"STRING", "STRING(81)", 81, false},
      {"string(20)", "STRING(20)", 20, false},
      {"STRING (20)", "STRING(81)", 81, false},
      {"STRING((+7))", "STRING(7)", 7, false},
      {"STRING(x)", "STRING(81)", 81, false},
      {" ST_Result ", "ST_Result", std::nullopt, false},
      {"ARRAY[1..3] OF INT", "ARRAY[1..3] OF INT", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const AdsType type = AdsType::parse(c.text);
    EXPECT_EQ(type.name(), c.name);
    EXPECT_EQ(type.size(), c.size);
    EXPECT_EQ(type.is_integer(), c.integer);
  }
}

// The count is upper bound minus lower bound plus one, so -5..+5 gives 11 and 3..3 gives 1.
// Reversed bounds, a second dimension or an element type without a known size give no array. The
// full signed 64-bit range is refused too: its 2^64 elements do not fit the 64-bit count.
TEST(AdsType, Arrays) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> count;
    const char* element;
  };
  const Case cases[] = {
      {"ARRAY [0..23] OF LREAL", 24, "LREAL"},
      {"array[1..10] of real", 10, "REAL"},
      {"ARRAY[-5..+5]OF DINT", 11, "DINT"},
      {"ARRAY[3..3] OF STRING(20)", 1, "STRING(20)"},
      {"ARRAY[1..2, 1..3] OF INT", std::nullopt, ""},
      {"ARRAY[5..1] OF INT", std::nullopt, ""},
      {"ARRAY[1..3] OF ST_Point", std::nullopt, ""},
      {"ARRAY[1..3] INT", std::nullopt, ""},
      {"ARRAY[1..x] OF INT", std::nullopt, ""},
      {"ARRAY 1..3 OF INT", std::nullopt, ""},
      {"ARRAY[-9223372036854775808..9223372036854775807] OF INT", std::nullopt, ""},
      {"INT", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<AdsArray> array = parse_ads_array(c.text);
    // This has to be an ASSERT: once both sides agree, a parsed array guarantees that the expected
    // count below holds a value.
    ASSERT_EQ(array.has_value(), c.count.has_value());
    if (array) {
      EXPECT_EQ(array->count, *c.count);
      EXPECT_EQ(array->element.name(), c.element);
    }
  }
}

// A code with no sentence of its own still yields its number, in upper-case hex without padding,
// as 0x1796 shows.
TEST(AdsErrorText, SentencesFollowTheDocumentedCodes) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "no error"},
      {0x4, "ADS error 0x4: mailbox full: the ADS message could not be sent"},
      {0xA, "ADS error 0xA: no IO"},
      {0xB, "ADS error 0xB: unknown AMS command"},
      {0xC, "ADS error 0xC: Win32 error"},
      {0x18, "ADS error 0x18: invalid AMS port"},
      {0x701, "ADS error 0x701: unsupported service"},
      {0x704, "ADS error 0x704: the symbol is not writable from here"},
      {0x705, "ADS error 0x705: the value does not fit the symbol's type"},
      {0x70A, "ADS error 0x70A: out of memory"},
      {0x710, "ADS error 0x710: symbol not found: the PLC has no variable by that name"},
      {0x711,
       "ADS error 0x711: the PLC was restarted or its program downloaded again: connect again"},
      {0x716, "ADS error 0x716: the PLC has no handles left: restart the PLC runtime"},
      {0x745, "ADS error 0x745: time-out elapsed"},
      {0x1796, "ADS error 0x1796"},
      {0xDEADBEEF, "ADS error 0xDEADBEEF"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ads_error_text(code), text);
  // Compares the first 60 characters, so the rest of this hint can be reworded without breaking
  // the test.
  EXPECT_EQ(ads_error_text(6).substr(0, 60),
            "ADS error 0x6: nothing answers on the runtime port: check th");
}

TEST(AmsHeader, RoundTripAndShortHeader) {
  // The data length is passed as 0 on purpose; the 2 read back below shows that building the frame
  // fills it in from the payload.
  AmsHeader header{{1, 2, 3, 4, 5, 6}, 851, {7, 8, 9, 10, 1, 1}, 32905, 9, 4, 0, 0x11, 0x01020304};
  const Bytes frame = build_ams_frame(header, Bytes{0xAA, 0xBB});
  ASSERT_EQ(frame.size(), 6u + 32 + 2);
  // The length at offset 2 leaves out the 6-byte prefix it sits in: 32 header bytes plus 2 data
  // bytes make 34.
  EXPECT_EQ(get_u32(frame, 2), 34u);
  const AmsHeader back = AmsHeader::parse(std::span(frame).subspan(6)).value();
  EXPECT_EQ(back.target, header.target);
  EXPECT_EQ(back.source_port, 32905);
  EXPECT_EQ(back.data_length, 2u);
  EXPECT_EQ(back.error_code, 0x11u);
  EXPECT_EQ(back.invoke_id, 0x01020304u);
  EXPECT_EQ(AmsHeader::parse(std::span(frame).subspan(6, 31)).error().text(),
            "an AMS header is 32 bytes; got 31");
  EXPECT_EQ(AdsState{13}.name(), "Suspend");
  EXPECT_EQ(AdsState{17}.name(), "Other(17)");
}

}  // namespace
}  // namespace velmor::ads

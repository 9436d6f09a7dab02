// `velmor hmi candidates`: what each element kind could be bound to in an inspection, and why
// the rest do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/hmi/list_fixture.hpp"

namespace velmor::test {
namespace {

using HmiCandidates = ListInspectionTest;

// Matches a whole line, never part of one: the newline put in front lets the first line match, and
// the one behind means the last line must end in a newline. With "ab\n" as output, "b" is not
// found, because "\nb\n" does not occur in "\nab\n".
bool has_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(HmiCandidates, EachKindOffersItsMembersGrantsProductsOrActions) {
  const std::string line = make_inspection();
  // A case is checked in one of two ways. With `lines` filled, each must occur somewhere in the
  // answer and `whole` is ignored; with `lines` empty, the answer must equal `whole` exactly,
  // order included, so an empty `whole` demands an empty answer.
  struct Case {
    std::string kind;
    std::vector<std::string> lines;  // lines that must stand in the answer
    std::string whole;               // the whole answer, when the case fixes it
  };
  // An answer line holds the reference, its type, and then `ok` or the reason it does not fit,
  // parted by tabs. Candidates that do not fit are still listed, which is why `number` and
  // `select` name the same three grants with different verdicts.
  const Case cases[] = {
      {"diagnosis",
       {"result.failed\tarray<string>\tok", "result.absent\tarray<string>\tok",
        "result.verdict\tstatus\ta diagnosis is a list of names, and this is status"},
       ""},
      {"verdict_light",
       {"result.verdict\tstatus\tok",
        "cam.status\trun_status\ta verdict light shows a status, and this is run_status",
        "result.status\trun_status\ta verdict light shows a status, and this is run_status"},
       ""},
      {"number",
       {},
       "fix.x\tgrant:adjust\tok\n"
       "rejects.count_when\tgrant:select\tgranted `select`, and a bounded number needs `adjust`\n"
       "rejects.name\tgrant:reset\tgranted `reset`, and a bounded number needs `adjust`\n"},
      {"select",
       {},
       "fix.x\tgrant:adjust\tgranted `adjust`, and a choice needs `select`\n"
       "rejects.count_when\tgrant:select\tok\n"
       "rejects.name\tgrant:reset\tgranted `reset`, and a choice needs `select`\n"},
      {"recipe", {}, "small\tvariant\tok\nbig\tvariant\tok\n"},
      {"button",
       {},
       "acknowledge\taction\tok\n"
       "reset:fix.x\taction\tgranted `adjust`, and a reset needs `reset`\n"
       "reset:rejects.count_when\taction\tgranted `select`, and a reset needs `reset`\n"
       "reset:rejects.name\taction\tok\n"
       "variant:small\taction\tok\n"
       "variant:big\taction\tok\n"},
      {"text", {}, ""},
      {"clock", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const ProgramOutput out = hmi({"candidates", line, c.kind});
    // A kind with nothing to bind to, such as `text`, still counts as success.
    EXPECT_EQ(out.exit_code, 0) << out.err;
    for (const std::string& wanted : c.lines) EXPECT_TRUE(has_line(out.out, wanted)) << out.out;
    if (c.lines.empty()) {
      EXPECT_EQ(out.out, c.whole);
    }
  }
}

TEST_F(HmiCandidates, JsonCountsWhatIsOfferedAndCarriesGrantsLabelsAndActions) {
  const std::string line = make_inspection();
  const ProgramOutput text = hmi({"candidates", line, "text", "--json"});
  // Compared as raw text, so this also fixes the key order, the lack of spaces and the closing
  // newline; the parsed comparisons below do not.
  EXPECT_EQ(text.out, "{\"candidates\":[],\"kind\":\"text\",\"of\":0,\"offered\":0}\n");

  // The flag stands before the inspection here and after the kind elsewhere, so both places must
  // work.
  const nlohmann::json number =
      nlohmann::json::parse(hmi({"candidates", "--json", line, "number"}).out);
  // `of` counts the candidates listed and `offered` those that are ok: of three grants, only
  // `fix.x` has `adjust`.
  EXPECT_EQ(number["of"], 3);
  EXPECT_EQ(number["offered"], 1);
  EXPECT_EQ(number["candidates"][0], nlohmann::json::parse(R"({
      "grant":{"max":10.0,"min":0.0,"operator":"adjust","reason":"the stop moves"},
      "ok":true,"ref":"fix.x","type":"grant:adjust","why":null})"));

  const nlohmann::json button =
      nlohmann::json::parse(hmi({"candidates", line, "button", "--json"}).out);
  // One acknowledgement, three resets and two variants make six; the resets of `fix.x` and
  // `rejects.count_when` are refused, which leaves four.
  EXPECT_EQ(button["of"], 6);
  EXPECT_EQ(button["offered"], 4);
  EXPECT_EQ(button["candidates"][0], nlohmann::json::parse(R"({
      "action":{"kind":"acknowledge"},"ok":true,"ref":"acknowledge","type":"action","why":null})"));
  // A refused candidate keeps its action and gives the reason in `why`.
  EXPECT_EQ(button["candidates"][1], nlohmann::json::parse(R"({
      "action":{"kind":"reset","target":"fix.x"},"ok":false,"ref":"reset:fix.x","type":"action",
      "why":"granted `adjust`, and a reset needs `reset`"})"));
  // Index 4 is the first variant, after the acknowledgement at 0 and the resets at 1 to 3.
  EXPECT_EQ(button["candidates"][4], nlohmann::json::parse(R"({
      "action":{"kind":"variant","target":"small"},"label":"Small part","ok":true,
      "ref":"variant:small","type":"action","why":null})"));

  const nlohmann::json recipe =
      nlohmann::json::parse(hmi({"candidates", line, "recipe", "--json"}).out);
  // A product without a label keeps the key with null and is still offered.
  EXPECT_EQ(recipe["candidates"][1], nlohmann::json::parse(R"({
      "label":null,"ok":true,"ref":"big","type":"variant","why":null})"));
}

TEST_F(HmiCandidates, AnInspectionWithoutGrantsOrProductsOffersOnlyTheAcknowledgement) {
  const std::string example = line();
  EXPECT_EQ(hmi({"candidates", example, "number"}).out, "");
  EXPECT_EQ(hmi({"candidates", example, "select"}).out, "");
  EXPECT_EQ(hmi({"candidates", example, "recipe"}).out, "");
  EXPECT_EQ(hmi({"candidates", example, "button"}).out, "acknowledge\taction\tok\n");
}

TEST_F(HmiCandidates, AMisspeltKindIsAUsageError) {
  const std::string line = make_inspection();
  // `Value` differs from the accepted `value` only in case, so kinds are matched case-sensitively.
  // Even with `--json`, the error goes to stderr as plain text and stdout stays empty.
  const ProgramOutput out = hmi({"candidates", line, "Value", "--json"});
  EXPECT_EQ(out.exit_code, 64);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, hmi_usage_text("`Value` is not a kind of element. It is one of: "
                                    "verdict_light, value, counter, cycle_time, image, text, "
                                    "logo, clock, number, select, recipe, button, or `diagnosis`"));
}

}  // namespace
}  // namespace velmor::test

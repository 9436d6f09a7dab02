// The gs1_validate node: GS1 element strings checked field by field (identifiers, lengths,
// separators, characters, check digits, dates), the required identifiers and the values handed
// out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/gs1.hpp"
#include "nodes/gs1_validate_node.hpp"
#include "toml/parse.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// Held as a separate string and joined with `+` because a hex escape takes in all hex digits that
// follow it: `\x1d17` inside one literal would be read as a single escape.
const std::string GS(1, '\x1d');
// This is 16 characters long, two for the identifier and fourteen for the value. Whatever a case
// appends starts at character 17, the position the messages quote.
const std::string kGtin = "0109501101020917";  // (01) with a correct check digit

// In the order of the node's outputs, which start with `verdict` and `problem`, so the port at
// index i here is at 2 + i in the answer.
const std::vector<std::string> kValuePorts = {"gtin",   "lot",         "serial",
                                              "expiry", "best_before", "production"};

// `require` is put in single quotes, which TOML reads literally, without escapes. The check on
// configure is an EXPECT because an ASSERT returns without a value and cannot be used in a
// function that returns one.
Result<NodeAnswer> validate(const std::string& require, const std::string& text) {
  Gs1ValidateNode node;
  Result<NodePorts> ports = node.configure(params("require = '" + require + "'"));
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  return node.run(NodeInputs{{{"text", Value(text)}}, {}});
}

// An absent problem holds no string and comes back as "", which lets the case tables use an empty
// text for a code that passes.
std::string problem_of(const NodeAnswer& answer) {
  const Value& problem = answer[1].value;
  if (const std::string* text = std::get_if<std::string>(&problem.variant())) return *text;
  return "";
}

// Digits are weighted 3, 1, 3, 1 from the right, and the check digit fills the sum up to a
// multiple of ten. For `0950110102091` the sum is 43, so the digit is 7; for `1` it is 3, which
// also gives 7. A sum that is already a multiple of ten gives 0 and not 10. Weighting from the
// left would swap the weights for inputs of even length, such as the twelve digits of the EAN-13
// case.
TEST(Gs1CheckDigit, ModuloTen) {
  struct Case {
    std::string digits;
    int check;
  };
  const std::vector<Case> cases = {
      {"0950110102091", 7},      // GTIN 09501101020917
      {"400638133393", 1},       // EAN-13 4006381333931
      {"10614141123456789", 7},  // SSCC 106141411234567897
      {"0000000000000", 0},     {"1", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(gs1_check_digit(c.digits), c.check) << c.digits;
}

TEST(Gs1Validate, ProblemsOfTheCode) {
  // One more than the 20 characters a lot may hold. The accented text has as many characters but
  // 42 bytes, and its message must say 21, so lengths are counted in characters.
  const std::string twenty_one(21, 'A');
  std::string accented_21;
  for (int i = 0; i < 21; ++i) accented_21 += "\xC3\xA9";  // é, two bytes each
  struct Case {
    std::string text;
    std::string problem;  // empty: passes
  };
  // The expected messages fix the order of the checks within a field. Length comes before the
  // character set: 21 accented letters are too long, while a single one is not allowed. Digits
  // come before the check digit and the date, so `095011010209A7` and `25123A` are refused as not
  // being digits. In a lot of 20 characters followed directly by `21X`, the next identifier is
  // read as part of the lot, giving 20 + 3 = 23 characters.
  const std::vector<Case> cases = {
      // Nothing but identifiers and separators.
      {"", "the code holds no element string"},
      {GS + GS, "the code holds no element string"},
      {"]d2", "the code holds no element string"},
      {"]C1" + GS, "the code holds no element string"},
      // Symbology identifiers and leading separators are taken off.
      {"]d2" + kGtin, ""},
      {"]C1" + GS + kGtin, ""},
      {"]Q3" + kGtin, ""},
      {"]J1" + kGtin, ""},
      {"]e0" + kGtin, ""},
      {"]d1" + kGtin, "`]d10` at character 1 is not an application identifier this node knows"},
      // Identifiers.
      {"(01)09501101020917",
       "`(01)` at character 1 is not an application identifier this node knows"},
      {kGtin + "23ABC", "`23AB` at character 17 is not an application identifier this node knows"},
      {kGtin + "5", "`5` at character 17 is not an application identifier this node knows"},
      {kGtin + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "`\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9` at character 17 is not an application identifier this "
       "node knows"},
      // Fixed lengths.
      {"01095011010209", "(01) GTIN needs 14 characters and has fewer"},
      {"010950110" + GS + "1020917", "(01) GTIN needs 14 characters and has fewer"},
      {kGtin + "3103" + "00015", "(3103) measure needs 6 characters and has fewer"},
      // Variable lengths, ended by a separator or the end of the text.
      {kGtin + "10", "(10) batch or lot is empty"},
      {kGtin + "10" + GS + "21X", "(10) batch or lot is empty"},
      {kGtin + "10" + twenty_one,
       "(10) batch or lot is 21 characters long, and may be at most 20: a separator may be "
       "missing after it"},
      {kGtin + "10" + std::string(20, 'A') + "21" + "X",
       "(10) batch or lot is 23 characters long, and may be at most 20: a separator may be "
       "missing after it"},
      {kGtin + "10" + accented_21,
       "(10) batch or lot is 21 characters long, and may be at most 20: a separator may be "
       "missing after it"},
      {kGtin + "10" + std::string(20, 'A') + GS + "21" + std::string(20, 'z'), ""},
      {kGtin + "30" + "123456789",
       "(30) count of items is 9 characters long, and may be at most 8: "
       "a separator may be missing after it"},
      {kGtin + "91" + std::string(90, 'x'), ""},
      {kGtin + "8020" + std::string(26, '1'),
       "(8020) payment slip reference is 26 characters long, and may be at most 25: a separator "
       "may be missing after it"},
      // Characters.
      {"01095011010209A7", "(01) GTIN must be digits, and is 095011010209A7"},
      {kGtin + "30" + "12a", "(30) count of items must be digits, and is 12a"},
      {kGtin + "10AB#C", "(10) batch or lot holds a character GS1 does not allow in it: AB#C"},
      {kGtin + "10AB C", "(10) batch or lot holds a character GS1 does not allow in it: AB C"},
      {kGtin + "10A\xC3\xA9",
       "(10) batch or lot holds a character GS1 does not allow in it: A\xC3\xA9"},
      {kGtin + "10" + "!\"%&'()*+,-./:;<=>?_", ""},
      {kGtin + "22" + "az09AZ", ""},
      // Check digits.
      {"0109501101020918", "(01) GTIN 09501101020918 has the wrong check digit"},
      {"02" + std::string("09501101020917"), ""},
      {"00106141411234567897", ""},
      {"00106141411234567890", "(00) SSCC 106141411234567890 has the wrong check digit"},
      {kGtin + "4104006381333932", "(410) ship to GLN 4006381333932 has the wrong check digit"},
      {kGtin + "4144006381333932",
       "(414) GLN of a physical location 4006381333932 has the wrong "
       "check digit"},
      {kGtin + "4100614141000012", ""},
      {kGtin + "4144006381333931", ""},
      // Dates.
      {kGtin + "17251301", "(17) expiry date 251301: month 13 is not a month"},
      {kGtin + "17250029", "(17) expiry date 250029: month 00 is not a month"},
      {kGtin + "17250229", "(17) expiry date 250229: 2025-02 has no day 29"},
      {kGtin + "17240229", ""},
      {kGtin + "17000229", ""},  // 2000 is a leap year
      {kGtin + "11250431", "(11) production date 250431: 2025-04 has no day 31"},
      {kGtin + "15251232", "(15) best before date 251232: 2025-12 has no day 32"},
      {kGtin + "1225123A", "(12) due date must be digits, and is 25123A"},
      {kGtin + "13250200", ""},
      {kGtin + "16991231", ""},
      // Not dates: 7003 is ten digits, 20 and 422 fixed digits.
      {kGtin + "70039913999999", ""},
      {kGtin + "2001" + "422276", ""},
      // Separators after fixed fields are skipped, several in a row too.
      {kGtin + GS + "17250200" + GS + GS + "10LOT", ""},
      {kGtin + GS + GS + GS, ""},
      // Measures.
      {kGtin + "3103000150", ""},
      {kGtin + "3612123456", ""},
      {kGtin + "3703", ""},  // count of trade items, not a measure
      {kGtin + "3700", ""},
      {kGtin + "3712345678" + "9",
       "(37) count of trade items is 9 characters long, and may be at "
       "most 8: a separator may be missing after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Nothing is required here, so the verdict depends on the element string alone.
    Result<NodeAnswer> answer = validate("", c.text);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    // The verdict, the problem and the six value ports are all present whether the code passes or
    // fails.
    ASSERT_EQ(answer->size(), 8u);
    // A bad code is a normal answer with a fail verdict, and not an error from `run`.
    EXPECT_EQ((*answer)[0].value, Value(c.problem.empty() ? Verdict::pass : Verdict::fail));
    EXPECT_EQ(problem_of(*answer), c.problem);
    // One fault withholds all the values, even a GTIN that was read correctly before it, so
    // nothing downstream acts on part of a faulty code.
    if (!c.problem.empty()) {
      for (std::size_t i = 0; i < kValuePorts.size(); ++i) {
        EXPECT_EQ((*answer)[2 + i].name, kValuePorts[i]);
        EXPECT_EQ((*answer)[2 + i].value,
                  absent_none("the code is not a valid GS1 element string"));
      }
    }
  }
}

TEST(Gs1Validate, ValuesOfAValidCode) {
  // Expiry on the last day of a February, a repeated lot, and no serial.
  const std::string code = "]d2" + kGtin + "17250200" + "10LOT-1" + GS + "11240229" + "15991200" +
                           "10LOT-2" + GS + "3103000150";
  // A day of 00 means the last day of the month, so `250200` becomes 2025-02-28 and `991200`
  // becomes 2099-12-31. The lots need a separator after them because their length varies, while
  // the fixed-length dates run straight into the next field. Of the two lots the first is handed
  // out.
  Result<NodeAnswer> answer = validate("01,17,10", code);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  const std::vector<NamedValue> expected = {
      {"verdict", Value(Verdict::pass)},
      {"problem", absent_none("the code passed")},
      {"gtin", Value(std::string("09501101020917"))},
      {"lot", Value(std::string("LOT-1"))},
      {"serial", absent_none("the code carries no (21)")},
      {"expiry", Value(std::string("2025-02-28"))},
      {"best_before", Value(std::string("2099-12-31"))},
      {"production", Value(std::string("2024-02-29"))},
  };
  EXPECT_EQ(*answer, expected);
}

// Unlike a malformed code, one that merely lacks a required identifier keeps the values it does
// carry.
TEST(Gs1Validate, MissingRequiredIdentifiersFailAndStillHandOutValues) {
  struct Case {
    std::string require;
    std::string text;
    std::string problem;
  };
  // The problem lists missing identifiers in the order `require` writes them, not in the order of
  // the code or by number, and an identifier written twice is named twice. Entries that are empty
  // after trimming are dropped, so ` , ,` and a tab require nothing. `00` can be required although
  // no output port hands out its value.
  const std::vector<Case> cases = {
      {"01,17,10", kGtin + "21SN", "the code carries no (17), (10)"},
      {"10, 01", "17250200" + std::string("21SN"), "the code carries no (10), (01)"},
      {"17,17", kGtin, "the code carries no (17), (17)"},
      {"01", "3103000150", "the code carries no (01)"},  // a measure carries no table identifier
      {"00", "00106141411234567897", ""},
      {"", "21SN", ""},
      {" , ,\t", "21SN", ""},
      {"\xC2\xA0"
       "21 ",
       "21SN", ""},  // white space of every kind is trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.require + " / " + c.text);
    Result<NodeAnswer> answer = validate(c.require, c.text);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_EQ((*answer)[0].value, Value(c.problem.empty() ? Verdict::pass : Verdict::fail));
    EXPECT_EQ(problem_of(*answer), c.problem);
  }
  // The answer is read by position: 2 is the GTIN, 4 the serial and 5 the expiry. The missing
  // expiry gives its own reason, naming just (17), although the problem names (10) too.
  Result<NodeAnswer> answer = validate("01,17,10", kGtin + "21SN");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)[2].value, Value(std::string("09501101020917")));
  EXPECT_EQ((*answer)[4].value, Value(std::string("SN")));
  EXPECT_EQ((*answer)[5].value, absent_none("the code carries no (17)"));
}

TEST(Gs1Validate, ConfigureRefusals) {
  // The list in the message has no measures, so `3103` is refused in `require` although a code may
  // carry that field.
  const std::string knows =
      "It knows 00, 01, 02, 10, 11, 12, 13, 15, 16, 17, 20, 21, 22, 240, 241, 250, 30, 37, 400, "
      "410, 414, 422, 7003, 8020, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99.";
  struct Case {
    std::string params;
    std::string message;
  };
  // Entries must match an identifier exactly: `1` is not padded to `01`, and a semicolon does not
  // separate entries. Of the two unknown fields `alpha` is the one reported, although `zeta` is
  // written first.
  const std::vector<Case> cases = {
      {"require = '3103'",
       "`3103` in require is not an application identifier this node knows. " + knows},
      {"require = '01, 1'",
       "`1` in require is not an application identifier this node knows. " + knows},
      {"require = '01;17'",
       "`01;17` in require is not an application identifier this node knows. " + knows},
      {"require = 1",
       "parsing gs1_validate params: invalid type: integer `1`, expected a string\nin `require`"},
      {"zeta = 1\nalpha = 2",
       "parsing gs1_validate params: unknown field `alpha`, expected `require`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Gs1ValidateNode node;
    Result<NodePorts> r = node.configure(params(c.params));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(Gs1Validate, PortsAndTheRequiredListAcrossConfigures) {
  Gs1ValidateNode node;
  // `text` holds the reference that wires the input and is accepted beside the settings. `require`
  // is left out so that the default list applies.
  Result<NodePorts> ports = node.configure(params("text = 'reader.text'"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  ASSERT_EQ(ports->inputs.size(), 1u);
  EXPECT_EQ(ports->inputs[0].name, "text");
  EXPECT_TRUE(ports->inputs[0].required);
  EXPECT_EQ(value_type_name(ports->inputs[0].port_type), "string");
  std::vector<std::string> names;
  for (const PortDecl& p : ports->outputs) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"verdict", "problem", "gtin", "lot", "serial",
                                             "expiry", "best_before", "production"}));
  EXPECT_EQ(value_type_name(ports->outputs[0].port_type), "status");

  // The default requires the GTIN; a failed configure keeps the list it had.
  const NodeInputs no_gtin{{{"text", Value(std::string("21SN"))}}, {}};
  EXPECT_EQ(problem_of(*node.run(no_gtin)), "the code carries no (01)");
  ASSERT_TRUE(node.configure(params("require = '21'")).ok());
  // `01` is a known identifier, but `42` refuses the whole list. Had `01` been stored first, the
  // run below would fail for a missing GTIN; it passes because `21` is still the list.
  EXPECT_FALSE(node.configure(params("require = '01, 42'")).ok());
  EXPECT_EQ((*node.run(no_gtin))[0].value, Value(Verdict::pass));

  // An input of the wrong type is an error from `run`, in contrast to a bad code, which is
  // answered with a fail verdict.
  const NodeInputs number{{{"text", Value(std::int64_t{5})}}, {}};
  Result<NodeAnswer> refused = node.run(number);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "gs1_validate's `text` input was int, not text");
}

}  // namespace
}  // namespace velmor::nodes

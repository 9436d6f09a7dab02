// The public TOML conformance cases: every valid case reads as its expected value and renders
// back byte for byte; every invalid case is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "nlohmann/json.hpp"
#include "suite_fixture.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"
#include "toml/tagged_json.hpp"

namespace velmor::toml {
namespace {

using namespace suite;

// The names of the cases in a folder: their paths without ".toml".
std::vector<std::string> cases(const char* folder) {
  std::vector<std::string> out;
  for (std::string& file : toml_files(folder)) out.push_back(file.substr(0, file.size() - 5));
  return out;
}

double float_of(const std::string& s) {
  std::string t = s;
  if (t == "inf" || t == "+inf") return INFINITY;
  if (t == "-inf") return -INFINITY;
  if (t == "nan" || t == "+nan" || t == "-nan") return NAN;
  return std::strtod(t.c_str(), nullptr);
}

// A local date-time, date or time in one spelling: `T`, no trailing zeros in the fraction.
std::string local_form(std::string s) {
  if (s.size() > 10 && (s[10] == ' ' || s[10] == 't')) s[10] = 'T';
  std::size_t dot = s.find('.');
  if (dot != std::string::npos) {
    std::size_t end = dot + 1;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    std::size_t last = end;
    while (last > dot + 1 && s[last - 1] == '0') --last;
    if (last == dot + 1) last = dot;
    s.erase(last, end - last);
  }
  return s;
}

// An offset date-time as the UTC instant: seconds since the epoch and the fraction's digits.
std::string instant(const std::string& text) {
  std::string s = local_form(text);
  int y = std::stoi(s.substr(0, 4)), mo = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  int h = std::stoi(s.substr(11, 2)), mi = std::stoi(s.substr(14, 2)),
      se = std::stoi(s.substr(17, 2));
  std::size_t k = 19;
  std::string frac;
  if (k < s.size() && s[k] == '.') {
    ++k;
    while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) frac += s[k++];
  }
  long offset = 0;
  if (s[k] == '+' || s[k] == '-') {
    offset = (std::stoi(s.substr(k + 1, 2)) * 60 + std::stoi(s.substr(k + 4, 2))) * 60;
    if (s[k] == '-') offset = -offset;
  }
  // Days from the civil date (proleptic Gregorian).
  y -= mo <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days = era * 146097 + doe - 719468;
  long secs = days * 86400 + h * 3600 + mi * 60 + se - offset;
  return std::to_string(secs) + "." + frac;
}

::testing::AssertionResult same(const nlohmann::json& want, const nlohmann::json& got,
                                const std::string& where) {
  auto differ = [&](const std::string& why) {
    return ::testing::AssertionFailure()
           << where << ": " << why << "\n want " << want.dump() << "\n got  " << got.dump();
  };
  if (want.is_object() && want.contains("type") && want.contains("value") && want.size() == 2 &&
      want["type"].is_string()) {
    if (!got.is_object() || !got.contains("type") || got["type"] != want["type"])
      return differ("type");
    std::string type = want["type"], w = want["value"], g = got["value"];
    bool equal = w == g;
    if (type == "float") {
      double a = float_of(w), b = float_of(g);
      equal = (std::isnan(a) && std::isnan(b)) || a == b;
    } else if (type == "integer") {
      equal = std::stoll(w) == std::stoll(g);
    } else if (type == "datetime") {
      equal = instant(w) == instant(g);
    } else if (type == "datetime-local" || type == "date-local" || type == "time-local") {
      equal = local_form(w) == local_form(g);
    }
    return equal ? ::testing::AssertionSuccess() : differ("value");
  }
  if (want.is_array()) {
    if (!got.is_array() || got.size() != want.size()) return differ("array length");
    for (std::size_t i = 0; i < want.size(); ++i) {
      auto r = same(want[i], got[i], where + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (!got.is_object() || got.size() != want.size()) return differ("keys");
  for (const auto& [key, value] : want.items()) {
    if (!got.contains(key)) return differ("missing key " + key);
    auto r = same(value, got[key], where + "." + key);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class Valid : public ::testing::TestWithParam<std::string> {};
class Invalid : public ::testing::TestWithParam<std::string> {};

TEST_P(Valid, ReadsAsExpectedAndRendersBack) {
  std::string text = read_file(kRoot + GetParam() + ".toml");
  nlohmann::json want = nlohmann::json::parse(read_file(kRoot + GetParam() + ".json"));
  auto value = parse_value(text);
  ASSERT_TRUE(value.ok()) << value.error().root() << " at " << value.error().span().start;
  EXPECT_TRUE(same(want, tagged_json(*value), "$"));
  auto doc = Document::parse(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->render(), text);
  EXPECT_EQ(tagged_json(doc->view()), tagged_json(*value));
}

TEST_P(Invalid, IsRefused) {
  std::string text = read_file(kRoot + GetParam() + ".toml");
  auto value = parse_value(text);
  EXPECT_FALSE(value) << "accepted";
  if (!value) {
    EXPECT_FALSE(value.error().root().empty());
    EXPECT_TRUE(value.error().span().known);
    EXPECT_LE(value.error().span().end, text.size());
  }
  EXPECT_FALSE(Document::parse(text));
}

// The cases come from the shared test data: a missing list, or one without cases, fails here
// instead of leaving the suites below with nothing to run.
TEST(TomlTest, FindsItsCases) {
  if (const auto missing = test::shared_test_data_missing("toml-test")) GTEST_SKIP() << *missing;
  EXPECT_TRUE(test::found_cases(cases("valid/").size(), kList));
  EXPECT_TRUE(test::found_cases(cases("invalid/").size(), kList));
}

// Without the shared data the two suites have no cases, and FindsItsCases says why it skipped.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Valid);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Invalid);
INSTANTIATE_TEST_SUITE_P(TomlTest, Valid, ::testing::ValuesIn(cases("valid/")), test_name);
INSTANTIATE_TEST_SUITE_P(TomlTest, Invalid, ::testing::ValuesIn(cases("invalid/")), test_name);

}  // namespace
}  // namespace velmor::toml

// Expression evaluation tests: short makers for values, a resolver that answers names from a
// table, and a runner for tables of expressions with the value or error each must give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "expr/eval.hpp"

namespace velmor::eval_fixture {

inline Value num(double v) {
  return Scalar{v, {}, false};
}
inline Value px(double v) {
  return Scalar{v, Dimension{.length = 1}, false};
}
inline Value mm(double v) {
  return Scalar{v, Dimension{.length = 1}, true};
}
inline Value mm2(double v) {
  return Scalar{v, Dimension{.length = 2}, true};
}
inline Value deg(double v) {
  return Scalar{v, Dimension{.angle = 1}, false};
}
inline Value str(const char* text) {
  return std::string(text);
}
inline Value i64(std::int64_t v) {
  return v;
}
inline Value gone(std::string detail) {
  return absent_none(std::move(detail));
}
inline Value none() {
  return Absence{};
}
inline Value list(std::vector<Value> items) {
  return Array{std::move(items)};
}
inline Value rec(std::vector<RecordField> fields) {
  return Record{std::move(fields)};
}
inline Value pt(double x, double y, std::optional<double> mm_per_px = std::nullopt) {
  return PointValue{Point{x, y}, Units{mm_per_px, std::nullopt}};
}

// The expression of `text`, which must parse.
inline Expression parse(std::string_view text) {
  auto parsed = expr_parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(parsed).value();
}

// Answers names from a table. A name equal to `failing` makes the lookup fail; a name outside
// the table gives `unknown` where it is set, and fails otherwise. With `answer_members` set,
// `word.member` is also answered in one question where the table's record holds the member, read
// where it lies, as a resolver of prepared values answers it.
class TableResolver : public ValueResolver {
 public:
  std::map<std::string, Value, std::less<>> names;
  std::string failing;
  std::optional<Value> unknown;
  mutable bool answer_members = false;

  const Value* lookup_member(std::string_view word, std::string_view member) const override {
    if (!answer_members || (!failing.empty() && word == failing)) return nullptr;
    auto it = names.find(word);
    if (it == names.end()) return nullptr;
    const auto* record = std::get_if<Record>(&it->second.variant());
    if (record == nullptr) return nullptr;
    for (const RecordField& field : record->fields) {
      if (field.name == member) return &field.value;
    }
    return nullptr;
  }

  Result<Value> lookup_name(std::string_view word) const override {
    if (!failing.empty() && word == failing) {
      return Error(fmt::format("cannot read '{}'", word));
    }
    auto it = names.find(word);
    if (it != names.end()) return it->second;
    if (unknown) return *unknown;
    return Error("unknown name");
  }
};

struct Err {
  std::string message;
};
struct Case {
  const char* text;
  std::variant<Value, Err> want;
};

// Parses and evaluates each case's text, comparing the value (or the error's text) it gives;
// each case twice, with members read through lookup_name and then answered in one question.
inline void run_cases(const TableResolver& resolver, std::span<const Case> cases) {
  for (const bool members : {false, true}) {
    SCOPED_TRACE(members ? "members answered in one question" : "members read from records");
    resolver.answer_members = members;
    for (const Case& c : cases) {
      auto parsed = expr_parse(c.text);
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
      Result<Value> got = expression_eval(*parsed, resolver);
      if (const Err* err = std::get_if<Err>(&c.want)) {
        ASSERT_FALSE(got.ok()) << c.text << " gave " << value_display(*got);
        EXPECT_EQ(got.error().text(), err->message) << c.text;
        continue;
      }
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, std::get<Value>(c.want))
          << c.text << " gave " << value_display(*got) << ", wanted "
          << value_display(std::get<Value>(c.want));
    }
  }
  resolver.answer_members = false;
}

}  // namespace velmor::eval_fixture

// The Text section of the built-in functions. They run item by item, so a list of texts has been
// taken apart and no argument is absent when they start. Texts compare by bytes; lengths and
// positions count characters.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "expr/builtin.hpp"
#include "expr/builtin_detail.hpp"
#include "expr/builtin_unicode.hpp"

namespace velmor::builtin_detail {
namespace {

// An empty part matches at both ends of any text. Comparing bytes is enough for valid UTF-8, where
// equal characters have equal bytes.
Result<Value> fn_starts_ends(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const std::string_view text, text_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const std::string_view part, text_arg(name, args, 1));
  return Value(name == "starts_with" ? text.starts_with(part) : text.ends_with(part));
}

// A region with a point is answered by geometry, and every other pair is read as two texts. The
// arity check must come first because both arguments are looked at right after it.
Result<Value> fn_contains(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  const auto* region = value_get_if<Region>(&args[0].variant());
  const auto* point = std::get_if<PointValue>(&args[1].variant());
  if (region != nullptr && point != nullptr) return region_contains_point(*region, point->point);
  VELMOR_TRY_ASSIGN(const std::string_view text, text_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const std::string_view part, text_arg(name, args, 1));
  return Value(text.find(part) != std::string_view::npos);
}

Result<Value> fn_length(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::string_view text, text_arg(name, args, 0));
  return Value(static_cast<std::int64_t>(utf8_char_count(text)));
}

// A position or count of `substring`: negative and NaN are 0, fractions are cut, and anything
// from 2^64 up is the largest count.
std::uint64_t whole_count(double v) {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here.
  if (!(v > 0)) return 0;
  constexpr double kBeyond = 18446744073709551616.0;  // 2^64
  // Converting a double that does not fit the integer type is undefined in C++, so this limit has
  // to stand before the cast.
  if (v >= kBeyond) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// From `hello`, start 1 and count 3 give end 4 and the text `ell`, while count 10 stops at the end
// and gives `ello`. A start equal to the length gives an empty text, and only a start beyond it is
// absent.
Result<Value> fn_substring(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 3, args.size()));
  VELMOR_TRY_ASSIGN(const std::string_view text, text_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const Scalar from_arg, number_arg(name, args, 1));
  const std::uint64_t from = whole_count(from_arg.value);
  VELMOR_TRY_ASSIGN(const Scalar count_arg, number_arg(name, args, 2));
  const std::uint64_t count = whole_count(count_arg.value);
  const std::uint64_t n = utf8_char_count(text);
  if (from > n) {
    return absent_none(
        fmt::format("substring starts at {}, past the end of a {}-character string", from, n));
  }
  // Comparing the count with what is left avoids adding first, since from + count could wrap round
  // for a huge count. The subtraction cannot wrap because from > n has already returned.
  const std::uint64_t end = count > n - from ? n : from + count;
  return Value(utf8_char_slice(text, from, end));
}

// Any name other than `upper` and `lower` trims.
Result<Value> fn_case_trim(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::string_view text, text_arg(name, args, 0));
  if (name == "upper") return Value(unicode_upper(text));
  if (name == "lower") return Value(unicode_lower(text));
  return Value(unicode_trim(text));
}

}  // namespace

// Gives nullptr for a name outside this table. Functions listed under several names choose their
// work by the name passed to them.
BuiltinFn text_function(std::string_view name) {
  struct Entry {
    std::string_view name;
    BuiltinFn fn;
  };
  static constexpr Entry kFunctions[] = {
      {"starts_with", fn_starts_ends}, {"ends_with", fn_starts_ends}, {"contains", fn_contains},
      {"length", fn_length},           {"substring", fn_substring},   {"upper", fn_case_trim},
      {"lower", fn_case_trim},         {"trim", fn_case_trim},
  };
  for (const Entry& entry : kFunctions) {
    if (entry.name == name) return entry.fn;
  }
  return nullptr;
}

}  // namespace velmor::builtin_detail

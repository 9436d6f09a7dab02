#include "nodes/string_reader/string_pattern.hpp"

#include <limits>
#include <utility>

#include "base/number_text.hpp"
#include "base/utf8.hpp"

namespace velmor::nodes::string_reader {
namespace {

constexpr std::string_view kAlternation =
    "Alternation would leave a position with no single class to correct toward, which is what "
    "`corrections` reports. Use one `[[string]]` block per alternative: they are named, so the "
    "result says which one matched.";
constexpr std::string_view kGroups =
    "Groups exist to be alternated over or repeated as a unit, and neither is a per-position "
    "character constraint. Write a repeated group out in full instead.";

std::string quoted_pattern(std::string_view pattern) {
  return "`" + std::string(pattern) + "`";
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The characters first..last in code-point order, without the surrogate block.
void append_range(std::vector<char32_t>& chars, char32_t first, char32_t last) {
  for (char32_t c = first; c <= last; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    chars.push_back(c);
  }
}

std::vector<char32_t> range_of(char32_t first, char32_t last) {
  std::vector<char32_t> chars;
  append_range(chars, first, last);
  return chars;
}

// Reads a pattern's body one position at a time.
class BodyReader {
 public:
  BodyReader(std::string_view pattern, std::u32string body)
      : pattern_(pattern), body_(std::move(body)) {}

  Result<std::vector<PatternPosition>> read() {
    std::vector<PatternPosition> positions;
    while (at_ < body_.size()) {
      VELMOR_TRY_ASSIGN(PatternPosition position, atom());
      VELMOR_CHECK(quantifier(position));
      positions.push_back(std::move(position));
    }
    if (positions.empty()) {
      return Error("the pattern " + quoted_pattern(pattern_) +
                   " constrains nothing. Omit `pattern` to read whatever is there -- an empty "
                   "grammar that looks like a grammar is worse than none.");
    }
    return positions;
  }

 private:
  Result<PatternPosition> atom() {
    const char32_t c = body_[at_++];
    PatternPosition position;
    if (c == U'.') {
      position.kind = ClassKind::AnyChar;
      return position;
    }
    if (c == U'[') return set();
    if (c == U'\\') {
      if (at_ == body_.size()) return Error(quoted_pattern(pattern_) + " ends in a `\\`");
      const char32_t escaped = body_[at_++];
      if (escaped == U'd') {
        position.chars = range_of(U'0', U'9');
      } else if (escaped == U'w') {
        position.chars = range_of(U'0', U'9');
        append_range(position.chars, U'A', U'Z');
        append_range(position.chars, U'a', U'z');
      } else if (escaped == U's') {
        position.chars = {U' '};
      } else {
        position.chars = {escaped};
      }
      return position;
    }
    position.chars = {c};
    return position;
  }

  // After `[`: everything up to the first `]`, taken as written.
  Result<PatternPosition> set() {
    const std::size_t close = body_.find(U']', at_);
    if (close == std::u32string::npos)
      return Error(quoted_pattern(pattern_) + " has a `[` with no `]`");
    std::u32string inside = body_.substr(at_, close - at_);
    at_ = close + 1;
    PatternPosition position;
    std::size_t i = 0;
    if (!inside.empty() && inside.front() == U'^') {
      position.kind = ClassKind::NotInSet;
      i = 1;
    }
    while (i < inside.size()) {
      if (i + 2 < inside.size() && inside[i + 1] == U'-') {
        const char32_t first = inside[i], last = inside[i + 2];
        if (last < first) {
          return Error(quoted_pattern(pattern_) + " has the range `" +
                       utf8_encode(std::u32string(1, first)) + "-" +
                       utf8_encode(std::u32string(1, last)) + "`, which runs backwards.");
        }
        append_range(position.chars, first, last);
        i += 3;
      } else {
        position.chars.push_back(inside[i++]);
      }
    }
    if (position.chars.empty()) return Error(quoted_pattern(pattern_) + " has an empty `[]`.");
    return position;
  }

  Status quantifier(PatternPosition& position) {
    if (at_ == body_.size()) return ok();
    const char32_t c = body_[at_];
    if (c == U'?') {
      position.min = 0;
      position.max = 1;
    } else if (c == U'*') {
      position.min = 0;
      position.max = kOpenCount;
    } else if (c == U'+') {
      position.min = 1;
      position.max = kOpenCount;
    } else if (c == U'{') {
      ++at_;
      return count(position);
    } else {
      return ok();
    }
    ++at_;
    return ok();
  }

  // After `{`: `n`, `n,` or `n,m` up to the first `}`.
  Status count(PatternPosition& position) {
    const std::size_t close = body_.find(U'}', at_);
    if (close == std::u32string::npos)
      return Error(quoted_pattern(pattern_) + " has a `{` with no `}`");
    const std::string text = utf8_encode(std::u32string_view(body_).substr(at_, close - at_));
    at_ = close + 1;
    const std::string shown = "`{" + text + "}` in " + quoted_pattern(pattern_);
    const std::size_t comma = text.find(',');
    const std::optional<std::uint64_t> n = parse_unsigned_decimal(text.substr(0, comma));
    std::optional<std::uint64_t> m = n;
    if (comma != std::string::npos) {
      m = comma + 1 == text.size() ? std::optional<std::uint64_t>(kOpenCount)
                                   : parse_unsigned_decimal(text.substr(comma + 1));
    }
    if (!n || !m) return Error(shown + " is not a count");
    // An open count below its own minimum (`{300,}`) could never be met either.
    if (*m < *n) return Error(shown + " runs backwards.");
    position.min = *n;
    position.max = *m;
    return ok();
  }

  std::string_view pattern_;
  std::u32string body_;
  std::size_t at_ = 0;
};

bool fillable(char32_t c, const Font& font) {
  if (c == U' ') return true;
  for (const Glyph& glyph : font.glyphs) {
    if (glyph.character == c) return true;
  }
  return false;
}

// A character as the glyph check lists it: 'Q', with a quote or backslash escaped.
std::string listed(char32_t c) {
  if (c == U'\'' || c == U'\\') return std::string("'\\") + static_cast<char>(c) + "'";
  return "'" + utf8_encode(std::u32string(1, c)) + "'";
}

}  // namespace

LengthRange model_length_range(const std::vector<PatternPosition>& positions) {
  LengthRange range;
  for (const PatternPosition& p : positions) {
    range.lo = saturating_add(range.lo, p.min);
    range.hi = saturating_add(range.hi, p.max);
  }
  return range;
}

Result<std::vector<PatternPosition>> compile_pattern(std::string_view pattern) {
  for (const char refused : {'|', '('}) {
    if (pattern.find(refused) == std::string_view::npos) continue;
    return Error("`" + std::string(1, refused) + "` is not part of this grammar. " +
                 std::string(refused == '|' ? kAlternation : kGroups));
  }
  const bool anchored = pattern.size() >= 2 && pattern.front() == '^' && pattern.back() == '$';
  if (!anchored) {
    std::string_view body = pattern;
    while (!body.empty() && body.front() == '^') body.remove_prefix(1);
    while (!body.empty() && body.back() == '$') body.remove_suffix(1);
    return Error("the pattern " + quoted_pattern(pattern) +
                 " is not anchored at both ends. Write `^" + std::string(body) +
                 "$`. A grammar here always describes the *whole* string, because the characters "
                 "were segmented before it ran -- an unanchored pattern would mean 'some of these "
                 "characters are the string and the rest are not', which is a different tool and "
                 "one nobody asked for.");
  }
  std::optional<std::u32string> body = utf8_decode(pattern.substr(1, pattern.size() - 2));
  return BodyReader(pattern, body.value_or(std::u32string())).read();
}

Status check_model_length(std::string_view name, std::size_t size_min, std::size_t size_max,
                          const StringModel& model) {
  if (!model.positions) return ok();
  const LengthRange range = model_length_range(*model.positions);
  if (range.lo <= size_max && range.hi >= size_min) return ok();
  return Error("string '" + std::string(name) + "' allows " + std::to_string(size_min) + ".." +
               std::to_string(size_max) + " characters and its pattern " +
               quoted_pattern(model.pattern) + " describes " + std::to_string(range.lo) + ".." +
               std::to_string(range.hi) +
               ". Nothing satisfies both, so this model can never read.");
}

Status check_model_glyphs(std::string_view name, const StringModel& model, const Font& font) {
  if (!model.positions) return ok();
  for (const PatternPosition& position : *model.positions) {
    if (position.kind != ClassKind::InSet) continue;
    std::vector<char32_t> missing;
    for (char32_t c : position.chars) {
      if (!fillable(c, font)) missing.push_back(c);
    }
    if (missing.size() < position.chars.size()) continue;
    std::string list = "[";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) list += ", ";
      list += listed(missing[i]);
    }
    list += "]";
    return Error("string '" + std::string(name) + "' requires one of " + list +
                 " at a position, and font '" + font.name +
                 "' has no glyph for any of them. That position can never be read.");
  }
  return ok();
}

}  // namespace velmor::nodes::string_reader

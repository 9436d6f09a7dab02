// Reads TOML text straight into the plain value view, without the document's decoration and
// written forms: the road every reader of records takes. It accepts exactly what the document
// reader accepts and fails with the same first error: a syntax fault anywhere wins, else the first
// key fault in the order of the text.
#include <deque>

#include "fmt/format.h"
#include "toml/document.hpp"
#include "toml/fold.hpp"
#include "toml/lexer.hpp"
#include "toml/parse.hpp"
#include "toml/text.hpp"

namespace velmor::toml {
namespace {

// Walks the text once with Lexer's position p_, turning what it reads into Values and handing keys
// to folder_, which puts the values in their tables. A syntax fault is thrown and ends the read at
// once, while a key fault is held in folder_ and reading goes on. keys_ and the folder's path work
// as stacks that entry() cuts back, so a nested inline table can use them while an outer entry is
// still open.
class ValueParser : public Lexer {
 public:
  using Lexer::Lexer;

  Result<Value> run() {
    try {
      parse_all();
    } catch (SyntaxFault& fault) {
      return std::move(fault.error);
    }
    // Key faults are looked at only after parse_all() has reached the end of the text, so a syntax
    // fault further down still takes precedence.
    if (folder_.failed()) return folder_.fault();
    return folder_.take();
  }

 private:
  Folder folder_;
  std::vector<KeyRef> keys_;       // the keys being read, innermost last
  // A deque keeps its elements in place when it grows at the end, so views in keys_ stay valid; a
  // vector could move the strings under them.
  std::deque<std::string> names_;  // key names with escapes, which the text does not hold as read
  std::string scratch_;

  void parse_all();
  // Reads a dotted key onto keys_.
  void key();
  // `key = value` into `table` (none: read it but keep nothing).
  void entry(Folder::Place table, bool in_inline);
  Value value();
  Value array();
  Value inline_table();
};

void ValueParser::key() {
  std::size_t first = keys_.size();
  for (;;) {
    std::size_t a = p_;
    if (keys_.size() > first) skip_ws();
    std::size_t start = p_;
    std::string_view name = key_name(scratch_);
    // Later keys reuse scratch_, so a name that lies there is copied into names_ before the next
    // part is read.
    if (name.data() == scratch_.data()) name = names_.emplace_back(scratch_);
    keys_.push_back(KeyRef{name, Span::of(start, p_)});
    skip_ws();
    if (peek() != '.') return;
    ++p_;
    // Tested after a dot: a key of exactly kMaxNesting parts has already returned above, and one
    // more dot fails.
    if (keys_.size() - first >= kMaxNesting)
      fail(fmt::format("a key has more than {} parts", kMaxNesting), a, p_);
  }
}

void ValueParser::entry(Folder::Place table, bool in_inline) {
  std::size_t mark = keys_.size();
  key();
  if (peek() != '=') {
    if (in_inline) fail("expected `=` after the key", p_, p_ + 1);
    fail_missing_equals();
  }
  ++p_;
  skip_ws();
  std::size_t base = folder_.path_size();
  Folder::Place into;
  if (table) into = folder_.resolve(table, keys_.data() + mark, keys_.size() - mark);
  // Copied out because the parts leave the stack before the value is read: keys of an inline table
  // inside that value start at mark again and overwrite this slot.
  KeyRef last = keys_.back();
  keys_.resize(mark);
  Value v = value();
  if (into) {
    // Taken in a statement of its own, since arguments are evaluated in no fixed order and v could
    // already be moved from.
    Kind kind = v.kind();
    folder_.add(into, last, kind, std::move(v));
  }
  folder_.pop_path(base);
}

Value ValueParser::value() {
  std::size_t a = p_;
  switch (peek()) {
    case '"': {
      std::string text;
      if (triple('"'))
        ml_basic_string(text);
      else
        basic_string(text);
      return Value::string(std::move(text), Span::of(a, p_));
    }
    case '\'': {
      std::string text;
      if (triple('\''))
        ml_literal_string(text);
      else
        literal_string(text);
      return Value::string(std::move(text), Span::of(a, p_));
    }
    case '[':
      return array();
    case '{':
      return inline_table();
    default:
      break;
  }
  check_value_start();
  Scalar scalar;
  std::size_t b = scalar_token(scalar);
  Span span = Span::of(a, b);
  switch (scalar.kind) {
    case Kind::Integer:
      return Value::integer(scalar.integer, span);
    case Kind::Float:
      return Value::floating(scalar.number, span);
    case Kind::Boolean:
      return Value::boolean(scalar.boolean, span);
    default:
      // Every kind not named above is handled as a date or time and passes on its written text.
      return Value::datetime(scalar.kind, slice(a, b), span);
  }
}

Value ValueParser::array() {
  std::size_t a = p_;
  enter(a);
  ++p_;
  Array items;
  for (;;) {
    skip_ws_comments_newlines();
    check_array_item_start(a, items.empty());
    // True only on the first pass, for an empty array; after a comma the closing bracket is caught
    // further down.
    if (peek() == ']') {
      ++p_;
      break;
    }
    if (items.empty()) items.reserve(4);
    items.push_back(value());
    skip_ws_comments_newlines();
    if (peek() == ',') {
      ++p_;
      std::size_t d = p_;
      skip_ws_comments_newlines();
      if (peek() == ']') {
        ++p_;
        break;
      }
      // Goes back to just after the comma for the next pass. With `[1, 2,]` the first comma leads
      // here, and the second finds the bracket and ends the array.
      p_ = d;
      continue;
    }
    close_array(a);
    break;
  }
  leave();
  return Value::array(std::move(items), Span::of(a, p_));
}

Value ValueParser::inline_table() {
  std::size_t a = p_;
  enter(a);
  ++p_;
  Value table;
  // The folder fills this local table through its address, so table must stay where it is until
  // the last entry is added.
  Folder::Place place{&table};
  skip_ws();
  if (peek() == '}') {
    ++p_;
  } else {
    for (;;) {
      if (peek() == '\n' || peek() == '\r') fail_here("an inline table must stand on one line");
      // An empty table was handled before the loop, so a brace here can only follow a comma.
      if (peek() == '}') fail_here("a trailing comma is not allowed in an inline table");
      entry(place, true);
      skip_ws();
      if (peek() == ',') {
        ++p_;
        skip_ws();
        continue;
      }
      close_inline_table(a);
      break;
    }
  }
  leave();
  table.set_span(Span::of(a, p_));
  return table;
}

void ValueParser::parse_all() {
  check_text();
  Folder::Place table = folder_.root();
  while (!at_end()) {
    skip_ws();
    char c = peek();
    if (c == '#') {
      skip_comment();
      if (!at_end() && !newline()) fail_carriage_return();
      continue;
    }
    if (newline() || at_end()) continue;
    if (c == '\r') fail_carriage_return();
    if (c == '[') {
      std::size_t a = p_;
      bool is_array = peek(1) == '[';
      p_ += is_array ? 2 : 1;
      skip_ws();
      key();
      if (peek() != ']' || (is_array && peek(1) != ']'))
        fail(is_array ? "expected `]]` to close the array-of-tables header"
                      : "expected `]` to close the table header",
             p_, p_ + 1);
      p_ += is_array ? 2 : 1;
      Span span = Span::of(a, p_);
      // Checked before the header is opened, so a fault in the rest of the line is thrown before
      // the folder sees these keys.
      line_end();
      table = folder_.open_header(keys_.data(), keys_.size(), is_array, span);
      keys_.clear();
      continue;
    }
    entry(table, false);
    line_end();
  }
}

}  // namespace

Result<Value> parse_value(std::string_view text) {
  return ValueParser(text).run();
}

}  // namespace velmor::toml

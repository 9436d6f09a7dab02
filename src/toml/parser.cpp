// Reads TOML 1.0 text into the document model, keeping every byte: decoration, written forms and
// spans. Only the syntax is judged here; keys defined twice and tables extended wrongly are found
// when the sections are folded into tables (builder.cpp).
#include "toml/builder.hpp"
#include "toml/document.hpp"
#include "toml/lexer.hpp"
#include "toml/text.hpp"

#include "fmt/format.h"

namespace velmor::toml {
namespace {

// Each parse method starts with p_ on the first byte of its construct and ends with p_ just past
// it. The bytes between pieces are cut out by saved offsets and stored as decoration, so a new
// branch that moves p_ must also store what it passed, or rendering loses it.
class Parser : public Lexer {
 public:
  using Lexer::Lexer;

  Status run(Document& doc);

 private:
  // Backs the view from key_name when a name is not written as it reads; the next key part may
  // overwrite it, so a name is copied out at once.
  std::string scratch_;

  void parse_all(Document& doc);
  // A dotted key; the first part's leading text starts at `prefix_start`.
  void parse_key(Key& key, std::size_t prefix_start);
  // Fills in the value but not its decoration, which the caller sets from the text around it.
  void parse_value(Item& item);
  void parse_array(Item& item);
  void parse_inline_table(Item& item);
  void parse_header(Section& section);
  // Spaces and a comment after a value or header, then the line's end.
  void line_end(std::string& suffix, std::string& eol) {
    // For `a = 1  # x` the suffix becomes `  # x`, and the line end after it goes to `eol`, empty
    // at the end of the text.
    std::size_t a = p_;
    std::size_t e = Lexer::line_end();
    suffix.assign(s_.data() + a, e - a);
    eol.assign(s_.data() + e, p_ - e);
  }
  // Sets the optional even for an empty range: an empty prefix means nothing was written there,
  // while an absent one makes the renderer use its default layout.
  void assign(std::optional<std::string>& out, std::size_t a, std::size_t b) {
    out.emplace(s_.data() + a, b - a);
  }
};

// Reads parts until no dot follows, and leaves the check for `=` or `]` to the caller. In `a . b`
// the first part gets the suffix ` ` and the second the prefix ` `.
void Parser::parse_key(Key& key, std::size_t prefix_start) {
  for (;;) {
    KeyPart& part = key.emplace_back();
    std::size_t a = p_;
    // The caller has already skipped what precedes the first part, so its prefix reaches back to
    // `prefix_start`; for a top-level key that can include whole comment lines.
    if (key.size() == 1)
      assign(part.decor.prefix, prefix_start, p_);
    else {
      skip_ws();
      assign(part.decor.prefix, a, p_);
    }
    std::size_t k = p_;
    std::string_view name = key_name(scratch_);
    part.name.assign(name.data(), name.size());
    part.raw.assign(s_.data() + k, p_ - k);
    part.span = Span::of(k, p_);
    std::size_t b = p_;
    skip_ws();
    assign(part.decor.suffix, b, p_);
    if (peek() != '.') return;
    ++p_;
    // Checked only after a dot, so a key of exactly kMaxNesting parts passes and the dot that
    // would begin one more fails.
    if (key.size() >= kMaxNesting)
      fail(fmt::format("a key has more than {} parts", kMaxNesting), a, p_);
  }
}

void Parser::parse_header(Section& section) {
  std::size_t a = p_;
  bool array = peek(1) == '[';
  p_ += array ? 2 : 1;
  section.type = array ? SectionType::ArrayEntry : SectionType::Table;
  // Spaces after the opening bracket become the prefix of the first key part.
  std::size_t b = p_;
  skip_ws();
  parse_key(section.header, b);
  // The two closing brackets must touch: `[[a] ]` fails here.
  if (peek() != ']' || (array && peek(1) != ']'))
    fail(array ? "expected `]]` to close the array-of-tables header"
               : "expected `]` to close the table header",
         p_, p_ + 1);
  p_ += array ? 2 : 1;
  section.span = Span::of(a, p_);
}

// Each turn reads one item with the text on both sides of it. For `[1, 2,]` the second comma finds
// `]` behind it, so it sets trailing_comma and makes no third item.
void Parser::parse_array(Item& item) {
  std::size_t a = p_;
  enter(a);
  ++p_;
  item.kind = Kind::Array;
  for (;;) {
    std::size_t b = p_;
    skip_ws_comments_newlines();
    check_array_item_start(a, item.items.empty());
    // Reached only in an array without items, since a `]` after a comma is caught further down.
    // The text inside the brackets then has no item to belong to and goes to `trailing`.
    if (peek() == ']') {
      item.trailing = slice(b, p_);
      ++p_;
      break;
    }
    // The reference holds for this turn only, as the next emplace_back may move the items. Nested
    // values grow the element's own lists, not this one.
    Item& element = item.items.emplace_back();
    assign(element.decor.prefix, b, p_);
    parse_value(element);
    std::size_t c = p_;
    skip_ws_comments_newlines();
    assign(element.decor.suffix, c, p_);
    if (peek() == ',') {
      ++p_;
      std::size_t d = p_;
      skip_ws_comments_newlines();
      if (peek() == ']') {
        item.trailing_comma = true;
        item.trailing = slice(d, p_);
        ++p_;
        break;
      }
      // Steps back to just after the comma, so the next turn records the skipped text as the next
      // item's prefix.
      p_ = d;
      continue;
    }
    close_array(a);
    break;
  }
  item.span = Span::of(a, p_);
  leave();
}

void Parser::parse_inline_table(Item& item) {
  std::size_t a = p_;
  enter(a);
  ++p_;
  item.kind = Kind::Table;
  // Start of the next key's leading spaces; it moves past each comma so that parse_key can put
  // those spaces in the prefix.
  std::size_t b = p_;
  skip_ws();
  if (peek() == '}') {
    item.trailing = slice(b, p_);
    ++p_;
  } else {
    for (;;) {
      Entry& entry = item.entries.emplace_back();
      if (peek() == '\n' || peek() == '\r') fail_here("an inline table must stand on one line");
      // An empty table was handled above, so a `}` here can only follow a comma.
      if (peek() == '}') fail_here("a trailing comma is not allowed in an inline table");
      parse_key(entry.key, b);
      if (peek() != '=') fail("expected `=` after the key", p_, p_ + 1);
      ++p_;
      std::size_t c = p_;
      skip_ws();
      assign(entry.value.decor.prefix, c, p_);
      parse_value(entry.value);
      std::size_t d = p_;
      skip_ws();
      assign(entry.value.decor.suffix, d, p_);
      if (peek() == ',') {
        ++p_;
        b = p_;
        skip_ws();
        continue;
      }
      close_inline_table(a);
      break;
    }
  }
  item.span = Span::of(a, p_);
  leave();
}

// Strings leave the switch for the shared end, which records the kind, span and quoted form.
// Arrays, inline tables and bare values set these themselves and return.
void Parser::parse_value(Item& item) {
  std::size_t a = p_;
  switch (peek()) {
    case '"':
      if (triple('"'))
        ml_basic_string(item.text);
      else
        basic_string(item.text);
      break;
    case '\'':
      if (triple('\''))
        ml_literal_string(item.text);
      else
        literal_string(item.text);
      break;
    case '[':
      parse_array(item);
      return;
    case '{':
      parse_inline_table(item);
      return;
    default: {
      check_value_start();
      Scalar scalar;
      std::size_t b = scalar_token(scalar);
      item.kind = scalar.kind;
      item.integer = scalar.integer;
      item.number = scalar.number;
      item.boolean = scalar.boolean;
      item.raw.assign(s_.data() + a, b - a);
      // Scalar has no field for a date-time, so its text is taken from the token.
      if (scalar.kind != Kind::Integer && scalar.kind != Kind::Float &&
          scalar.kind != Kind::Boolean)
        item.text = item.raw;
      item.span = Span::of(a, b);
      return;
    }
  }
  item.kind = Kind::String;
  item.span = Span::of(a, p_);
  // `raw` keeps the quotes and escapes as written, while `text` holds the decoded content.
  item.raw.assign(s_.data() + a, p_ - a);
}

// Turns the thrown SyntaxFault into a returned error, so it doesn't leave the parser. On failure
// `doc` keeps the pieces read so far.
Status Parser::run(Document& doc) {
  try {
    parse_all(doc);
  } catch (SyntaxFault& fault) {
    return std::move(fault.error);
  }
  return ok();
}

// Comments and blank lines leave `pending` where it is, so they join the prefix of the next header
// or key. In a text with `# c`, an empty line and `x = 1`, the first two lines become the prefix
// of `x`.
void Parser::parse_all(Document& doc) {
  check_text();
  auto& sections = doc.sections();
  std::size_t pending = 0;  // where the decoration of the next piece begins
  while (!at_end()) {
    skip_ws();
    char c = peek();
    if (c == '#') {
      skip_comment();
      if (!at_end() && !newline()) fail_carriage_return();
      continue;
    }
    // Spaces at the very end also come through here; the loop then stops and they end up in the
    // document's trailing text.
    if (newline() || at_end()) continue;
    if (c == '\r') fail_carriage_return();
    if (c == '[') {
      Section& section = sections.emplace_back();
      assign(section.prefix, pending, p_);
      parse_header(section);
      line_end(section.suffix, section.eol);
      pending = p_;
      continue;
    }
    // Needs `doc` to hold a section before the first header is read, since back() on an empty list
    // is undefined.
    auto& lines = sections.back().entries;
    if (lines.empty()) lines.reserve(4);
    Entry& entry = lines.emplace_back();
    parse_key(entry.key, pending);
    if (peek() != '=') fail_missing_equals();
    ++p_;
    std::size_t v = p_;
    skip_ws();
    assign(entry.value.decor.prefix, v, p_);
    parse_value(entry.value);
    // The suffix must exist before line_end can fill it through a reference.
    entry.value.decor.suffix.emplace();
    line_end(*entry.value.decor.suffix, entry.eol);
    pending = p_;
  }
  // Whatever follows the last header or entry, or the whole text if there was neither.
  doc.trailing() = slice(pending, n_);
}

}  // namespace

Status parse_syntax(std::string_view text, Document& doc) {
  Parser parser(text);
  // Lets Document::render reserve its output in one go.
  doc.size_hint_ = text.size();
  return parser.run(doc);
}

Result<Document> Document::parse(std::string_view text) {
  Document doc;
  // Syntax comes first, because the check for repeated keys and wrongly extended tables needs all
  // the sections in place.
  VELMOR_CHECK(parse_syntax(text, doc));
  VELMOR_CHECK(check_document(doc));
  // Until something asks to change it, the document renders as this text.
  doc.source_.assign(text.data(), text.size());
  doc.pristine_ = true;
  return doc;
}

Result<Document> parse_document(std::string_view text) {
  auto doc = Document::parse(text);
  // The text goes along with the error because a span is only a pair of offsets into it.
  if (!doc.ok()) return to_error(text, doc.error(), ErrorKind::TomlDocument);
  return doc;
}

}  // namespace velmor::toml

// The editable TOML document. Every piece of the text is kept with its decoration (the white space
// and comments around it) and its written form, so rendering an untouched document gives back the
// input byte for byte, and an edit changes only the pieces it names.
//
// The model is the text's own shape: a list of sections (the lines before the first header, then
// one per `[table]` or `[[array]]` header), each a list of `key = value` lines. Rendering is a
// concatenation. The plain value view (`view()`) folds the sections into nested tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/error.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// The text before and after a piece. Unset means "the default spacing for where the piece stands".
struct Decor {
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
};

// One part of a key, between dots. `raw` is the part as written (bare, "basic" or 'literal'); a
// part made by an edit has an empty `raw` and is written bare when it can be, else quoted.
struct KeyPart {
  std::string name;
  std::string raw;
  Decor decor;
  Span span;
};
using Key = std::vector<KeyPart>;

// A key made from its parts' names, without written forms.
Key make_key(const std::vector<std::string>& names);
// A key made by splitting `dotted` on '.' (no quoting rules).
Key make_dotted_key(std::string_view dotted);
// The names of a key's parts.
std::vector<std::string> key_names(const Key& key);
// Whether `key` begins with the first `count` names of `names`, or with all of them.
bool key_starts_with(const Key& key, const std::vector<std::string>& names, std::size_t count);
inline bool key_starts_with(const Key& key, const std::vector<std::string>& names) {
  return key_starts_with(key, names, names.size());
}
// A key's parts as text, joined by dots; a part that cannot be bare is quoted.
std::string key_text(const std::vector<std::string>& names);

struct Entry;

// A value in the document: a scalar, an array or an inline table. `raw` holds the written form of a
// scalar read from text (`0xff`, `'lit'`, `1.5e3`); a value without one is written in the default
// form (decimal integers, floats with a decimal point, strings in double quotes).
struct Item {
  Kind kind = Kind::String;
  std::string raw;
  Decor decor;
  Span span;

  std::string text;  // a string's content, or a date-time as written
  std::int64_t integer = 0;
  double number = 0.0;
  bool boolean = false;

  std::vector<Item> items;      // Array
  std::vector<Entry> entries;   // Table (an inline table)
  bool trailing_comma = false;  // Array: a comma after the last item
  std::string trailing;         // Array and Table: the text before the closing bracket

  // Declared here and defaulted below, where Entry is complete.
  Item();
  ~Item();
  Item(const Item&);
  Item(Item&&) noexcept;
  Item& operator=(const Item&);
  Item& operator=(Item&&) noexcept;

  static Item string(std::string s);
  static Item integer_value(std::int64_t i);
  static Item float_value(double d);
  static Item boolean_value(bool b);
  static Item datetime(Kind kind, std::string text);
  static Item array(std::vector<Item> items = {});
  static Item inline_table();

  bool is_inline_table() const { return kind == Kind::Table; }
  // The entry of an inline table whose key is `name` (a one-part key), or nullptr.
  Item* find(std::string_view name);
  const Item* find(std::string_view name) const;
  // Sets `name` in an inline table: an existing value is replaced keeping its decoration, a new one
  // is appended. False when this is not an inline table.
  bool set(std::string_view name, Item value);
  // Removes `name` from an inline table; false when it was not there.
  bool remove(std::string_view name);
  // Replaces this value's content by `other`'s, keeping this value's decoration.
  void replace_keep_decor(Item other);
  // Drops the written form (of this value and everything inside it), keeping decorations.
  void clear_written_form();
  // The value as the plain view sees it.
  Value to_value() const;
  // The value as written (decoration left out).
  std::string render() const;
};

// `key = value`: a line of a section, or an entry of an inline table. The key's first part carries
// the indentation and the comment and blank lines above the line; its last part the spacing before
// `=`. The value carries the spacing after `=` and, on a line, the spaces and comment after it.
struct Entry {
  Key key;
  Item value;
  std::string eol;  // the line's end ("\n", "\r\n"; empty at the end of the text or inline)
};

inline Item::Item() = default;
inline Item::~Item() = default;
inline Item::Item(const Item&) = default;
inline Item::Item(Item&&) noexcept = default;
inline Item& Item::operator=(const Item&) = default;
inline Item& Item::operator=(Item&&) noexcept = default;

enum class SectionType { Root, Table, ArrayEntry };

// The root lines, or a `[table]` / `[[array]]` header with the lines below it.
struct Section {
  SectionType type = SectionType::Root;
  Key header;
  std::optional<std::string> prefix;  // blank lines, comments and indentation before the header
  std::string suffix;                 // spaces and a comment after the header
  std::string eol = "\n";
  Span span;  // the header, brackets included
  std::vector<Entry> entries;

  std::vector<std::string> path() const { return key_names(header); }
  // The line whose key is exactly `names`, or nullptr.
  Entry* find(const std::vector<std::string>& names);
  const Entry* find(const std::vector<std::string>& names) const;
  // The value at `names`, also inside inline tables held by the lines (`params.a` finds `a` in
  // `params = { a = 1 }`), or nullptr.
  Item* value_at(const std::vector<std::string>& names);
  const Item* value_at(const std::vector<std::string>& names) const;
  // Whether some line's key starts with `names` (it holds that key or a dotted table under it).
  bool has_prefix(const std::vector<std::string>& names) const;
};

// Bounds that keep hostile input from exhausting memory or the stack.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t kMaxNesting = 128;

class Document {
 public:
  Document();

  // Parses `text`; a failure, of kind ErrorKind::TomlDocument, has the message and the span of
  // the offending text, not yet rendered (see to_error).
  static Result<Document> parse(std::string_view text);

  std::string render() const;
  // The plain value view: tables nested, every value with its span. After edits that made a key
  // twice, the later one is left out.
  Value view() const;
  // Whether the document, as edited, still reads as TOML (no key twice, nothing extends a value).
  Status check() const;

  // The non-const accessors hand out pieces that may be changed: from the first call on, the
  // document renders from its pieces instead of the parsed text.
  std::vector<Section>& sections() {
    touch();
    return sections_;
  }
  const std::vector<Section>& sections() const { return sections_; }
  Section& root() {
    touch();
    return sections_.front();
  }
  const Section& root() const { return sections_.front(); }
  // Comments and blank lines after the last line.
  std::string& trailing() {
    touch();
    return trailing_;
  }
  const std::string& trailing() const { return trailing_; }
  // Whether the document is still exactly the parsed text: nothing has been edited, and no piece
  // has been handed out for editing.
  bool untouched() const { return pristine_; }

  // --- navigation ---
  // The index of the `[table]` section with this header path, or none.
  std::optional<std::size_t> find_table(const std::vector<std::string>& path) const;
  // The indexes of the `[[array]]` sections with this header path, in the order of the text.
  std::vector<std::size_t> array_entries(const std::vector<std::string>& path) const;
  // The index just past the sections that belong below section `i`: the following sections whose
  // header extends its path, up to the next entry of the same array.
  std::size_t subtree_end(std::size_t i) const;

  // --- edits ---
  // Sets the value at `key` in section `s`: a value that exists (on its own line, or inside an
  // inline table of a line) is replaced keeping its decoration; otherwise a new line
  // `key = value` is added after the last line whose key shares the longest leading part with
  // `key` (so dotted keys stay together), or at the section's end.
  void set(std::size_t s, const std::vector<std::string>& key, Item value);
  // Removes the line with this key, every line of the dotted table under it, or the entry inside
  // an inline table. Comment lines directly above a removed line go with it; a comment separated
  // from it by a blank line stays. False when nothing was there.
  bool remove(std::size_t s, const std::vector<std::string>& key);
  // Adds a `[path]` section after the sections of its nearest parent (or at the end), preceded by
  // a blank line. Gives the index of the existing or the new section.
  std::size_t ensure_table(const std::vector<std::string>& path);
  // Appends a `[[path]]` entry after the last entry's own sections (or at the end); gives its
  // index.
  std::size_t append_array_entry(const std::vector<std::string>& path);
  // Inserts a section at `index` (before the section now there), for callers that place sections
  // themselves; gives `index`.
  std::size_t insert_section(std::size_t index, Section section);
  // Removes section `i` and the sections below it (`subtree_end`).
  void remove_subtree(std::size_t i);
  // Reorders the lines of section `s` by their keys' first parts with a stable sort, then, inside
  // each group of lines that share a first part, by their next part, and so on. The comment lines
  // above a line move with it.
  void sort_lines(std::size_t s,
                  const std::function<bool(std::string_view, std::string_view)>& less);

 private:
  std::vector<Section> sections_;
  std::string trailing_;
  std::size_t size_hint_ = 0;  // the length of the parsed text, to size the rendering
  // The parsed text, kept while `pristine_`: rendering then gives it back as it is.
  std::string source_;
  bool pristine_ = false;

  // Every path that may change a piece passes here first.
  void touch() {
    if (!pristine_) return;
    pristine_ = false;
    std::string().swap(source_);
  }

  friend Status parse_syntax(std::string_view text, Document& doc);
};

// Parses text into a document; a failure is of kind ErrorKind::TomlDocument with the rendered text.
Result<Document> parse_document(std::string_view text);

// Puts `text` in the place of `value` as a string in the default quoting, carrying the old value's
// surrounding comments and spacing over to it.
void replace_toml_string(Item& value, std::string text);

// Writes a string in double quotes with the escapes TOML needs.
std::string quote_string(std::string_view s);
// Writes a string that holds a backslash as a literal string in single quotes, which reads better
// (a Windows path stands unescaped), when TOML allows it: no single quote, no line break and no
// control character (tab is allowed when `tab_allowed`). Every other string as quote_string does.
std::string quote_string_literal_for_backslashes(std::string_view s, bool tab_allowed);
// The default written form of a float: shortest text that reads back, with a decimal point;
// `inf`, `-inf`, `nan`.
std::string float_text(double d);

}  // namespace velmor::toml

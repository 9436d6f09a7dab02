// The parameter half of a node manifest: the `[[param]]` declarations with their chain clauses,
// table entries, ranges, preview marks, file roles and binarizing declarations, and the `[[field]]`
// catalogue with its fixes. Plain records, read once when a manifest loads and only read after.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor {

// What a parameter that names a file or folder does with it.
enum class FileRole { read, write, read_dir };
// How a boolean switch behaves in the runs that make the editor's pictures.
enum class Preview { always, default_ };

std::string_view file_role_word(FileRole role);  // "read", "write", "read_dir"
std::string_view preview_word(Preview preview);  // "always", "default"

// The bounds of a numeric parameter; each bound is allowed itself.
struct Range {
  std::optional<double> min;
  std::optional<double> max;

  nlohmann::json serialize() const;
};

// Which items of a chain turn the picture black and white: those whose `key` holds one of `values`.
struct Binarizes {
  std::string key;
  std::vector<std::string> values;

  nlohmann::json serialize() const;
};

// One key of the items of a table-like list parameter.
struct EntryDecl {
  std::string name;
  std::string type;
  std::optional<std::string> yields;
  bool required = false;
  bool column = false;
  std::vector<std::string> values;
  std::optional<std::string> guide;

  nlohmann::json serialize() const;
};

struct ParamDecl;

// One kind of item of a chain parameter, with the parameters an item of that kind takes.
struct ClauseDecl {
  std::string op;
  std::string name;
  std::vector<ParamDecl> param;
  std::optional<std::string> guide;

  nlohmann::json serialize() const;
};

// The declaration of one setting of a node type. Its keys, in declaration order.
struct ParamDecl {
  std::string path;
  std::string type;
  std::optional<toml::Value> dimension;
  std::optional<std::string> dimension_from;
  std::optional<toml::Value> default_;
  std::optional<Range> range;
  std::optional<std::string> yields;
  std::vector<std::string> kinds;
  std::optional<std::string> scan;
  std::vector<std::string> values;
  std::optional<std::string> item_type;
  std::vector<EntryDecl> entry;
  bool required = false;
  std::optional<std::string> reference;
  bool calibration = false;
  bool corrects_perspective = false;
  bool artefact = false;
  std::optional<Binarizes> binarizes;
  std::optional<FileRole> file;
  std::vector<std::string> extensions;
  bool input_path = false;
  bool input_frame = false;
  std::optional<std::string> input_source;
  std::vector<std::string> file_in;
  std::optional<std::string> registry;
  bool device = false;
  bool template_ = false;
  bool limit = false;
  bool store = false;
  std::optional<Preview> preview;
  std::optional<std::string> group;
  std::optional<std::string> hint;
  std::optional<std::string> guide;
  std::optional<std::string> available_when;
  std::optional<std::string> unavailable_because;
  std::vector<ClauseDecl> clause;
  std::optional<std::string> clause_key;

  nlohmann::json serialize() const;
};

// A one-click remedy for an unavailable field: the settings that make it available, by path.
struct Fix {
  std::string label;
  std::map<std::string, toml::Value> sets;

  nlohmann::json serialize() const;
};

// One field that a record on one of the type's ports may carry.
struct FieldDecl {
  std::string of;
  std::string name;
  std::string type;
  std::optional<toml::Value> dimension;
  std::optional<std::string> cost;
  std::vector<std::string> tags;
  std::optional<std::string> available_when;
  std::optional<std::string> unavailable_because;
  std::optional<Fix> fix;
  std::optional<std::string> caption;
  std::optional<std::string> note;
  std::optional<std::string> guide;

  nlohmann::json serialize() const;
};

// The readers. Each takes one TOML value of a manifest and gives the record or the refusal, in the
// typed reader's words ("missing field `path`", "invalid type: ..., expected struct ParamDecl").
Result<ParamDecl> read_param_decl(const toml::Value& value, toml::Source source);
// An array of declarations, in order; the first that does not read ends the reading.
Result<std::vector<ParamDecl>> read_param_decls(const toml::Value& value, toml::Source source);
Result<FieldDecl> read_field_decl(const toml::Value& value, toml::Source source);
Result<std::vector<FieldDecl>> read_field_decls(const toml::Value& value, toml::Source source);

// A TOML value in its JSON form: strings, numbers, booleans, arrays and tables (as objects) map
// directly; a date-time becomes the string of its text.
nlohmann::json toml_to_json(const toml::Value& value);

}  // namespace velmor

// The fields of parameter and field declarations, which read them from a manifest and write their
// JSON form.
#include "manifest/param_decl.hpp"

#include <nlohmann/json.hpp>

#include "manifest/decl_fields.hpp"

namespace velmor {

using toml::deferred;
using toml::EnumReader;
using toml::read_any;
using toml::read_bool;
using toml::read_f64;
using toml::read_string;
using toml::sequence_of;
using toml::Source;

// The switch has no default label, so a compiler can warn when a role is added without a word. The
// return after it covers a value outside the three enumerators, which comes out as "read".
std::string_view file_role_word(FileRole role) {
  switch (role) {
    case FileRole::read:
      return "read";
    case FileRole::write:
      return "write";
    case FileRole::read_dir:
      return "read_dir";
  }
  return "read";
}

// The two words are also the ones preview_reader accepts, so a written word can be read back.
// Change a spelling in both places or the round trip breaks.
std::string_view preview_word(Preview preview) {
  return preview == Preview::always ? "always" : "default";
}

namespace {

// Built at the first call and shared from then on; C++ runs the initializer of a local static
// once, even when several threads arrive together. The words must stay the inverse of
// file_role_word: "read_dir" reads as FileRole::read_dir, which is written as "read_dir" again.
const EnumReader<FileRole>& file_role_reader() {
  static const EnumReader<FileRole> reader(
      {{"read", FileRole::read}, {"write", FileRole::write}, {"read_dir", FileRole::read_dir}});
  return reader;
}

// The enumerator is `default_` because `default` is a C++ keyword; the word in the manifest has no
// underscore.
const EnumReader<Preview>& preview_reader() {
  static const EnumReader<Preview> reader(
      {{"always", Preview::always}, {"default", Preview::default_}});
  return reader;
}

// Gives the enum reader the plain function form that the table in param_fields names as the reader
// of `file`. The static reader behind it is therefore first built when a `file` value is read, not
// when the table is.
Result<FileRole> read_file_role(const toml::Value& value, Source source) {
  return file_role_reader()(value, source);
}

Result<Preview> read_preview(const toml::Value& value, Source source) {
  return preview_reader()(value, source);
}

// Both ends are optional, so a range can be open on one side: `min = 0` alone sets no upper end.
// As with the other tables here, the one list of fields serves both the reader and serialize, so a
// field added to it is taken up by both.
const DeclFields<Range>& range_fields() {
  static const auto fields = DeclFields<Range>("Range")
                                 .optional("min", &Range::min, read_f64)
                                 .optional("max", &Range::max, read_f64);
  return fields;
}

// Unlike a range, neither key can be left out: a key without its values, or values without their
// key, is not a complete declaration.
const DeclFields<Binarizes>& binarizes_fields() {
  static const auto fields = DeclFields<Binarizes>("Binarizes")
                                 .required("key", &Binarizes::key, read_string)
                                 .required("values", &Binarizes::values, read_strings);
  return fields;
}

// An entry needs just a name and a type. It holds no parameter declarations, so unlike a clause it
// ends the nesting.
const DeclFields<EntryDecl>& entry_fields() {
  static const auto fields = DeclFields<EntryDecl>("EntryDecl")
                                 .required("name", &EntryDecl::name, read_string)
                                 .required("type", &EntryDecl::type, read_string)
                                 .optional("yields", &EntryDecl::yields, read_string)
                                 .optional("required", &EntryDecl::required, read_bool)
                                 .optional("column", &EntryDecl::column, read_bool)
                                 .optional("values", &EntryDecl::values, read_strings)
                                 .optional("guide", &EntryDecl::guide, read_string);
  return fields;
}

// Building this table stores read_param_decls without calling it. That matters because the tables
// refer to each other in a ring: clause_fields, read_param_decls, param_fields, read_clause and
// back. If an initializer here called round that ring, it would enter its own unfinished static,
// which is undefined behaviour.
const DeclFields<ClauseDecl>& clause_fields() {
  // A clause holds parameter declarations, which hold clauses: the reader of its `param` list
  // calls back into read_param_decls. The nesting depth is bounded by the TOML parser.
  static const auto fields = DeclFields<ClauseDecl>("ClauseDecl")
                                 .required("op", &ClauseDecl::op, read_string)
                                 .required("name", &ClauseDecl::name, read_string)
                                 .optional("param", &ClauseDecl::param, read_param_decls)
                                 .optional("guide", &ClauseDecl::guide, read_string);
  return fields;
}

// The link from a parameter back to its clauses. Being a function, it can be named in param_fields
// before clause_fields has been built, and it fetches that table when a clause is read.
Result<ClauseDecl> read_clause(const toml::Value& value, Source source) {
  return clause_fields()(value, source);
}

// Of all these keys just `path` and `type` are required. `dimension` and `default` go through
// read_any because their TOML type is not fixed here. The members default_ and template_ carry an
// underscore because the bare words are C++ keywords, while the manifest keys do not. The nested
// declarations are given as functions, either through `deferred` or as read_clause, rather than as
// finished tables.
const DeclFields<ParamDecl>& param_fields() {
  static const auto fields =
      DeclFields<ParamDecl>("ParamDecl")
          .required("path", &ParamDecl::path, read_string)
          .required("type", &ParamDecl::type, read_string)
          .optional("dimension", &ParamDecl::dimension, read_any)
          .optional("dimension_from", &ParamDecl::dimension_from, read_string)
          .optional("default", &ParamDecl::default_, read_any)
          .optional("range", &ParamDecl::range, deferred(range_fields))
          .optional("yields", &ParamDecl::yields, read_string)
          .optional("kinds", &ParamDecl::kinds, read_strings)
          .optional("scan", &ParamDecl::scan, read_string)
          .optional("values", &ParamDecl::values, read_strings)
          .optional("item_type", &ParamDecl::item_type, read_string)
          .optional("entry", &ParamDecl::entry, sequence_of(deferred(entry_fields)))
          .optional("required", &ParamDecl::required, read_bool)
          .optional("reference", &ParamDecl::reference, read_string)
          .optional("calibration", &ParamDecl::calibration, read_bool)
          .optional("corrects_perspective", &ParamDecl::corrects_perspective, read_bool)
          .optional("artefact", &ParamDecl::artefact, read_bool)
          .optional("binarizes", &ParamDecl::binarizes, deferred(binarizes_fields))
          .optional("file", &ParamDecl::file, read_file_role)
          .optional("extensions", &ParamDecl::extensions, read_strings)
          .optional("input_path", &ParamDecl::input_path, read_bool)
          .optional("input_frame", &ParamDecl::input_frame, read_bool)
          .optional("input_source", &ParamDecl::input_source, read_string)
          .optional("file_in", &ParamDecl::file_in, read_strings)
          .optional("registry", &ParamDecl::registry, read_string)
          .optional("device", &ParamDecl::device, read_bool)
          .optional("template", &ParamDecl::template_, read_bool)
          .optional("limit", &ParamDecl::limit, read_bool)
          .optional("store", &ParamDecl::store, read_bool)
          .optional("preview", &ParamDecl::preview, read_preview)
          .optional("group", &ParamDecl::group, read_string)
          .optional("hint", &ParamDecl::hint, read_string)
          .optional("guide", &ParamDecl::guide, read_string)
          .optional("available_when", &ParamDecl::available_when, read_string)
          .optional("unavailable_because", &ParamDecl::unavailable_because, read_string)
          .optional("clause", &ParamDecl::clause, sequence_of(read_clause))
          .optional("clause_key", &ParamDecl::clause_key, read_string);
  return fields;
}

// `sets` takes values of differing TOML types under its keys, hence read_any inside the map; a fix
// may also have a label and no `sets`.
const DeclFields<Fix>& fix_fields() {
  static const auto fields = DeclFields<Fix>("Fix")
                                 .required("label", &Fix::label, read_string)
                                 .optional("sets", &Fix::sets, toml::map_of(read_any));
  return fields;
}

// A field is identified by `of` together with its name and type, so all three are required. `fix`
// is a nested table of its own, reached through fix_fields.
const DeclFields<FieldDecl>& field_fields() {
  static const auto fields =
      DeclFields<FieldDecl>("FieldDecl")
          .required("of", &FieldDecl::of, read_string)
          .required("name", &FieldDecl::name, read_string)
          .required("type", &FieldDecl::type, read_string)
          .optional("dimension", &FieldDecl::dimension, read_any)
          .optional("cost", &FieldDecl::cost, read_string)
          .optional("tags", &FieldDecl::tags, read_strings)
          .optional("available_when", &FieldDecl::available_when, read_string)
          .optional("unavailable_because", &FieldDecl::unavailable_because, read_string)
          .optional("fix", &FieldDecl::fix, deferred(fix_fields))
          .optional("caption", &FieldDecl::caption, read_string)
          .optional("note", &FieldDecl::note, read_string)
          .optional("guide", &FieldDecl::guide, read_string);
  return fields;
}

}  // namespace

// Reads one declaration; read_param_decls applies it to each item of a list.
Result<ParamDecl> read_param_decl(const toml::Value& value, Source source) {
  return param_fields()(value, source);
}

// Reading a clause's `param` list enters this function again while an outer call is still running.
// That works because the static reader is complete before `reader(value, source)` starts, and
// because it is const, so the nested call changes nothing the outer one relies on.
Result<std::vector<ParamDecl>> read_param_decls(const toml::Value& value, Source source) {
  static const auto reader = sequence_of(read_param_decl);
  return reader(value, source);
}

Result<FieldDecl> read_field_decl(const toml::Value& value, Source source) {
  return field_fields()(value, source);
}

// The same shape as read_param_decls, but field declarations hold no further field declarations,
// so this one does not recurse.
Result<std::vector<FieldDecl>> read_field_decls(const toml::Value& value, Source source) {
  static const auto reader = sequence_of(read_field_decl);
  return reader(value, source);
}

// Uses the table that also reads the type, so key names are spelled in one place for both
// directions. The same holds for the serialize methods below.
nlohmann::json Range::serialize() const {
  return range_fields().json(*this);
}
nlohmann::json Binarizes::serialize() const {
  return binarizes_fields().json(*this);
}
nlohmann::json EntryDecl::serialize() const {
  return entry_fields().json(*this);
}
nlohmann::json ClauseDecl::serialize() const {
  return clause_fields().json(*this);
}
nlohmann::json ParamDecl::serialize() const {
  return param_fields().json(*this);
}
nlohmann::json Fix::serialize() const {
  return fix_fields().json(*this);
}
nlohmann::json FieldDecl::serialize() const {
  return field_fields().json(*this);
}

}  // namespace velmor

// The fields of a manifest's records, which read a manifest's text (shapes only, the first
// refusal ends the reading) and write each record's JSON form.
#include <nlohmann/json.hpp>

#include "manifest/decl_fields.hpp"
#include "manifest/manifest.hpp"

#include "manifest/describe_json.hpp"

namespace velmor {

using toml::deferred;
using toml::EnumReader;
using toml::read_any;
using toml::read_bool;
using toml::read_string;
using toml::sequence_of;
using toml::Source;

std::string_view severity_word(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    case Severity::hint:
      return "hint";
  }
  return "error";
}

namespace {

Result<Severity> read_severity(const toml::Value& value, Source source) {
  static const EnumReader<Severity> reader(
      {{"error", Severity::error}, {"warning", Severity::warning}, {"hint", Severity::hint}});
  return reader(value, source);
}

const DeclFields<TypeDecl>& type_fields() {
  static const auto fields = DeclFields<TypeDecl>("TypeDecl")
                                 .required("id", &TypeDecl::id, read_string)
                                 .required("name", &TypeDecl::name, read_string)
                                 .required("plugin", &TypeDecl::plugin, read_string)
                                 .required("version", &TypeDecl::version, read_string)
                                 .required("category", &TypeDecl::category, read_string)
                                 .required("summary", &TypeDecl::summary, read_string)
                                 .optional("aliases", &TypeDecl::aliases, read_strings)
                                 .optional("also_in", &TypeDecl::also_in, read_strings)
                                 .optional("icon", &TypeDecl::icon, read_string)
                                 .optional("shows_its_input", &TypeDecl::shows_its_input, read_bool)
                                 .optional("annotates", &TypeDecl::annotates, read_string);
  return fields;
}

const DeclFields<Capabilities>& capabilities_fields() {
  static const auto fields = DeclFields<Capabilities>("Capabilities")
                                 .optional("files", &Capabilities::files, read_string)
                                 .optional("net", &Capabilities::net, read_strings)
                                 .optional("secrets", &Capabilities::secrets, read_bool)
                                 .refuse_unknown_fields();
  return fields;
}

const DeclFields<InputDecl>& input_fields() {
  static const auto fields =
      DeclFields<InputDecl>("InputDecl")
          .required("name", &InputDecl::name, read_string)
          .optional("group", &InputDecl::group, read_string)
          .optional("hint", &InputDecl::hint, read_string)
          .required("types", &InputDecl::types, read_strings)
          .optional("dimension", &InputDecl::dimension, read_any)
          .optional("dimension_from", &InputDecl::dimension_from, read_string)
          .optional("when", &InputDecl::when, read_string)
          .optional("required", &InputDecl::required, read_bool)
          .optional("default_port", &InputDecl::default_port, read_bool)
          .optional("variadic", &InputDecl::variadic, read_bool)
          .optional("guide", &InputDecl::guide, read_string);
  return fields;
}

const DeclFields<BranchDecl>& branch_fields() {
  static const auto fields = DeclFields<BranchDecl>("BranchDecl")
                                 .optional("name", &BranchDecl::name, read_string)
                                 .optional("from", &BranchDecl::from, read_string)
                                 .optional("guide", &BranchDecl::guide, read_string);
  return fields;
}

const DeclFields<EnumValue>& enum_value_fields() {
  static const auto fields = DeclFields<EnumValue>("EnumValue")
                                 .required("name", &EnumValue::name, read_string)
                                 .optional("guide", &EnumValue::guide, read_string);
  return fields;
}

const DeclFields<EnumDecl>& enum_fields() {
  static const auto fields =
      DeclFields<EnumDecl>("EnumDecl")
          .required("name", &EnumDecl::name, read_string)
          .optional("value", &EnumDecl::value, sequence_of(deferred(enum_value_fields)))
          .optional("guide", &EnumDecl::guide, read_string);
  return fields;
}

const DeclFields<OneOf>& one_of_fields() {
  static const auto fields = DeclFields<OneOf>("OneOf")
                                 .required("any", &OneOf::any, read_strings)
                                 .optional("when", &OneOf::when, read_string);
  return fields;
}

const DeclFields<PortSpec>& port_fields() {
  static const auto fields = DeclFields<PortSpec>("PortSpec")
                                 .required("name", &PortSpec::name, read_string)
                                 .required("type", &PortSpec::type, read_string)
                                 .optional("dimension", &PortSpec::dimension, read_any)
                                 .optional("nullable", &PortSpec::nullable, read_bool)
                                 .optional("starts_on", &PortSpec::starts_on, read_bool)
                                 .optional("highlight", &PortSpec::highlight, read_bool)
                                 .optional("caption", &PortSpec::caption, read_string)
                                 .optional("note", &PortSpec::note, read_string)
                                 .optional("when", &PortSpec::when, read_string)
                                 .optional("fields", &PortSpec::fields, read_strings)
                                 .optional("fields_from", &PortSpec::fields_from, read_string)
                                 .optional("fields_are", &PortSpec::fields_are, read_string)
                                 .optional("guide", &PortSpec::guide, read_string)
                                 .optional("derived_from", &PortSpec::derived_from, read_string)
                                 .optional("tune", &PortSpec::tune, read_string);
  return fields;
}

const DeclFields<CheckDecl>& check_fields() {
  static const auto fields = DeclFields<CheckDecl>("CheckDecl")
                                 .required("id", &CheckDecl::id, read_string)
                                 .required("severity", &CheckDecl::severity, read_severity)
                                 .required("when", &CheckDecl::when, read_string)
                                 .required("message", &CheckDecl::message, read_string)
                                 .optional("explain", &CheckDecl::explain, read_string)
                                 .unwritten("source", &CheckDecl::source, read_string);
  return fields;
}

const DeclFields<Manifest>& manifest_fields() {
  static const auto fields =
      DeclFields<Manifest>("Manifest")
          .required("manifest_version", &Manifest::manifest_version,
                    toml::read_integer<std::uint32_t>)
          .required("type", &Manifest::type, deferred(type_fields))
          .optional("input", &Manifest::input, sequence_of(deferred(input_fields)))
          .optional("param", &Manifest::param, read_param_decls)
          .optional("port", &Manifest::port, sequence_of(deferred(port_fields)))
          .optional("field", &Manifest::field, read_field_decls)
          .optional("check", &Manifest::check, sequence_of(deferred(check_fields)))
          .optional("enum", &Manifest::enum_, sequence_of(deferred(enum_fields)))
          .optional("requires_one_of", &Manifest::requires_one_of,
                    sequence_of(deferred(one_of_fields)))
          .optional("branch", &Manifest::branch, sequence_of(deferred(branch_fields)))
          .optional("capabilities", &Manifest::capabilities, deferred(capabilities_fields));
  return fields;
}

}  // namespace

Result<Manifest> manifest_parse(std::string_view text) {
  return toml::read_text(text, manifest_fields());
}

nlohmann::json TypeDecl::serialize() const {
  return type_fields().json(*this);
}
nlohmann::json Capabilities::serialize() const {
  return capabilities_fields().json(*this);
}
nlohmann::json InputDecl::serialize() const {
  return input_fields().json(*this);
}
nlohmann::json BranchDecl::serialize() const {
  return branch_fields().json(*this);
}
nlohmann::json EnumValue::serialize() const {
  return enum_value_fields().json(*this);
}
nlohmann::json EnumDecl::serialize() const {
  return enum_fields().json(*this);
}
nlohmann::json OneOf::serialize() const {
  return one_of_fields().json(*this);
}
nlohmann::json PortSpec::serialize() const {
  return port_fields().json(*this);
}
nlohmann::json CheckDecl::serialize() const {
  return check_fields().json(*this);
}
Result<nlohmann::json> Manifest::serialize() const {
  return manifest_fields().json(*this);
}

Result<nlohmann::json> manifest_json_with_status(const Manifest& manifest) {
  Result<nlohmann::json> object = manifest.serialize();
  if (!object.ok()) return std::move(object).error().context("serializing the manifest");
  (*object)["engine_port"] = {
      {"guide",
       "Generated by the engine on every node. Whether this node's answer can be believed: ok, "
       "absent or skipped. That is a different question from the verdict, and the two never "
       "travel on the same wire."},
      {"name", "status"},
      {"type", "run_status"}};
  return object;
}

}  // namespace velmor

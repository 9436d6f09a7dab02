// The JSON form of a manifest and of each of its tables. nlohmann::json objects keep their members
// in key order, so every object comes out sorted by key at every depth.
#include <nlohmann/json.hpp>

#include "manifest/decl_json_fields.hpp"
#include "manifest/manifest.hpp"

namespace velmor {

using nlohmann::json;

using namespace decl_json;

// Turns a manifest back into JSON, one serialize method per table, with Manifest::serialize
// putting the tables together. Members assigned straight into the object are written whatever they
// hold, while the optional ones go through the put_ helpers. A new member therefore needs a
// decision between the two forms, because readers can count on the first kind being present.
// Nothing here validates or changes the manifest.
json severity_serialize(Severity severity) {
  return std::string(severity_word(severity));
}

json TypeDecl::serialize() const {
  json out = json::object();
  out["id"] = id;
  out["name"] = name;
  out["plugin"] = plugin;
  out["version"] = version;
  out["category"] = category;
  out["summary"] = summary;
  put_if_any(out, "aliases", aliases);
  put_if_any(out, "also_in", also_in);
  put_if_set(out, "icon", icon);
  put_if_true(out, "shows_its_input", shows_its_input);
  put_if_set(out, "annotates", annotates);
  return out;
}

json Capabilities::serialize() const {
  // Starting from json::object() matters when nothing is set: a default json value is null,
  // whereas this gives an empty object.
  json out = json::object();
  put_if_set(out, "files", files);
  put_if_any(out, "net", net);
  put_if_true(out, "secrets", secrets);
  return out;
}

json InputDecl::serialize() const {
  json out = json::object();
  out["name"] = name;
  put_if_set(out, "group", group);
  put_if_set(out, "hint", hint);
  // Written without a condition, so an input with no types still has the key.
  out["types"] = types;
  put_raw_if_set(out, "dimension", dimension);
  put_if_set(out, "dimension_from", dimension_from);
  put_if_set(out, "when", when);
  put_if_true(out, "required", required);
  put_if_true(out, "default_port", default_port);
  put_if_true(out, "variadic", variadic);
  put_if_set(out, "guide", guide);
  return out;
}

json BranchDecl::serialize() const {
  json out = json::object();
  // check_branches lets through a branch with either a name or a `from`, not both, so leaving out
  // an empty name keeps the output to the form the author wrote.
  if (!name.empty()) out["name"] = name;
  put_if_set(out, "from", from);
  put_if_set(out, "guide", guide);
  return out;
}

json EnumValue::serialize() const {
  json out = json::object();
  out["name"] = name;
  put_if_set(out, "guide", guide);
  return out;
}

json EnumDecl::serialize() const {
  json out = json::object();
  out["name"] = name;
  put_objects_if_any(out, "value", value);
  put_if_set(out, "guide", guide);
  return out;
}

json OneOf::serialize() const {
  json out = json::object();
  out["any"] = any;
  put_if_set(out, "when", when);
  return out;
}

json PortSpec::serialize() const {
  json out = json::object();
  out["name"] = name;
  out["type"] = type;
  put_raw_if_set(out, "dimension", dimension);
  put_if_true(out, "nullable", nullable);
  put_if_true(out, "starts_on", starts_on);
  put_if_true(out, "highlight", highlight);
  put_if_set(out, "caption", caption);
  put_if_set(out, "note", note);
  put_if_set(out, "when", when);
  put_if_any(out, "fields", fields);
  put_if_set(out, "fields_from", fields_from);
  put_if_set(out, "fields_are", fields_are);
  put_if_set(out, "guide", guide);
  put_if_set(out, "derived_from", derived_from);
  put_if_set(out, "tune", tune);
  return out;
}

json CheckDecl::serialize() const {
  json out = json::object();
  out["id"] = id;
  // Goes through severity_serialize to get the word. Assigning the enum itself would, by the
  // library's default, write its number.
  out["severity"] = severity_serialize(severity);
  out["when"] = when;
  out["message"] = message;
  put_if_set(out, "explain", explain);
  // `source` is for whoever maintains the manifest and is never written.
  return out;
}

// The return type is a Result, yet no step in this body returns an error.
Result<json> Manifest::serialize() const {
  json out = json::object();
  out["manifest_version"] = manifest_version;
  out["type"] = type.serialize();
  put_objects_if_any(out, "input", input);
  put_objects_if_any(out, "param", param);
  put_objects_if_any(out, "port", port);
  put_objects_if_any(out, "field", field);
  put_objects_if_any(out, "check", check);
  // The member has a trailing underscore because `enum` is a C++ keyword. The JSON key is the
  // plain word.
  put_objects_if_any(out, "enum", enum_);
  put_objects_if_any(out, "requires_one_of", requires_one_of);
  put_objects_if_any(out, "branch", branch);
  // The test keeps an empty `capabilities` object out of manifests that ask for nothing.
  if (capabilities.declares_anything()) out["capabilities"] = capabilities.serialize();
  return out;
}

}  // namespace velmor

// The JSON form of parameter and field declarations, as the node-type description carries them.
#include <nlohmann/json.hpp>

#include "manifest/decl_json_fields.hpp"
#include "manifest/param_decl.hpp"

namespace velmor {

using nlohmann::json;

using namespace decl_json;

// Recurses through arrays and tables, so values nested at any depth are converted. JSON has no
// date-time type, so those become their text. nlohmann::json keeps object members sorted by key,
// so the order of a TOML table is not carried over.
json toml_to_json(const toml::Value& value) {
  switch (value.kind()) {
    case toml::Kind::String:
      return value.as_string();
    case toml::Kind::Integer:
      return value.as_integer();
    case toml::Kind::Float:
      return value.as_float();
    case toml::Kind::Boolean:
      return value.as_boolean();
    case toml::Kind::Array: {
      // Started as an array on purpose: a default-constructed json is null, and an empty list
      // would come out as null instead of []. The object below is started the same way for {}.
      json array = json::array();
      for (const toml::Value& item : value.as_array()) array.push_back(toml_to_json(item));
      return array;
    }
    case toml::Kind::Table: {
      json object = json::object();
      const toml::Table& table = value.as_table();
      for (std::size_t i = 0; i < table.size(); ++i) {
        object[table.key(i)] = toml_to_json(table.value(i));
      }
      return object;
    }
    // Whatever is not listed above is taken to hold a date-time, so a new kind of value needs its
    // own case before this one.
    default:
      return value.as_datetime().text;
  }
}

// The tests ask whether an end is set, not whether it is nonzero: `min = 0` gives {"min": 0}, and
// a range with neither end gives {}.
json Range::serialize() const {
  json out = json::object();
  if (min) out["min"] = *min;
  if (max) out["max"] = *max;
  return out;
}

// Both members are written unconditionally, so an empty `values` still appears, as [].
json Binarizes::serialize() const {
  json out = json::object();
  out["key"] = key;
  out["values"] = values;
  return out;
}

json EntryDecl::serialize() const {
  json out = json::object();
  out["name"] = name;
  out["type"] = type;
  put_if_set(out, "yields", yields);
  put_if_true(out, "required", required);
  put_if_true(out, "column", column);
  put_if_any(out, "values", values);
  put_if_set(out, "guide", guide);
  return out;
}

json ClauseDecl::serialize() const {
  json out = json::object();
  out["op"] = op;
  out["name"] = name;
  put_objects_if_any(out, "param", param);
  put_if_set(out, "guide", guide);
  return out;
}

// `path` and `type` are written unconditionally; the optional `range` and `binarizes` appear as
// nested objects built by their own serialize, and only when held.
json ParamDecl::serialize() const {
  json out = json::object();
  out["path"] = path;
  out["type"] = type;
  put_raw_if_set(out, "dimension", dimension);
  put_if_set(out, "dimension_from", dimension_from);
  put_raw_if_set(out, "default", default_);
  if (range) out["range"] = range->serialize();
  put_if_set(out, "yields", yields);
  put_if_any(out, "kinds", kinds);
  put_if_set(out, "scan", scan);
  put_if_any(out, "values", values);
  put_if_set(out, "item_type", item_type);
  put_objects_if_any(out, "entry", entry);
  put_if_true(out, "required", required);
  put_if_set(out, "reference", reference);
  put_if_true(out, "calibration", calibration);
  put_if_true(out, "corrects_perspective", corrects_perspective);
  put_if_true(out, "artefact", artefact);
  if (binarizes) out["binarizes"] = binarizes->serialize();
  if (file) out["file"] = std::string(file_role_word(*file));
  put_if_any(out, "extensions", extensions);
  put_if_true(out, "input_path", input_path);
  put_if_true(out, "input_frame", input_frame);
  put_if_set(out, "input_source", input_source);
  put_if_any(out, "file_in", file_in);
  put_if_set(out, "registry", registry);
  put_if_true(out, "device", device);
  put_if_true(out, "template", template_);
  put_if_true(out, "limit", limit);
  put_if_true(out, "store", store);
  // An explicit Preview::default_ is written as "default", while an unset preview leaves the key
  // out, so a reader can tell the two apart.
  if (preview) out["preview"] = std::string(preview_word(*preview));
  put_if_set(out, "group", group);
  put_if_set(out, "hint", hint);
  put_if_set(out, "guide", guide);
  put_if_set(out, "available_when", available_when);
  put_if_set(out, "unavailable_because", unavailable_because);
  put_objects_if_any(out, "clause", clause);
  put_if_set(out, "clause_key", clause_key);
  return out;
}

json Fix::serialize() const {
  json out = json::object();
  out["label"] = label;
  // An empty map is left out, so a fix without `sets` and one with an empty `sets` have the same
  // JSON.
  if (!sets.empty()) {
    json members = json::object();
    // Each key is used whole: a dotted key such as "a.b" stays one member named "a.b" and is not
    // split into nested objects.
    for (const auto& [path, value] : sets) members[path] = toml_to_json(value);
    out["sets"] = std::move(members);
  }
  return out;
}

// The three identifying members come first and are unconditional; a fix, when present, is nested
// through its own serialize.
json FieldDecl::serialize() const {
  json out = json::object();
  out["of"] = of;
  out["name"] = name;
  out["type"] = type;
  put_raw_if_set(out, "dimension", dimension);
  put_if_set(out, "cost", cost);
  put_if_any(out, "tags", tags);
  put_if_set(out, "available_when", available_when);
  put_if_set(out, "unavailable_because", unavailable_because);
  if (fix) out["fix"] = fix->serialize();
  put_if_set(out, "caption", caption);
  put_if_set(out, "note", note);
  put_if_set(out, "guide", guide);
  return out;
}

}  // namespace velmor

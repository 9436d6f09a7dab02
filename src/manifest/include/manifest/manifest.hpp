// A node type's manifest: the records read from its TOML text. Plain values that own everything
// they hold; reading checks only the shape of each key (manifest_parse), loading checks the rules
// between keys (manifest_load in manifest_load.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "manifest/param_decl.hpp"
#include "toml/value.hpp"

namespace velmor {

// How serious a declared check's mistake is, and the severity of every finding; ordered 0 to 2.
enum class Severity { error = 0, warning = 1, hint = 2 };

std::string_view severity_word(Severity severity);  // "error", "warning", "hint"

// The `[type]` table: the type's identity and how the palette lists it.
struct TypeDecl {
  std::string id;
  std::string name;
  std::string plugin;
  std::string version;
  std::string category;
  std::string summary;
  std::vector<std::string> aliases;
  std::vector<std::string> also_in;
  std::optional<std::string> icon;
  bool shows_its_input = false;
  std::optional<std::string> annotates;

  nlohmann::json serialize() const;
};

// The `[capabilities]` table: what a node of the type may reach outside the engine.
struct Capabilities {
  std::optional<std::string> files;
  std::vector<std::string> net;
  bool secrets = false;

  nlohmann::json serialize() const;
};

// One `[[input]]`: what a node of the type reads from other nodes.
struct InputDecl {
  std::string name;
  std::optional<std::string> group;
  std::optional<std::string> hint;
  std::vector<std::string> types;
  std::optional<toml::Value> dimension;
  std::optional<std::string> dimension_from;
  std::optional<std::string> when;
  bool required = false;
  bool default_port = false;
  bool variadic = false;
  std::optional<std::string> guide;

  nlohmann::json serialize() const;
};

// One `[[branch]]`: a named arrow out, or one arrow per item of a list parameter (`from`).
struct BranchDecl {
  std::string name;
  std::optional<std::string> from;
  std::optional<std::string> guide;

  nlohmann::json serialize() const;
};

struct EnumValue {
  std::string name;
  std::optional<std::string> guide;

  nlohmann::json serialize() const;
};

// One `[[enum]]`: a status enumeration that `enum<name>` ports answer with.
struct EnumDecl {
  std::string name;
  std::vector<EnumValue> value;
  std::optional<std::string> guide;

  nlohmann::json serialize() const;
};

// One `requires_one_of` group: parameters of which a node has to set one.
struct OneOf {
  std::vector<std::string> any;
  std::optional<std::string> when;

  nlohmann::json serialize() const;
};

// One `[[port]]`: an output the node answers on.
struct PortSpec {
  std::string name;
  std::string type;
  std::optional<toml::Value> dimension;
  bool nullable = false;
  bool starts_on = false;
  bool highlight = false;
  std::optional<std::string> caption;
  std::optional<std::string> note;
  std::optional<std::string> when;
  std::vector<std::string> fields;
  std::optional<std::string> fields_from;
  std::optional<std::string> fields_are;
  std::optional<std::string> guide;
  std::optional<std::string> derived_from;
  std::optional<std::string> tune;

  nlohmann::json serialize() const;
};

// One `[[check]]`: an author-time mistake in how a node of the type is set up.
struct CheckDecl {
  std::string id;
  Severity severity = Severity::error;
  std::string when;
  std::string message;
  std::optional<std::string> explain;
  std::optional<std::string> source;  // kept with the check; never written out

  nlohmann::json serialize() const;
};

struct Manifest {
  std::uint32_t manifest_version = 0;
  TypeDecl type;
  std::vector<InputDecl> input;
  std::vector<ParamDecl> param;
  std::vector<PortSpec> port;
  std::vector<FieldDecl> field;
  std::vector<CheckDecl> check;
  std::vector<EnumDecl> enum_;
  std::vector<OneOf> requires_one_of;
  std::vector<BranchDecl> branch;
  Capabilities capabilities;

  // The JSON object of the manifest: every object's keys in byte order, keys left out by the
  // written-when rules. Writing a manifest that was read does not fail.
  Result<nlohmann::json> serialize() const;
};

// Reads the whole TOML text of one manifest by the reading rules alone. A failure is the TOML
// reader's rendered error (position, marked line, message), of kind TomlRecord.
Result<Manifest> manifest_parse(std::string_view text);

}  // namespace velmor

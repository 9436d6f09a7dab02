// Loading a manifest: read it, accept only version 1, then apply the rules in their fixed order.
#include "manifest/manifest_load.hpp"

#include <algorithm>
#include <string>

#include "expr/expr_parse.hpp"
#include "manifest/manifest_when.hpp"

namespace velmor {
namespace {

// Turns manifest text into a Manifest that has passed the rules, or into an error that says what
// to change. manifest_load parses the text and hands the result to manifest_validate, which tests
// the version and then runs the check functions one by one, stopping at the first refusal. The
// checks take the manifest by const reference and share no state, so their order decides which of
// several faults is reported. Cross-references between tables are resolved by name through
// find_param, has_port and similar searches.
std::string quoted(std::string_view word) {
  return "'" + std::string(word) + "'";
}

// "in manifest '{id}': " followed by the rest.
Error refusal(const Manifest& m, const std::string& rest) {
  return Error("in manifest " + quoted(m.type.id) + ": " + rest);
}

// Gives a pointer into m.param, so it is valid only while the manifest lives and that list is
// unchanged. The result is null when no path matches, and the first match when several do.
const ParamDecl* find_param(const Manifest& m, std::string_view path) {
  for (const ParamDecl& p : m.param) {
    if (p.path == path) return &p;
  }
  return nullptr;
}

bool has_port(const Manifest& m, std::string_view name) {
  return std::any_of(m.port.begin(), m.port.end(),
                     [&](const PortSpec& p) { return p.name == name; });
}

// Strips both ends. For text that is all whitespace a runs up to b, the second loop has nothing to
// do and the result is empty.
std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t a = 0;
  std::size_t b = text.size();
  while (a < b && space(text[a])) ++a;
  while (b > a && space(text[b - 1])) --b;
  return std::string(text.substr(a, b - a));
}

// Declaring no capability is fine: an unset `files` and an empty `net` both pass. `files` has one
// accepted word, and every item of `net` has to be "tcp".
Status check_capabilities(const Manifest& m) {
  const Capabilities& c = m.capabilities;
  if (c.files && *c.files != "write") {
    return Error(m.type.id + ": [capabilities] files = \"" + *c.files +
                 "\" is not a capability. Write files = \"write\", for files under the "
                 "inspection's folder.");
  }
  for (const std::string& protocol : c.net) {
    if (protocol != "tcp") {
      return Error(m.type.id + ": [capabilities] net = [\"" + protocol +
                   "\"] is not one this engine provides. It provides net = [\"tcp\"].");
    }
  }
  return ok();
}

// Enforces that a branch has exactly one of `name` and `from`, and that `from` leads to a
// parameter whose type is "list". Having both is tested first, so that fault is reported even when
// `from` also names nothing.
Status check_branches(const Manifest& m) {
  for (const BranchDecl& b : m.branch) {
    if (b.from) {
      if (!b.name.empty()) {
        return Error(m.type.id + ": [[branch]] '" + b.name + "' has both a `name` and `from = \"" +
                     *b.from +
                     "\"`; it is one arrow called `name`, or one arrow per item of the list "
                     "`from` names");
      }
      const ParamDecl* p = find_param(m, *b.from);
      if (p == nullptr || p->type != "list") {
        return Error(m.type.id + ": [[branch]] takes its arrows `from = \"" + *b.from +
                     "\"`, which is not a `list` parameter of this type");
      }
    } else if (b.name.empty()) {
      return Error(m.type.id +
                   ": a [[branch]] needs a `name`, or `from` naming the list parameter its arrows "
                   "come from");
    }
  }
  return ok();
}

// Looks for repetition first and for unknown words second. A `further` category equal to an
// unknown main category is therefore reported as a repeat.
Status check_type_names(const Manifest& m) {
  const TypeDecl& t = m.type;
  for (const std::string& alias : t.aliases) {
    // Trimming serves this test alone, so that an alias made of spaces counts as empty. The
    // comparison below uses the alias exactly as written, case included.
    if (trimmed(alias).empty()) {
      return refusal(m, "an empty `aliases` entry matches every search.");
    }
    if (alias == t.id || alias == t.name) {
      return refusal(m, "alias " + quoted(alias) +
                            " is already this type's id or name. `aliases` is for the *other* "
                            "names it answers to, such as the benchmark's spelling of the same "
                            "tool.");
    }
  }
  for (const std::string& further : t.also_in) {
    if (further == t.category) {
      return refusal(m, "category " + quoted(further) +
                            " is already this type's `category`. `also_in` names the *further* "
                            "palette categories it belongs in.");
    }
  }
  // The return type is spelled out because the two exits differ: one returns ok() and the other
  // the Error from refusal, and both have to become a Status.
  auto check_palette = [&](const std::string& word) -> Status {
    if (std::find(kPaletteCategories.begin(), kPaletteCategories.end(), word) !=
        kPaletteCategories.end()) {
      return ok();
    }
    // The list is built from kPaletteCategories when needed, so the message follows the table when
    // a category is added.
    std::string all;
    for (std::string_view c : kPaletteCategories) {
      if (!all.empty()) all += ", ";
      all += c;
    }
    return refusal(m, quoted(word) + " is not a palette category. The categories are " + all +
                          ". They are the incumbent tool's, spelled its way, because that is the "
                          "word somebody arriving from it already has for the drawer.");
  };
  VELMOR_CHECK(check_palette(t.category));
  for (const std::string& further : t.also_in) VELMOR_CHECK(check_palette(further));
  return ok();
}

Status check_inputs(const Manifest& m) {
  std::vector<std::string> defaults;
  for (const InputDecl& in : m.input) {
    if (in.default_port) defaults.push_back(in.name);
  }
  // std::unique removes only neighbours that are equal, so the names must be sorted first.
  // Defaults b, a, b become a, b, b and then a, b: two names, refused as ["a", "b"]. Two inputs
  // that share one name count once, and no default at all is accepted.
  std::sort(defaults.begin(), defaults.end());
  defaults.erase(std::unique(defaults.begin(), defaults.end()), defaults.end());
  if (defaults.size() > 1) {
    std::string list = "[";
    for (std::size_t i = 0; i < defaults.size(); ++i) {
      if (i > 0) list += ", ";
      list += "\"" + defaults[i] + "\"";
    }
    list += "]";
    return refusal(m, "inputs " + list +
                          " are both marked `default_port`, and a bare node reference resolves "
                          "to exactly one. Keep `default_port = true` on one of them.");
  }
  if (m.type.annotates) {
    const std::string& target = *m.type.annotates;
    // Name and `variadic` have to hold for the same input, so naming an existing input that takes
    // a single reference is refused as well.
    const bool found = std::any_of(m.input.begin(), m.input.end(), [&](const InputDecl& in) {
      return in.name == target && in.variadic;
    });
    if (!found) {
      return refusal(m, "`annotates = \"" + target +
                            "\"` names no list input. It says which input's references the "
                            "picture shows, so it names an `[[input]]` with `variadic = true`.");
    }
  }
  // The name is reserved whatever type or other settings the port has.
  if (has_port(m, "status")) {
    return refusal(m,
                   "`status` is generated by the engine on every node and is deliberately "
                   "outside a manifest's control. A node type that could redefine its own run "
                   "status could lie to the status node, and the status node is what the "
                   "controller trusts. Remove the `status` port; a judging node's answer is "
                   "called `verdict`.");
  }
  return ok();
}

Status check_scan_and_dimensions(const Manifest& m) {
  for (const ParamDecl& p : m.param) {
    // `scan` is optional. When it is set, the parameter's type is tested before the word, so a
    // wrong word on something other than a region gets the message about the type.
    if (!p.scan) continue;
    if (p.type != "region") {
      return refusal(m, "parameter " + quoted(p.path) + " declares `scan` and is a " + p.type +
                            ", not a region. `scan` says how a tool traverses a *region*, which "
                            "is the only thing that has a direction to draw.");
    }
    if (*p.scan != "along") {
      return refusal(m, "parameter " + quoted(p.path) + " declares scan = \"" + *p.scan +
                            "\", which this engine does not know. Accepted: along. Leave the key "
                            "out if the tool does not traverse its region in a direction.");
    }
  }
  for (const ParamDecl& p : m.param) {
    // These three type names are what counts as a number here. A new numeric type has to be added,
    // or its parameters could leave out the dimension unnoticed.
    const bool numeric = p.type == "f32" || p.type == "f64" || p.type == "int";
    if (numeric && !p.dimension && !p.dimension_from) {
      return refusal(m, "parameter " + quoted(p.path) +
                            " is numeric and declares no `dimension`. Every number carries one: "
                            "write `dimension = \"count\"` or `\"ratio\"` if it is neither a "
                            "length nor an angle, or `dimension_from` if another parameter "
                            "decides it.");
    }
    // Applies to non-numeric parameters too: any dimension that is written has to parse. With
    // `dimension_from` alone there is nothing to parse yet, and check_param_references later
    // confirms that the named parameter exists.
    if (p.dimension) {
      auto dim = parse_dimension(*p.dimension);
      if (!dim.ok()) {
        return std::move(dim).error().context("in manifest " + quoted(m.type.id) + ", parameter " +
                                              quoted(p.path));
      }
    }
  }
  return ok();
}

// Ties a preset's word to the port type it can score. Both are compared as exact text with what
// the manifest says.
struct TunePreset {
  std::string_view word;
  std::string_view type;
};
// The refusal in check_ports spells these words out by hand, so a new row needs that message
// changed as well.
constexpr TunePreset kTunePresets[] = {{"edge", "f32"}, {"match", "f32"}, {"read-rate", "bool"}};

// Checks a port in three steps: its dimension, its tune preset, then its type together with the
// dimension. The parsed results are dropped, since only their errors matter here.
Status check_ports(const Manifest& m) {
  for (const PortSpec& port : m.port) {
    const std::string where = "in manifest " + quoted(m.type.id) + ", port " + quoted(port.name);
    if (port.dimension) {
      auto dim = parse_dimension(*port.dimension);
      if (!dim.ok()) return std::move(dim).error().context(where);
    }
    if (port.tune) {
      // Stays null when no row matches, which is how an unknown word is told from a known one on
      // the wrong port type.
      const TunePreset* preset = nullptr;
      for (const TunePreset& t : kTunePresets) {
        if (t.word == *port.tune) preset = &t;
      }
      if (preset == nullptr) {
        return Error(where + ": tune = \"" + *port.tune +
                     "\" is not a preset. The presets are edge, match, read-rate");
      }
      // For example, `read-rate` on an f32 port is refused because that row asks for a bool.
      if (port.type != preset->type) {
        return Error(where + ": the " + std::string(preset->word) + " preset scores a " +
                     std::string(preset->type) + ", and this port is a " + port.type);
      }
    }
    // Passes the dimension by pointer, null when the port has none, so type and dimension are
    // judged together. A dimension that parses alone can still be refused with this type.
    auto type = parse_value_type(port.type, port.dimension ? &*port.dimension : nullptr);
    if (!type.ok()) return std::move(type).error().context(where);
  }
  return ok();
}

// Resolves the places where one parameter names another, then tests the rules that concern a
// parameter's role. The named parameter may stand before or after the one that names it, because
// find_param searches the whole list.
Status check_param_references(const Manifest& m) {
  for (const ParamDecl& p : m.param) {
    if (p.dimension_from && find_param(m, *p.dimension_from) == nullptr) {
      return refusal(m, "parameter " + quoted(p.path) + " takes its dimension from " +
                            quoted(*p.dimension_from) +
                            ", which is not a parameter of this node type.");
    }
    for (const std::string& folder : p.file_in) {
      const ParamDecl* holder = find_param(m, folder);
      if (holder == nullptr) {
        return refusal(m, "parameter " + quoted(p.path) + " names a file inside " + quoted(folder) +
                              ", which is not a parameter of this node type.");
      }
      // The holder has to satisfy one of the two conditions. A holder that exists but is, say, a
      // plain number is refused here, not by the lookup above.
      if (holder->file != FileRole::read_dir && !holder->registry) {
        return refusal(m, "parameter " + quoted(p.path) + " names a file inside " + quoted(folder) +
                              ", but " + quoted(folder) +
                              " is neither `file = \"read_dir\"` nor a `registry` name. One of "
                              "those is what tells the engine how to find the folder.");
      }
    }
  }
  // Both flags look across all parameters, since the folder and the file name inside it may be two
  // different ones.
  const bool folder_input = std::any_of(m.param.begin(), m.param.end(), [](const ParamDecl& p) {
    return p.input_path && p.file == FileRole::read_dir;
  });
  const bool frame_input =
      std::any_of(m.param.begin(), m.param.end(), [](const ParamDecl& p) { return p.input_frame; });
  // Comparing the flags covers both directions: having both or neither passes, and having just one
  // is refused.
  if (folder_input != frame_input) {
    return refusal(m,
                   "`--input` names one picture, so a source whose `input_path` parameter is a "
                   "folder (`file = \"read_dir\"`) must also declare `input_frame = true` on the "
                   "parameter that takes the file name, and only such a source may declare it.");
  }
  for (const ParamDecl& p : m.param) {
    // Without a `values` list there is nothing to compare with, so `input_source` may then be any
    // word.
    if (!p.input_source || p.values.empty()) continue;
    if (std::find(p.values.begin(), p.values.end(), *p.input_source) == p.values.end()) {
      std::string words;
      for (const std::string& v : p.values) {
        if (!words.empty()) words += ", ";
        words += v;
      }
      return refusal(m, "parameter " + quoted(p.path) + " declares input_source = \"" +
                            *p.input_source + "\", which is not one of its values (" + words + ")");
    }
  }
  // The two tests together make `chain` and clauses go hand in hand: a chain must have at least
  // one clause, and no other type may have any.
  for (const ParamDecl& p : m.param) {
    if (p.type == "chain" && p.clause.empty()) {
      return refusal(m, "parameter " + quoted(p.path) +
                            " is a chain and declares no `[[param.clause]]`. A chain is an "
                            "ordered list of typed clauses; without their schema the editor has "
                            "nothing to offer and nothing to validate.");
    }
    if (p.type != "chain" && !p.clause.empty()) {
      return refusal(m, "parameter " + quoted(p.path) + " declares clauses but is a `" + p.type +
                            "`. Clauses belong to `chain`.");
    }
  }
  return ok();
}

// Whether the field path `of` leads to a declared port through declared fields.
bool field_owner_declared(const Manifest& m, const std::string& of) {
  // Walks the path from left to right. For `hits.item.box` the port `hits` must exist, then a
  // field `item` of `hits`, then a field `box` of `hits.item`. Without a dot, find gives npos, the
  // whole text is the port name and the loop does not run.
  std::size_t dot = of.find('.');
  if (!has_port(m, of.substr(0, dot))) return false;
  while (dot != std::string::npos) {
    const std::size_t next = of.find('.', dot + 1);
    const std::string walked = of.substr(0, dot);
    // The length is the gap between two dots. In `hits.item.box` they are at 4 and 9, so the
    // segment starts at 5 and has 9 - 4 - 1 = 4 characters, `item`. The last segment runs to the
    // end.
    const std::string segment =
        of.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    // Searches all fields, so a nested field may be declared ahead of its owner. The owner and the
    // name must match in the same declaration.
    const bool declared = std::any_of(m.field.begin(), m.field.end(), [&](const FieldDecl& f) {
      return f.of == walked && f.name == segment;
    });
    if (!declared) return false;
    dot = next;
  }
  return true;
}

// Ownership is tested before dimension and type, so the path shown in the later messages is known
// to lead to a declared port.
Status check_fields(const Manifest& m) {
  for (const FieldDecl& f : m.field) {
    if (!field_owner_declared(m, f.of)) {
      return refusal(m, "field " + quoted(f.name) + " says it belongs to port " + quoted(f.of) +
                            ", which this node type does not declare.");
    }
    const std::string where =
        "in manifest " + quoted(m.type.id) + ", field '" + f.of + "." + f.name + "'";
    if (f.dimension) {
      auto dim = parse_dimension(*f.dimension);
      if (!dim.ok()) return std::move(dim).error().context(where);
    }
    auto type = parse_value_type(f.type, f.dimension ? &*f.dimension : nullptr);
    if (!type.ok()) return std::move(type).error().context(where);
  }
  return ok();
}

// Covers `yields` in its two places, first on the parameters themselves and then on their entries.
// An entry is judged by its own type, so its parameter need not be an expression.
Status check_yields(const Manifest& m) {
  for (const ParamDecl& p : m.param) {
    if (!p.yields) continue;
    if (p.type != "expression") {
      return refusal(m, "parameter " + quoted(p.path) + " declares `yields` and is `" + p.type +
                            "`, not an expression. `yields` says what an expression has to come "
                            "out as; on anything else there is nothing to come out.");
    }
    // There is no separate dimension to hand over for `yields`, hence the null pointer: the text
    // has to parse as a type by itself.
    auto type = parse_value_type(*p.yields, nullptr);
    if (!type.ok()) {
      return std::move(type).error().context("in manifest " + quoted(m.type.id) + ", parameter " +
                                             quoted(p.path) + ": `yields`");
    }
  }
  for (const ParamDecl& p : m.param) {
    for (const EntryDecl& e : p.entry) {
      if (!e.yields) continue;
      if (e.type != "expression") {
        return refusal(m, "entry " + quoted(e.name) + " of parameter " + quoted(p.path) +
                              " declares `yields` and is `" + e.type + "`, not an expression.");
      }
      auto type = parse_value_type(*e.yields, nullptr);
      if (!type.ok()) {
        return std::move(type).error().context("in manifest " + quoted(m.type.id) + ", parameter " +
                                               quoted(p.path) + " entry " + quoted(e.name) +
                                               ": `yields`");
      }
    }
  }
  return ok();
}

Status check_port_sources(const Manifest& m) {
  for (const PortSpec& port : m.port) {
    if (port.starts_on && port.derived_from) {
      return refusal(m, "port " + quoted(port.name) + " is `starts_on` and also derived from " +
                            quoted(*port.derived_from) +
                            ". A derived port is one name per entry of a list, so there is no "
                            "single port for a new node to start with -- drop `starts_on`, and "
                            "let whoever adds the entries switch the ports on with `velmor "
                            "outputs`.");
    }
  }
  for (const PortSpec& port : m.port) {
    // Names that begin with `facts.` do not refer to a parameter and are skipped. Any other value,
    // such as `columns`, must be the path of a parameter of this manifest.
    if (!port.fields_from || port.fields_from->starts_with("facts.")) continue;
    if (find_param(m, *port.fields_from) == nullptr) {
      return refusal(m, "port " + quoted(port.name) + " takes its fields from " +
                            quoted(*port.fields_from) +
                            ", which is not a parameter of this node type.");
    }
  }
  return ok();
}

// Goes both ways between enums and ports: declared enums must contain `ok`, and an enum that a
// port uses must be declared. An enum without values fails the first test, as any_of over an empty
// list is false.
Status check_enums(const Manifest& m) {
  for (const EnumDecl& e : m.enum_) {
    const bool has_ok = std::any_of(e.value.begin(), e.value.end(),
                                    [](const EnumValue& v) { return v.name == "ok"; });
    if (!has_ok) {
      return refusal(m, "enum " + quoted(e.name) +
                            " has no `ok` value. Add one: every domain enum includes `ok`, "
                            "because that is what lets one predicate answer \"did this work\" "
                            "across every enum without the engine knowing any of their names.");
    }
  }
  for (const PortSpec& port : m.port) {
    auto type = parse_value_type(port.type, nullptr);
    // A parse failure is passed over on purpose. check_ports has already parsed this type along
    // with its dimension, so a failure here comes from leaving the dimension out, and this loop
    // looks for enums alone.
    if (!type.ok() || type->kind != ValueTypeKind::Enum) continue;
    const std::string& name = type->enum_name;
    const bool declared = std::any_of(m.enum_.begin(), m.enum_.end(),
                                      [&](const EnumDecl& e) { return e.name == name; });
    if (!declared) {
      return refusal(m, "port " + quoted(port.name) + " is `enum<" + name +
                            ">` and no `[[enum]]` block declares " + quoted(name) +
                            ". The values would render as bare words with nowhere to look them "
                            "up: add an `[[enum]]` block with `name = \"" +
                            name + "\"` that lists them.");
    }
  }
  return ok();
}

Status check_checks(const Manifest& m) {
  for (std::size_t i = 0; i < m.check.size(); ++i) {
    const CheckDecl& c = m.check[i];
    // Compares with earlier checks only, so each pair is looked at once. With ids a, b, a the
    // refusal comes at i = 2 and j = 0.
    for (std::size_t j = 0; j < i; ++j) {
      if (m.check[j].id == c.id) return refusal(m, "two checks share the id " + quoted(c.id));
    }
    // Tests that the clause parses and drops the result. Unlike check_conditions, this does not go
    // through condition_check.
    auto parsed = expr_parse(c.when);
    if (!parsed.ok()) {
      return std::move(parsed).error().context("in manifest " + quoted(m.type.id) + ", check " +
                                               quoted(c.id) + ": its `when` clause");
    }
  }
  return ok();
}

// The conditions that decide which inputs, ports and one-of groups a node has. One that does not
// parse, or reads a name it cannot see, could never decide anything: refused here rather than
// left to count as true on every node.
Status check_conditions(const Manifest& m) {
  // Built once and captured by reference in the lambdas below, which add the part that tells which
  // input, port or group is meant.
  const std::string manifest = "in manifest " + quoted(m.type.id);
  for (const InputDecl& in : m.input) {
    // A missing `when` is not a fault and is skipped, here and in the two loops that follow.
    if (!in.when) continue;
    VELMOR_CHECK(with_context(condition_check(*in.when), [&] {
      return manifest + ", input " + quoted(in.name) + ": its `when` clause";
    }));
  }
  for (const PortSpec& port : m.port) {
    if (!port.when) continue;
    VELMOR_CHECK(with_context(condition_check(*port.when), [&] {
      return manifest + ", port " + quoted(port.name) + ": its `when` clause";
    }));
  }
  for (std::size_t i = 0; i < m.requires_one_of.size(); ++i) {
    const OneOf& group = m.requires_one_of[i];
    if (!group.when) continue;
    VELMOR_CHECK(with_context(condition_check(*group.when), [&] {
      // The message identifies a group by its position, counted from 1, so index 0 is reported as
      // entry 1.
      return manifest + ", `requires_one_of` entry " + std::to_string(i + 1) +
             ": its `when` clause";
    }));
  }
  return ok();
}

}  // namespace

// Can be called on any Manifest, not just one fresh from manifest_parse, and leaves it unchanged.
// A new rule belongs in one of the checks below or in a new one added to this list, since nothing
// else here calls them.
Status manifest_validate(const Manifest& m) {
  // Comes first because the other rules describe version 1. A manifest of another version is told
  // so, rather than being refused over some detail.
  if (m.manifest_version != 1) {
    return Error("manifest_version " + std::to_string(m.manifest_version) +
                 " is not one this engine reads (it reads 1)");
  }
  VELMOR_CHECK(check_capabilities(m));
  VELMOR_CHECK(check_branches(m));
  // The icon is optional, but one that is present and blank still goes to check_icon, which
  // refuses it.
  if (m.type.icon) VELMOR_CHECK(check_icon(*m.type.icon, m.type.id));
  VELMOR_CHECK(check_type_names(m));
  VELMOR_CHECK(check_inputs(m));
  VELMOR_CHECK(check_scan_and_dimensions(m));
  VELMOR_CHECK(check_ports(m));
  VELMOR_CHECK(check_param_references(m));
  VELMOR_CHECK(check_fields(m));
  VELMOR_CHECK(check_yields(m));
  VELMOR_CHECK(check_port_sources(m));
  VELMOR_CHECK(check_enums(m));
  VELMOR_CHECK(check_checks(m));
  VELMOR_CHECK(check_conditions(m));
  return ok();
}

// A caller gets either a Manifest that passed manifest_validate or an error, never a parsed but
// refused one.
Result<Manifest> manifest_load(std::string_view text) {
  Result<Manifest> read = manifest_parse(text);
  // This context cannot name the manifest, because without a successful parse there is no id to
  // read. The errors from manifest_validate carry the id or the version themselves, so they are
  // passed on without an extra line.
  if (!read.ok()) return std::move(read).error().context("parsing node manifest");
  VELMOR_CHECK(manifest_validate(*read));
  return read;
}

}  // namespace velmor

#include "edit/canonical.hpp"

#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "edit/doc_helpers.hpp"
#include "edit/edit_frame.hpp"
#include "pipeline/pipeline_file.hpp"

namespace velmor {
namespace {

using Settings = std::vector<std::pair<std::string, toml::Item>>;

bool sort_table_by_names(edit::TableRef& table, const std::vector<std::string>& names) {
  return table.sort_lines([&](std::size_t, std::string_view key) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == key) return i;
    return names.size();
  });
}

// The default variant's settings by node id, each a (path, value) list in the order written.
std::map<std::string, Settings, std::less<>> default_variant_settings(toml::Document& doc) {
  std::map<std::string, Settings, std::less<>> out;
  edit::TableRef root = edit::TableRef::root(doc);
  const toml::Item* chosen = root.value("default_variant");
  if (!chosen || chosen->kind != toml::Kind::String) return out;
  if (root.kind("variant") != edit::ChildKind::TableArray) return out;
  for (std::size_t s : root.table_array("variant")) {
    edit::TableRef variant = edit::TableRef::section(doc, s);
    const toml::Item* id = variant.value("id");
    if (!id || id->kind != toml::Kind::String || id->text != chosen->text) continue;
    std::optional<edit::TableRef> set = variant.table("set");
    if (!set) return out;
    for (const std::string& key : set->keys()) {
      std::size_t dot = key.find('.');
      if (dot == std::string::npos || set->kind(key) != edit::ChildKind::Value) continue;
      toml::Item value = *set->value(key);
      if (value.is_inline_table()) continue;
      // The copy is written without the variant line's spacing and comment, so that it stays
      // valid wherever it lands (an inline table has no room for a comment).
      value.decor = {};
      out[key.substr(0, dot)].emplace_back(key.substr(dot + 1), std::move(value));
    }
    return out;
  }
  return out;
}

bool equals_default(const toml::Item& item, const toml::Value& def) {
  switch (item.kind) {
    case toml::Kind::String:
      return def.is_string() && def.as_string() == item.text;
    case toml::Kind::Integer:
      return def.is_integer() && def.as_integer() == item.integer;
    case toml::Kind::Float:
      return def.is_float() && def.as_float() == item.number;
    case toml::Kind::Boolean:
      return def.is_boolean() && def.as_boolean() == item.boolean;
    default:
      return false;
  }
}

double wrap_angle(double x) {
  double r = std::fmod(x + 180.0, 360.0);
  if (r < 0) r += 360.0;
  r -= 180.0;
  if (r >= 180.0) r -= 360.0;
  return r;
}

bool is_angle(const ParamDecl& decl) {
  return decl.dimension && decl.dimension->is_string() && decl.dimension->as_string() == "angle";
}

void format_params(edit::TableRef params, const Manifest& manifest, const Settings* settings) {
  std::vector<std::string> protected_names;
  if (settings) protected_names = set_dotted_entries(params, *settings);
  std::vector<std::string> names = declared_setting_order(manifest);

  // Angles come into range before defaults are compared, so that an angle that wraps onto its
  // default is left out by the same pass and a second pass changes nothing.
  for (const ParamDecl& decl : manifest.param) {
    if (!is_angle(decl) || decl.path.find('.') != std::string::npos) continue;
    toml::Item* v =
        params.kind(decl.path) == edit::ChildKind::Value ? params.value(decl.path) : nullptr;
    if (!v || v->kind != toml::Kind::Float || !std::isfinite(v->number)) continue;
    if (v->number >= -180.0 && v->number < 180.0) continue;
    v->replace_keep_decor(toml::Item::float_value(wrap_angle(v->number)));
  }

  bool removed = false;
  for (const ParamDecl& decl : manifest.param) {
    if (!decl.default_ || decl.path.find('.') != std::string::npos) continue;
    bool guarded = false;
    for (const auto& n : protected_names) guarded = guarded || n == decl.path;
    if (guarded || params.kind(decl.path) != edit::ChildKind::Value) continue;
    const toml::Item* v = params.value(decl.path);
    if (v && equals_default(*v, *decl.default_)) removed = params.remove(decl.path) || removed;
  }
  bool reordered = sort_table_by_names(params, names);
  if ((removed || reordered) && params.is_inline())
    edit::standard_inline_spacing(*params.inline_item());
}

void format_node(toml::Document& doc, std::size_t section, const ManifestRegistry& registry,
                 const std::map<std::string, Settings, std::less<>>& variant) {
  edit::TableRef node = edit::TableRef::section(doc, section);
  const toml::Item* type = node.value("type");
  std::string id = edit_node_id(doc, section).value_or("");
  const Settings* settings = nullptr;
  if (auto it = variant.find(id); it != variant.end()) settings = &it->second;
  const Manifest* manifest = nullptr;
  if (type && type->kind == toml::Kind::String)
    manifest = manifest_registry_get(registry, type->text);

  if (const toml::Item* enabled = node.value("enabled");
      enabled && enabled->kind == toml::Kind::Boolean && enabled->boolean)
    node.remove("enabled");
  if (settings && node.kind("params") == edit::ChildKind::None) node.add_section_table("params");

  if (manifest && node.kind("params") != edit::ChildKind::None) {
    if (std::optional<edit::TableRef> params = node.table("params")) {
      format_params(*params, *manifest, settings);
      edit::TableRef node_again = edit::TableRef::section(doc, section);
      if (std::optional<edit::TableRef> after = node_again.table("params"); after && after->empty())
        node_again.remove("params");
    }
  }
  reformat_floats_in_item(edit::TableRef::section(doc, section));
  node_key_order(doc, section);
}

void lf_only(std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  s = std::move(out);
}
void lf_only(std::optional<std::string>& s) {
  if (s) lf_only(*s);
}
void lf_only(toml::Decor& d) {
  lf_only(d.prefix);
  lf_only(d.suffix);
}
void lf_only(toml::Key& key) {
  for (auto& part : key) lf_only(part.decor);
}
void lf_only(toml::Item& item) {
  lf_only(item.decor);
  lf_only(item.trailing);
  for (auto& inner : item.items) lf_only(inner);
  for (auto& entry : item.entries) {
    lf_only(entry.key);
    lf_only(entry.value);
    lf_only(entry.eol);
  }
}

// Line ends become LF everywhere except inside string values, whose content is never changed.
void lf_line_ends(toml::Document& doc) {
  for (toml::Section& section : doc.sections()) {
    lf_only(section.prefix);
    lf_only(section.suffix);
    lf_only(section.eol);
    lf_only(section.header);
    for (toml::Entry& entry : section.entries) {
      lf_only(entry.key);
      lf_only(entry.value);
      lf_only(entry.eol);
    }
  }
  lf_only(doc.trailing());
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::vector<std::string> declared_setting_order(const Manifest& manifest) {
  std::vector<std::string> names;
  for (const InputDecl& in : manifest.input) names.push_back(in.name);
  for (const ParamDecl& p : manifest.param) names.push_back(p.path.substr(0, p.path.find('.')));
  return names;
}

bool sort_keys_by_names(edit::TableRef table, const std::vector<std::string>& names) {
  return sort_table_by_names(table, names);
}

Result<std::string> pipeline_format(std::string_view text, const ManifestRegistry& registry) {
  while (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  Result<toml::Document> opened = edit_open(text);
  if (!opened.ok()) return std::move(opened).error().context("parsing pipeline for formatting");
  toml::Document doc = std::move(opened).value();

  edit::TableRef root = edit::TableRef::root(doc);
  if (root.kind("format_version") == edit::ChildKind::None)
    return Error(fmt::format(
        "this pipeline has no `format_version`, and `fmt` will not add one.\nThere are two formats "
        "now and they disagree about what an arrow between two nodes means: in format 1 it said "
        "what fed what, in format {0} it says what runs next. Writing a version in would be this "
        "tool deciding which of those a file it has never seen was written against.\nAdd "
        "`format_version = {0}` as the first line if this pipeline uses `next`, or convert it "
        "first if it uses `inputs`.",
        kPipelineFormatVersion));

  auto& lines = doc.root().entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].key.front().name != "format_version") continue;
    if (i == 0) break;
    toml::Entry moved = std::move(lines[i]);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    bool last_open = moved.eol.empty();
    if (last_open) {
      moved.eol = "\n";
      lines.back().eol.clear();
    }
    lines.insert(lines.begin(), std::move(moved));
    break;
  }

  auto variant = default_variant_settings(doc);
  std::vector<std::size_t> nodes = edit_node_sections(doc);
  // Last node first: a node's own changes move only the sections after it.
  for (std::size_t k = nodes.size(); k-- > 0;) format_node(doc, nodes[k], registry, variant);

  lf_line_ends(doc);
  std::string out = doc.render();
  while (out.substr(0, kBom.size()) == kBom) out.erase(0, kBom.size());
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

}  // namespace velmor

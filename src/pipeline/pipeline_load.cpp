// Loading `pipeline.toml` into a Pipeline: the format gate, the records, variants and variables,
// then node by node settings, creation, binding, configuration, outputs, wires and arrows, then
// the flow graph, the state store, decision settings and variable reads.
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include "base/files.hpp"
#include "toml/document.hpp"

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "graph/node_unconfigured.hpp"
#include "manifest/manifest_query.hpp"
#include "manifest/param_path.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_file.hpp"
#include "pipeline/variable.hpp"
#include "toml/error.hpp"

namespace velmor {
namespace {

// A value's kind as the wiring and arrow messages name it.
std::string kind_phrase(const toml::Value& value) {
  // There is no test for strings: whatever fails every check here is called a string, so a new
  // kind of value would need its own line above the last return.
  if (value.is_integer()) return "a whole number";
  if (value.is_float()) return "a number";
  if (value.is_boolean()) return "a boolean";
  if (value.is_datetime()) return "a date";
  if (value.is_array()) return "a list";
  if (value.is_table()) return "a table";
  return "a string";
}

// Passes the key to the table as it stands, without splitting it at dots. `params` must already be
// a table, which apply_input_picture makes sure of before its first call.
void set_top(toml::Value& params, const std::string& key, std::string text) {
  toml::Table& table = params.as_table();
  if (toml::Value* slot = table.find(key)) {
    *slot = toml::Value::string(std::move(text));
  } else {
    table.add(key, toml::Value::string(std::move(text)));
  }
}

// The run's picture replaces the camera of every source type that declares where it reads.
void apply_input_picture(toml::Value& params, const Manifest& manifest,
                         const std::string& picture) {
  if (!params.is_table()) return;
  bool read_dir = false;
  // Whether some input path is read as a directory is settled before anything is written, because
  // it decides what every input path receives: the picture's folder or the picture itself.
  for (const ParamDecl& p : manifest.param) {
    if (p.input_path && p.file == FileRole::read_dir) read_dir = true;
  }
  // For `shots/a.png` the folder is `shots` and the name is `a.png`. A bare `a.png` has an empty
  // parent, so the folder becomes `.`. A path that ends in a separator has no filename, and then
  // the whole text serves as the name.
  const std::filesystem::path path(utf8_path(picture));
  std::string folder = path_utf8(path.parent_path());
  if (folder.empty()) folder = ".";
  const std::string name = path.has_filename() ? path_utf8(path.filename()) : picture;
  for (const ParamDecl& p : manifest.param) {
    if (p.input_path) set_top(params, p.path, read_dir ? folder : picture);
  }
  // The value comes from the manifest, not from the picture. This pass runs after the paths are
  // set, so a parameter marked both ways ends up with its `input_source` text.
  for (const ParamDecl& p : manifest.param) {
    if (p.input_source) set_top(params, p.path, *p.input_source);
  }
  // The frame name is needed only when the paths were given a folder. Otherwise they already name
  // the file.
  if (read_dir) {
    for (const ParamDecl& p : manifest.param) {
      if (p.input_frame) set_top(params, p.path, name);
    }
  }
}

// The stored operator values of one node that its grants still allow, written into its settings;
// a note for each value left out, when there is a stream for them.
Status apply_operator_values(toml::Value& params, const std::string& node_id,
                             const AuthorityGrants& grants, const StateStore* store,
                             std::ostream* notes) {
  if (store == nullptr) return ok();
  for (const auto& [key, value] : store->adjust) {
    // Store keys have the form `<node>.<path>` and are cut at the first dot, so `cam.roi.x`
    // belongs to node `cam` with path `roi.x`. The whole part before the dot is compared, so
    // `cam2.x` does not match `cam`.
    const std::size_t dot = key.find('.');
    if (dot == std::string::npos || key.compare(0, dot, node_id) != 0) continue;
    const std::string path = key.substr(dot + 1);
    auto grant = grants.find(path);
    if (grant == grants.end()) {
      if (notes != nullptr) *notes << authority_note_no_grant(node_id, path);
      continue;
    }
    // A stored value is tested against the grant as the pipeline declares it now. A refused value
    // is only skipped, so the node keeps the setting it had and the load goes on; the write below
    // is the one step here that can fail the load.
    Status check = authority_check(grant->second, value);
    if (!check.ok()) {
      if (notes != nullptr) *notes << authority_note_refused(node_id, path, check.error().text());
      continue;
    }
    VELMOR_CHECK(set_param_path(params, path, value));
  }
  return ok();
}

// `wires` runs parallel to `ports.inputs`: one wire for each input, in the same order.
// check_variable_references relies on that when it looks up the input behind a wire by index.
struct NodeSetup {
  NodePorts ports;
  std::vector<Wire> wires;
  std::vector<Problem> problems;  // unfed_input first, then bad_reference
};

// Binding, configuring, `outputs` and wiring of one node; a failure here makes the node
// unconfigured in a tolerant load.
Result<NodeSetup> setup_node(Node& node, const NodeSpec& spec, const NodeContext& context,
                             const toml::Value& settings,
                             const std::vector<std::pair<std::string, toml::Value>>& values) {
  const std::string& id = spec.id.value;
  // Binding comes before configuring, so the node already has its id, variables and variants when
  // it works out its ports.
  VELMOR_CHECK(
      with_context(node.bind(context), [&] { return "giving node '" + id + "' its environment"; }));
  NodeSetup setup;
  // The ports are the result of configuring, so they can differ with the settings. The checks on
  // `outputs` and on the wires below therefore run against this configuration and not against the
  // manifest.
  VELMOR_TRY_ASSIGN(setup.ports, with_context(node.configure(settings),
                                              [&] { return "configuring node '" + id + "'"; }));
  NodePorts& ports = setup.ports;
  std::vector<std::string> output_names;
  for (const PortDecl& p : ports.outputs) output_names.push_back(p.name);

  // Without an `outputs` key nothing is narrowed: the `worked_out` flags stay as the node set them
  // and read_fields is not called.
  if (spec.outputs) {
    if (spec.outputs->empty()) {
      return Error("node '" + id +
                   "' has `outputs = []`, so it would work nothing out and every node reading it "
                   "would report absence. Remove the node, or name the outputs to keep: " +
                   join_texts(output_names, ", "));
    }
    for (const std::string& name : *spec.outputs) {
      // Tested before the lookup in `output_names`, so the author gets this explanation whether or
      // not the node lists `status` among its ports.
      if (name == "status") {
        return Error("node '" + id +
                     "' names `status` in `outputs`. That port is on every node and is always "
                     "produced: it is how a reader knows whether the other answers can be "
                     "believed, so it is not something a pipeline turns on or off. Leave it out; "
                     "it stays.");
      }
      if (std::find(output_names.begin(), output_names.end(), name) == output_names.end()) {
        return Error("node '" + id + "' names `" + name + "` in `outputs`, and a '" + spec.type +
                     "' has no such output. It has: " + join_texts(output_names, ", "));
      }
    }
    std::vector<std::string> kept;
    // Outputs that were not asked for stay in the port list and are only flagged. `kept` follows
    // the node's port order, not the order in the file, and node_reconfigure rebuilds the same
    // list from these flags after a later configure.
    for (PortDecl& p : ports.outputs) {
      p.worked_out =
          std::find(spec.outputs->begin(), spec.outputs->end(), p.name) != spec.outputs->end();
      if (p.worked_out) kept.push_back(p.name);
    }
    node.read_fields(kept);
  }

  // Names matched to an input that reads them. Whatever in `values` is still missing from this set
  // after the loop becomes a `bad_reference`.
  std::set<std::string> fed;
  std::vector<Problem> unfed;
  // Every path through this loop that does not return an error pushes exactly one wire, an empty
  // one if need be, which keeps wire and input indexes aligned. Missing feeds are collected rather
  // than returned, so a tolerant load can show all of them.
  for (const PortDecl& input : ports.inputs) {
    Wire wire = Wire::none();
    if (input.region_param) {
      // The input a region adds for its fixture reads the region's own `relative_to`.
      const toml::Value* text = parse_param_path(settings, *input.region_param + ".relative_to");
      // A `relative_to` that is missing or not a string counts as not fed, which is a problem only
      // when the input is required.
      if (text != nullptr && text->is_string()) {
        VELMOR_TRY_ASSIGN(Reference ref, with_context(parse_reference(text->as_string()), [&] {
                            return "in node '" + id + "', parameter '" + input.name +
                                   "' references '" + text->as_string() + "'";
                          }));
        wire = Wire::one(std::move(ref));
      } else if (input.required) {
        unfed.push_back(unfed_input_problem(id, input.name));
      }
      setup.wires.push_back(std::move(wire));
      continue;
    }
    // Here the node supplied the reference itself while configuring, so `values` is not consulted.
    // The name is not added to `fed` either, so a value written under it is reported among the
    // leftovers.
    if (input.reference) {
      VELMOR_TRY_ASSIGN(Reference ref, with_context(parse_reference(*input.reference), [&] {
                          return "in node '" + id + "', parameter '" + input.name +
                                 "' references '" + *input.reference + "'";
                        }));
      setup.wires.push_back(Wire::one(std::move(ref)));
      continue;
    }
    const toml::Value* value = nullptr;
    for (const auto& [name, v] : values) {
      if (name == input.name) {
        value = &v;
        break;
      }
    }
    // An optional input left out keeps the empty wire. A required one gets the same wire plus a
    // problem, and the loop goes on to the next input.
    if (value == nullptr) {
      if (input.required) unfed.push_back(unfed_input_problem(id, input.name));
      setup.wires.push_back(std::move(wire));
      continue;
    }
    fed.insert(input.name);
    auto parse = [&](const std::string& text) {
      return with_context(parse_reference(text), [&] {
        return "in node '" + id + "', '" + input.name + "' reads '" + text + "'";
      });
    };
    // A variadic input accepts a lone string as a list of one, so `"a.x"` and `["a.x"]` give it
    // the same wire.
    if (value->is_string()) {
      VELMOR_TRY_ASSIGN(Reference ref, parse(value->as_string()));
      wire = input.variadic ? Wire::list({std::move(ref)}) : Wire::one(std::move(ref));
    } else if (value->is_array()) {
      if (!input.variadic) {
        return Error("in node '" + id + "', '" + input.name +
                     "' reads one member, so it takes one reference rather than a list. Write `" +
                     input.name + " = \"<node>.<member>\"`.");
      }
      std::vector<Reference> refs;
      const auto& items = value->as_array();
      // Entries are parsed in file order and the wire keeps that order. The message counts from
      // one, so a bad entry at index 0 is reported as entry 1. An empty array gives a wire without
      // references, and its input still counts as fed.
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_string()) {
          return Error("in node '" + id + "', '" + input.name +
                       "' lists the members it reads, so every entry is a string; entry " +
                       std::to_string(i + 1) + " is " + kind_phrase(items[i]) + ".");
        }
        VELMOR_TRY_ASSIGN(Reference ref, parse(items[i].as_string()));
        refs.push_back(std::move(ref));
      }
      wire = Wire::list(std::move(refs));
    } else {
      return Error("in node '" + id + "', '" + input.name +
                   "' names another node's member, so it is a string; this is " +
                   kind_phrase(*value) + ". Write `" + input.name + " = \"<node>.<member>\"`.");
    }
    setup.wires.push_back(std::move(wire));
  }
  // Unfed inputs go in first because a strict load reports only the front problem: a missing feed
  // is then named ahead of a stray one.
  setup.problems = std::move(unfed);
  std::vector<std::string> input_names;
  for (const PortDecl& p : ports.inputs) input_names.push_back(p.name);
  // The names in `values` come from collect_wires, so the manifest declares them all as inputs.
  // One that is left over here is an input the type can have but that this configuration does not
  // read.
  for (const auto& [name, value] : values) {
    if (fed.count(name) != 0) continue;
    setup.problems.push_back(
        Problem{"bad_reference",
                "node '" + id + "' feeds '" + name + "', which type '" + spec.type +
                    "' does not read at this configuration. It reads: " +
                    (input_names.empty() ? std::string("nothing -- it is a source")
                                         : join_texts(input_names, ", ")) +
                    ".",
                id});
  }
  return setup;
}

// The node's arrows out.
Result<Arrows> read_next(const NodeSpec& spec, const std::vector<std::string>& branches) {
  const std::string& id = spec.id.value;
  if (!spec.next) return Arrows::none();
  const toml::Value& next = *spec.next;
  if (next.is_string()) return Arrows::to(next.as_string());
  if (next.is_table()) {
    const toml::Table& table = next.as_table();
    std::vector<Branch> out;
    // The arrows are built in the manifest's branch order, whatever the order of the keys in the
    // file. A branch without a key simply gets no arrow.
    for (const std::string& name : branches) {
      const toml::Value* target = table.find(name);
      if (target == nullptr) continue;
      if (!target->is_string()) {
        return Error("in node '" + id + "', branch '" + name +
                     "' names the node that runs next, so it is a node id as a string; this is " +
                     kind_phrase(*target) + ".");
      }
      out.push_back(Branch{name, target->as_string()});
    }
    // The first pass looked only for known branches, so this one catches the keys it would have
    // passed over in silence, such as a misspelt branch. It follows the table's sorted order, and
    // the first unknown key in that order is the one named.
    for (std::size_t i : table.sorted()) {
      const std::string& key = table.key(i);
      if (std::find(branches.begin(), branches.end(), key) != branches.end()) continue;
      return Error("node '" + id + "' sends the flow on branch '" + key + "', which type '" +
                   spec.type + "' does not have." +
                   (branches.empty()
                        ? std::string(" That type has one arrow out -- write `next = \"<id>\"`.")
                        : " It branches on: " + join_texts(branches, ", ") + "."));
    }
    return Arrows::table(std::move(out));
  }
  // Reached only when `next` is neither a string nor a table. The hint about `[node.next]` is
  // added just for types that branch, since the others take a single id.
  std::string tail;
  if (!branches.empty()) {
    tail = " Type '" + spec.type +
           "' branches, so it takes a table instead: `[node.next]` with one key per branch (" +
           join_texts(branches, ", ") + ").";
  }
  return Error("in node '" + id +
               "', `next` says which node runs after this one, so it is a node id as a string; "
               "this is " +
               kind_phrase(next) + "." + tail);
}

}  // namespace

// Rewrites the settings in place, one declared parameter at a time, so an error can leave earlier
// parameters already resolved. Both load_document and node_reconfigure hand it a copy, which keeps
// the text as written for the next resolution.
Status resolve_file_params(toml::Value& params, const Manifest& manifest,
                           const std::filesystem::path& folder) {
  for (const ParamDecl& p : manifest.param) {
    if (!p.file) continue;
    // New texts are gathered first and written after the walk, so `params` is not changed while
    // the values found in it are still being read.
    std::vector<std::pair<std::string, std::string>> resolved;
    for (const ParamPathValue& found : param_path_values(params, p.path)) {
      if (!found.value->is_string()) continue;
      const std::string& text = found.value->as_string();
      // Blank text means no file was named, so it is left alone instead of being joined to the
      // folder.
      if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;
      // What a node writes stays inside the inspection's folder unless the author wrote an
      // absolute path: a relative setting must not reach other folders through `..`.
      if (p.file == FileRole::write && path_climbs_out(utf8_path(text))) {
        return Error("`" + found.path + " = \"" + text +
                     "\"` climbs out of the inspection's folder with `..`. Write a path inside "
                     "the folder, or an absolute path to write somewhere else on purpose.");
      }
      resolved.emplace_back(found.path, path_utf8(resolve_path(folder, utf8_path(text))));
    }
    // A file the node writes by default is the inspection's too: with the setting left out, the
    // default lands in the folder, not wherever the program was started from.
    const bool plain_key = p.path.find_first_of(".[") == std::string::npos;
    // The default is filled in only when the key is absent altogether; a key that is present but
    // blank keeps its blank text. Paths with `.` or `[` are left out, since they lead into nested
    // tables or list entries and not to one top-level key.
    if (p.file == FileRole::write && plain_key && p.default_ && p.default_->is_string() &&
        parse_param_path(params, p.path) == nullptr) {
      resolved.emplace_back(p.path,
                            path_utf8(resolve_path(folder, utf8_path(p.default_->as_string()))));
    }
    for (auto& [path, text] : resolved) {
      VELMOR_CHECK(set_param_path(params, path, toml::Value::string(std::move(text))));
    }
  }
  return ok();
}

// Walks the manifest's inputs, not the node's keys, so the result is in manifest order and
// ordinary parameters never show up as wires. The values are copied. Without a manifest the list
// is empty, and setup_node then sees any input that needs a value from here as not fed.
std::vector<std::pair<std::string, toml::Value>> collect_wires(const toml::Value& params,
                                                               const Manifest* manifest) {
  std::vector<std::pair<std::string, toml::Value>> out;
  if (manifest == nullptr || !params.is_table()) return out;
  for (const InputDecl& input : manifest->input) {
    if (const toml::Value* value = params.as_table().find(input.name)) {
      out.emplace_back(input.name, *value);
    }
  }
  return out;
}

// Works on finished wires, so it covers references from input keys as well as those a node drew
// from its own parameters. It stops at the first unknown variable.
Status check_variable_references(const std::vector<NodeEntry>& nodes,
                                 const std::vector<Variable>& variables) {
  for (const NodeEntry& node : nodes) {
    for (std::size_t w = 0; w < node.wires.size(); ++w) {
      const Wire& wire = node.wires[w];
      // True when the reference came from a parameter's text and not from an input key. The author
      // may not recognise it as a wire, so the message then quotes the reference too. The index
      // test guards nodes with fewer inputs than wires.
      const bool own_text =
          w < node.inputs.size() && (node.inputs[w].region_param || node.inputs[w].reference);
      for (const Reference& ref : wire.refs) {
        // `var` in the node position stands for the pipeline's variables. The name is the port if
        // there is one, otherwise the first path element: with no port and a path of `limit`, `x`,
        // the variable looked up is `limit`. With neither, the name is empty.
        if (ref.node != "var") continue;
        const std::string name =
            ref.port ? *ref.port : (ref.path.empty() ? std::string() : ref.path.front());
        if (pipeline_variable(variables, name) != nullptr) continue;
        std::vector<std::string> names;
        for (const Variable& v : variables) names.push_back(v.name);
        return Error("node '" + node.id + "' reads `var." + name + "`, and " +
                     (names.empty() ? std::string("this pipeline declares none")
                                    : "it declares: " + join_texts(names, ", ")) +
                     ". A variable is declared with a `[[variable]]` block -- a name, a type, "
                     "and the value it starts at." +
                     (own_text ? " Read by `" + reference_text(ref) + "`." : std::string()));
      }
    }
  }
  return ok();
}

namespace {

// Shared by both kinds of source. A strict load returns the first error it meets. A tolerant one
// records failed node setups, feed problems and load problems in the graph and carries on, but
// errors in the format, variants, variables, authority, file paths or arrows still end it.
Result<Pipeline> load_document(std::string_view text, const NodeRegistry& registry,
                               PipelineLoadOptions options,
                               std::optional<std::filesystem::path> folder) {
  const bool tolerant = options.tolerant;

  // The gate runs on the raw text before the records are read, so a document in the wrong format
  // gets that answer instead of an error about some record.
  VELMOR_CHECK(pipeline_format_check(text));
  auto read = pipeline_file_read(text);
  if (!read.ok()) {
    return toml::to_error(text, read.error(), ErrorKind::TomlRecord).context("parsing pipeline");
  }
  PipelineFile file = std::move(read).value();

  Pipeline pipeline;
  // A lone `default_variant` counts as declaring variants, so it goes through variants_check and
  // is not silently ignored.
  const bool declares_variants = !file.variant.empty() || file.default_variant.has_value();
  const LoadedVariant* active = nullptr;
  if (!declares_variants) {
    if (options.requested_variant) {
      return Error(
          "a variant was asked for and this pipeline declares none. Add `[[variant]]` blocks and "
          "a `default_variant`, or drop the flag.");
    }
  } else {
    // `lines` and `specs` share indexes, so variants_check can tie a message to a line. The line
    // is taken before the spec is moved out, and is 1 when the position is unknown.
    std::vector<std::size_t> lines;
    std::vector<VariantSpec> specs;
    const LineIndex index(text);
    for (auto& v : file.variant) {
      lines.push_back(v.span.known ? index.line_of(v.span.start) : 1);
      specs.push_back(std::move(v.value));
    }
    VELMOR_TRY_ASSIGN(pipeline.variants, with_fixed_context(variants_check(file.default_variant,
                                                                           std::move(specs), lines),
                                                            "in this pipeline's variants"));
    // `active` is obtained from `pipeline.variants` and used again for every node below, so that
    // member must not be replaced until the node loop is done.
    VELMOR_TRY_ASSIGN(active, variant_choice(*pipeline.variants, options.requested_variant));
    pipeline.active_variant = active->id;
    pipeline.variant_ids = pipeline_variant_ids(*pipeline.variants);
  }
  VELMOR_TRY_ASSIGN(pipeline.variables,
                    with_fixed_context(variables_check(std::move(file.variable)),
                                       "in this pipeline's variables"));
  // Every node context gets this same pointer through `base`. When pipeline_for_variant later
  // writes through it, nodes see the new variant without being bound again.
  pipeline.selected_variant = std::make_shared<std::optional<std::string>>(pipeline.active_variant);

  NodeContext base = options.context;
  base.variables = pipeline.variables;
  base.variants = pipeline.variant_ids;
  base.active_variant = pipeline.selected_variant;

  // These checks look at the variants as a whole, before any node is created, and their errors end
  // a tolerant load too.
  if (declares_variants) {
    VELMOR_CHECK(
        with_fixed_context(variant_keys_check(*pipeline.variants, file.node, registry.manifests),
                           "in this pipeline's variants"));
    VELMOR_CHECK(with_fixed_context(
        variant_ports_check(*pipeline.variants, file.node, registry, base, folder),
        "in this pipeline's variants"));
  }

  std::vector<NodeEntry> entries;
  std::vector<Problem> problems;
  entries.reserve(file.node.size());
  pipeline.sources.reserve(file.node.size());
  const LineIndex line_index(text);
  for (const NodeSpec& spec : file.node) {
    const std::string& id = spec.id.value;
    NodeSource source;
    source.line = spec.id.span.known ? line_index.line_of(spec.id.span.start) : 1;
    source.label = spec.label;
    const Manifest* manifest = manifest_registry_get(registry.manifests, spec.type);

    // Later layers win: the file's params, then the input picture, then the active variant, then
    // stored operator values. If the file has `gain = 1`, the variant sets 2 and a permitted
    // stored value is 3, the node is configured with 3. Changing the order changes which one
    // prevails.
    toml::Value params = spec.params;
    if (options.input_picture && manifest != nullptr) {
      apply_input_picture(params, *manifest, *options.input_picture);
    }
    if (active != nullptr) VELMOR_CHECK(variant_apply(params, *active, id));

    VELMOR_CHECK(with_context(authority_collect(spec.authority, "", source.authority),
                              [&] { return "in node '" + id + "'"; }));
    // Grants are checked against the parameters the type declares, so a grant without a manifest
    // is an error even in a tolerant load. Nodes without grants skip this.
    if (!source.authority.empty()) {
      if (manifest == nullptr) {
        return Error("node '" + id + "' grants operator authority and its type '" + spec.type +
                     "' is not registered");
      }
      VELMOR_CHECK(with_context(authority_grant_rules(spec.type, *manifest, source.authority),
                                [&] { return "in node '" + id + "'"; }));
    }
    VELMOR_CHECK(
        apply_operator_values(params, id, source.authority, base.state.get(), options.notes));

    // The settings the node is given: the params, with file names resolved against the
    // pipeline's folder when it has one.
    std::optional<toml::Value> resolved;
    // Only the copy is resolved. `params` keeps the paths as written and ends up in
    // `entry.params`, from which a variant switch starts and resolves afresh. Without a folder or
    // a manifest the node gets `params` directly.
    if (manifest != nullptr && folder) {
      resolved = params;
      VELMOR_CHECK(with_context(resolve_file_params(*resolved, *manifest, *folder),
                                [&] { return "in node '" + id + "'"; }));
    }
    const toml::Value& settings = resolved ? *resolved : params;
    const auto values = collect_wires(settings, manifest);

    VELMOR_TRY_ASSIGN(std::unique_ptr<Node> node,
                      with_context(registry_create_node(registry, spec.type), [&] {
                        return "creating node '" + id + "' (type '" + spec.type + "')";
                      }));

    NodeContext context = base;
    context.node_id = id;
    NodeEntry entry;
    // The node is moved into the entry only after setup succeeds. On failure in a tolerant load a
    // placeholder carrying the message takes its place, and the entry's inputs, outputs and wires
    // stay empty.
    auto setup = setup_node(*node, spec, context, settings, values);
    if (setup.ok()) {
      NodeSetup& done = setup.value();
      if (!tolerant && !done.problems.empty()) return Error(done.problems.front().message);
      for (Problem& p : done.problems) problems.push_back(std::move(p));
      entry.inputs = std::move(done.ports.inputs);
      entry.outputs = std::move(done.ports.outputs);
      entry.wires = std::move(done.wires);
      entry.node = std::move(node);
    } else {
      if (!tolerant) return std::move(setup).error();
      const std::string message = setup.error().text();
      problems.push_back(Problem{"unconfigured", message, id});
      entry.node = std::make_unique<UnconfiguredNode>(message);
    }
    // Branches come from the manifest and the params, not from the live node, so a node that
    // failed to configure still keeps its arrows and its place in the flow.
    if (manifest != nullptr) entry.branches = manifest_branch_names(*manifest, params);
    VELMOR_TRY_ASSIGN(entry.next, read_next(spec, entry.branches));
    entry.id = id;
    entry.type_id = spec.type;
    // Moved only now because `settings` may refer to `params` itself, and the setup and the branch
    // names have read it by this point.
    entry.params = std::move(params);
    entry.enabled = spec.enabled.value_or(true);
    entries.push_back(std::move(entry));
    pipeline.sources.push_back(std::move(source));
  }

  // Asked once every node has been through setup. The code and message come from the node, and the
  // entry's id is added so the problem can be traced to it.
  for (const NodeEntry& entry : entries) {
    if (auto problem = entry.node->load_problem()) {
      if (!tolerant) return Error(problem->message);
      problems.push_back(Problem{problem->code, problem->message, entry.id});
    }
  }
  if (declares_variants) {
    VELMOR_CHECK(with_fixed_context(variant_defaults_check(*pipeline.variants, file.node),
                                    "in this pipeline's variants"));
  }

  std::optional<std::string> start;
  if (file.flow) start = file.flow->start;
  if (tolerant) {
    // The problems found so far go in front of those the graph build adds, so the node faults are
    // listed first.
    VELMOR_TRY_ASSIGN(pipeline.graph, build_graph_checked(std::move(entries), std::move(start),
                                                          pipeline.variables));
    prepend_problems(pipeline.graph, std::move(problems));
  } else {
    VELMOR_TRY_ASSIGN(pipeline.graph, flow_graph_build(std::move(entries), std::move(start),
                                                       pipeline.variables, nullptr));
  }

  // A store passed in by the caller is shared and not copied, so reconciling it with the declared
  // variables changes the caller's store as well. Without one the pipeline gets a fresh store of
  // its own.
  pipeline.shared = base.state ? base.state : state_store_share(state_store_empty(true));
  state_store_reconcile(*pipeline.shared, declared_variables(pipeline.variables));

  // Type checking of what nodes yield happens only when the caller supplies a typer. Both checks
  // read `pipeline.graph`, as `entries` was moved into it.
  if (options.typer) VELMOR_CHECK(yields_check(pipeline.graph, registry.manifests, options.typer));
  VELMOR_CHECK(check_variable_references(pipeline.graph.nodes, pipeline.variables));

  // Moved last, because the node loop and the variant checks above still read `folder`.
  pipeline.folder = std::move(folder);
  pipeline.manifests = registry.manifests;
  return pipeline;
}

}  // namespace

// Leaves `path` unset, which is how pipeline_load knows to use the document itself. Without a
// folder, relative file settings are passed to the nodes as written.
PipelineSource PipelineSource::text(std::string_view document,
                                    std::optional<std::filesystem::path> folder) {
  return PipelineSource{document, std::move(folder), std::nullopt};
}

// Leaves the folder unset, since pipeline_load derives it from the path.
PipelineSource PipelineSource::file(std::filesystem::path path) {
  return PipelineSource{{}, std::nullopt, std::move(path)};
}

Result<Pipeline> pipeline_load(const PipelineSource& source, const NodeRegistry& registry,
                               PipelineLoadOptions options) {
  if (!source.path) {
    return load_document(source.document, registry, std::move(options), source.folder);
  }
  const std::filesystem::path& path = *source.path;
  // The size limit applies while reading, so an oversized file is turned away before any parsing.
  auto text = read_file(path, toml::kMaxDocumentBytes);
  if (!text.ok()) {
    return std::move(text).error().context("reading pipeline file " + path_utf8(path));
  }
  VELMOR_TRY_ASSIGN(
      Pipeline pipeline,
      with_context(load_document(text.value(), registry, std::move(options), pipeline_folder(path)),
                   [&] { return "in pipeline file " + path_utf8(path); }));
  // Set only for pipelines read from disk. node_reconfigure falls back on it to find the folder
  // when `folder` is not set.
  pipeline.file = path;
  return pipeline;
}

}  // namespace velmor

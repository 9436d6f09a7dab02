// Operator authority: the `[node.authority.<param>]` grants of a node, the rules a grant must
// meet against the node type's parameters, and the test of one operator value against its grant.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "toml/value.hpp"

namespace velmor {

enum class OperatorGrant { none, adjust, select, reset };

// The word a grant is written with in a pipeline file: "none", "adjust", "select", "reset".
std::string_view operator_grant_word(OperatorGrant grant);

struct AuthorityDecl {
  OperatorGrant op = OperatorGrant::none;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::string> reason;
  // For `select`: the values the parameter declares, filled by the grant rules. Empty for a plain
  // `string` parameter, which takes any text.
  std::vector<std::string> values;
};

// Parameter path -> grant, in byte order of the path.
using AuthorityGrants = std::map<std::string, AuthorityDecl>;

// Reads one grant table.
Result<AuthorityDecl> authority_decl_read(const toml::Value& value);

// Walks a node's `authority` table: a table holding `operator` is one grant, any other table one
// step of a dotted path. Grants are added to `grants`.
Status authority_collect(const toml::Value& authority, std::string_view prefix,
                         AuthorityGrants& grants);

// The rules every grant of a node must meet against its type's parameters. `type_id` names the
// type in messages. Fills each `select` grant's declared values.
Status authority_grant_rules(std::string_view type_id, const Manifest& manifest,
                             AuthorityGrants& grants);

// Whether an operator value may be written under the grant; the refusal says why.
Status authority_check(const AuthorityDecl& decl, const toml::Value& value);

// The two notes the load prints for a stored operator value it does not apply.
std::string authority_note_no_grant(std::string_view node_id, std::string_view path);
std::string authority_note_refused(std::string_view node_id, std::string_view path,
                                   std::string_view refusal);

}  // namespace velmor

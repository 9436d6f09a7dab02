/*
 * Turns a bearer token into a paired machine's name by comparing hashes. No match is a successful
 * but empty optional, whereas a failed digest or table read is a failed Result, so callers must
 * check both levels.
 */
#include "agent/agent_token.hpp"

#include <string_view>

#include "agent/paired_machines.hpp"
#include "base/digest.hpp"
#include "base/unicode.hpp"
#include "net/http_token.hpp"

namespace velmor {

namespace {

constexpr std::string_view kBearer = "Bearer ";

}  // namespace

Result<std::optional<std::string>> agent_check_token(const net::HttpRequest& request) {
  const std::string* value = net::find_text(request.headers, "authorization");
  if (value == nullptr || !value->starts_with(kBearer)) return std::optional<std::string>();
  // The prefix is 7 characters, so "Bearer  abc " leaves " abc ", and "abc" is what gets hashed.
  VELMOR_TRY_ASSIGN(const std::string hash,
                    sha256_digest(trim(std::string_view(*value).substr(kBearer.size()))));
  VELMOR_TRY_ASSIGN(const toml::Table machines, read_paired());
  for (const std::size_t i : machines.sorted()) {
    const toml::Value& machine = machines.value(i);
    if (!machine.is_table()) continue;
    const toml::Value* token = machine.as_table().find("token");
    if (token == nullptr || !token->is_string()) continue;
    if (net::tokens_equal(token->as_string(), hash)) {
      return std::optional<std::string>(machines.key(i));
    }
  }
  return std::optional<std::string>();
}

}  // namespace velmor

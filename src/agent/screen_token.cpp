/*
 * Issues a screen's access token and later recognises it; the two calls share only the token file
 * in `folder`, which holds the token's SHA-256 digest.
 */
#include "agent/screen_token.hpp"

#include <cstdint>
#include <optional>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "net/http_token.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor {

// The file holds one token, so issuing again replaces the last one, which is then no longer known.
Result<std::string> issue_screen_token(const std::filesystem::path& folder) {
  VELMOR_TRY_ASSIGN(std::string token, net::new_access_token());
  VELMOR_TRY_ASSIGN(std::string digest, sha256_digest(token));
  toml::Table table;
  table.add("issued", toml::Value::integer(static_cast<std::int64_t>(now_unix_seconds())));
  table.add("token", toml::Value::string(std::move(digest)));
  // The write names the file in its failure ("writing {}").
  VELMOR_CHECK(write_file_atomic(folder / utf8_path(kScreenTokenFile), toml_lines(table), 0600));
  // Returned only after the write succeeded, so a caller never holds a token the file lacks.
  return token;
}

// A file that is missing, unparsable or without `token` answers false, just as a wrong token does.
bool screen_token_known(const std::filesystem::path& folder, std::string_view token) {
  const Result<std::string> text = read_file(folder / utf8_path(kScreenTokenFile));
  if (!text.ok()) return false;
  const Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok() || !parsed->is_table()) return false;
  const std::optional<std::string> known = parsed->as_table().find_text("token");
  if (!known) return false;
  const Result<std::string> digest = sha256_digest(token);
  return digest.ok() && net::tokens_equal(*digest, *known);
}

}  // namespace velmor

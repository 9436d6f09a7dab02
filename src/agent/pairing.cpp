// The agent's answer to a POST of /pair: the desk proves it knows the open code and saw this
// agent's own certificate, and gets a token for this agent, recorded by its hash.
#include "agent/pairing.hpp"

#include <cstdio>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_folder.hpp"
#include "agent/paired_machines.hpp"
#include "agent/trust_desk.hpp"
#include "base/build_info.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "net/http_token.hpp"
#include "net/http_writer.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExpectedBody =
    R"(expected {"name": "…", "fingerprint": "sha256:…", "proof": "…"})";
constexpr std::string_view kExpectedHow =
    "Pair with `velmor target pair`, from 2026-10-07 or later.";

// One pairing at a time in this process, from reading pairing.toml to the answer. A holder that
// fails lets go of it on the way out, so later pairings are never blocked.
std::mutex& pairing_mutex() {
  static std::mutex mutex;
  return mutex;
}

RouteAnswer refusal(int status, std::string_view message) {
  return {status, net::json_error_body(message, std::string_view())};
}

const std::string* text_member(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

std::string text_entry(const toml::Table& table, std::string_view key) {
  const toml::Value* value = table.find(key);
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

std::optional<std::int64_t> integer_entry(const toml::Table& table, std::string_view key) {
  const toml::Value* value = table.find(key);
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  return value->as_integer();
}

// Sets `key` to `value`, replacing an entry of that name.
void put(toml::Table& table, std::string_view key, toml::Value value) {
  if (toml::Value* old = table.find(key)) {
    *old = std::move(value);
  } else {
    table.add(std::string(key), std::move(value));
  }
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  os::remove(path, ignored);
}

// The code's table as pairing.toml holds it; text that is not TOML is an empty table.
toml::Table code_table(std::string_view text) {
  Result<toml::Value> parsed = toml::parse_value(text);
  if (!parsed.ok() || !parsed->is_table()) return {};
  return std::move(parsed->as_table());
}

// Counts a failed try against the open code: the fifth makes it void.
RouteAnswer count_failed_try(const fs::path& pairing_path, toml::Table code,
                             std::string_view reason, std::string_view agent) {
  const std::optional<std::int64_t> attempts = integer_entry(code, "attempts");
  std::int64_t tries = 1;
  if (attempts) {
    tries = *attempts < std::numeric_limits<std::int64_t>::max() ? *attempts + 1 : *attempts;
  }
  if (tries >= kPairingTries) {
    remove_quietly(pairing_path);
    return refusal(403, fmt::format("{} After {} failed tries the code is void. Pair again with "
                                    "`{}`'s administrator account: velmor target pair <name> "
                                    "<address> --user <account>",
                                    reason, kPairingTries, agent));
  }
  put(code, "attempts", toml::Value::integer(tries));
  // The count is best kept; the refusal goes out whether or not it could be written.
  (void)write_file_atomic(pairing_path, toml_lines(code), 0600);
  return refusal(403,
                 fmt::format("{} {} more tries before it is void.", reason, kPairingTries - tries));
}

// Why the request does not prove the code, or none when it does.
std::optional<std::string> failed_check(const toml::Table& code, std::string_view shown,
                                        std::string_view proof, std::string_view fingerprint,
                                        std::string_view agent) {
  if (!net::tokens_equal(shown, fingerprint)) {
    return fmt::format(
        "the engineering machine's connection ended at a certificate that is not this agent's "
        "(it was shown {}; `{}` is {}), so something between the two machines answered in this "
        "one's place. Nothing was paired. Pair across a network path with nothing in it that "
        "terminates TLS.",
        shown, agent, fingerprint);
  }
  const bool opened_here = net::tokens_equal(text_entry(code, "certificate"), fingerprint);
  // A code without a key proves nothing: the proof of an empty key is anyone's to compute.
  const std::string key = text_entry(code, "key");
  const std::string expected = key.empty() ? std::string() : pairing_proof(key);
  const bool proven = net::tokens_equal(proof, expected) && !expected.empty();
  if (opened_here && proven) return std::nullopt;
  return fmt::format("that is not the pairing code `{}` printed.", agent);
}

// Records the machine under `name` with the hash of its new token; the answer's failure, if any.
std::optional<RouteAnswer> record_machine(const std::string& name, std::string_view token) {
  Result<std::string> hash = sha256_digest(token);
  if (!hash.ok()) return refusal(500, hash.error().text());
  Result<toml::Table> machines = read_paired_for_pairing();
  if (!machines.ok()) return refusal(500, machines.error().text());
  toml::Table entry;
  entry.add("paired", toml::Value::integer(static_cast<std::int64_t>(now_unix_seconds())));
  entry.add("token", toml::Value::string(std::move(*hash)));
  put(*machines, name, toml::Value::table(std::move(entry)));
  if (Status written = write_paired(*machines); !written.ok()) {
    return refusal(500, written.error().text());
  }
  return std::nullopt;
}

// Trusts the desk's signing key for the line when the request names one and a line runs here.
bool trust_requested_desk(const nlohmann::json& body, const std::optional<fs::path>& line_folder) {
  const std::string* desk = text_member(body, "desk");
  const std::string* desk_key = text_member(body, "desk_key");
  if (desk == nullptr || desk_key == nullptr || !line_folder) return false;
  const std::optional<Status> added = trust_pairing_desk(*line_folder, *desk, *desk_key);
  if (!added) return false;
  if (!added->ok()) {
    fmt::print("did not trust the desk `{}`: {}\n", *desk, added->error().text());
    std::fflush(stdout);
    return false;
  }
  return true;
}

}  // namespace

RouteAnswer agent_pairing(std::string_view text, std::string_view fingerprint,
                          const std::optional<fs::path>& line_folder) {
  const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  const std::string* name = body.is_object() ? text_member(body, "name") : nullptr;
  const std::string* shown = body.is_object() ? text_member(body, "fingerprint") : nullptr;
  const std::string* proof = body.is_object() ? text_member(body, "proof") : nullptr;
  if (name == nullptr || shown == nullptr || proof == nullptr) {
    return {400, net::json_error_body(kExpectedBody, kExpectedHow)};
  }
  const std::string recorded = machine_name_form(*name);

  const std::lock_guard<std::mutex> pairing(pairing_mutex());
  Result<fs::path> folder = agent_folder();
  if (!folder.ok()) return refusal(403, folder.error().message());
  // `agent code` and `agent forget` run in processes of their own.
  Result<StateFileLock> files = lock_pairing_files();
  if (!files.ok()) return refusal(500, files.error().text());

  const std::string agent = this_machine_name();
  const fs::path pairing_path = *folder / utf8_path(kPairingFile);
  Result<std::string> stored = read_file(pairing_path);
  if (!stored.ok()) {
    return refusal(403, fmt::format("no pairing code is open on `{}`. Pair again from the "
                                    "engineering machine, which opens one as it signs in: velmor "
                                    "target pair <name> <address> --user <account>",
                                    agent));
  }
  toml::Table code = code_table(*stored);
  if (static_cast<std::int64_t>(now_unix_seconds()) > integer_entry(code, "expires").value_or(0)) {
    remove_quietly(pairing_path);
    return refusal(403, fmt::format("the pairing code on `{}` has expired (they last ten "
                                    "minutes). Pair again: velmor target pair <name> <address> "
                                    "--user <account>",
                                    agent));
  }
  if (std::optional<std::string> reason = failed_check(code, *shown, *proof, fingerprint, agent)) {
    return count_failed_try(pairing_path, std::move(code), *reason, agent);
  }
  // A code pairs one machine only.
  remove_quietly(pairing_path);

  Result<std::string> token = net::new_access_token();
  if (!token.ok()) return refusal(500, token.error().text());
  if (std::optional<RouteAnswer> failed = record_machine(recorded, *token)) return *failed;
  fmt::print("paired with `{}`\n", recorded);
  std::fflush(stdout);
  const bool trusted = trust_requested_desk(body, line_folder);

  nlohmann::json answer = nlohmann::json::object();
  answer["token"] = *token;
  answer["confirm"] = pairing_confirm(text_entry(code, "key"), *token);
  answer["agent"] = agent;
  answer["engine"] = std::string(kEngineVersion);
  answer["build"] = nlohmann::json::parse(build_info_to_json(build_info()));
  answer["as"] = recorded;
  answer["trusted"] = trusted;
  return {200, json_text(answer)};
}

}  // namespace velmor

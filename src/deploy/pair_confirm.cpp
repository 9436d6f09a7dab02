#include "deploy/pair_confirm.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/agent_exchange.hpp"
#include "deploy/agent_silent_error.hpp"
#include "deploy/install_on_machine.hpp"  // kDefaultAgentPort
#include "deploy/registries.hpp"
#include "net/http_token.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"
#include "package/pairing_keys.hpp"
#include "platform/home.hpp"
#include "toml/value.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// What pairing sends: who this desk is, the certificate it saw, and the proof that it holds the
// key the code and that certificate give.
std::string pairing_body(const Desk& desk, std::string_view shown, std::string_view key) {
  nlohmann::json body = nlohmann::json::object();
  body["desk"] = desk.name;
  body["desk_key"] = desk.public_key;
  body["fingerprint"] = std::string(shown);
  body["name"] = this_machine_name();
  body["proof"] = pairing_proof(key);
  return json_text(body);
}

// True only when the agent's `confirm` is the one the key and its token give. An empty digest
// (the cryptographic library failed) matches nothing either.
bool agent_knew_the_key(const nlohmann::json& answer, std::string_view key,
                        std::string_view token) {
  const std::optional<std::string> confirm = string_member(answer, "confirm");
  const std::string expected = pairing_confirm(key, token);
  return confirm && !expected.empty() && net::tokens_equal(*confirm, expected);
}

// agent.toml: three lines saying what the file is and who can use it, then the pairing.
std::string agent_record_text(const PairingResult& paired, std::string_view shown,
                              std::string_view token) {
  toml::Table table;
  table.set("agent", toml::Value::string(paired.agent));
  table.set("certificate", toml::Value::string(std::string(shown)));
  table.set("host", toml::Value::string(paired.address));
  table.set("paired", toml::Value::integer(static_cast<std::int64_t>(now_unix_seconds())));
  table.set("token", toml::Value::string(std::string(token)));
  return fmt::format(
             "# Written by `velmor target pair`. The token lets this machine run camera verbs on "
             "the agent at {};\n"
             "# anyone who can read this file can do the same. `velmor agent forget` on that "
             "machine revokes it.\n"
             "# `certificate` is the one that agent showed when it was paired; no other is "
             "accepted from it.\n",
             paired.address) +
         registry_text(table);
}

// Keeps the pairing in <home>/targets/<name>/agent.toml and registers that folder.
Status keep_pairing(std::string_view name, const PairingResult& paired, std::string_view shown,
                    std::string_view token) {
  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  const fs::path folder = home / "targets" / utf8_path(std::string(name));
  std::error_code ec;
  os::create_directories(folder, ec);
  if (ec) return Error(ec.message(), ErrorKind::Io).context("creating " + path_utf8(folder));
  // The token lets its holder run verbs on the line PC, so only this user may read it.
  VELMOR_CHECK(
      write_file_atomic(folder / "agent.toml", agent_record_text(paired, shown, token), 0600));
  VELMOR_CHECK(record_target(name, folder));
  return {};
}

}  // namespace

Result<PairingResult> pair_confirm(std::string_view name, std::string_view host,
                                   std::string_view code) {
  const std::string address = host.find(':') == std::string_view::npos
                                  ? fmt::format("{}:{}", host, kDefaultAgentPort)
                                  : std::string(host);
  // Nothing is pinned yet: the certificate shown now is the one the key binds.
  VELMOR_TRY_ASSIGN(AgentConnection connection, agent_connect(name, address, std::nullopt));
  const std::string shown = connection.shown;
  const std::string key = pairing_key(normalise_pairing_code(code), shown);
  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  VELMOR_TRY_ASSIGN(const Desk desk, load_or_create_desk(home));

  Result<AgentReply> reply =
      agent_request(std::move(connection), address, "POST", "/pair", std::nullopt,
                    "application/json", pairing_body(desk, shown, key));
  if (!reply.ok()) return agent_silent_error(name, address, reply.error());
  const nlohmann::json answer = json_or_null(reply->body);
  if (reply->status != 200) {
    return Error(fmt::format("{} refused to pair: {}", address, refusal_text(answer, reply->body)));
  }
  const std::optional<std::string> token = string_member(answer, "token");
  if (!token) return Error(fmt::format("{} answered without a token: {}", address, reply->body));
  if (!agent_knew_the_key(answer, key, *token)) {
    return Error(fmt::format(
        "what answered at {} accepted the pairing but could not show it knew the code, so it is "
        "not the agent that issued it -- something between the two machines answered in its "
        "place. Nothing was saved. Pair across a network path with nothing in it that "
        "terminates TLS.",
        address));
  }

  PairingResult paired;
  paired.address = address;
  paired.agent = string_member(answer, "agent").value_or("");
  if (answer.is_object() && answer.contains("build")) {
    paired.build = build_info_from_json(answer.at("build"));
  }
  const auto trusted = answer.find("trusted");
  paired.trusted = trusted != answer.end() && trusted->is_boolean() && trusted->get<bool>();
  VELMOR_CHECK(keep_pairing(name, paired, shown, *token));
  return paired;
}

}  // namespace velmor

/*
 * Turns the words into a checked request, signs in over SSH to the machine recorded for the
 * target, and changes or lists its firewall. The words go through two stages: the first only sorts
 * options from positional words, the second decides between listing and changing and checks the
 * values. A password is read from standard input only once both have passed, and it then serves
 * the sign-in as well as sudo. With `--json` the outcome, or the failure of the remote part, is
 * printed as one object.
 */
#include "cli/target/target_firewall.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/secret_text.hpp"
#include "cli/shell/password_line.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/ssh_port_option.hpp"
#include "deploy/firewall_roads.hpp"
#include "deploy/remote_checks.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/target_account.hpp"
#include "deploy/target_records.hpp"
#include "graph/node_id.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace {

using Verb = FirewallAction::Verb;

// Shown by itself when the positional words fit neither form, and at the end of the message about
// `--in` and `--out`.
constexpr std::string_view kFirewallUsage =
    "target firewall <target> allow|remove <tcp|udp>/<port> --in|--out [--for <link>] [--user "
    "<account>] [--password-stdin], or target firewall <target> list. For example: velmor target "
    "firewall line7 allow tcp/5000 --in";

// The words sorted but not yet judged: both directions at once, or too many positional words, can
// still stand here. `firewall_request` does the judging.
struct FirewallWords {
  std::vector<std::string> positional;
  bool in = false;
  bool out = false;
  std::optional<std::string> link;
  std::optional<std::string> user;
  std::uint16_t ssh_port = kDefaultSshPort;
  bool password_stdin = false;
  bool json = false;
};

// What the words ask for, every check made.
struct FirewallRequest {
  std::string target;
  FirewallAction action;
  std::string account;
  std::uint16_t ssh_port = kDefaultSshPort;
  bool password_stdin = false;
  bool json = false;
};

// Options and positional words may be mixed in any order, and a repeated option keeps its last
// value. An option with a value takes the next word whatever it looks like, so `--user --json`
// makes `--json` the account.
Result<FirewallWords> read_firewall_words(const std::vector<std::string>& words) {
  FirewallWords read;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool last = i + 1 == words.size();
    if (word == "--for" || word == "--user") {
      if (last) continue;
      (word == "--for" ? read.link : read.user) = words[++i];
    } else if (word == "--port") {
      // The index moves on only when a word follows, which keeps it inside the list; with nothing
      // after `--port`, an empty text goes to the check.
      VELMOR_TRY_ASSIGN(read.ssh_port, ssh_port_option(last ? std::string() : words[++i]));
    } else if (word == "--in") {
      read.in = true;
    } else if (word == "--out") {
      read.out = true;
    } else if (word == "--password-stdin") {
      read.password_stdin = true;
    } else if (word == "--json") {
      read.json = true;
    } else if (word.size() >= 2 && word.starts_with("--")) {
      return usage_error(fmt::format("unknown option '{}'", word));
    } else {
      read.positional.push_back(word);
    }
  }
  return read;
}

Result<FirewallRequest> firewall_request(const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(FirewallWords read, read_firewall_words(words));
  const std::vector<std::string>& positional = read.positional;
  FirewallRequest request;
  // The number of positional words is part of the form: `line7 list` has two, `line7 allow
  // tcp/5000` has three. Since the counts differ, the two forms can never both match.
  const bool list = positional.size() == 2 && positional[1] == "list";
  const bool change =
      positional.size() == 3 && (positional[1] == "allow" || positional[1] == "remove");
  if (!list && !change) return usage_error_str(kFirewallUsage);
  request.target = positional[0];
  if (change) {
    // Equality catches both wrong cases at once, neither direction given and both given.
    if (read.in == read.out) {
      return usage_error(
          fmt::format("say which way with --in or --out, one of them: {}", kFirewallUsage));
    }
    // Exactly one direction is set by now, so `read.in` alone tells which: true for `--in`, false
    // for `--out`.
    Result<FirewallPort> port = parse_firewall_port(positional[2], read.in);
    if (!port.ok()) return usage_error_from(port.error());
    // The link's form is checked for both verbs, but only an allow request carries the link on.
    if (read.link) VELMOR_CHECK(valid_node_id(*read.link));
    request.action.verb = positional[1] == "allow" ? Verb::Allow : Verb::Remove;
    request.action.port = *port;
    if (request.action.verb == Verb::Allow) request.action.link = read.link;
  }
  // Listing needs an account too, since it also signs in. Windows sets USERNAME and Unix logins
  // usually set USER, so without `--user` the name used on this computer stands in for it.
  std::optional<std::string> account = flag_or_env(read.user, "USERNAME");
  if (!account) account = env_text("USER");
  if (!account) return usage_error("say which account to sign in as: --user <account>");
  request.account = std::move(*account);
  request.ssh_port = read.ssh_port;
  request.password_stdin = read.password_stdin;
  request.json = read.json;
  return request;
}

// Signs in to the target's line PC and changes or lists its firewall; the connection is ended
// when this returns.
Result<FirewallOutcome> firewall_on_line_pc(const FirewallRequest& request,
                                            const std::optional<SecretText>& password) {
  // The record supplies the host. A target without one is refused here, before a connection is
  // tried.
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> record, read_targets(request.target));
  if (!record) {
    return Error(
        fmt::format("`{}` is this computer, not a vision controller: open the port in "
                    "Windows' own firewall settings here",
                    request.target));
  }
  // The sign-in takes its password by move, so it gets a duplicate and the original stays
  // available for sudo below.
  std::optional<SecretText> sign_in;
  if (password) sign_in = password->duplicate();
  VELMOR_TRY_ASSIGN(SshConnection connection, ssh_connect(host_of(record->host), request.ssh_port,
                                                          request.account, std::move(sign_in)));
  // A password read from standard input wins; otherwise the one the connection holds from the
  // sign-in is used. With neither, `sudo` stays empty and `change_firewall` is told so.
  std::optional<SecretText> sudo;
  if (password) {
    sudo = password->duplicate();
  } else if (connection.password()) {
    sudo = connection.password()->duplicate();
  }
  return change_firewall(connection, request.target, request.action, sudo);
}

// A rule without a link gets a null `link` and not a missing key, so each rule has the same five
// members.
nlohmann::json rule_json(const FirewallRule& rule) {
  return nlohmann::json{{"direction", port_direction(rule.port)},
                        {"link", rule.link ? nlohmann::json(*rule.link) : nlohmann::json(nullptr)},
                        {"name", rule.name},
                        {"port", rule.port.port},
                        {"protocol", port_protocol(rule.port)}};
}

// The JSON lists the rules after any action, while the plain text lists them only when a list was
// asked for and otherwise gives just the sentence in `said`.
void print_outcome(const FirewallRequest& request, const FirewallOutcome& outcome) {
  if (request.json) {
    nlohmann::json rules = nlohmann::json::array();
    for (const FirewallRule& rule : outcome.rules) rules.push_back(rule_json(rule));
    print_stdout(json_text(nlohmann::json{{"event", "done"},
                                          {"ok", true},
                                          {"os", outcome.windows ? "windows" : "linux"},
                                          {"rules", std::move(rules)},
                                          {"said", outcome.said},
                                          {"target", request.target}}) +
                 "\n");
    return;
  }
  std::string text = outcome.said + "\n";
  if (request.action.verb == Verb::List) {
    for (const FirewallRule& rule : outcome.rules) text += "  " + rule.name + "\n";
  }
  print_stdout(text);
}

}  // namespace

Result<int> target_firewall(const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(const FirewallRequest request, firewall_request(words));
  std::optional<SecretText> password;
  // Comes after the words are checked, so a mistyped command fails at once and does not sit
  // waiting for input.
  if (request.password_stdin) {
    VELMOR_TRY_ASSIGN(SecretText read, read_password_line());
    password = std::move(read);
  }
  Result<FirewallOutcome> outcome = firewall_on_line_pc(request, password);
  // Only failures of the remote part are reported as JSON here. Wrong words and a failed password
  // read have already returned as plain errors.
  if (!outcome.ok()) {
    if (request.json) {
      print_stdout(json_text(nlohmann::json{
                       {"event", "done"}, {"ok", false}, {"reason", outcome.error().text()}}) +
                   "\n");
    }
    // Must follow the printing above, because it moves the error out of `outcome`.
    return std::move(outcome).error();
  }
  print_outcome(request, *outcome);
  return 0;
}

}  // namespace velmor::cli

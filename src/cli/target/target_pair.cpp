#include "cli/target/target_pair.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/pair_over_ssh.hpp"
#include "cli/target/ssh_port_option.hpp"
#include "cli/target/target_paired.hpp"
#include "deploy/pair_confirm.hpp"
#include "deploy/target_account.hpp"
#include "graph/node_id.hpp"

namespace velmor::cli {

namespace {

constexpr std::string_view kPairNeeds =
    "target pair needs <name> <host>[:port] --user <account>, an administrator of that machine. "
    "For example: velmor target pair line7 192.168.1.20 --user admin";

// More than any pairing code, however it is spaced, so a stream that never ends is refused.
constexpr std::size_t kLargestCodeInput = std::size_t{1} << 20;

struct PairWords {
  std::vector<std::string> positional;
  std::optional<std::string> user;
  std::uint16_t ssh_port = kDefaultSshPort;
  bool json = false;
  bool code_stdin = false;
  bool password_stdin = false;
};

Result<PairWords> read_pair_words(const std::vector<std::string>& words) {
  PairWords read;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--user") {
      if (i + 1 == words.size()) return usage_error("--user needs the account to sign in as");
      read.user = words[++i];
    } else if (word == "--port") {
      VELMOR_TRY_ASSIGN(read.ssh_port,
                        ssh_port_option(i + 1 < words.size() ? words[++i] : std::string()));
    } else if (word == "--json") {
      read.json = true;
    } else if (word == "--code-stdin") {
      read.code_stdin = true;
    } else if (word == "--password-stdin") {
      read.password_stdin = true;
    } else if (word.starts_with("--")) {
      return usage_error(fmt::format("unknown option '{}'", word));
    } else {
      read.positional.push_back(word);
    }
  }
  return read;
}

// Whatever arrived on standard input, without the white space around the code.
Result<std::string> code_from_stdin() {
  Result<std::string> text = read_standard_input_text(kLargestCodeInput);
  if (!text.ok()) return std::move(text).error().context("reading the pairing code from stdin");
  return std::string(trim_space(*text));
}

}  // namespace

Result<int> target_pair(const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(const PairWords read, read_pair_words(words));
  const std::vector<std::string>& positional = read.positional;
  if (positional.size() < 2) return usage_error_str(kPairNeeds);
  if (positional.size() == 3 && !read.user && !read.code_stdin) {
    return usage_error(
        "target pair no longer takes a pairing code: it signs in to the machine as its "
        "administrator, and asks the agent there itself. velmor target pair <name> "
        "<host>[:port] --user <account>");
  }
  if (positional.size() > 2) {
    return usage_error(fmt::format("unexpected argument '{}'", positional[2]));
  }
  if (read.user && read.code_stdin) {
    return usage_error(
        fmt::format("--user and --code-stdin are two ways to pair; give one. {}", kPairNeeds));
  }
  if (!read.user && !read.code_stdin) return usage_error_str(kPairNeeds);
  const std::string& name = positional[0];
  const std::string& host = positional[1];
  VELMOR_CHECK(valid_node_id(name));

  if (read.user) {
    return pair_over_ssh(name, host, *read.user, read.ssh_port, read.password_stdin, read.json);
  }
  VELMOR_TRY_ASSIGN(const std::string code, code_from_stdin());
  VELMOR_TRY_ASSIGN(const PairingResult paired, pair_confirm(name, host, code));
  print_target_paired(name, paired);
  return 0;
}

}  // namespace velmor::cli

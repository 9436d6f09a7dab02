// `velmor node lib <subcommand>`: the subcommand chosen by its first word and the number of words.
#include <cstddef>

#include "cli/node/node_forms.hpp"
#include "cli/node/node_lib.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

Result<int> node_lib_command(const std::vector<std::string>& words, bool json) {
  const std::size_t n = words.size();
  const auto from = [&](std::size_t first) {
    return std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(first),
                                    words.end());
  };
  if (n >= 3 && words[0] == "add") return node_lib_add(words[1], words[2], from(3), json);
  if (n == 3 && words[0] == "rm") return node_lib_rm(words[1], words[2], json);
  if (n == 2 && words[0] == "ls") return node_lib_ls(words[1], json);
  if (n >= 2 && words[0] == "info") return node_lib_info(words[1], from(2), json);
  if (n >= 2 && words[0] == "search") return node_lib_search(from(1), json);
  std::vector<std::string> typed = {"lib"};
  typed.insert(typed.end(), words.begin(), words.end());
  return subcommand_usage_error("node", typed);
}

}  // namespace velmor::cli

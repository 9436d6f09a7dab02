// The library argument and the options of `node lib add` and `node lib info`.
#include <fmt/format.h>

#include "base/unicode.hpp"
#include "cli/node/node_lib.hpp"
#include "cli/shell/usage_errors.hpp"
#include "node_builder/library_policy.hpp"
#include "node_builder/resolved_library.hpp"

namespace velmor::cli {

namespace {

bool library_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

Result<LibrarySpec> parse_library_spec(std::string_view argument) {
  LibrarySpec spec;
  const std::size_t at = argument.find('@');
  spec.name = std::string(argument.substr(0, at));
  spec.requirement = at == std::string_view::npos ? "*" : std::string(argument.substr(at + 1));
  bool good = !spec.name.empty() && !spec.requirement.empty();
  for (const char c : spec.name) good = good && library_name_char(c);
  if (!good) {
    return usage_error(fmt::format(
        "`{}` is not a library: give its name as {} has it, and a version after an @ if you want "
        "a particular one, such as rustfft or rustfft@6.2",
        argument, node_builder::kPublicRegistryName));
  }
  if (spec.name == node_builder::kSdkCrateName) {
    return usage_error(fmt::format("{} is Velmor's own and every node already has it",
                                   node_builder::kSdkCrateName));
  }
  return spec;
}

Result<LibOptions> parse_lib_options(const std::vector<std::string>& words, bool for_add) {
  LibOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--features") {
      if (i + 1 == words.size())
        return usage_error_str("--features takes the names, with commas between them");
      options.features.clear();
      std::string_view names = words[++i];
      while (true) {
        const std::size_t comma = names.find(',');
        std::string name = trim(names.substr(0, comma));
        if (!name.empty()) options.features.push_back(std::move(name));
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
      }
    } else if (word == "--no-default-features") {
      options.default_features = false;
    } else if (for_add && word == "--allow-build-code") {
      options.allow_build_code = true;
    } else {
      return usage_error(fmt::format("unexpected argument '{}'", word));
    }
  }
  return options;
}

}  // namespace velmor::cli

// `velmor node lib`: the libraries a plug-in node is built with, added, removed, listed, looked
// up and searched for.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// A library argument, `<name>[@<requirement>]`.
struct LibrarySpec {
  std::string name;
  std::string requirement;  // handed to cargo as it stands; "*" when none was given
};

// The options after a library argument.
struct LibOptions {
  std::vector<std::string> features;
  bool default_features = true;
  bool allow_build_code = false;  // add's only
};

// Splits at the first "@". The name is ASCII letters, digits, "-" and "_"; the SDK's own name is
// refused. Usage errors otherwise.
Result<LibrarySpec> parse_library_spec(std::string_view argument);

// Reads add's options (`for_add`) or info's; a later `--features` replaces an earlier one.
Result<LibOptions> parse_lib_options(const std::vector<std::string>& words, bool for_add);

// What `node lib add` and `node lib info` say of every library.
inline constexpr std::string_view kLibraryWarning =
    "A library is other people's code, and it is built into your node. The makers of Velmor did "
    "not write it, have not checked it and are not responsible for what it does. Read what you "
    "add.";

Result<int> node_lib_add(const std::string& node_word, const std::string& library,
                         const std::vector<std::string>& options, bool json);
Result<int> node_lib_rm(const std::string& node_word, const std::string& library, bool json);
Result<int> node_lib_ls(const std::string& node_word, bool json);
Result<int> node_lib_info(const std::string& library, const std::vector<std::string>& options,
                          bool json);
Result<int> node_lib_search(const std::vector<std::string>& words, bool json);

}  // namespace velmor::cli

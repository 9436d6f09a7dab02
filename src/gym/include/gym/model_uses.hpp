// Where an inspection still uses a class name that a cnn node's new model no longer answers: the
// string settings of its other nodes and the bindings of its operator screens. Also the two small
// pieces the model commands share: which entries of the `hmi` folder are screen files, and the
// backticked names of the settings a node still lacks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "os/folder_iterator.hpp"
#include "toml/document.hpp"

namespace velmor::gym {

// One entry of a folder listing, or the failure to read it: the entry's path when it was read and
// its path as text (bytes that are not UTF-8 replaced) ends in ".view.toml", exactly; whether it
// is a file is not looked at.
std::optional<std::filesystem::path> view_file_entry(const Result<os::FolderEntry>& entry);

// The screen files of an inspection's `hmi` folder, in the order the folder lists them; none when
// the folder cannot be listed.
std::vector<std::filesystem::path> screen_files(const std::filesystem::path& inspection);

// Appends the first text of each pair between backticks, in order; the second texts are dropped.
void backtick_names(const std::vector<std::pair<std::string, std::string>>& names,
                    std::vector<std::string>& out);

// Whether the character that ends before `at` (none at 0) or begins at `at` is part of an
// identifier: an ASCII letter or digit, `_`, or a Unicode letter or number.
bool identifier_before(std::string_view text, std::size_t at);
bool identifier_at(std::string_view text, std::size_t at);

// The warnings "{label} still uses `{class}`, which {node} will no longer name", for each use of
// a gone class of node `node_id`: node uses in document order (the node itself skipped), then
// screen uses; a use gives at most one warning for each class. Nothing is read when `gone` is
// empty; whatever cannot be read is passed over.
std::vector<std::string> gone_class_uses(const toml::Document& edited,
                                         const std::filesystem::path& inspection,
                                         std::string_view node_id,
                                         const std::vector<std::string>& gone);

}  // namespace velmor::gym

// `velmor node new`: a node of the inspection's own that builds, tries and checks as it stands (it
// says how much of a region is darker than a level), with its first truth cases on two pictures
// drawn here. The handler itself, `node_new`, is declared with the other forms in node_forms.hpp.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// The node's title from the part of its id after the `/`: every `_` one space, and the first
// character upper-cased when it is an ASCII letter (any other first character stays as it is).
std::string node_title(std::string_view name);

// Draws truth/clean.png and truth/spot.png in the node folder and writes the three first cases
// beside them (spot, clean, off_the_picture), making `truth` when it is missing.
Status write_first_truth_cases(const std::filesystem::path& node_folder);

}  // namespace velmor::cli

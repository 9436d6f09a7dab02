// The words of a command line as this program's commands read them, shared by the command line
// and the editor server that runs those commands for its client.
#pragma once

#include <string>
#include <vector>

namespace velmor {

// Removes every word that is exactly "--json", keeping the others in order; says whether there
// was at least one.
bool take_json_flag(std::vector<std::string>& words);

}  // namespace velmor

// The forms of `velmor gym` this build does not have yet: each answers that its command is not
// in this build (exit 69). A form that is built removes its stand-in here.
#include "cli/gym/gym_forms.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

Result<int> gym_health(const std::string&, bool) {
  return pending::not_built("gym health");
}
Result<int> gym_export_command(const std::string&, bool) {
  return pending::not_built("gym export");
}
Result<int> gym_show(const std::string&, const std::string&, const std::vector<std::string>&,
                     bool) {
  return pending::not_built("gym show");
}

}  // namespace velmor::cli

// The forms of `velmor node` this build does not have yet: each answers that its command is not
// in this build (exit 69). A form that is built removes its stand-in here.
#include "cli/node/node_forms.hpp"
#include "cli/node/node_list.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

Result<int> node_check_report(const std::string&, bool) {
  return pending::not_built("node check");
}
Result<int> node_try(const std::string&, const std::string&, const std::vector<std::string>&,
                     bool) {
  return pending::not_built("node try");
}
Result<int> node_keep(const std::string&, const std::optional<std::string>&,
                      const std::vector<std::string>&, bool) {
  return pending::not_built("node keep");
}
// `ls --checks` counts each node's deploy checks, which this build does not run yet.
Result<int> node_list_with_checks(const std::string&, bool) {
  return pending::not_built("node ls --checks");
}

}  // namespace velmor::cli

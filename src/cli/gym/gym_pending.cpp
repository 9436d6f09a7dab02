// The forms of `velmor gym` this build does not have yet: each answers that its command is not
// in this build (exit 69). A form that is built removes its stand-in here.
#include "cli/gym/gym_forms.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

Result<int> gym_add(const std::string&, const std::vector<std::string>&) {
  return pending::not_built("gym add");
}
Result<int> gym_use(const std::string&, const std::vector<std::string>&, bool) {
  return pending::not_built("gym use");
}
Result<int> gym_ls(const std::string&, bool) {
  return pending::not_built("gym ls");
}
Result<int> gym_remove(const std::string&) {
  return pending::not_built("gym rm");
}
Result<int> gym_runs(const std::string&, bool) {
  return pending::not_built("gym runs");
}
Result<int> gym_eval(const std::string&, const std::vector<std::string>&, bool) {
  return pending::not_built("gym eval");
}
Result<int> gym_train(const std::string&, const std::vector<std::string>&, bool) {
  return pending::not_built("gym train");
}
Result<int> gym_node(const std::string&, const std::string&, bool) {
  return pending::not_built("gym node");
}
Result<int> gym_rename(const std::string&, const std::string&) {
  return pending::not_built("gym rename");
}
Result<int> gym_region(const std::string&, const std::string&, const std::vector<std::string>&) {
  return pending::not_built("gym region");
}
Result<int> gym_unpack(const std::string&, const std::string&, const std::vector<std::string>&,
                       bool) {
  return pending::not_built("gym unpack");
}
Result<int> gym_sources(const std::string&, const std::string&, bool) {
  return pending::not_built("gym sources");
}

}  // namespace velmor::cli

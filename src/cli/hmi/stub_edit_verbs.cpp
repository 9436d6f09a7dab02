/*
 * Answers these `hmi` verbs without doing their work: each function leaves its arguments unnamed
 * and unread and returns what `pending::not_built` makes of the command's words, so nothing here
 * reads or changes a view.
 */
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

Result<int> hmi_new(const HmiWords&) {
  return pending::not_built("hmi new");
}
Result<int> hmi_state(const std::string&) {
  return pending::not_built("hmi state");
}
Result<int> hmi_add(const HmiWords&) {
  return pending::not_built("hmi add");
}
Result<int> hmi_set(const HmiWords&) {
  return pending::not_built("hmi set");
}
Result<int> hmi_unset(const HmiWords&) {
  return pending::not_built("hmi unset");
}
Result<int> hmi_move(const HmiWords&) {
  return pending::not_built("hmi move");
}
Result<int> hmi_rm(const HmiWords&) {
  return pending::not_built("hmi rm");
}
Result<int> hmi_delete(const HmiWords&) {
  return pending::not_built("hmi delete");
}

}  // namespace velmor::cli

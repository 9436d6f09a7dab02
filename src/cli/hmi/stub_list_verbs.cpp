/*
 * Gives the listing verbs and the logo verbs one kind of reply, built by `pending::not_built` from
 * the command's words with the arguments ignored. The three logo functions pass the same words, so
 * their replies do not tell them apart.
 */
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

Result<int> hmi_kinds(bool) {
  return pending::not_built("hmi kinds");
}
Result<int> hmi_ls(const std::string&, bool) {
  return pending::not_built("hmi ls");
}
Result<int> hmi_show(const std::string&, const std::string&) {
  return pending::not_built("hmi show");
}
Result<int> hmi_candidates(const std::string&, const std::string&, bool) {
  return pending::not_built("hmi candidates");
}
Result<int> hmi_logo_show(const std::string&) {
  return pending::not_built("hmi logo");
}
Result<int> hmi_logo_set(const std::string&, const std::string&) {
  return pending::not_built("hmi logo");
}
Result<int> hmi_logo_rm(const std::string&) {
  return pending::not_built("hmi logo");
}

}  // namespace velmor::cli

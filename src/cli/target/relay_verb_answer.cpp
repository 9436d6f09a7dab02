#include "cli/target/relay_verb_answer.hpp"

#include <cstdio>

#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

int relay_verb_answer(const VerbAnswer& answer) {
  print_to(stdout, answer.out);
  print_to(stderr, answer.err);
  (void)std::fflush(stdout);  // a failed flush changes nothing the agent answered
  return answer.exit_code >= 0 && answer.exit_code <= 255 ? answer.exit_code : 3;
}

}  // namespace velmor::cli

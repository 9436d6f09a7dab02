// `velmor hmi kinds [--json]`: the element kinds a screen can use, as tab lines for people or as
// the editor's element palette.
#include <fmt/format.h>

#include <string>

#include "base/json_write.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/hmi/kind_json.hpp"
#include "cli/shell/text_helpers.hpp"
#include "screens/element_kinds.hpp"

namespace velmor::cli {

namespace {

// What a kind binds, as its text line says it.
std::string binds_text(const screens::ElementKind& kind) {
  switch (kind.binds) {
    case screens::Binds::port:
      return std::string(kind.renders);
    case screens::Binds::grant:
      return fmt::format("a parameter granted `{}`", kind.grant);
    case screens::Binds::nothing:
      break;
  }
  return "-";
}

}  // namespace

Result<int> hmi_kinds(bool json) {
  if (json) {
    nlohmann::json kinds = nlohmann::json::array();
    for (const screens::ElementKind& kind : screens::element_kinds())
      kinds.push_back(kind_json(kind));
    print_stdout(json_text(kinds) + "\n");
    return 0;
  }
  std::string lines;
  for (const screens::ElementKind& kind : screens::element_kinds()) {
    lines += fmt::format("{}\t{}\t{}\n", kind.kind, screens::kind_group_word(kind.group),
                         binds_text(kind));
  }
  print_stdout(lines);
  return 0;
}

}  // namespace velmor::cli

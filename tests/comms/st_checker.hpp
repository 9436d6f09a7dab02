// A small checker of the Structured Text and SCL we generate, since no ST parser is packaged
// here: it tokenizes comments (nested `(* *)`, `//`), strings, quoted names and pragmas, then
// checks the balance of blocks, that every statement and declaration ends in `;`, and that every
// name the body uses is declared or a member path under an allowed head.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor::comms::plc_code {

struct StCheck {
  std::vector<std::string> problems;
  int blocks = 0;                       // FUNCTION_BLOCK count
  std::vector<std::string> code_names;  // identifiers and quoted names outside comments

  // True when `name` stands in the code as a name (outside comments, strings and pragmas).
  bool code_mentions(std::string_view name) const;
};

// `path_heads` are the first segments (identifiers, or quoted names with their quotes) a half's
// member path may start with in the body.
StCheck check_st_source(std::string_view source, bool scl,
                        const std::vector<std::string>& path_heads = {});

}  // namespace velmor::comms::plc_code

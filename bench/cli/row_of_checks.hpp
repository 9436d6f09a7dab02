// The generated inspection the command-line benchmarks time their verbs on.
#pragma once

#include <string>

namespace velmor::bench {

// A fixture source, then `nodes - 1` conditions in a row, each going on to the next when it
// decides true, with a comment above every node. Condition i compares the fixture's x with i,
// the last one with `last_bound`.
inline std::string row_of_checks(int nodes, int last_bound) {
  std::string text =
      "format_version = 2\n\n# A long row of checks.\n\n[flow]\nstart = \"fix\"\n\n"
      "# Where the part sits.\n[[node]]\nid = \"fix\"\ntype = \"fixture_source\"\n"
      "next = \"c1\"\nparams = { x = 1.0, y = 2.0 }\n";
  for (int i = 1; i < nodes; ++i) {
    text += "\n# Check " + std::to_string(i) + ".\n[[node]]\nid = \"c" + std::to_string(i) +
            "\"\ntype = \"condition\"\n";
    if (i + 1 < nodes) text += "next = { true = \"c" + std::to_string(i + 1) + "\" }\n";
    const int compared = i + 1 < nodes ? i : last_bound;
    text += "params = { expression = \"fix.fixture.x > " + std::to_string(compared) + "\" }\n";
  }
  return text;
}

}  // namespace velmor::bench

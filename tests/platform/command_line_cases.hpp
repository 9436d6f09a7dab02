// Arguments and the Windows command line that carries them: the cases the quoting is tried with,
// as text here and through a real child on Windows.
#pragma once

#include <string>
#include <vector>

namespace velmor::platform::test_command_line {

struct QuotingCase {
  std::vector<std::string> arguments;  // after the program
  std::string line;                    // what follows the program and its space
};

inline const std::vector<QuotingCase>& quoting_cases() {
  static const std::vector<QuotingCase> cases{
      {{"plain", "two"}, "plain two"},
      {{"with space", "with\ttab"}, "\"with space\" \"with\ttab\""},
      {{""}, "\"\""},
      {{"", "x", ""}, "\"\" x \"\""},
      {{"say \"hi\""}, R"("say \"hi\"")"},
      {{"\""}, R"("\"")"},
      {{R"(C:\folder\file)"}, R"(C:\folder\file)"},
      {{R"(C:\with space\)"}, R"("C:\with space\\")"},
      {{R"(a\\b)", R"(a\\)"}, R"(a\\b a\\)"},
      {{R"(back\"quote)"}, R"("back\\\"quote")"},
      {{R"(two\\"quote)"}, R"("two\\\\\"quote")"},
      {{"end\\\\ space "}, "\"end\\\\ space \""},
      {{"line\nbreak"}, "\"line\nbreak\""},
      {{"&|<>^%PATH%!"}, "&|<>^%PATH%!"},
  };
  return cases;
}

}  // namespace velmor::platform::test_command_line

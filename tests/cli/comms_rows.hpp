// Tables of `velmor comms` word lists and what the program answers to each.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace velmor::test {

struct CommsRow {
  std::vector<std::string> words;  // after `comms`
  int exit_code;
  std::string out;       // standard output, exactly
  std::string err_part;  // standard error holds this
};

inline ProgramOutput run_comms(std::vector<std::string> words) {
  words.insert(words.begin(), "comms");
  return run_program(words);
}

inline void expect_comms_rows(const std::vector<CommsRow>& rows) {
  for (const CommsRow& row : rows) {
    std::string typed = "velmor comms";
    for (const std::string& w : row.words) typed += " " + w;
    const ProgramOutput out = run_comms(row.words);
    EXPECT_EQ(out.exit_code, row.exit_code) << typed << "\n" << out.err;
    EXPECT_EQ(out.out, row.out) << typed;
    EXPECT_NE(out.err.find(row.err_part), std::string::npos) << typed << "\n" << out.err;
  }
}

}  // namespace velmor::test

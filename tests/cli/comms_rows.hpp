// Tables of `velmor comms` word lists and what the program answers to each.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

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

// A test with a home folder of its own (no links file until one is written) and inspections in it.
class CommsFolderTest : public ::testing::Test {
 protected:
  explicit CommsFolderTest(const std::string& prefix) : folder_(prefix) {
    env_.set("VELMOR_HOME", (folder_ / "home").string());
    env_.unset("VELMOR_LINKS");
  }
  // An inspection of these nodes in its own folder; its path.
  std::string inspection(const std::string& name, const std::string& nodes) {
    folder_.write_pipeline("format_version = 2\n\n" + nodes, name);
    return (folder_ / name).string();
  }

  TempFolder folder_;
  ScopedEnv env_;
};

// One `[[node]]` table of a pipeline file.
inline std::string comms_node(const std::string& id, const std::string& type,
                              const std::string& params) {
  return "[[node]]\nid = \"" + id + "\"\ntype = \"" + type + "\"\nparams = " + params + "\n\n";
}

}  // namespace velmor::test

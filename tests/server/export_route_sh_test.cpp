// The export route with stand-in programs, `sh` scripts: the argument list each kind of export
// hands its child and the private folder it writes into, and the time budget.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "export_answers.hpp"
#include "os/process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::export_answer;
using test::export_folders_gone;
using test::status_of;

// A stand-in program that reports its arguments and the mode of the output file's folder on its
// standard error, surrounded by blanks the route trims, and fails.
fs::path reporting_stand_in(const velmor::test::TempFolder& folder) {
  const fs::path script =
      folder.write("report.sh",
                   "#!/bin/sh\n"
                   "printf '  %s' \"$*\" >&2\n"
                   "while [ \"$1\" != -o ]; do shift; done\n"
                   "printf ' | %s\\n\\n' \"$(stat -c %a \"$(dirname \"$2\")\")\" >&2\n"
                   "exit 3\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(ExportRoute, RunsEachKindsArgumentsIntoAPrivateFolder) {
  velmor::test::TempFolder root("export-arguments");
  const fs::path program = reporting_stand_in(root);
  const std::string folder_prefix =
      (fs::temp_directory_path() / ("velmor-export-" + std::to_string(os::this_process_id()) + "-"))
          .string();
  const struct {
    std::string body;
    std::string before_output;
    std::string after_output;
  } cases[] = {
      {R"({"pipeline": "lines/seat", "with_source": true})", "pack lines/seat -o ",
       " --with-source"},
      {R"({"pipeline": "lines/seat", "with_source": "yes"})", "pack lines/seat -o ", ""},
      {R"({"what": "gym", "path": "gyms/screws", "with_source": true})", "gym pack gyms/screws -o ",
       ""},
      {R"({"what": "node", "path": "nodes/thread_check", "pipeline": "x"})",
       "node export nodes/thread_check -o ", ""},
  };
  for (const auto& c : cases) {
    const std::string answer = export_answer(program, c.body, root.path());
    ASSERT_EQ(status_of(answer), 400) << c.body;
    const std::string said = error_of(answer);
    ASSERT_TRUE(said.starts_with(c.before_output + folder_prefix)) << said;
    EXPECT_TRUE(said.ends_with("/project.velmor" + c.after_output + " | 700")) << said;
  }
  EXPECT_TRUE(export_folders_gone());
}

TEST(ExportRoute, AChildPastItsBudgetIsStopped) {
  velmor::test::TempFolder root("export-budget");
  const fs::path script = root.write("forever.sh", "#!/bin/sh\nwhile :; do sleep 1; done\n");
  fs::permissions(script, fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = export_answer(
      script, R"({"pipeline": "lines/seat", "with_source": true, "budget_ms": 5000})", root.path());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status_of(answer), 400);
  EXPECT_EQ(error_of(answer),
            "`velmor pack lines/seat --with-source` did not finish in 5 s and was stopped");
  EXPECT_GE(took, std::chrono::seconds(7));
  EXPECT_TRUE(export_folders_gone());
}

}  // namespace
}  // namespace velmor::server

// Stand-in assistants for turn tests: shell scripts the test writes into a folder of its own, run
// as the assistant of a turn whose output is captured.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/assist/assist_turn.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {

struct TurnRun {
  Result<int> result = 0;
  std::string out;
  std::string err;
};

class StandInTurnTest : public ::testing::Test {
 protected:
  // A turn whose assistant is a shell script with `body`, run in the test's folder.
  AssistTurn turn_with(const std::string& body, AssistBackend backend = AssistBackend::claude) {
    const std::filesystem::path script = folder_.write("bin/assistant", "#!/bin/sh\n" + body);
    ::chmod(script.c_str(), 0755);
    AssistTurn turn;
    turn.backend = backend;
    turn.program = script;
    turn.arguments = {"-p", "--verbose"};
    turn.folder = folder_.path();
    turn.prompt = "widen the tolerance";
    return turn;
  }

  // Runs the turn, its standard output and error captured.
  TurnRun run_with(const AssistTurn& turn, const BackendStreamMaker& make_stream) {
    TurnRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run.result = assist_run(turn, make_stream);
    run.err = ::testing::internal::GetCapturedStderr();
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
  }

  // A file the stand-in wrote into its folder.
  std::string recorded(const std::string& name) { return folder_.read(name); }

  test::TempFolder folder_{"turn"};
};

}  // namespace velmor::cli

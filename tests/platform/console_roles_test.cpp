// What this program does on the terminal it runs on, played by this test program when
// console_test.py starts it on a terminal of its own (a pseudo-terminal, the console of Wine on
// Windows) and types at it. Run any other way, each case skips.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "base/fd_io.hpp"
#include "os/console_interrupt.hpp"
#include "os/standard_output.hpp"
#include "os/standard_streams.hpp"
#include "platform/stop_action.hpp"
#include "platform/terminal_password.hpp"

namespace velmor::platform {
namespace {

using namespace std::chrono_literals;

// The file a role leaves its answer in, for the script to read; none when not started as a role.
const char* answer_file() {
  return std::getenv("VELMOR_CONSOLE_ANSWER");
}

void write_answer(std::string_view text) {
  std::ofstream(std::filesystem::path(answer_file()), std::ios::binary) << text;
}

void say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// Prompts for a password and leaves what was typed in the answer file.
TEST(ConsoleRole, Password) {
  if (answer_file() == nullptr) GTEST_SKIP() << "played on a terminal by console_test.py";
  Result<SecretText> password = read_terminal_password("password: ");
  ASSERT_TRUE(password.ok()) << password.error().text();
  write_answer(password->view());
}

// Shows text that is not ASCII in one write, after setting the console up as the program's main
// does.
TEST(ConsoleRole, Utf8Text) {
  if (answer_file() == nullptr) GTEST_SKIP() << "played on a terminal by console_test.py";
  os::write_standard_streams_as_bytes();
  os::use_utf8_console();
  write_all_fd(os::standard_output(), "shown: na\xc3\xafve \xe2\x82\xac 5 \xc2\xb5m\n");
  write_answer("done");
}

// Shows a German and a Japanese text through each way the program writes to its standard
// streams, after setting the console up as the program's main does: C stdio, and the C++ streams
// in pieces that cut a character in two.
TEST(ConsoleRole, TextOfEveryWriter) {
  if (answer_file() == nullptr) GTEST_SKIP() << "played on a terminal by console_test.py";
  os::write_standard_streams_as_bytes();
  os::use_utf8_console();
  const std::string german =
      "Gr\xc3\xbc\xc3\x9f"
      "e aus K\xc3\xb6ln";
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87";
  const std::string both = german + " " + japanese;
  const std::string whole = "fwrite: " + both + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fputs(("fputs: " + both + "\n").c_str(), stderr);
  std::fflush(stdout);
  std::cout << "cout: " << german << ' ' << japanese.substr(0, 4) << japanese.substr(4) << '\n';
  std::cout.flush();
  std::cerr << "cerr: " << both << std::endl;
  write_answer("done");
}

// Waits for Ctrl+C, which runs the stop action; it leaves its word and ends the process.
TEST(ConsoleRole, StopAction) {
  if (answer_file() == nullptr) GTEST_SKIP() << "played on a terminal by console_test.py";
  const Status taken = run_on_stop_signals(
      [] {
        write_answer("stopped");
        std::_Exit(0);
      },
      "ends the role");
  ASSERT_TRUE(taken.ok()) << taken.error().text();
  say("waiting for Ctrl+C\n");
  std::this_thread::sleep_for(60s);
  FAIL() << "no stop came within a minute";
}

// Waits for Ctrl+C with no stop action of its own, as a command such as `pack` does: the program's
// start-up handler ends it as stopped, with a failing status (on Linux, SIGINT's own end).
TEST(ConsoleRole, StoppedWithoutAnAction) {
  if (answer_file() == nullptr) GTEST_SKIP() << "played on a terminal by console_test.py";
  os::end_failing_on_console_interrupt();
  say("waiting for Ctrl+C\n");
  std::this_thread::sleep_for(60s);
  FAIL() << "no stop came within a minute";
}

}  // namespace
}  // namespace velmor::platform

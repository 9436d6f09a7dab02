// A copy of the bundled example inspection in a test's own folder, and `velmor hmi` run on it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/hmi/screens_fixture.hpp"
#include "support/test_data.hpp"

namespace velmor::test {

class HmiFolderTest : public ScreensFixture {
 protected:
  HmiFolderTest() {
    inspection("line", read_test_file(source_file("examples/hello/pipeline.toml")));
  }

  // The inspection folder, as the pipeline argument.
  std::string line() const { return path("line"); }
  std::filesystem::path view_file(const std::string& name) const {
    return root_ / "line" / "hmi" / (name + ".view.toml");
  }

  static ProgramOutput hmi(std::vector<std::string> words) {
    words.insert(words.begin(), "hmi");
    return run_program(words);
  }
};

// The text a usage error of `velmor hmi` prints after its message.
inline const std::string kHmiUsageLines =
    "usage: velmor hmi kinds [--json]\n"
    "       velmor hmi ls <pipeline> [--json]\n"
    "       velmor hmi state <pipeline>\n"
    "       velmor hmi new <pipeline> <name> [--title t] [--rows n] [--theme dark|light]\n"
    "       velmor hmi show <pipeline> <view>\n"
    "       velmor hmi delete <pipeline> <view>\n"
    "       velmor hmi validate <pipeline> [<view>] [--json]\n"
    "       velmor hmi add <pipeline> <view> <id> <kind> [--at col,row,w,h] [--bind ref]\n"
    "                      [--set key=value]...\n"
    "       velmor hmi rm <pipeline> <view> <id>\n"
    "       velmor hmi move <pipeline> <view> <id> col,row,w,h\n"
    "       velmor hmi set|unset <pipeline> <view> <id> <key> [<value>]\n"
    "       velmor hmi candidates <pipeline> <kind> [--json]\n"
    "       velmor hmi logo [set <file> | rm] <pipeline>\n"
    "       velmor hmi watch <pipeline> [--view <name>] [--once | --frames n] --json\n";

// The whole standard error of a usage error of `velmor hmi` with this message.
inline std::string hmi_usage_text(const std::string& message) {
  return "error: " + message + "\n\n" + kHmiUsageLines;
}

}  // namespace velmor::test

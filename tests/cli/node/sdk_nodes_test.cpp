// node check, try and keep on nodes written in Rust against the SDK and built with Debian's
// cargo: a node whose settings check refuses one choice, one that answers absent when its area
// holds no pixel of the picture, and one that panics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/node/rust_node.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

class SdkNodeCommands : public ::testing::Test {
 protected:
  SdkNodeCommands() {
    folder_.write_pipeline("", "seat");
    const std::vector<std::uint8_t> pixels(std::size_t{40} * 30, 120);
    folder_.write_bytes("seat/shots/part.png", imaging::encode_png(pixels, 40, 30, 1).value());
  }

  test::ProgramOutput node(const Words& words) const {
    Words all{"node"};
    all.insert(all.end(), words.begin(), words.end());
    return test::run_program_in((folder_ / "seat").string(), all);
  }

  test::TempFolder folder_{"sdk-node-commands"};
};

std::size_t lines_of(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(SdkNodeCommands, TheFirstRefusedChoiceEndsTheSettingsRow) {
  test::write_rust_node(folder_, "seat", "choosy");
  const test::ProgramOutput r = node({"check", "nodes/choosy"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("pass\tbuild\tcurrent, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fail\tsettings\trefuses mode = dark: it cannot see in the dark\n"),
            std::string::npos)
      << r.out;
  // The defaults, mode = light, mode = dark; the node's own log counts them.
  EXPECT_EQ(lines_of(r.err, "node: configured\n"), 3u) << r.err;
}

TEST_F(SdkNodeCommands, CasesTriedAndSavedThenChecked) {
  test::write_rust_node(folder_, "seat", "spotter");
  const std::string on =
      "area = { kind = \"rect\", center = { x = 10, y = 10 }, size = { width = 4, height = 2 } }";
  const test::ProgramOutput found =
      node({"try", "nodes/spotter", "shots/part.png", "--settings", on, "--save", "01_part"});
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out, "count = 8\n");
  EXPECT_EQ(found.err, "saved nodes/spotter/truth/01_part.toml\n");

  // Wholly off the picture: nothing is looked at, and the sentence names the setting.
  const test::ProgramOutput off =
      node({"try", "nodes/spotter", "shots/part.png", "--set", "area.center.x=100", "--settings",
            on, "--set", "area.center.x=100", "--save", "02_off", "--json"});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  const nlohmann::json answer = nlohmann::json::parse(off.out);
  EXPECT_EQ(answer["absent_because"],
            "`area` lies off the picture: it spans x 98 to 103 and y 9 to 12, and the picture is "
            "40 \u00d7 30. Nothing was looked at, so every answer is absent.");
  EXPECT_EQ(answer["node"], "acme/spotter");
  EXPECT_EQ(answer["saved"], "nodes/spotter/truth/02_off.toml");
  EXPECT_EQ(answer["outputs"],
            nlohmann::json::parse(R"([{"absent":true,"port":"count","text":"<none>"}])"));

  const test::ProgramOutput checked = node({"check", "nodes/spotter", "--json"});
  const nlohmann::json rows = nlohmann::json::parse(checked.out)["checks"];
  std::vector<std::string> states;
  for (const nlohmann::json& row : rows) {
    if (row["check"] != "audit")
      states.push_back(row["check"].get<std::string>() + " " + row["state"].get<std::string>());
  }
  EXPECT_EQ(states, (std::vector<std::string>{"manifest pass", "types pass", "build pass",
                                              "settings pass", "truth pass", "nothing pass"}))
      << checked.out;
  EXPECT_EQ(checked.exit_code, 0);
}

TEST_F(SdkNodeCommands, APanicIsAFaultThatIsNeverKept) {
  test::write_rust_node(folder_, "seat", "crasher");
  const test::ProgramOutput shown = node({"try", "nodes/crasher", "shots/part.png"});
  EXPECT_EQ(shown.exit_code, 2) << shown.err;
  EXPECT_EQ(shown.out.rfind("count = <none>\nfault: ", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("the gauge has no edges"), std::string::npos) << shown.out;

  const test::ProgramOutput saved =
      node({"try", "nodes/crasher", "shots/part.png", "--save", "01_part"});
  EXPECT_EQ(saved.exit_code, 3);
  EXPECT_EQ(saved.out, "");
  EXPECT_NE(saved.err.find("error: not saved: the node faulted"), std::string::npos) << saved.err;
  EXPECT_FALSE(fs::exists(folder_ / "seat/nodes/crasher/truth"));

  // A case recorded by hand fails the check with the fault.
  folder_.write("seat/nodes/crasher/truth/01_part.toml", "[expect]\ncount = 3\n");
  const test::ProgramOutput checked = node({"check", "nodes/crasher"});
  EXPECT_EQ(checked.exit_code, 3);
  EXPECT_NE(checked.out.find("fail\ttruth\t01_part: faulted: "), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace velmor::cli

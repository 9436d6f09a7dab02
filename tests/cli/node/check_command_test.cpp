// `velmor node check` run as the program on node folders each test makes: the rows, their
// order and dependencies, the exit code and the JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/node/probe_node.hpp"
#include "cli/run_program.hpp"
#include "node_host/wasm_sections.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// Two enums of three values each, a switch that makes the probe find nothing, one answer.
constexpr std::string_view kBody = R"(
[[param]]
path = "mode"
type = "enum"
values = ["light", "dark", "dim"]
default = "light"
[[param]]
path = "speed"
type = "enum"
values = ["slow", "mid", "fast"]
default = "slow"
[[param]]
path = "empty"
type = "bool"
default = false
[[port]]
name = "count"
type = "int"
)";

std::string manifest(std::string_view body = kBody) {
  return test::node_manifest("probe", body, "0.3.0");
}

// Answers 3, and nothing when its settings say `empty = true`.
test::ProbeNode counter() {
  test::ProbeNode probe;
  probe.run_answer = R"({"ok":[["count",{"int":3}]]})";
  probe.other_when = R"("empty":true)";
  return probe;
}

constexpr std::string_view kThree = "[expect]\ncount = 3\n";
constexpr std::string_view kAbsent = "[settings]\nempty = true\n\n[expect]\ncount = \"absent\"\n";

std::size_t configures(const std::string& err) {
  std::size_t count = 0;
  for (std::size_t at = err.find("node: configured\n"); at != std::string::npos;
       at = err.find("node: configured\n", at + 1)) {
    ++count;
  }
  return count;
}

class NodeCheck : public ::testing::Test {
 protected:
  NodeCheck() { folder_.write_pipeline(""); }

  test::ProgramOutput check(bool json = false) const {
    std::vector<std::string> words{"node", "check", "nodes/probe"};
    if (json) words.emplace_back("--json");
    return test::run_program_in(folder_.path().string(), words);
  }

  fs::path probe(const test::ProbeNode& node = counter(), std::string text = manifest()) const {
    return test::write_probe(folder_, "nodes/probe", text, node);
  }

  void write_case(const std::string& name, std::string_view text) const {
    folder_.write("nodes/probe/truth/" + name + ".toml", text);
  }

  test::TempFolder folder_{"node-check"};
};

// The audit notes of the test manifest, which has no icon, hints, groups or guides.
std::string audit_lines(const std::string& out) {
  std::string lines;
  std::size_t at = out.find("note\taudit\t");
  return at == std::string::npos ? lines : out.substr(at);
}

TEST_F(NodeCheck, RowsFollowWhatEachOneNeeds) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string rows;  // the rows before the audit notes
    int exit_code;
  };
  const std::string head =
      "pass\tmanifest\tacme/probe 0.3.0\n"
      "pass\ttypes\tevery setting and answer has a type a node can use\n";
  const std::string settings_pass = "pass\tsettings\taccepts its defaults and every choice\n";
  const std::string no_nothing =
      "fail\tnothing\tno test where the node finds nothing. A node that has only been shown "
      "parts with something in them has not been shown the part that matters most: record one "
      "where an answer is \"absent\".\n";
  const std::string nothing_pass = "pass\tnothing\ta test where it finds nothing answers absent\n";
  // The reader's excerpt of the text stays on the row's one line.
  const std::string bad_manifest =
      "parsing node manifest: TOML parse error at line 9, column 1   | 9 | [[param]]   | "
      "^^^^^^^^^ missing field `type`";
  const std::vector<Case> cases = {
      {"no node.wasm",
       [&] {
         probe();
         fs::remove(folder_ / "nodes/probe/node.wasm");
       },
       head + "fail\tbuild\tnot built yet: `velmor node build nodes/probe`\n", 3},
      {"source changed after the build",
       [&] {
         probe();
         folder_.write("nodes/probe/src/lib.rs", "// changed\n");
       },
       head + "fail\tbuild\tchanged since it was built: `velmor node build nodes/probe`\n", 3},
      {"no truth folder", [&] { probe(); },
       head + "pass\tbuild\tcurrent, 1 KB\n" + settings_pass +
           "fail\ttruth\tno tests. `velmor node try nodes/probe <picture> --save <name>` records "
           "what it answers on a picture as the answer it must go on giving.\n",
       3},
      {"cases that all pass, one finding nothing",
       [&] {
         probe();
         write_case("01_three", kThree);
         write_case("02_none", kAbsent);
       },
       head + "pass\tbuild\tcurrent, 1 KB\n" + settings_pass +
           "pass\ttruth\t2 of 2 tests answer as recorded\n" + nothing_pass,
       0},
      {"no case finds nothing",
       [&] {
         probe();
         write_case("01_three", kThree);
       },
       head + "pass\tbuild\tcurrent, 1 KB\n" + settings_pass +
           "pass\ttruth\t1 of 1 tests answer as recorded\n" + no_nothing,
       3},
      {"three cases, the failing one the only one finding nothing",
       [&] {
         probe();
         write_case("01_three", kThree);
         write_case("02_none", "[expect]\ncount = \"absent\"\n");
         write_case("03_three", kThree);
       },
       head + "pass\tbuild\tcurrent, 1 KB\n" + settings_pass +
           "fail\ttruth\t02_none: count is 3, expected nothing (absent)\n"
           "fail\tnothing\tthe test where the node finds nothing does not pass, so nothing shows "
           "that it answers absent. Fix or record that test again.\n",
       3},
      {"a case that cannot be run",
       [&] {
         probe();
         write_case("01_lost", "picture = \"lost.png\"\n[expect]\ncount = 3\n");
       },
       head + "pass\tbuild\tcurrent, 1 KB\n" + settings_pass +
           "fail\ttruth\t01_lost: nodes/probe/truth/lost.png could not be read as a picture: No "
           "such file or directory\n" +
           no_nothing,
       3},
      {"a case whose settings the node refuses",
       [&] {
         test::ProbeNode vetoing = counter();
         vetoing.refuse_when = R"("veto":true)";
         probe(vetoing);
         write_case("01_vetoed", "[settings]\nveto = true\n\n[expect]\ncount = 3\n");
       },
       head + "pass\tbuild\tcurrent, 1 KB\n" + settings_pass +
           "fail\ttruth\t01_vetoed: refused its settings: that choice is not allowed\n" +
           no_nothing,
       3},
      {"a manifest that does not load, without source",
       [&] {
         probe(counter(), manifest("[[param]]\npath = \"x\"\n"));
         fs::remove_all(folder_ / "nodes/probe/src");
         write_case("01_three", kThree);
       },
       // No types, settings or audit rows: they need the manifest.
       "fail\tmanifest\t" + bad_manifest + "\npass\tbuild\tcurrent, 1 KB\nfail\ttruth\t01_three: " +
           bad_manifest + "\n" + no_nothing,
       3},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder_ / "nodes");
    c.setup();
    const test::ProgramOutput r = check();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.size() - audit_lines(r.out).size()), c.rows) << c.name;
  }
}

TEST_F(NodeCheck, EachSettingsSetOnAFreshNodeUntilTheFirstRefusal) {
  probe();
  const test::ProgramOutput all = check();
  EXPECT_EQ(configures(all.err), 7u) << all.err;
  EXPECT_NE(all.out.find("pass\tsettings\taccepts its defaults and every choice\n"),
            std::string::npos);

  test::ProbeNode refusing = counter();
  refusing.refuse_when = R"("mode":"dark")";
  probe(refusing);
  const test::ProgramOutput refused = check();
  EXPECT_EQ(refused.exit_code, 3);
  // The defaults, mode = light, then mode = dark, which is refused: nothing after it is tried.
  EXPECT_EQ(configures(refused.err), 3u) << refused.err;
  EXPECT_NE(refused.out.find("fail\tsettings\trefuses mode = dark: that choice is not allowed\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("accepts"), std::string::npos);
}

TEST_F(NodeCheck, KilobytesAreRoundedUpAndSourceIsOptional) {
  // Without a `src` folder the build row passes whatever the module's section says.
  probe();
  fs::remove_all(folder_ / "nodes/probe/src");
  const std::string module = folder_.read("nodes/probe/node.wasm");
  // Padded with a custom section of its own to 1,025 bytes.
  std::string padded;
  for (std::size_t filler = 0; padded.size() != 1025 && filler < 1025; ++filler) {
    padded = node_host::with_wasm_custom_section(module, "pad", std::string(filler, 'x')).value();
  }
  ASSERT_EQ(padded.size(), 1025u);
  folder_.write("nodes/probe/node.wasm", padded);
  EXPECT_NE(check().out.find("pass\tbuild\tcurrent, 2 KB\n"), std::string::npos);
}

// Every file under the folder with its content.
std::map<std::string, std::string> files_of(const test::TempFolder& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path())) {
    if (entry.is_regular_file()) files[entry.path().string()] = folder.read(entry.path());
  }
  return files;
}

TEST_F(NodeCheck, NotesAloneLeaveTheNodeReady) {
  probe();
  write_case("01_three", kThree);
  write_case("02_none", kAbsent);
  const std::map<std::string, std::string> before = files_of(folder_);
  const test::ProgramOutput text = check();
  EXPECT_EQ(files_of(folder_), before) << "the check writes nothing";
  EXPECT_EQ(text.exit_code, 0) << text.out;
  EXPECT_NE(text.out.find("note\taudit\t"), std::string::npos);
  const test::ProgramOutput ready = check(true);
  EXPECT_EQ(ready.exit_code, 0);
  EXPECT_NE(ready.out.find(R"("ready":true})"), std::string::npos) << ready.out;

  fs::remove(folder_ / "nodes/probe/node.wasm");
  const test::ProgramOutput json = check(true);
  EXPECT_EQ(json.exit_code, 3);
  EXPECT_EQ(json.out,
            R"({"checks":[{"check":"manifest","message":"acme/probe 0.3.0","state":"pass"},)"
            R"({"check":"types","message":"every setting and answer has a type a node can use",)"
            R"("state":"pass"},{"check":"build","message":"not built yet: `velmor node build )"
            R"(nodes/probe`","state":"fail"},{"check":"audit","message":"no icon, so on the )"
            R"(chart it shows its category's picture","state":"note"},{"check":"audit",)"
            R"("message":"nothing refuses a wrong setting before a run. Add a check if one of )"
            R"(its settings can be set wrong","state":"note"},{"check":"audit","message":"the )"
            R"(setting `mode` has no hint, so pointing at it shows nothing","state":"note"},)"
            R"({"check":"audit","message":"the setting `speed` has no hint, so pointing at it )"
            R"(shows nothing","state":"note"},{"check":"audit","message":"the setting `empty` )"
            R"(has no hint, so pointing at it shows nothing","state":"note"},{"check":"audit",)"
            R"("message":"the setting `mode` has no group, so it sits in a pane called )"
            R"(Parameters","state":"note"},{"check":"audit","message":"the setting `speed` has )"
            R"(no group, so it sits in a pane called Parameters","state":"note"},{"check":)"
            R"("audit","message":"the setting `empty` has no group, so it sits in a pane called )"
            R"(Parameters","state":"note"},{"check":"audit","message":"the answer `count` has no )"
            R"(note saying what it means","state":"note"}],"node":"nodes/probe","ready":false})"
            "\n");
}

TEST_F(NodeCheck, RequiredRegionsAndInputsAreFilledIn) {
  const std::string wired = manifest(R"(
[[input]]
name = "image"
types = ["image"]
required = true
[[param]]
path = "look.roi"
type = "region"
required = true
[[port]]
name = "count"
type = "int"
)");
  // The probe refuses when it sees what the check filled in, which shows that it got there.
  for (const std::string& seen : {std::string(R"("image":"source.out")"),
                                  std::string(R"("roi":{"center":{"x":8.0,"y":8.0},"kind":"rect",)"
                                              R"("size":{"height":8.0,"width":8.0}})")}) {
    test::ProbeNode probe = counter();
    probe.refuse_when = seen;
    probe.logs = false;
    this->probe(probe, wired);
    EXPECT_NE(
        check().out.find("fail\tsettings\trefuses the defaults: that choice is not allowed\n"),
        std::string::npos)
        << seen;
  }
}

TEST_F(NodeCheck, ListingCountsEachNodesRows) {
  test::ProbeNode probe = counter();
  probe.logs = false;
  this->probe(probe);
  write_case("01_three", kThree);
  // A manifest that cannot be read stops that node's check, which then counts nothing.
  folder_.write("nodes/unreadable/node.toml", "\xff\xfe");
  const test::ProgramOutput r =
      test::run_program_in(folder_.path().string(), {"node", "ls", ".", "--checks", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json entries = nlohmann::json::parse(r.out);
  ASSERT_EQ(entries.size(), 2u) << r.out;
  EXPECT_EQ(entries[0]["shown"], "nodes/probe");
  EXPECT_EQ(entries[0]["checks"], nlohmann::json::parse(R"({"fail":1,"note":9,"pass":5})"));
  EXPECT_EQ(entries[1]["checks"], nlohmann::json::parse(R"({"fail":0,"note":0,"pass":0})"));
  // The text form is the listing's own.
  const test::ProgramOutput text =
      test::run_program_in(folder_.path().string(), {"node", "ls", ".", "--checks"});
  EXPECT_EQ(text.out.find("checks"), std::string::npos);
  EXPECT_NE(text.out.find("acme/probe\tbuilt\tnodes/probe\n"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace velmor::cli

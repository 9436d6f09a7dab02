// cameras.toml in the per-user folder: reading, writing one entry, resolving, and the registry
// verbs and the verb table of `velmor camera`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cli/camera/camera_command.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using velmor::test::run_program;

// Gives a test its own folder and points VELMOR_HOME at it, so calls made in this process and
// commands started through run_program look at the same cameras.toml. The file does not exist
// until a test calls write(). env_ is declared after folder_ and is therefore destroyed before it.
class CameraRegistry : public testing::Test {
 protected:
  CameraRegistry() { env_.set("VELMOR_HOME", folder_.path().string()); }
  void write(const std::string& text) { folder_.write("cameras.toml", text); }
  std::string file() { return folder_.read("cameras.toml"); }

  velmor::test::TempFolder folder_{"cameras"};
  velmor::test::ScopedEnv env_;
};

// A missing file is an ordinary state, not a failure: reading gives an empty list. A name then has
// nothing to match and is refused, while an address needs no entry at all.
TEST_F(CameraRegistry, AMissingFileRegistersNothing) {
  const auto entries = read_cameras_toml();
  ASSERT_TRUE(entries.ok());
  EXPECT_TRUE(entries->empty());
  const auto name = resolve_camera_address("overhead");
  ASSERT_FALSE(name.ok());
  EXPECT_NE(name.error().text().find("none are registered at all"), std::string::npos);
  const auto address = resolve_camera_address("192.168.0.11");
  ASSERT_TRUE(address.ok());
  // No registered name comes with the address, which is how a caller can tell a bare address from
  // a registered camera.
  EXPECT_EQ(address->name, std::nullopt);
}

TEST_F(CameraRegistry, ABrokenFileFailsReadingButResolvesAsNoneRegistered) {
  // The first text is not TOML, since its table is never closed; the second is TOML whose value
  // has the wrong type. The first also holds a good overhead line, yet overhead still resolves as
  // unregistered: one bad line discards the entire file, not just its own entry.
  for (const char* text : {"overhead = \"192.168.0.11\"\nside = {", "overhead = 5\n"}) {
    write(text);
    const auto entries = read_cameras_toml();
    ASSERT_FALSE(entries.ok()) << text;
    EXPECT_FALSE(camera_link_settings().ok()) << text;
    const auto opened = open_camera(gige::Ipv4(127, 0, 0, 9));
    ASSERT_FALSE(opened.ok()) << text;
    EXPECT_EQ(opened.error().text(), entries.error().text());
    const auto resolved = resolve_camera_address("overhead");
    ASSERT_FALSE(resolved.ok());
    EXPECT_NE(resolved.error().text().find("none are registered at all"), std::string::npos)
        << resolved.error().text();
  }
  // Text that is not TOML exits 4, a bad entry 3.
  write("side = {");
  EXPECT_EQ(run_program({"camera", "ls"}).exit_code, 4);
  // A packet_size of 0 is refused, whereas a packet_delay of 0 is a valid setting, as the
  // rewriting test below shows.
  write("side = { address = \"10.0.0.5\", packet_size = 0 }");
  const auto listed = run_program({"camera", "ls"});
  EXPECT_EQ(listed.exit_code, 3);
  EXPECT_NE(listed.err.find("`side`'s packet_size is 0"), std::string::npos) << listed.err;
}

// A registration of `entry` whatever the name held.
std::function<gige::CameraEntry(const gige::CameraEntry*)> just(gige::CameraEntry entry) {
  // Captures the entry by value, because the returned function outlives the parameter. The pointer
  // argument is ignored, so whatever link settings the name had are dropped.
  return [entry](const gige::CameraEntry*) { return entry; };
}

TEST_F(CameraRegistry, RegisteringRewritesTheFileInItsForms) {
  // The starting file differs from the written form on purpose: it has a comment and puts
  // packet_size before packet_delay. After a registration the comment is gone, entries are sorted
  // by name and the keys inside a table are sorted too. An entry without link settings becomes a
  // plain string.
  write("# hand layout\nb = { address = \"10.0.0.2\", packet_size = 8192, packet_delay = 0 }\n");
  ASSERT_TRUE(register_camera("a", just({"a", "10.0.0.1", {}, {}})).ok());
  // In the initializer the delay comes before the size: 9u is written out as packet_delay = 9, and
  // the unset size is left out of the file rather than written as 0.
  ASSERT_TRUE(register_camera("c", just({"c", "cam-one", 9u, {}})).ok());
  EXPECT_EQ(file(),
            "a = \"10.0.0.1\"\n"
            "b = { address = \"10.0.0.2\", packet_delay = 0, packet_size = 8192 }\n"
            "c = { address = \"cam-one\", packet_delay = 9 }\n");

  // add keeps the link settings of the name it replaces; ls and no verb list alike.
  const auto added = run_program({"camera", "add", "b", "10.0.0.7"});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  // Columns are separated by tabs, and the third is absent when no link setting is held. Here
  // packet_size comes first, unlike in the file. b shows packet_delay 0 because a stored zero is a
  // setting, not an unset value.
  const std::string listing =
      "a\t10.0.0.1\n"
      "b\t10.0.0.7\tpacket_size 8192, packet_delay 0\n"
      "c\tcam-one\tpacket_delay 9\n";
  EXPECT_EQ(run_program({"camera", "ls"}).out, listing);
  EXPECT_EQ(run_program({"camera"}).out, listing);
}

TEST_F(CameraRegistry, AFileThatCannotBeReadIsNeverRewritten) {
  // A directory under the file's name exists but cannot be read as a file, which must not be
  // mistaken for a missing registry that may be created afresh.
  std::filesystem::create_directories(folder_.path() / "cameras.toml");
  EXPECT_FALSE(register_camera("a", just({"a", "10.0.0.1", {}, {}})).ok());
  EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "cameras.toml"));
  // remove() deletes a directory only when it is empty and throws otherwise, so this line also
  // fails the test if the registration left something inside.
  std::filesystem::remove(folder_.path() / "cameras.toml");
  write("a = ");
  // add must read the old entries before it can write them back with the new one. Writing after a
  // failed read would lose what the user had typed, so the text has to stay byte for byte as it
  // was.
  EXPECT_EQ(run_program({"camera", "add", "b", "10.0.0.2"}).exit_code, 4);
  EXPECT_EQ(file(), "a = ");
}

TEST_F(CameraRegistry, TheVerbTable) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the start of standard error
  };
  // Exit code 64 marks a command line that cannot be read, 3 one that reads well but names an
  // unknown target or camera. Where --on is given twice the error names b, the later one. An
  // expected text ending in two newlines also pins where the message stops.
  const std::vector<Case> cases = {
      {{"camera", "Scan"}, 64, "error: camera has no subcommand 'Scan'"},
      {{"camera", "--on", "line1", "scan"},
       3,
       "error: no target is called `line1`. Known: none. A machine with an agent is added with "
       "velmor target pair line1 <host> --user <account>"},
      {{"camera", "scan", "--on", "a", "--on", "b"}, 3, "error: no target is called `b`."},
      {{"camera", "scan", "--on"}, 64, "error: --on needs a target name\n\n"},
      {{"camera", "try"}, 64, "error: camera try needs <name|ip> <Feature>=<value>...\n\n"},
      {{"camera", "try", "overhead"},
       64,
       "error: camera try needs at least one <Feature>=<value> to write, or a command to send. "
       "For example: velmor camera try overhead ExposureTime=8000\n\n"},
      // Read before anything is resolved: no camera is registered as overhead.
      {{"camera", "try", "overhead", "Gain=1", "=5"},
       64,
       "error: `=5` names no feature. Write <Feature>=<value>, for example velmor camera try "
       "overhead ExposureTime=8000\n\n"},
      {{"camera", "try", "overhead", "Gain=1"}, 3, "error: no camera is registered as `overhead`"},
      {{"camera", "info", "--json"}, 64, "error: camera info needs <name|ip>\n\n"},
      {{"camera", "grab", "overhead"}, 3, "error: no camera is registered as `overhead`"},
  };
  for (const Case& c : cases) {
    const auto run = run_program(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[1] << " " << run.err;
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the output.
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    // Usage errors print the usage as well, and its scan line stands for the whole of it here.
    if (c.exit_code == 64) {
      EXPECT_NE(run.err.find("velmor camera scan [--json]"), std::string::npos);
    }
  }
}

TEST(CameraTry, SplitsWritesAndCommands) {
  // The split is at the first = outside brackets: Gain[GainSelector=All]=3 keeps its selector in
  // the name, while A=B[C]=D splits after A. Names are trimmed but values are not, so ` Gain = 2`
  // gives `Gain` and ` 2`. Without any = the text is a command, whereas `Width=` is a write of an
  // empty value. In `a]=[b=c` the stray closing bracket does not hide the = after it.
  const auto actions = read_try_actions({"Gain[GainSelector=All]=3", "A=B[C]=D", " Gain = 2",
                                         "X= 5", " TriggerSoftware ", "Width=", "a]=[b=c"});
  ASSERT_TRUE(actions.ok());
  const std::vector<TryAction> expected = {
      {true, "Gain[GainSelector=All]", "3"},
      {true, "A", "B[C]=D"},
      {true, "Gain", " 2"},
      {true, "X", " 5"},
      {false, "TriggerSoftware", ""},
      {true, "Width", ""},
      {true, "a]", "[b=c"},
  };
  EXPECT_EQ(*actions, expected);
  // A name of blanks counts as no name. The good Gain=1 before it does not help: the list is
  // refused as a whole, and the message quotes the argument with its blanks kept.
  const auto blank = read_try_actions({"Gain=1", "  =5"});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().kind(), ErrorKind::Usage);
  EXPECT_EQ(blank.error().message().rfind("`  =5` names no feature.", 0), 0u);
}

}  // namespace
}  // namespace velmor::cli

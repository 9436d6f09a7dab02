// `velmor comms` from the outside for what needs no PLC: choosing the verb, the shared options,
// the links file kept by `add` and `rm`, and `--on` for targets that are folders.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/comms/comms_command.hpp"
#include "cli/comms/comms_links.hpp"
#include "cli/comms_rows.hpp"
#include "cli/run_program.hpp"
#include "cli/target/on_target.hpp"
#include "comms/link.hpp"
#include "package/desk_identity.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;

// What `add` and `rm` write at the top of the links file. The tests compare the file as a whole,
// so this must match to the byte, including the blank line at its end.
const std::string kHeader =
    "# This machine's links to the line, written by `velmor comms add` and the Communications "
    "page.\n"
    "# An address is a fact about the cell, not about an inspection, so it is here and not in a "
    "pipeline.\n\n";
// Goes to standard error with exit code 0: having no links is not a failure, and a script that
// reads standard output gets nothing.
const std::string kNoLinks = "no links. Add one: velmor comms add <name> <protocol> key=value...\n";

// Fixture that points the program at a home folder inside folder_, so the tests work on their own
// links file and not on the one of the user who runs them.
class CommsLinks : public ::testing::Test {
 protected:
  CommsLinks() {
    // The home folder does not exist yet: `add` makes it.
    env_.set("VELMOR_HOME", home_.string());
    // A value inherited from the shell would win over the home folder's links file, and the tests
    // would then read some other file.
    env_.unset("VELMOR_LINKS");
  }

  static ProgramOutput comms(std::vector<std::string> words) { return test::run_comms(words); }
  std::string links_text() const { return test::read_whole_file(links_.string()); }

  // The order of these members matters: home_ is made from folder_ and links_ from home_, and
  // members are initialized in the order they are declared.
  test::TempFolder folder_{"comms"};
  fs::path home_ = folder_ / "home";
  fs::path links_ = home_ / "links.toml";
  test::ScopedEnv env_;
};

TEST_F(CommsLinks, ChoosesTheVerbByWordAndCount) {
  // The rows also fix which check comes first. A wrong word or count is refused before anything is
  // opened, and an option without its value before the link is looked up: `check l --links`
  // complains about --links, although no link `l` exists. Exit code 64 is for a wrong command
  // line, 3 for a target or file that cannot be used.
  const std::vector<test::CommsRow> rows = {
      {{}, 0, "", kNoLinks},
      {{"links"}, 0, "", kNoLinks},
      {{"ls"}, 0, "", kNoLinks},
      {{"rm", "a", "b"}, 64, "", "error: `velmor comms rm a b` is not one of the forms below\n\n"},
      {{"add", "x"}, 64, "", "`velmor comms add x` is not one of the forms below"},
      {{"links", "x"}, 64, "", "`velmor comms links x` is not one of the forms below"},
      {{"status", "p", "extra"}, 64, "", "`velmor comms status p extra` is not one of the forms"},
      {{"frobnicate"}, 64, "", "error: comms has no subcommand 'frobnicate'\n\n"},
      {{"frobnicate", "x"}, 64, "", "comms has no subcommand 'frobnicate'"},
      // The comms usage lines follow a subcommand error.
      {{"read"}, 64, "", "       velmor comms local <host> | words <link> <register>"},
      // Options with no value, bare, before any link is looked up.
      {{"check", "l", "--links"}, 64, "", "error: --links needs a value\n"},
      {{"status", "p", "--after"}, 64, "", "error: --after needs a value\n"},
      {{"--on"}, 64, "", "error: --on needs a target name\n\n"},
      // `--on` takes the word after it whatever it is: here a target called --links.
      {{"ls", "--on", "--links"}, 3, "", "no target is called `--links`. Known: none."},
      {{"read", "nothere", "1"},
       64,
       "",
       "error: this machine has no link called 'nothere'. It has: none. Add one with `velmor "
       "comms add nothere <protocol> key=value...`.\n"},
      // `--after` values are read before the pipeline is.
      {{"status", "p", "--after", "line"},
       64,
       "",
       "error: 'line' is not <link>=<phase>; write it as line_plc=idle, with a phase that status "
       "printed\n"},
      {{"status", "p", "--after", "line=Idle", "--json"},
       64,
       "",
       "'line=Idle' is not <link>=<phase>"},
      // `fake` reads the inspection it stands in for before it listens anywhere.
      {{"fake", "p", "--port", "5020"}, 3, "", "reading pipeline file p: "},
  };
  test::expect_comms_rows(rows);
  // Nothing above made or wrote a links file.
  EXPECT_FALSE(fs::exists(links_));
}

TEST_F(CommsLinks, ListingAsJsonNamesTheFileAndTheFamilies) {
  ProgramOutput out = comms({"--json"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.err, "");
  // The families are an object, so its keys come out sorted, while the protocols are an array with
  // an order of its own. The path goes through dump() to get the same JSON escapes as in the
  // output.
  EXPECT_EQ(out.out,
            "{\"families\":{\"ads\":\"symbolic\",\"ethernet_ip\":\"symbolic\",\"memory\":"
            "\"symbolic\",\"modbus_rtu\":\"registers\",\"modbus_tcp\":\"registers\",\"opcua\":"
            "\"symbolic\",\"serial\":\"telegram\",\"tcp\":\"telegram\"},\"file\":" +
                nlohmann::json(links_.string()).dump() +
                ",\"links\":[],\"protocols\":[\"ads\",\"opcua\",\"ethernet_ip\",\"modbus_tcp\","
                "\"modbus_rtu\",\"tcp\",\"serial\",\"memory\"]}\n");

  ASSERT_EQ(comms({"add", "line", "modbus_tcp", "host=10.0.0.2", "unit=3", "x=1.5"}).exit_code, 0);
  out = comms({"ls", "--json"});
  const nlohmann::json links = nlohmann::json::parse(out.out)["links"];
  EXPECT_EQ(
      links.dump(),
      R"([{"name":"line","protocol":"modbus_tcp","settings":{"host":"10.0.0.2","unit":3,"x":"1.5"},"summary":"10.0.0.2:502 unit 3"}])");
}

TEST_F(CommsLinks, AddReplaceOrderAndRemove) {
  ProgramOutput out = comms({"add", "line", "tcp", "port=2000"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, "added link 'line' (tcp) in " + links_.string() + "\n");
  // Keys are written in alphabetical order and not as typed, which is why `name` comes before
  // `port` and `protocol` last.
  EXPECT_EQ(links_text(), kHeader + "[[link]]\nname = \"line\"\nport = 2000\nprotocol = \"tcp\"\n");

  // Replaced whole: only the new settings stay. A setting given twice keeps its last value.
  out = comms({"add", "line", "tcp", "role=client", "host=10.0.0.1", " port =1", "port=2001"});
  EXPECT_EQ(out.out, "replaced link 'line' (tcp) in " + links_.string() + "\n");
  ASSERT_EQ(comms({"add", "b", "memory"}).exit_code, 0);
  // Values on the edge of being a number: `+5` becomes the integer 5, while a lone `-`, an empty
  // value and `none` are kept as strings.
  ASSERT_EQ(comms({"add", "a", "memory", "space=cell", "n=+5", "m=-", "e=", "s=none"}).exit_code,
            0);
  // Links are sorted by name: they were added as line, b, a and are written as a, b, line.
  EXPECT_EQ(links_text(), kHeader +
                              "[[link]]\ne = \"\"\nm = \"-\"\nn = 5\nname = \"a\"\nprotocol = "
                              "\"memory\"\ns = \"none\"\nspace = \"cell\"\n\n"
                              "[[link]]\nname = \"b\"\nprotocol = \"memory\"\n\n"
                              "[[link]]\nhost = \"10.0.0.1\"\nname = \"line\"\nport = 2001\n"
                              "protocol = \"tcp\"\nrole = \"client\"\n");
  out = comms({});
  // Columns are parted by tabs, with the summary last. A memory link without a `space` setting
  // uses its own name, so `b` shows `space b`.
  EXPECT_EQ(out.out, "a\tmemory\tspace cell\nb\tmemory\tspace b\nline\ttcp\tto 10.0.0.1:2001\n");
  EXPECT_EQ(out.err, "");

  // --links wins over VELMOR_LINKS, and the last --links counts.
  const fs::path other =
      folder_.write("other.toml", "[[link]]\nname = \"o\"\nprotocol = \"memory\"\n");
  // Both the variable and the first --links name files that do not exist, so this listing works
  // only if neither of them is used.
  env_.set("VELMOR_LINKS", (folder_ / "missing.toml").string());
  EXPECT_EQ(comms({"--links", "nowhere.toml", "--links", other.string()}).out,
            "o\tmemory\tspace o\n");
  // A links file named by the variable must exist, or the command exits with 3. The home folder's
  // own file may be absent, which just means no links.
  out = comms({});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_NE(out.err.find("error: reading links from " + (folder_ / "missing.toml").string()),
            std::string::npos)
      << out.err;
  env_.unset("VELMOR_LINKS");

  const std::string before = links_text();
  out = comms({"rm", "nothere"});
  EXPECT_EQ(out.exit_code, 64);
  EXPECT_EQ(out.err, "error: this machine has no link called 'nothere'\n");
  // Removing an unknown link leaves the file as it was.
  EXPECT_EQ(links_text(), before);

  for (const std::string name : {"b", "a", "line"}) {
    out = comms({"rm", name});
    EXPECT_EQ(out.out, "removed link '" + name + "' from " + links_.string() + "\n");
  }
  // The last removal leaves an explicit empty array under the header, and the file stays. The
  // listing then says the same as when there is no file.
  EXPECT_EQ(links_text(), kHeader + "link = []\n");
  EXPECT_EQ(comms({}).err, kNoLinks);
}

TEST_F(CommsLinks, RefusalsLeaveTheFileByteForByte) {
  // A file written by hand, without the header that `add` puts in. Any rewrite would replace the
  // comment with that header, so comparing the text shows even a rewrite that keeps the link.
  const std::string kept = "# by hand\n[[link]]\nname = \"x\"\nprotocol = \"memory\"\n";
  folder_.write(links_, kept);
  // The link `x` already exists, so an accepted `add x` would replace it. Wrong words exit with
  // 64. A name that no node could write, or settings that the protocol refuses, exit with 3.
  const std::vector<test::CommsRow> rows = {
      {{"add", "x", "ads", "name=y"},
       64,
       "",
       "error: `name` is the link's own; set it by position, not as a setting\n"},
      {{"add", "x", "tcp", " protocol = tcp"}, 64, "", "`protocol` is the link's own"},
      {{"add", "x", "profinet"},
       64,
       "",
       "error: 'profinet' is not a protocol this build speaks. It speaks: ads, opcua, "
       "ethernet_ip, modbus_tcp, modbus_rtu, tcp, serial, memory. PROFINET is not planned: a "
       "vision device on it needs a certified real-time stack. Over EtherNet/IP this reads and "
       "writes Logix tags; an I/O adapter with an EDS is not built.\n"},
      {{"add", "x", "TCP"}, 64, "", "'TCP' is not a protocol this build speaks"},
      {{"add", "2nd", "tcp", "port=1"},
       3,
       "",
       "error: a link's name is what a pipeline's nodes write in `link`: `2nd` cannot be a node "
       "id."},
      {{"add", "var", "tcp", "port=1"}, 3, "", "`link`: `var` cannot be a node id: it is how"},
      {{"add", "x", "tcp", "port"},
       64,
       "",
       "error: 'port' is not a setting; write it as key=value, such as host=192.168.1.20\n"},
      // The protocol's own check.
      {{"add", "x", "tcp", "port=0"}, 3, "", "port"},
      {{"check", "x", "tcp", "port=0"}, 3, "", "port"},
  };
  test::expect_comms_rows(rows);
  // One comparison after the whole table is enough, since a rewritten file would no longer begin
  // with the comment made by hand.
  EXPECT_EQ(links_text(), kept);
}

TEST_F(CommsLinks, CheckRefusesSavedSettingsAsTypedOnes) {
  // Settings the link's protocol refuses, saved by hand (add would not write them) and typed.
  struct Case {
    std::vector<std::string> typed;  // protocol, then settings
    std::string saved;               // the same link's keys in the file
    std::string err;
  };
  // The net_id of the first case, 10.0.0.5.1, has five numbers where six are needed. The same
  // fault is given twice, as typed words and as lines of a links file, and the two must be kept in
  // step.
  const std::vector<Case> cases = {
      {{"ads", "host=127.0.0.1", "net_id=10.0.0.5.1", "source_net_id=127.0.0.1.1.1"},
       "protocol = \"ads\"\nhost = \"127.0.0.1\"\nnet_id = \"10.0.0.5.1\"\n"
       "source_net_id = \"127.0.0.1.1.1\"\n",
       "error: link 'a1': '10.0.0.5.1' is not the PLC's AMS Net ID: it is six numbers with dots "
       "between them, each 0 to 255, usually the PLC's IP address followed by .1.1 (for example "
       "192.168.1.10.1.1)\n"},
      {{"tcp", "port=0"}, "protocol = \"tcp\"\nport = 0\n", "port"},
  };
  const fs::path file = folder_ / "F.toml";
  for (const Case& c : cases) {
    folder_.write(file, "[[link]]\nname = \"a1\"\n" + c.saved);
    // Builds the typed form `check a1 <protocol> key=value...`, which checks a link without saving
    // it. The other form below names the link alone and takes its settings from the file given
    // with --links.
    std::vector<std::string> typed = {"check", "a1"};
    typed.insert(typed.end(), c.typed.begin(), c.typed.end());
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"check", "a1", "--links", file.string()}, typed}) {
      const ProgramOutput out = comms(words);
      // Both forms must give the same exit code and message, so a link refused here could not have
      // been let in by the other way.
      EXPECT_EQ(out.exit_code, 3) << c.saved << "\n" << out.err;
      EXPECT_EQ(out.out, "");
      EXPECT_NE(out.err.find(c.err), std::string::npos) << c.saved << "\n" << out.err;
    }
  }
}

TEST_F(CommsLinks, AddAndRmRefuseFilesTheListingRefuses) {
  struct Case {
    std::string text;
    std::string err_part;
  };
  // The rows go from valid TOML of the wrong shape to text that is not TOML. The last one holds
  // the byte 0xFF, which cannot occur in UTF-8, so it fails while the file is read and not while
  // it is parsed; hence the different message.
  const std::vector<Case> cases = {
      // Not an array, an item that is no table, a link without a name: rewriting would lose them.
      {"link = \"line\"\n", "in links " + links_.string() + ": links are a `[[link]]` array, not "},
      {"link = [1]\n", "in links " + links_.string() + ": reading a link"},
      {"[[link]]\nprotocol = \"tcp\"\nport = 1\n", "in links " + links_.string()},
      {"[[link]]\nname = \"a\"\nprotocol = \"memory\"\n[[link]]\nname = \"a\"\nprotocol = "
       "\"tcp\"\n",
       "two links are called 'a'"},
      {"link = [", "error: parsing " + links_.string() + ": TOML parse error"},
      {"[[link]]\nname = \"\xff\"\n", "error: reading links from " + links_.string()},
  };
  for (const Case& c : cases) {
    folder_.write(links_, c.text);
    // `rm a` is tried as well as `add`, because both write the whole file anew from what they
    // could read.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"add", "b", "memory"}, std::vector<std::string>{"rm", "a"}}) {
      const ProgramOutput out = comms(words);
      EXPECT_NE(out.exit_code, 0) << c.text;
      EXPECT_EQ(out.out, "");
      EXPECT_NE(out.err.find(c.err_part), std::string::npos) << c.text << "\n" << out.err;
      // Compared after each command, so a file that `add` had damaged is noticed before `rm` runs
      // on it.
      EXPECT_EQ(links_text(), c.text);
    }
  }
}

TEST(LinkSummary, FromTheSettingsAsWritten) {
  struct Case {
    std::string protocol;
    std::vector<std::pair<std::string, toml::Value>> settings;
    std::string summary;
  };
  using toml::Value;
  // The summary checks nothing and prints what is there: an absent host leaves the text before the
  // colon empty, as in `:48898 ()`. A role counts only when spelled exactly: `server` gives
  // `serving on port 502`, while `Server` or a boolean falls back to the client's form. A port may
  // be a number or a string, and an unknown protocol gives an empty summary.
  const std::vector<Case> cases = {
      {"ads",
       {{"host", Value::string("192.168.1.20")}, {"net_id", Value::string("5.80.201.232.1.1")}},
       "192.168.1.20:48898 (5.80.201.232.1.1)"},
      {"ads", {}, ":48898 ()"},
      {"opcua", {{"endpoint", Value::string("opc.tcp://plc:4840")}}, "opc.tcp://plc:4840"},
      {"ethernet_ip", {{"host", Value::string("10.0.0.3")}}, "10.0.0.3:44818 slot 0"},
      {"ethernet_ip",
       {{"slot", Value::string("none")}, {"port", Value::integer(1)}},
       ":1 slot none"},
      {"modbus_tcp", {{"role", Value::string("server")}}, "serving on port 502"},
      {"modbus_tcp",
       {{"role", Value::string("Server")}, {"host", Value::string("h")}},
       "h:502 unit 1"},
      {"modbus_tcp", {{"role", Value::boolean(true)}, {"unit", Value::integer(0)}}, ":502 unit 0"},
      {"modbus_rtu", {{"port", Value::string("/dev/ttyS0")}}, "/dev/ttyS0 unit 1"},
      {"tcp", {{"port", Value::integer(2000)}}, "listening on port 2000"},
      {"tcp", {{"port", Value::string("2000")}}, "listening on port 2000"},
      {"tcp",
       {{"role", Value::string("client")},
        {"host", Value::string("h")},
        {"port", Value::integer(9)}},
       "to h:9"},
      {"tcp", {{"role", Value::string("client")}}, "to :"},
      {"serial",
       {{"port", Value::string("/dev/ttyUSB0")}, {"baud", Value::integer(9600)}},
       "/dev/ttyUSB0"},
      {"memory", {}, "space cell"},
      {"memory", {{"space", Value::string("s")}}, "space s"},
      {"profinet", {{"host", Value::string("h")}}, ""},
      {"TCP", {{"port", Value::integer(1)}}, ""},
  };
  for (const Case& c : cases) {
    // The name is the same for the whole table, and it is where `space cell` comes from when a
    // memory link has no space of its own.
    comms::LinkProfile link{"cell", c.protocol, {}};
    for (const auto& [key, value] : c.settings) link.settings.add(key, value);
    EXPECT_EQ(cli::link_summary(link), c.summary) << c.protocol;
  }
}

// `--on` for targets this machine can answer for without an agent.
class CommsOn : public CommsLinks {
 protected:
  // Adds one `name = "folder"` line to targets.toml. The present text is read first and written
  // back with the new line, because the write replaces the file, so targets from earlier calls
  // stay.
  void register_target(const std::string& name, const fs::path& folder) {
    fs::create_directories(folder);
    std::string text = test::read_whole_file((home_ / "targets.toml").string());
    // Quoted as TOML reads it: a Windows path's `\` escaped.
    text += name + " = " + nlohmann::json(folder.string()).dump() + "\n";
    folder_.write(home_ / "targets.toml", text);
  }
};

TEST_F(CommsOn, OwnFolderRunsHereOthersAreRefused) {
  // Four kinds of target. `here` lies in the home's targets folder without an agent.toml, and
  // commands run on this machine. `deploy` is a folder elsewhere and is refused. `paired` has an
  // agent and is relayed to. `old` has an agent.toml without a certificate and is refused.
  register_target("here", home_ / "targets" / "here");
  register_target("deploy", folder_ / "deploy");
  register_target("paired", home_ / "targets" / "paired");
  folder_.write(home_ / "targets" / "paired" / "agent.toml",
                "host = \"10.0.0.5:7374\"\ncertificate = \"sha256:ab\"\ntoken = \"t\"\n");
  register_target("old", home_ / "targets" / "old");
  folder_.write(home_ / "targets" / "old" / "agent.toml",
                "host = \"10.0.0.6:7374\"\ntoken = \"t\"\n");
  // A target whose value is a number, added by hand because register_target writes strings. It
  // cannot be used, yet the refusal still lists it among the known names.
  folder_.write(home_ / "targets.toml",
                test::read_whole_file((home_ / "targets.toml").string()) + "num = 3\n");

  // In the second row the last --on counts: `nowhere` is not looked up, and the answer about link
  // `x` comes from the links on this machine.
  const std::vector<test::CommsRow> rows = {
      {{"--on", "here", "ls"}, 0, "", kNoLinks},
      {{"--on", "nowhere", "--on", "here", "rm", "x"}, 64, "", "no link called 'x'"},
      {{"--on", "deploy", "ls"},
       3,
       "",
       "error: `deploy` is a folder (" + (folder_ / "deploy").string() +
           "), not a machine with an agent, so there are no cameras to reach through it."},
      {{"--on", "num"},
       3,
       "",
       "error: no target is called `num`. Known: deploy, here, num, old, paired. A machine with "
       "an agent is added with velmor target pair num <host> --user <account>\n"},
      {{"--on", "old", "ls"}, 3, "", "`old` was paired before the agent spoke TLS"},
  };
  test::expect_comms_rows(rows);

  // The relay gets every word but `--on` and its value, unread, and its exit code is the command's.
  std::vector<std::string> relayed;
  std::string record;
  // Stands in for the connection to the agent: it notes the target's record and the words it was
  // given, and returns 7, a code that could not be mistaken for success.
  const cli::AgentCall agent = [&](const TargetRecord& r, const std::vector<std::string>& w) {
    record = r.name + " " + r.host + " " + r.token + " " + r.certificate;
    relayed = w;
    return Result<int>(7);
  };
  // Called directly, since a separate program could not be handed this function. Neither link `l`
  // nor file `x` exists here, so success shows that the words went on without being looked at.
  Result<int> code =
      cli::comms_command({"check", "l", "--on", "paired", "--links", "x", "--json"}, agent);
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, 7);
  EXPECT_EQ(record, "paired 10.0.0.5:7374 t sha256:ab");
  EXPECT_EQ(relayed, (std::vector<std::string>{"check", "l", "--links", "x", "--json"}));
  // A folder target never reaches the relay.
  ASSERT_TRUE(resolve_target("deploy").ok());
  // A folder target resolves without an error but to an empty optional, whether it is given by
  // name or by path; a paired machine resolves to its record. Callers have to tell these two
  // successes apart.
  EXPECT_FALSE(resolve_target("deploy").value().has_value());
  EXPECT_FALSE(resolve_target((folder_ / "deploy").string()).value().has_value());
  EXPECT_EQ(resolve_target("paired").value()->host, "10.0.0.5:7374");
}

TEST(SplitOnTarget, TakesTheLastTarget) {
  // Both --on pairs are taken out of the words, although only the last one sets the target, so a
  // leftover `--on a` cannot reach the command itself.
  Result<cli::OnTarget> split = cli::split_on_target({"camera", "scan", "--on", "a", "--on", "b"});
  EXPECT_EQ(split->target, "b");
  EXPECT_EQ(split->rest, (std::vector<std::string>{"camera", "scan"}));
  // The word after --on is its value even when it looks like an option, so --json is the target
  // here and no words are left.
  split = cli::split_on_target({"--on", "--json"});
  EXPECT_EQ(split->target, "--json");
  EXPECT_TRUE(split->rest.empty());
  // An --on at the very end is an error, while words without --on are fine and leave the target
  // empty.
  EXPECT_FALSE(cli::split_on_target({"x", "--on"}).ok());
  EXPECT_FALSE(cli::split_on_target({"x"})->target.has_value());
}

TEST(MachineNameForm, LettersDigitsAndUnderscores) {
  // Letters become lower case, outer spaces are cut and other characters turn into `_`. A result
  // that does not start with a letter gets `m_` in front: `7-LINE` becomes `7_line` and then
  // `m_7_line`, and empty text becomes `m_`. The two bytes \xc3\x9c are one character and give one
  // underscore. That literal is split because the `b` after it would be read as a further hex
  // digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"LINE-PC 7", "line_pc_7"},
      {"7-LINE", "m_7_line"},
      {"\xc3\x9c"
       "berlinie",
       "m__berlinie"},
      {"", "m_"},
      {" desk ", "desk"},
      {"_x", "m__x"},
  };
  for (const auto& [text, form] : cases) EXPECT_EQ(machine_name_form(text), form) << text;
}

}  // namespace
}  // namespace velmor

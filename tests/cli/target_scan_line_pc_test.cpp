// `velmor target scan` and `target networks` run by a desk in a network namespace of the test's
// own, joined by veth pairs to two more: a line PC with a real agent on two networks that also
// answers SSH, and an SSH server at two addresses of one network.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/paired_agent.hpp"
#include "cli/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// The full path serves both as the start of shell command lines and as the program `run_program`
// starts, so neither use depends on PATH.
constexpr const char* kIp = "/usr/sbin/ip";

// True only for exit status 0: a command that is not found, fails or dies by a signal all read as
// false. Its output is thrown away, so callers learn only whether the step worked.
bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The desk's namespace `desk`, the line PC's `line` and the SSH machine's `ssh`, with one veth pair
// per network: a (10.77.1.0/24) and b (10.77.2.0/24) to the line PC, c (10.77.3.0/24) to the SSH
// machine, which holds .2 and .3 there. The line PC and the SSH machine each run sshd on port 22.
class ScanNetworks {
 public:
  // Keeps a reference to the folder, so the folder must outlive this object. The process id in
  // each name keeps two runs of the test at the same time apart.
  explicit ScanNetworks(const test::TempFolder& folder) : folder_(folder) {
    const std::string id = std::to_string(::getpid());
    desk = "vsd" + id;
    line = "vsl" + id;
    ssh = "vss" + id;
    for (const char* network : {"a", "b", "c"}) cards.push_back(std::string("vs") + network + id);
    // Without root, or when the first namespace cannot be added, `made_` stays false and the tests
    // skip themselves instead of failing.
    if (::geteuid() != 0 || !shell(std::string(kIp) + " netns add " + desk)) return;
    // Set before the remaining steps, so the destructor also cleans up a setup that broke halfway.
    made_ = true;
    // The chain stops at the first step that fails. Both far namespaces come first because `join`
    // puts one end of a veth pair into each of them.
    ok_ = shell(std::string(kIp) + " netns add " + line) &&
          shell(std::string(kIp) + " netns add " + ssh) && join(cards[0], line, "10.77.1", {"2"}) &&
          join(cards[1], line, "10.77.2", {"2"}) && join(cards[2], ssh, "10.77.3", {"2", "3"}) &&
          start_sshd(line) && start_sshd(ssh);
  }
  // The sshd processes are ended before the namespaces are deleted, because a namespace lives on
  // as long as a process runs in it. Deleting one end of a veth pair takes its peer along, so the
  // cards need no step of their own.
  ~ScanNetworks() {
    for (const std::string& pid_file : pid_files_) {
      std::ifstream in(pid_file);
      pid_t pid = 0;
      // A missing or empty pid file fails the read. The check for a positive number matters
      // because kill with 0 or a negative number signals a whole process group.
      if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
    }
    if (!made_) return;
    // A name that was never added just makes its command fail, and that result is ignored.
    for (const std::string& name : {desk, line, ssh})
      shell(std::string(kIp) + " netns del " + name);
  }
  // A copy would end the same processes and delete the same namespaces a second time.
  ScanNetworks(const ScanNetworks&) = delete;
  ScanNetworks& operator=(const ScanNetworks&) = delete;

  // The tests read this first, to skip when it is false, and then `ok`, where false is a real
  // failure of the setup.
  bool permitted() const { return made_; }
  bool ok() const { return ok_; }

  // The program run in the desk's namespace.
  test::ProgramOutput velmor(const std::vector<std::string>& words) const {
    // Network cards belong to a namespace, so a program started this way sees the three veth cards
    // and none of the host's own.
    std::vector<std::string> args = {"netns", "exec", desk, VELMOR_BIN_DIR "/velmor"};
    args.insert(args.end(), words.begin(), words.end());
    return test::run_program(args, kIp);
  }

  std::string desk, line, ssh;
  std::vector<std::string> cards;  // the desk's ends of a, b and c

 private:
  bool join(const std::string& card, const std::string& other, const std::string& network,
            const std::vector<std::string>& hosts) {
    const std::string peer = "vp" + card.substr(2);
    bool ok = shell(fmt::format("{} link add {} netns {} type veth peer name {} netns {}", kIp,
                                card, desk, peer, other)) &&
              shell(fmt::format("{} -n {} addr add {}.1/24 dev {}", kIp, desk, network, card)) &&
              shell(fmt::format("{} -n {} link set {} up", kIp, desk, card)) &&
              shell(fmt::format("{} -n {} link set {} up", kIp, other, peer));
    // Further hosts become further addresses of the same card, which is how one SSH machine
    // answers at both .2 and .3.
    for (const std::string& host : hosts) {
      ok = ok &&
           shell(fmt::format("{} -n {} addr add {}.{}/24 dev {}", kIp, other, network, host, peer));
    }
    return ok;
  }

  // sshd on port 22 of every address of `where`, with a host key of its own.
  bool start_sshd(const std::string& where) {
    // The namespace's name is part of each file name, so the two servers share neither key nor pid
    // file.
    const std::filesystem::path key = folder_ / ("sshd-" + where);
    const std::filesystem::path pid_file = folder_ / ("sshd-" + where + ".pid");
    const std::filesystem::path config = folder_.write(
        "sshd-" + where + ".conf",
        fmt::format("Port 22\nListenAddress 0.0.0.0\nHostKey {}\nPidFile {}\nUsePAM no\n",
                    key.string(), pid_file.string()));
    // The key has to exist before sshd starts, since the config names it as the HostKey.
    if (!shell(fmt::format("ssh-keygen -q -t ed25519 -N '' -f {}", key.string()))) return false;
    // Noted before the start, so the destructor looks for the process even when the start reports
    // a failure. sshd detaches itself, and the pid file is the way back to it.
    pid_files_.push_back(pid_file.string());
    return shell(fmt::format("{} netns exec {} /usr/sbin/sshd -f {}", kIp, where, config.string()));
  }

  const test::TempFolder& folder_;
  std::vector<std::string> pid_files_;
  bool made_ = false;
  bool ok_ = false;
};

class TargetScanLinePc : public ::testing::Test {
 protected:
  // Set before a test body runs, so each velmor process started there inherits this home instead
  // of the user's own.
  TargetScanLinePc() { env_.set("VELMOR_HOME", home_.path().string()); }

  // Records the agent as the paired machine `line7`.
  void pair_with(const std::string& certificate) {
    // Two files make a pairing: targets.toml leads from the name to a folder, and agent.toml in
    // that folder holds the certificate and address. The certificate is the running agent's, so
    // the agent has to be up first.
    const std::filesystem::path machine = home_ / "targets" / "line7";
    home_.write("targets.toml", "line7 = '" + machine.string() + "'\n");
    home_.write(machine / "agent.toml",
                "certificate = \"" + certificate + "\"\nhost = \"10.77.1.2:7374\"\n");
  }

  test::TempFolder home_{"scan-desk"};
  test::ScopedEnv env_;
};

// One machine reached over two networks has to become one entry, its second address under
// `also_at`. The line PC runs sshd too, yet must not show up under `ssh`, because it has an agent.
TEST_F(TargetScanLinePc, FindsTheAgentOnceAndTheSshMachineOnce) {
  ScanNetworks networks(home_);
  if (!networks.permitted()) GTEST_SKIP() << "needs the right to make network namespaces";
  ASSERT_TRUE(networks.ok());
  const test::PairedAgent agent("scan-line", {"--port", "7374", "--bind", "0.0.0.0"},
                                {kIp, "netns", "exec", networks.line});
  ASSERT_FALSE(agent.agent().fingerprint().empty());
  pair_with(agent.agent().fingerprint());

  const test::ProgramOutput json = networks.velmor({"target", "scan", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const nlohmann::json scan = nlohmann::json::parse(json.out);
  const std::string& a = networks.cards[0];
  const std::string& b = networks.cards[1];
  const std::string& c = networks.cards[2];

  nlohmann::json searched = nlohmann::json::array();
  for (const auto& [card, network] :
       std::vector<std::pair<std::string, std::string>>{{a, "1"}, {b, "2"}, {c, "3"}}) {
    // A /24 has 256 addresses; without .0, .255 and the desk's own .1, 253 are left to try. The
    // whole network is searched, so `narrowed_from` is null.
    searched.push_back({{"addresses", 253},
                        {"interface", card},
                        {"narrowed_from", nullptr},
                        {"own", "10.77." + network + ".1"},
                        {"range", "10.77." + network + ".0/24"}});
  }
  ASSERT_EQ(scan["found"].size(), 1u) << json.out;
  const nlohmann::json& found = scan["found"][0];
  // These values depend on the build and the machine, so their types are checked here and the
  // values themselves are copied into `expected`.
  ASSERT_TRUE(found["agent"].is_string());
  ASSERT_TRUE(found["engine"].is_string());
  ASSERT_TRUE(found["build"].is_object());
  ASSERT_EQ(scan["ssh"].size(), 1u) << json.out;
  const nlohmann::json& ssh = scan["ssh"][0];
  ASSERT_TRUE(ssh["banner"].is_string());
  // This machine's OpenSSH names its distribution.
  EXPECT_TRUE(ssh["banner"].get<std::string>().starts_with("SSH-2.0-OpenSSH_"));
  EXPECT_NE(ssh["banner"].get<std::string>().find("Debian"), std::string::npos);
  ASSERT_TRUE(ssh["host_key"].is_string());
  EXPECT_TRUE(ssh["host_key"].get<std::string>().starts_with("SHA256:"));

  // Comparing the whole document also catches a field too many. The additional braces around the
  // `found` and `ssh` entries make each an array holding one object.
  const nlohmann::json expected = {
      {"desk", {{"arch", "x86_64"}, {"builds", nlohmann::json::array()}, {"os", "linux"}}},
      {"found",
       {{{"address", "10.77.1.2:7374"},
         {"agent", found["agent"]},
         {"also_at", {"10.77.2.2:7374"}},
         {"build", found["build"]},
         {"certificate", agent.agent().fingerprint()},
         {"engine", found["engine"]},
         {"interface", a},
         {"paired", "line7"}}}},
      {"port", 7374},
      {"searched", searched},
      {"ssh",
       {{{"address", "10.77.3.2"},
         {"also_at", {"10.77.3.3"}},
         {"banner", ssh["banner"]},
         {"host_key", ssh["host_key"]},
         {"interface", c},
         {"os", "linux"}}}},
      {"ssh_port", 22}};
  EXPECT_EQ(scan, expected) << json.out;

  // The text form splits its output: agents go to stdout, while the searched ranges and the SSH
  // machines go to stderr.
  const test::ProgramOutput text = networks.velmor({"target", "scan"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  const std::string banner = ssh["banner"];
  EXPECT_EQ(text.err,
            fmt::format("searched 10.77.1.0/24 on {}: 253 addresses\n"
                        "searched 10.77.2.0/24 on {}: 253 addresses\n"
                        "searched 10.77.3.0/24 on {}: 253 addresses\n"
                        "10.77.3.2 answers SSH and has no agent, and runs Linux, and at 10.77.3.3 "
                        "({}): velmor target install <name> 10.77.3.2 --user <account>\n",
                        a, b, c, banner));
  // Only the start is compared, because the text after the last tab describes the agent's build.
  EXPECT_TRUE(text.out.starts_with(fmt::format("10.77.1.2:7374\t{}\t{}\tpaired as line7\t",
                                               found["agent"].get<std::string>(),
                                               agent.agent().fingerprint())))
      << text.out;

  const test::ProgramOutput on_b = networks.velmor({"target", "scan", "--on", b, "--json"});
  ASSERT_EQ(on_b.exit_code, 0) << on_b.err;
  const nlohmann::json only_b = nlohmann::json::parse(on_b.out);
  ASSERT_EQ(only_b["found"].size(), 1u);
  EXPECT_EQ(only_b["found"][0]["address"], "10.77.2.2:7374");
  EXPECT_EQ(only_b["found"][0]["also_at"], nlohmann::json::array());
  EXPECT_EQ(only_b["ssh"], nlohmann::json::array());
  EXPECT_EQ(only_b["searched"].size(), 1u);
}

TEST_F(TargetScanLinePc, NetworksAndTheNetworkNotThere) {
  ScanNetworks networks(home_);
  if (!networks.permitted()) GTEST_SKIP() << "needs the right to make network namespaces";
  ASSERT_TRUE(networks.ok());
  const std::string& a = networks.cards[0];
  const std::string& b = networks.cards[1];
  const std::string& c = networks.cards[2];

  const test::ProgramOutput listed = networks.velmor({"target", "networks"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, fmt::format("{}\t10.77.1.1/24\twired\n{}\t10.77.2.1/24\twired\n"
                                    "{}\t10.77.3.1/24\twired\n",
                                    a, b, c));
  EXPECT_EQ(listed.err, "");

  // The card names carry the process id, so 'VSA' matches none. The exit code is 3, and the error
  // lists the names that would have worked.
  const test::ProgramOutput missing = networks.velmor({"target", "scan", "--on", "VSA"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            fmt::format("error: this computer has no network called 'VSA'. Its networks: {} "
                        "(10.77.1.1), {} (10.77.2.1), {} (10.77.3.1). `velmor target networks` "
                        "lists them.\n",
                        a, b, c));

  // A namespace with no card up but loopback.
  const std::string empty = "vse" + std::to_string(::getpid());
  // This namespace is outside `ScanNetworks` and is deleted by hand below. Nothing between here
  // and the deletion may return early, so the results are checked only afterwards.
  ASSERT_TRUE(shell(std::string(kIp) + " netns add " + empty));
  shell(fmt::format("{} -n {} link set lo up", kIp, empty));
  std::vector<std::string> bare = {"netns",  "exec",    empty, VELMOR_BIN_DIR "/velmor",
                                   "target", "networks"};
  const test::ProgramOutput none = test::run_program(bare, kIp);
  bare.push_back("--json");
  const test::ProgramOutput none_json = test::run_program(bare, kIp);
  shell(std::string(kIp) + " netns del " + empty);
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "this computer has no network with an IPv4 address up\n");
  EXPECT_EQ(none_json.exit_code, 0);
  // With --json an empty list is still printed and stderr stays empty, so a reader of the output
  // can parse it as usual.
  EXPECT_EQ(none_json.out, "[]\n");
  EXPECT_EQ(none_json.err, "");
}

}  // namespace
}  // namespace velmor::cli

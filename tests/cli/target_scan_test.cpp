// `target scan` and `target networks` from the outside for their words, and their reports from
// records made here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/build_info.hpp"
#include "cli/run_program.hpp"
#include "cli/target/target_networks.hpp"
#include "cli/target/target_scan_report.hpp"

namespace velmor::cli {
namespace {

// `words` follow `target` on the command line; `message` is the text between "error: " and the
// blank line before the usage.
struct UsageCase {
  std::vector<std::string> words;
  std::string message;
};

// The real program is run without any network set up. Several cases pair a good address with a bad
// word, so one valid argument must not start the scan.
TEST(TargetScan, UsageErrorsComeBeforeAnythingIsProbed) {
  // The numbers sit at or just past a limit: 65536 is one above the highest port, /33 one above
  // the longest prefix, and a /21 is 2^11 = 2048 addresses where a /22 is 1024. An option at the
  // end without its value is reported as ''.
  const std::vector<UsageCase> cases = {
      {{"scan", "--port=7374"}, "unexpected argument '--port=7374'"},
      {{"scan", "--port"}, "--port takes a number, not ''"},
      {{"scan", "--port", "65536", "10.1.2.3"}, "--port takes a number, not '65536'"},
      {{"scan", "10.1.2.3", "--ssh-port", "ssh"}, "--ssh-port takes a number, not 'ssh'"},
      {{"scan", "--on"},
       "--on takes a network's name, as `velmor target networks` lists them: --on Ethernet"},
      {{"scan", "--on", ""},
       "--on takes a network's name, as `velmor target networks` lists them: --on Ethernet"},
      {{"scan", "10.1.2.3", "--on", "Ethernet"},
       "--on picks one of this computer's networks to sweep, and an address names where to look "
       "already: give one or the other"},
      {{"scan", "-x"}, "unexpected argument '-x'"},
      {{"scan", "192.168.0.0/21"},
       "`192.168.0.0/21` is 2048 addresses, more than a scan tries. Name a /22 or narrower."},
      {{"scan", "10.1.2.3", "10.1.2.3/33"},
       "`10.1.2.3/33` has no prefix length from 0 to 32 after the /"},
      {{"scan", "10.1.2/24"},
       "`10.1.2/24` is not an address or range. For example 192.168.0.11 or 192.168.0.0/24"},
      {{"networks", "--json", "--json"}, "target networks takes nothing but --json"},
      {{"networks", "-j"}, "target networks takes nothing but --json"},
  };
  for (const UsageCase& c : cases) {
    std::vector<std::string> args = {"target"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    // The cases share one loop, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.message);
    const test::ProgramOutput run = test::run_program(args);
    EXPECT_EQ(run.exit_code, 64);
    // The blank line and "usage: " are part of the check, so a message that goes on with further
    // text fails too.
    EXPECT_TRUE(run.err.starts_with("error: " + c.message + "\n\nusage: ")) << run.err;
    EXPECT_NE(run.err.find("velmor target scan [<address>[/n]..."), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

// `wireless` has three states: true, false, and no value when the kind of card is not known.
// Fields not set here keep their defaults.
gige::NetworkCard card(std::string name, gige::Ipv4 address, std::uint8_t prefix,
                       std::optional<bool> wireless) {
  gige::NetworkCard made;
  made.name = std::move(name);
  made.address = address;
  made.prefix_length = prefix;
  made.wireless = wireless;
  return made;
}

TEST(TargetNetworks, WiredFirstThenWiFiThenUnknown) {
  // Given out of order on purpose: the Wi-Fi card comes first and the one of unknown kind stands
  // before both wired ones.
  const std::vector<gige::NetworkCard> cards = networks_in_order({
      card("Wi-Fi", {192, 168, 1, 20}, 24, true),
      card("vpn", {10, 8, 0, 2}, 32, std::nullopt),
      card("Ethernet", {172, 16, 5, 9}, 16, false),
      card("Ethernet 2", {0, 0, 0, 1}, 0, false),
  });
  EXPECT_EQ(
      networks_json(cards),
      R"([{"address":"172.16.5.9","name":"Ethernet","range":"172.16.0.0/16","wireless":false},)"
      R"({"address":"0.0.0.1","name":"Ethernet 2","range":"0.0.0.0/0","wireless":false},)"
      R"({"address":"192.168.1.20","name":"Wi-Fi","range":"192.168.1.0/24","wireless":true},)"
      R"({"address":"10.8.0.2","name":"vpn","range":"10.8.0.2/32","wireless":null}])"
      "\n");
  // The text form shows the card's own address with its prefix instead of the range, and "-" where
  // the JSON has null.
  EXPECT_EQ(networks_text(cards),
            "Ethernet\t172.16.5.9/16\twired\nEthernet 2\t0.0.0.1/0\twired\n"
            "Wi-Fi\t192.168.1.20/24\tWi-Fi\nvpn\t10.8.0.2/32\t-\n");
  EXPECT_EQ(networks_json({}), "[]\n");
}

// Holds a full and a sparse record of each kind, so both reports are tried with the optional
// fields set and unset. The expected texts below depend on these values and their order.
ScanDocument sample_scan() {
  ScanDocument scan;
  scan.desk = ScanDesk{"x86_64", {{"aarch64", "linux"}}, "linux"};
  // In order: address count, interface, the prefix it was narrowed from, the desk's own address,
  // range. The first record stands for a /16 cut down to a /24, the second for an address named by
  // the user, which has neither of the optional values.
  scan.searched = {SearchedNetwork{254, "eth0", 16, "172.16.5.20", "172.16.5.0/24"},
                   SearchedNetwork{1, "named", std::nullopt, std::nullopt, "10.1.2.3/32"}};
  FoundAgent paired;
  paired.address = "172.16.5.7:7374";
  paired.agent = "line7";
  paired.also_at = {"10.1.2.3:7374"};
  paired.build = BuildInfo{"0.1.0", "abc1234", false, "2026-12-01T10:00:00Z", 1};
  paired.certificate = "sha256:aa";
  paired.engine = "0.1.0";
  paired.interface = "eth0";
  paired.paired = "line7";
  // Only the address, certificate and interface are known, so the name, engine, build and pairing
  // have to be reported as missing.
  FoundAgent bare;
  bare.address = "172.16.5.8:7374";
  bare.certificate = "sha256:bb";
  bare.interface = "eth0";
  scan.found = {paired, bare};
  SshHost windows;
  windows.address = "172.16.5.30";
  windows.also_at = {"172.16.5.31", "172.16.5.32"};
  windows.banner = "SSH-2.0-OpenSSH_for_Windows_9.5";
  windows.host_key = "SHA256:k";
  windows.interface = "eth0";
  windows.os = "windows";
  SshHost other;
  other.address = "172.16.5.40";
  other.banner = "SSH-2.0-dropbear";
  other.interface = "eth0";
  scan.ssh = {windows, other};
  return scan;
}

TEST(TargetScan, TextReport) {
  const ScanDocument scan = sample_scan();
  const ScanPorts ports{7374, 22};
  // The notes cover the searched ranges and the SSH machines but no agents. The system and the
  // further addresses are mentioned only where a record has them, so the second machine's line is
  // shorter.
  EXPECT_EQ(scan_report_notes(scan, ports),
            "searched 172.16.5.0/24 (of a /16) on eth0: 254 addresses\n"
            "searched 10.1.2.3/32 on named: 1 addresses\n"
            "172.16.5.30 answers SSH and has no agent, and runs Windows, and at 172.16.5.31, "
            "172.16.5.32 (SSH-2.0-OpenSSH_for_Windows_9.5): velmor target install <name> "
            "172.16.5.30 --user <account>\n"
            "172.16.5.40 answers SSH and has no agent (SSH-2.0-dropbear): velmor target install "
            "<name> 172.16.5.40 --user <account>\n");
  // The build text comes from `version_text`, so this test does not fix its wording. Reading
  // `build` without a check relies on the sample giving the first agent one.
  EXPECT_EQ(scan_report_agents(scan),
            "172.16.5.7:7374\tline7\tsha256:aa\tpaired as line7\t" +
                version_text(*scan.found[0].build) +
                "\n172.16.5.8:7374\t-\tsha256:bb\tnot paired\ta build from before builds said "
                "which they were\n");

  // One SSH machine is left and no agent, which adds a heading with the port that was tried. Its
  // banner still speaks of Windows while `os` says linux, showing that the wording follows `os`.
  ScanDocument no_agent = scan;
  no_agent.found.clear();
  no_agent.searched.clear();
  no_agent.ssh.resize(1);
  no_agent.ssh[0].os = "linux";
  no_agent.ssh[0].also_at.clear();
  EXPECT_EQ(scan_report_notes(no_agent, {7000, 22}),
            "no velmor agent answered on port 7000; Velmor can be installed from here on these:\n"
            "172.16.5.30 answers SSH and has no agent, and runs Linux "
            "(SSH-2.0-OpenSSH_for_Windows_9.5): velmor target install <name> 172.16.5.30 --user "
            "<account>\n");
  // With no SSH machine either, the note changes from a list to advice on what to do at the
  // machine with the cameras.
  no_agent.ssh.clear();
  EXPECT_EQ(scan_report_notes(no_agent, ports),
            "no velmor agent answered on port 7374. On the machine with the cameras, install "
            "Velmor from this desk (`velmor target install`), or run `velmor agent` there and let "
            "it through that machine's firewall.\n");
  EXPECT_EQ(scan_report_agents(no_agent), "");
}

// Here missing values stay in the output as null and empty lists as [], so each record has the
// same keys. The SSH port 2222 shows that it is taken from the ports passed in.
TEST(TargetScan, JsonReport) {
  EXPECT_EQ(
      scan_report_json(sample_scan(), {7374, 2222}),
      R"({"desk":{"arch":"x86_64","builds":[{"arch":"aarch64","os":"linux"}],"os":"linux"},)"
      R"("found":[{"address":"172.16.5.7:7374","agent":"line7","also_at":["10.1.2.3:7374"],)"
      R"("build":{"built":"2026-12-01T10:00:00Z","commit":"abc1234","dirty":false,"protocol":1,)"
      R"("version":"0.1.0"},"certificate":"sha256:aa","engine":"0.1.0","interface":"eth0",)"
      R"("paired":"line7"},{"address":"172.16.5.8:7374","agent":null,"also_at":[],"build":null,)"
      R"("certificate":"sha256:bb","engine":null,"interface":"eth0","paired":null}],"port":7374,)"
      R"("searched":[{"addresses":254,"interface":"eth0","narrowed_from":16,)"
      R"("own":"172.16.5.20","range":"172.16.5.0/24"},{"addresses":1,"interface":"named",)"
      R"("narrowed_from":null,"own":null,"range":"10.1.2.3/32"}],)"
      R"("ssh":[{"address":"172.16.5.30","also_at":["172.16.5.31","172.16.5.32"],)"
      R"("banner":"SSH-2.0-OpenSSH_for_Windows_9.5","host_key":"SHA256:k","interface":"eth0",)"
      R"("os":"windows"},{"address":"172.16.5.40","also_at":[],"banner":"SSH-2.0-dropbear",)"
      R"("host_key":null,"interface":"eth0","os":null}],"ssh_port":2222})"
      "\n");
}

}  // namespace
}  // namespace velmor::cli

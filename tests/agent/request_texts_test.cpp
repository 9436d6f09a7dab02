// The small text forms of scans, pairing and requests: the range a scan is asked for, typed codes
// and machine names, the records a scan and the network list give out, and the words of a verb.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/agent_verbs.hpp"
#include "agent/pairing.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "deploy/scan_texts.hpp"
#include "package/desk_identity.hpp"
#include "package/desk_key.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

// A range as its text, a refusal as "usage: " and its message.
std::string scan_range_text(const std::string& argument) {
  const Result<NamedScanRange> range = parse_scan_range(argument);
  if (range.ok()) return range->range;
  // Only the root message is compared, so context wrapped around the error never shows here. A
  // kind other than Usage comes out with "other: " in front and so fails each row that expects
  // "usage: ".
  return (range.error().kind() == ErrorKind::Usage ? "usage: " : "other: ") + range.error().root();
}

TEST(RequestTexts, EdgeCases) {
  struct Case {
    // One signature for all rows. The lambdas below adapt helpers to it, whatever string type
    // their own parameter has.
    std::function<std::string(const std::string&)> helper;
    std::string input;
    std::string expected;
  };
  const auto pairing_code = [](const std::string& typed) { return normalise_pairing_code(typed); };
  const auto machine_name = [](const std::string& name) { return normalise_machine_name(name); };
  const auto comments = [](const std::string& text) { return leading_comment_block(text); };
  const auto query = [](const std::string& text) { return percent_encode(text); };
  const auto hex = [](const std::string& bytes) { return hex_encode(bytes); };
  // A /21 leaves 11 host bits, 2^11 = 2048 addresses, and is refused where /22 with 1024 passes.
  // For /0 the count is 2^32, which does not fit in 32 bits, so the message also guards against a
  // wrapped count. The literal after \xA9 is split because "cd" would otherwise be read as more
  // hex digits. The hex input carries its length, 3, since its first byte is NUL and would end a
  // plain C string.
  const std::vector<Case> cases{
      {scan_range_text, "192.168.1.20", "192.168.1.20/32"},
      {scan_range_text, "192.168.1.77/24", "192.168.1.0/24"},
      {scan_range_text, "10.1.2.3/+22", "10.1.0.0/22"},
      {scan_range_text, "10.0.0.0/21",
       "usage: `10.0.0.0/21` is 2048 addresses, more than a scan tries. Name a /22 or narrower."},
      {scan_range_text, "10.0.0.0/0",
       "usage: `10.0.0.0/0` is 4294967296 addresses, more than a scan tries. Name a /22 or "
       "narrower."},
      {scan_range_text, "10.0.0.0/33",
       "usage: `10.0.0.0/33` has no prefix length from 0 to 32 after the /"},
      {scan_range_text, "10.0.0.0/",
       "usage: `10.0.0.0/` has no prefix length from 0 to 32 after the /"},
      {scan_range_text, "10.0.0.0/2x",
       "usage: `10.0.0.0/2x` has no prefix length from 0 to 32 after the /"},
      {scan_range_text, "line7",
       "usage: `line7` is not an address or range. For example 192.168.0.11 or 192.168.0.0/24"},
      {scan_range_text, "fe80::1/64",
       "usage: `fe80::1/64` is not an address or range. For example 192.168.0.11 or "
       "192.168.0.0/24"},
      {pairing_code, "abcd-2345", "ABCD2345"},
      {pairing_code, " ABCD 2345 ", "ABCD2345"},
      {pairing_code,
       "ab\xC3\xA9"
       "cd2345",
       "ABCD2345"},
      {machine_name, "Line-PC 7", "line_pc_7"},
      {machine_name, " 7.Zelle_\xC3\xA4", "_7_zelle__"},
      {comments, "\n# not at the top\n", ""},
      {comments, "# a\r\n# b\nkey = 1\n# c\n", "# a\n# b\n"},
      {query, "a b/c", "a%20b%2Fc"},
      {hex, std::string("\x00\xff\x10", 3), "00ff10"},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells which input failed.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.helper(c.input), c.expected);
  }
}

// Parses registry text for the tests below. A parse failure is recorded with the text and an empty
// table is returned, so the error is never dereferenced and the calling test runs on.
toml::Table table_of(const std::string& text) {
  Result<toml::Value> document = toml::parse_value(text);
  EXPECT_TRUE(document.ok()) << text;
  return document.ok() ? document->as_table() : toml::Table();
}

// Each folder fails to give a certificate in its own way: b lacks the key, c holds an array
// instead of a string, d does not parse and e has no agent.toml. Entry f is a number, not a path.
// None of them may stop the others from being read, so the pair of a still comes back.
TEST(RequestTexts, PairedCertificatesSkipWhatHoldsNone) {
  const test::TempFolder home("paired-certificates");
  home.write("a/agent.toml", "certificate = \"sha256:aa\"\nhost = \"10.0.0.2:7374\"\n");
  home.write("b/agent.toml", "host = \"10.0.0.3:7374\"\n");
  home.write("c/agent.toml", "certificate = [\"sha256:cc\"]\n");
  home.write("d/agent.toml", "certificate = \n");
  home.write("e/notes.txt", "no agent here\n");
  // The paths stand in single quotes, TOML's literal strings, so backslashes in a Windows path are
  // not taken as escapes.
  const std::string registry = "a = '" + (home / "a").string() + "'\nb = '" +
                               (home / "b").string() + "'\nc = '" + (home / "c").string() +
                               "'\nd = '" + (home / "d").string() + "'\ne = '" +
                               (home / "e").string() + "'\nf = 3\n";
  // Each pair is the registry's name for the machine, then the certificate text exactly as its
  // agent.toml holds it.
  const std::vector<std::pair<std::string, std::string>> expected{{"a", "sha256:aa"}};
  EXPECT_EQ(paired_certificates(table_of(registry)), expected);

  // A registry whose only machine pinned nothing gives no pairs.
  EXPECT_TRUE(paired_certificates(table_of("b = '" + (home / "b").string() + "'\n")).empty());
}

// Addresses are compared by value and not by spelling: 0:0:0:0:0:0:0:1 is dropped because the own
// list has ::1. A host whose address does not parse, such as line7, cannot equal an own address
// and stays.
TEST(RequestTexts, OwnAddressesAreDroppedAsWrittenAgain) {
  // A type local to this test, so drop_own_addresses has to work for any host type with an address
  // member.
  struct Host {
    std::string address;
    // Marks each host, so the check below shows both which ones survive and that their order is
    // kept.
    int order = 0;
  };
  const std::vector<std::string> own{"10.0.0.7", "::1"};
  const std::vector<Host> kept = drop_own_addresses(std::vector<Host>{{"192.168.1.5", 1},
                                                                      {"10.0.0.7", 2},
                                                                      {"0:0:0:0:0:0:0:1", 3},
                                                                      {"line7", 4},
                                                                      {"10.0.0.8", 5}},
                                                    own);
  std::vector<int> orders;
  for (const Host& host : kept) orders.push_back(host.order);
  EXPECT_EQ(orders, (std::vector<int>{1, 4, 5}));
}

// A word is replaced only when it is exactly "@", and then at every place it occurs. Words that
// merely contain the sign, "x@" and "@@", pass through unchanged.
TEST(RequestTexts, VerbWordsTakeTheCarriedFile) {
  EXPECT_EQ(
      substitute_at_argument({"camera", "trigger", "@", "x@", "@@", "@"}, "/tmp/in.png"),
      (std::vector<std::string>{"camera", "trigger", "/tmp/in.png", "x@", "@@", "/tmp/in.png"}));
}

// The texts are compared whole, so key order counts: keys come out alphabetically at each level.
// An absent optional is written as null and an empty list as [], so a reader finds the same keys
// in every record.
TEST(RequestTexts, RecordsAreWrittenWithTheirKeysInOrder) {
  // The last field has three states: false, true and, where nothing is known, nullopt, which
  // becomes null.
  const std::vector<NetworkRecord> networks{{"192.168.0.11", "eth0", "192.168.0.0/24", false},
                                            {"10.1.0.5", "wlan0", "10.1.0.0/16", true},
                                            {"172.16.0.2", "tun0", "172.16.0.0/30", std::nullopt}};
  EXPECT_EQ(
      json_text(network_json(networks)),
      R"([{"address":"192.168.0.11","name":"eth0","range":"192.168.0.0/24","wireless":false},)"
      R"({"address":"10.1.0.5","name":"wlan0","range":"10.1.0.0/16","wireless":true},)"
      R"({"address":"172.16.0.2","name":"tun0","range":"172.16.0.0/30","wireless":null}])");

  ScanDocument scan;
  scan.desk = {"x86_64", {{"aarch64", "linux"}}, "linux"};
  // The fields are filled by position, so reordering the struct's members changes what these
  // values mean. Here the two nullopt values land in build and engine.
  scan.found.push_back({"192.168.0.20",
                        "line7",
                        {"10.1.0.20"},
                        std::nullopt,
                        "sha256:ab",
                        std::nullopt,
                        "eth0",
                        "line7"});
  // By position: addresses, interface, narrowed_from, own and range. The second record leaves
  // narrowed_from and own unset to show both as null.
  scan.searched.push_back({254, "eth0", 16, "192.168.0.11", "192.168.0.0/24"});
  scan.searched.push_back({1, "eth0", std::nullopt, std::nullopt, "10.1.0.20/32"});
  // The empty braces are also_at and the nullopt is host_key.
  scan.ssh.push_back({"192.168.0.30", {}, "SSH-2.0-OpenSSH_9.6", std::nullopt, "eth0", "linux"});
  EXPECT_EQ(json_text(scan_json(scan)),
            R"({"desk":{"arch":"x86_64","builds":[{"arch":"aarch64","os":"linux"}],"os":"linux"},)"
            R"("found":[{"address":"192.168.0.20","agent":"line7","also_at":["10.1.0.20"],)"
            R"("build":null,"certificate":"sha256:ab","engine":null,"interface":"eth0",)"
            R"("paired":"line7"}],"searched":[{"addresses":254,"interface":"eth0",)"
            R"("narrowed_from":16,"own":"192.168.0.11","range":"192.168.0.0/24"},)"
            R"({"addresses":1,"interface":"eth0","narrowed_from":null,"own":null,)"
            R"("range":"10.1.0.20/32"}],"ssh":[{"address":"192.168.0.30","also_at":[],)"
            R"("banner":"SSH-2.0-OpenSSH_9.6","host_key":null,"interface":"eth0","os":"linux"}]})");
}

}  // namespace
}  // namespace velmor

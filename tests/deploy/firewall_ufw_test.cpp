// The ufw road of the firewall over a ufw stand-in with canned `status` outputs that records
// every call: which lines are rules of this program's, the IPv4 and IPv6 forms counted once, the
// comment an allow sends, removals, sudo's password on standard input alone, and a machine
// without ufw.
#include "deploy/ufw_firewall.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "deploy/firewall_roads.hpp"
#include "scripted_machine.hpp"

namespace velmor {
namespace {

using test::ScriptedMachine;
using ::testing::ElementsAre;
using Verb = FirewallAction::Verb;

// Each row tries one reading rule. Port 22 has no comment, 8080 has someone else's, and 6000:6010
// is a range rather than a single port, so none of them may be listed. The (v6) rows for 502 and
// 5000 repeat rules already seen and must not add to the count.
constexpr std::string_view kActive = R"(Status: active

To                         Action      From
--                         ------      ----
22/tcp                     ALLOW       Anywhere
502/tcp                    ALLOW       Anywhere                   # Velmor press_plc
5000/udp                   ALLOW OUT   Anywhere                   # Velmor
6000:6010/tcp              ALLOW       Anywhere                   # Velmor
8080/tcp                   ALLOW       Anywhere                   # web server
7374/tcp                   ALLOW       Anywhere                   # Velmorish
22/tcp (v6)                ALLOW       Anywhere (v6)
502/tcp (v6)               ALLOW       Anywhere (v6)              # Velmor press_plc
5000/udp (v6)              ALLOW OUT   Anywhere (v6)              # Velmor
)";

// Makes `machine` a root account on a Linux machine whose ufw shows `status`.
void script_ufw(ScriptedMachine& machine, std::string_view status) {
  machine.answer("command -v ufw", 0, "/usr/sbin/ufw\n");
  // User id 0 is root, so the tests using this script expect the ufw commands without a sudo
  // prefix.
  machine.answer("id -u", 0, "0\n");
  machine.answer("ufw status", 0, std::string(status));
  // Lets commands without an answer of their own, such as `ufw allow` and `ufw delete`, succeed.
  machine.otherwise(0);
}

// The port is always inbound tcp. Without a link the action carries nullopt, and an allow is then
// commented with the product word alone.
FirewallAction ufw_action(Verb verb, std::uint16_t port, std::optional<std::string> link = {}) {
  return FirewallAction{verb, FirewallPort{port, false, true}, std::move(link)};
}

TEST(UfwRules, OnlyCommentedSinglePortsOfThisProgramAreReadOncePerPortAndDirection) {
  ScriptedMachine machine;
  script_ufw(machine, kActive);
  const Result<UfwRules> read = read_ufw_rules(machine, SudoMode{});
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_TRUE(read->active);
  // An ASSERT, since the lines below index into the rules.
  ASSERT_EQ(read->rules.size(), 3U);
  EXPECT_EQ(read->rules[0].name, "Velmor press_plc tcp/502 in");
  EXPECT_EQ(read->rules[0].link, "press_plc");
  EXPECT_EQ(read->rules[1].name, "Velmor udp/5000 out");
  EXPECT_EQ(read->rules[1].link, std::nullopt);
  // "Velmorish" begins with the product word, as ufw comments are read.
  EXPECT_EQ(read->rules[2].name, "Velmor ish tcp/7374 in");

  // A ufw that is switched off is a successful reading with no rules, not an error.
  ScriptedMachine off;
  script_ufw(off, "Status: inactive\n");
  const Result<UfwRules> none = read_ufw_rules(off, SudoMode{});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->active);
  EXPECT_TRUE(none->rules.empty());
}

TEST(UfwFirewall, ListCountsTheRulesUfwShows) {
  ScriptedMachine machine;
  script_ufw(machine, kActive);
  // Listing concerns no single port, so 0 only fills the field.
  const Result<FirewallOutcome> done =
      linux_firewall(machine, "line7", ufw_action(Verb::List, 0), std::nullopt);
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_FALSE(done->windows);
  EXPECT_EQ(done->said, "line7 has 3 Velmor firewall rules");
  // The whole sequence is pinned: find ufw, find out which account this is, then read the status
  // once. An extra command would fail here.
  EXPECT_THAT(machine.commands(), ElementsAre("command -v ufw", "id -u", "ufw status"));
}

TEST(UfwFirewall, AllowForALinkSendsItsCommentAndSaysWhenUfwIsOff) {
  struct Case {
    std::string status;
    std::string said;
  };
  const Case cases[] = {
      {std::string(kActive), "line7 lets tcp/502 in through ufw"},
      {"Status: inactive\n",
       "line7 lets tcp/502 in through ufw, and ufw is off there, so nothing was blocked before "
       "either"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    ScriptedMachine machine;
    script_ufw(machine, c.status);
    const Result<FirewallOutcome> done =
        linux_firewall(machine, "line7", ufw_action(Verb::Allow, 502, "press_plc"), std::nullopt);
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(done->said, c.said);
    // The inactive status lists no rules, yet the outcome still holds one, so the rule reported is
    // the one asked for and not one read back from ufw.
    ASSERT_EQ(done->rules.size(), 1U);
    EXPECT_EQ(done->rules[0].name, "Velmor press_plc tcp/502 in");
    // The comment holds a blank and is quoted to stay one argument in the shell. The status is
    // asked after the allow, and it is what lets the message say that ufw is off.
    EXPECT_THAT(machine.commands(),
                ElementsAre("command -v ufw", "id -u",
                            "ufw allow in 502/tcp comment 'Velmor press_plc'", "ufw status"));
  }
}

TEST(UfwFirewall, RemoveSendsOneDeleteOnlyWhenARuleMatches) {
  ScriptedMachine machine;
  script_ufw(machine, kActive);
  // The action names no link, yet it removes the rule commented for press_plc: protocol, port and
  // direction are enough to match. The IPv4 and IPv6 rows of 502/tcp lead to one rule in the
  // outcome.
  const Result<FirewallOutcome> done =
      linux_firewall(machine, "line7", ufw_action(Verb::Remove, 502), std::nullopt);
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(done->said, "line7 no longer lets tcp/502 in through");
  EXPECT_EQ(done->rules.size(), 1U);
  EXPECT_EQ(machine.commands().back(), "ufw delete allow in 502/tcp");

  ScriptedMachine other;
  script_ufw(other, kActive);
  // Port 8080 is open in the listing, but under the comment "web server". It is not this program's
  // rule, so the commands must end with the status and no delete may follow.
  const Result<FirewallOutcome> nothing =
      linux_firewall(other, "line7", ufw_action(Verb::Remove, 8080), std::nullopt);
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing->said,
            "line7 has no Velmor rule for tcp/8080 in, so there was nothing to remove");
  EXPECT_THAT(other.commands(), ElementsAre("command -v ufw", "id -u", "ufw status"));
}

TEST(UfwFirewall, SudosPasswordGoesOnStandardInputOnly) {
  ScriptedMachine machine;
  machine.answer("command -v ufw", 0, "/usr/sbin/ufw\n");
  machine.answer("id -u", 0, "1000\n");
  // An ordinary account whose `sudo -n true` fails needs a password, which sends the later
  // commands down the password road. There -S makes sudo read standard input, -k makes it ignore a
  // remembered login, and -p '' silences the prompt.
  machine.answer("sudo -n true", 1);
  machine.answer("sudo -k -S -p '' ufw status", 0, std::string(kActive));
  machine.otherwise(0);
  const Result<FirewallOutcome> done =
      linux_firewall(machine, "line7", ufw_action(Verb::Allow, 5000), SecretText("hunter 2"));
  ASSERT_TRUE(done.ok()) << done.error().text();
  bool sent_allow = false;
  for (const ScriptedMachine::Call& call : machine.calls()) {
    // Every call is searched, the first probes included, and only for the first half of the
    // password, so a copy cut at its blank would be found too.
    EXPECT_EQ(call.text.find("hunter"), std::string::npos) << call.text;
    if (call.text.starts_with("sudo -k -S -p '' ")) {
      // The password arrives whole, blank included, with the newline that ends sudo's reading of
      // it.
      EXPECT_EQ(call.input, "hunter 2\n");
    }
    // Gathered over all calls, because the checks inside the loop would also pass if the allow had
    // never been sent.
    sent_allow =
        sent_allow || call.text == "sudo -k -S -p '' ufw allow in 5000/tcp comment 'Velmor'";
  }
  EXPECT_TRUE(sent_allow);
}

TEST(UfwFirewall, WithoutUfwListSucceedsAndAllowNamesThePortAsFirewalldWritesIt) {
  ScriptedMachine machine;
  machine.answer("command -v ufw", 1);
  // The second probe looks at the usual path directly, so ufw counts as missing only when both
  // fail. Finding ufw by name alone would miss it for an account whose PATH lacks /usr/sbin.
  machine.answer("test -x /usr/sbin/ufw", 1);
  const Result<FirewallOutcome> listed =
      linux_firewall(machine, "line7", ufw_action(Verb::List, 0), std::nullopt);
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  EXPECT_EQ(listed->said, "line7 has no ufw, so it holds no Velmor rule");
  EXPECT_TRUE(listed->rules.empty());

  const Result<FirewallOutcome> allowed =
      linux_firewall(machine, "line7", ufw_action(Verb::Allow, 5000), std::nullopt);
  ASSERT_FALSE(allowed.ok());
  // firewalld writes the port before the protocol, so the tcp/5000 of the action has to appear
  // turned round as 5000/tcp.
  EXPECT_THAT(allowed.error().text(),
              ::testing::HasSubstr("sudo firewall-cmd --permanent --add-port=5000/tcp && sudo "
                                   "firewall-cmd --reload"));
  EXPECT_THAT(allowed.error().text(),
              ::testing::StartsWith("this machine runs Linux without ufw, and Velmor opens ports "
                                    "only through ufw"));
  // Both actions ran on the same machine, so the probes appear twice: the first answer is not
  // remembered. Neither went on to `id -u`, as without ufw there is nothing to run as root.
  EXPECT_THAT(machine.commands(), ElementsAre("command -v ufw", "test -x /usr/sbin/ufw",
                                              "command -v ufw", "test -x /usr/sbin/ufw"));
}

}  // namespace
}  // namespace velmor

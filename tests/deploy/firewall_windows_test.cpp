// The Windows road of the firewall over scripted transcripts: an allow replaces its rule, a
// removal deletes every rule of the port whatever its link, the agent's rule is never touched,
// and changing anything needs an administrator.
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

// The tests match this text character for character, both to script its answer and to check what
// was sent. The wildcard 'Velmor *' also matches "Velmor agent", so a listing can hold the agent's
// own rule and the code has to leave it out.
constexpr std::string_view kList =
    "powershell -NoProfile -Command \"Get-NetFirewallRule -DisplayName 'Velmor *' -ErrorAction "
    "SilentlyContinue | Select-Object -ExpandProperty DisplayName\"";

// The `false` makes the rule TCP: the outbound test below passes `true` in that place and gets
// udp. An action for UDP is therefore built by hand.
FirewallAction windows_action(Verb verb, std::uint16_t port, bool inbound = true,
                              std::optional<std::string> link = std::nullopt) {
  return FirewallAction{verb, FirewallPort{port, false, inbound}, std::move(link)};
}

TEST(WindowsFirewall, AllowingTwiceDeletesTheRuleThenAddsItEachTime) {
  ScriptedMachine machine;
  machine.otherwise(0);
  // Both passes share one machine, so its commands add up to the six checked after the loop, three
  // for each pass.
  for (int run = 0; run < 2; ++run) {
    const Result<FirewallOutcome> done =
        windows_firewall(machine, "line7", windows_action(Verb::Allow, 5000));
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_TRUE(done->windows);
    EXPECT_EQ(done->said, "line7 lets tcp/5000 in through: rule \"Velmor tcp/5000 in\"");
    ASSERT_EQ(done->rules.size(), 1U);
    EXPECT_EQ(done->rules[0].name, "Velmor tcp/5000 in");
  }
  const std::string del = "netsh advfirewall firewall delete rule name=\"Velmor tcp/5000 in\"";
  const std::string add =
      "netsh advfirewall firewall add rule name=\"Velmor tcp/5000 in\" dir=in action=allow "
      "protocol=TCP localport=5000";
  // netsh adds a second rule beside one of the same name instead of replacing it, so the delete
  // has to come before the add. The administrator check is repeated on each call.
  EXPECT_THAT(machine.commands(), ElementsAre("net session", del, add, "net session", del, add));
}

TEST(WindowsFirewall, AnOutboundUdpRuleForALinkNamesTheLinkAndTheRemotePort) {
  ScriptedMachine machine;
  machine.otherwise(0);
  FirewallAction allow{Verb::Allow, FirewallPort{502, true, false}, "press_plc"};
  ASSERT_TRUE(windows_firewall(machine, "line7", allow).ok());
  // An outbound rule filters on the port at the far end, hence remoteport where the inbound rule
  // has localport.
  EXPECT_EQ(machine.commands().back(),
            "netsh advfirewall firewall add rule name=\"Velmor press_plc udp/502 out\" dir=out "
            "action=allow protocol=UDP remoteport=502");
}

TEST(WindowsFirewall, RemoveDeletesEveryRuleOfThePortWhateverItsLink) {
  ScriptedMachine machine;
  machine.otherwise(0);
  // Of these five names only the two ending in "tcp/502 in" may go: the others have no port,
  // another direction or another protocol. The carriage returns have to be stripped, or they would
  // end up inside the names to delete.
  machine.answer(std::string(kList), 0,
                 "Velmor agent\r\nVelmor tcp/502 in\r\nVelmor press_plc tcp/502 in\r\n"
                 "Velmor tcp/502 out\r\nVelmor udp/502 in\r\n");
  const Result<FirewallOutcome> done =
      windows_firewall(machine, "line7", windows_action(Verb::Remove, 502));
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(done->said, "line7 no longer lets tcp/502 in through");
  ASSERT_EQ(done->rules.size(), 2U);
  EXPECT_THAT(machine.commands(),
              ElementsAre("net session", std::string(kList),
                          "netsh advfirewall firewall delete rule name=\"Velmor tcp/502 in\"",
                          "netsh advfirewall firewall delete rule name=\"Velmor press_plc tcp/502 "
                          "in\""));
}

TEST(WindowsFirewall, ARemovalStopsAtTheFirstFailedDelete) {
  ScriptedMachine machine;
  machine.otherwise(0);
  machine.answer(std::string(kList), 0, "Velmor a tcp/502 in\nVelmor b tcp/502 in\n");
  // The message is scripted as standard output, so the failure's text has to be taken from there
  // and not only from standard error.
  machine.answer("netsh advfirewall firewall delete rule name=\"Velmor a tcp/502 in\"", 1,
                 "No rules match the specified criteria.");
  const Result<FirewallOutcome> done =
      windows_firewall(machine, "line7", windows_action(Verb::Remove, 502));
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(
      done.error().text(),
      "removing the firewall rule failed (exit 1): No rules match the specified criteria.\n"
      "  the command was: netsh advfirewall firewall delete rule name=\"Velmor a tcp/502 in\"");
  // These are the administrator check, the listing and the failed delete; the rule for b is not
  // tried.
  EXPECT_EQ(machine.commands().size(), 3U);
}

TEST(WindowsFirewall, ListingSkipsTheAgentsRuleAndCounts) {
  struct Case {
    std::string listed;
    std::string said;
    std::size_t rules;
  };
  const Case cases[] = {
      {"Velmor agent\r\n", "line7 has no Velmor firewall rules", 0},
      {"Velmor agent\r\nVelmor tcp/5000 in\r\n", "line7 has one Velmor firewall rule", 1},
      {"Velmor tcp/5000 in\nVelmor press_plc udp/502 in\n", "line7 has 2 Velmor firewall rules", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    ScriptedMachine machine;
    machine.answer(std::string(kList), 0, c.listed);
    // The port passed is 0, yet the rules for 5000 and 502 are both counted in the last case, so a
    // listing does not filter by port.
    const Result<FirewallOutcome> done =
        windows_firewall(machine, "line7", windows_action(Verb::List, 0));
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(done->said, c.said);
    EXPECT_EQ(done->rules.size(), c.rules);
    // Reading the rules needs no administrator, so `net session` is not sent.
    EXPECT_THAT(machine.commands(), ElementsAre(std::string(kList)));
  }
}

TEST(WindowsFirewall, FailuresOfTheListingAndOfAnAccountThatIsNoAdministrator) {
  ScriptedMachine lister;
  lister.answer(std::string(kList), 1, "", "Access is denied.");
  const Result<FirewallOutcome> listed =
      windows_firewall(lister, "line7", windows_action(Verb::List, 0));
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().text(),
            "listing the firewall's rules failed (exit 1): Access is denied.");

  ScriptedMachine plain;
  plain.answer("net session", 2, "", "System error 5 has occurred.");
  const Result<FirewallOutcome> allowed =
      windows_firewall(plain, "line7", windows_action(Verb::Allow, 5000));
  ASSERT_FALSE(allowed.ok());
  EXPECT_EQ(allowed.error().text(),
            "this account is not an administrator on line7, and changing its firewall needs one. "
            "Sign in with an administrator's account (`--user`).");
  // Nothing follows the refused check, so an allow that could not add its rule has not deleted the
  // existing one either.
  EXPECT_THAT(plain.commands(), ElementsAre("net session"));
}

}  // namespace
}  // namespace velmor

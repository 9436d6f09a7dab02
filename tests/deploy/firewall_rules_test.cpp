// How a firewall port is read and how this program's rules are named, and which lines of the
// Windows listing are rules of this program's.
#include "deploy/firewall_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/error.hpp"
#include "deploy/windows_firewall.hpp"

namespace velmor {
namespace {

TEST(FirewallPort, TheProtocolAndPortAreReadAndEverythingElseIsRefused) {
  struct Case {
    std::string text;
    std::optional<std::string> read;  // port_text of what was read, none for a refusal
  };
  // The accepted cases pin both ends of the range, 1 and 65535, and show that the protocol's case
  // and one plus before the digits do not matter: "TCP/+5000" reads as "tcp/5000 in". A plus
  // without digits, a blank or a trailing letter refuses the whole text.
  const Case cases[] = {
      {"tcp/5000", "tcp/5000 in"},   {"TCP/+5000", "tcp/5000 in"}, {"Udp/502", "udp/502 in"},
      {"tcp/65535", "tcp/65535 in"}, {"tcp/1", "tcp/1 in"},        {"tcp/0", std::nullopt},
      {"tcp/65536", std::nullopt},   {"sctp/5000", std::nullopt},  {"tcp", std::nullopt},
      {"tcp/", std::nullopt},        {"tcp/ 5000", std::nullopt},  {"tcp/+", std::nullopt},
      {"tcp/-5", std::nullopt},      {"tcp/50a", std::nullopt},    {"5000/tcp", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The second argument makes the port an inbound one, hence the " in" at the end of each
    // expected text.
    const Result<FirewallPort> port = parse_firewall_port(c.text, true);
    if (c.read) {
      ASSERT_TRUE(port.ok()) << port.error().text();
      EXPECT_EQ(port_text(*port), *c.read);
    } else {
      ASSERT_FALSE(port.ok());
      EXPECT_EQ(port.error().kind(), ErrorKind::Usage);
      EXPECT_EQ(port.error().text(), "'" + c.text +
                                         "' is not a port: write it as tcp/<port> or udp/<port>, "
                                         "such as tcp/5000");
    }
  }
}

TEST(FirewallPort, RuleNamesCarryTheProductWordAndTheLink) {
  // The first flag chooses udp over tcp, the second in over out; swapping them would still
  // compile.
  const FirewallPort out{502, true, false};
  EXPECT_EQ(port_text(out), "udp/502 out");
  EXPECT_EQ(firewall_rule_name(FirewallPort{5000, false, true}, std::nullopt),
            "Velmor tcp/5000 in");
  EXPECT_EQ(firewall_rule_name(FirewallPort{502, false, true}, "press_plc"),
            "Velmor press_plc tcp/502 in");
}

TEST(WindowsRuleName, OnlyNamesThisProgramBuildsAreRules) {
  struct Case {
    std::string line;
    bool rule;
    std::optional<std::string> link;
  };
  // Blanks before the name and the carriage return after it are tolerated, but inside the name the
  // spacing is strict: two blanks in a row refuse it. Between the product word and the port at
  // most one word may stand, and it must pass as a link name, which "press_plc" does and "2nd" and
  // "var" do not.
  const Case cases[] = {
      {"Velmor tcp/5000 in", true, std::nullopt},
      {"  Velmor press_plc udp/502 out\r", true, "press_plc"},
      {"Velmor agent", false, std::nullopt},
      {"Velmor", false, std::nullopt},
      {"Velmor tcp/5000 sideways", false, std::nullopt},
      {"Velmor tcp/0 in", false, std::nullopt},
      {"Velmor 2nd tcp/502 in", false, std::nullopt},
      {"Velmor var tcp/502 in", false, std::nullopt},
      {"Velmor two words tcp/502 in", false, std::nullopt},
      {"Velmor  tcp/502 in", false, std::nullopt},
      {"Other tcp/502 in", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<FirewallRule> rule = parse_windows_rule_name(c.line);
    // An ASSERT, because the lines after it rely on the rule being there exactly when the case
    // expects one.
    ASSERT_EQ(rule.has_value(), c.rule);
    if (!rule) continue;
    EXPECT_EQ(rule->link, c.link);
    // Building the name again from the parsed port and link must give the parsed name, so reading
    // and naming cannot drift apart. For the indented case this also shows that the blanks and the
    // carriage return are gone from the name.
    EXPECT_EQ(rule->name, firewall_rule_name(rule->port, rule->link));
  }
}

}  // namespace
}  // namespace velmor

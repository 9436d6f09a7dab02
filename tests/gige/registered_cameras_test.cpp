// Registered cameras: checking the entries of a cameras.toml table, the forms an entry is written
// in, and turning a camera argument into an address.
#include "gige/registered_cameras.hpp"

#include <gtest/gtest.h>

#include "toml/parse.hpp"

namespace velmor::gige {
namespace {

// Turns short TOML texts into tables and checks how they become camera entries, how an entry is
// written back, and how a name or address given by the user is resolved. Failures are compared
// mostly by their whole text, so a change of wording shows up here. Reading goes from text to
// table to entries, while the resolving and link-setting tests start from entries built by hand. A
// text that does not parse is reported as a test failure and yields an empty table, so the caller
// can go on.
toml::Table table_of(const std::string& text) {
  auto parsed = toml::parse_value(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error().text();
  return parsed.ok() ? std::move(parsed->as_table()) : toml::Table{};
}

// The advice that ends the message for a refused entry. It is added to the expected failure of
// every refused case, with the entry's own name filled in.
std::string hint(const std::string& name) {
  return " Write it as `" + name + " = \"192.168.1.50\"`, or with link settings as `" + name +
         " = { address = \"192.168.1.50\", packet_size = 8192, packet_delay = 0 }`.";
}

TEST(RegisteredCameras, ChecksEachEntryInOrder) {
  struct Case {
    const char* toml;
    std::string failure;  // empty: the entry is taken
    // The fields run name, address, packet_delay, packet_size, so the delay comes before the size,
    // unlike in the TOML texts. An unset delay and a delay of 0 are different values.
    CameraEntry entry;
  };
  // Both ends of each range are tried: sizes 576 and 9000 pass while 575 and 9001 fail, and a
  // delay may reach 4294967295, the largest 32-bit value, but not one more. An address such as
  // `cam-one` is taken here, since its form is not checked until the name is resolved.
  const std::vector<Case> cases = {
      {R"(c = "192.168.0.11")", "", {"c", "192.168.0.11", {}, {}}},
      {R"(c = "cam-one")", "", {"c", "cam-one", {}, {}}},
      {"c = { address = \"10.0.0.5\", packet_size = 576 }", "", {"c", "10.0.0.5", {}, 576}},
      {"[c]\naddress = \"10.0.0.5\"\npacket_size = 9000\npacket_delay = 4294967295",
       "",
       {"c", "10.0.0.5", 4294967295u, 9000}},
      {"c = { address = \"10.0.0.5\", packet_delay = 0 }", "", {"c", "10.0.0.5", 0u, {}}},
      {"c = { address = \"10.0.0.5\", packet_size = 575 }",
       "cameras.toml: `c`'s packet_size is 575; it takes a whole number of bytes from 576 to 9000.",
       {}},
      {"c = { address = \"10.0.0.5\", packet_size = 9001 }",
       "cameras.toml: `c`'s packet_size is 9001; it takes a whole number of bytes from 576 to "
       "9000.",
       {}},
      {"c = { address = \"10.0.0.5\", packet_size = 1500.0 }",
       "cameras.toml: `c`'s packet_size is 1500.0; it takes a whole number of bytes from 576 to "
       "9000.",
       {}},
      {"c = { address = \"10.0.0.5\", packet_delay = -1 }",
       "cameras.toml: `c`'s packet_delay is -1; it takes a whole number of the camera's clock "
       "ticks, 0 or more.",
       {}},
      {"c = { address = \"10.0.0.5\", packet_delay = 4294967296 }",
       "cameras.toml: `c`'s packet_delay is 4294967296; it takes a whole number of the camera's "
       "clock ticks, 0 or more.",
       {}},
      // The unknown key is found before the missing address; the address before the sizes.
      {"c = { mtu = 1500, packet_size = 1 }",
       "cameras.toml: `c` has `mtu`, which a camera does not take: only address, packet_size and "
       "packet_delay.",
       {}},
      {"c = { packet_size = 1 }", "cameras.toml: `c` has no address.", {}},
      {"c = { address = 5 }", "cameras.toml: `c` has no address.", {}},
      {"c = 5", "cameras.toml: `c` is neither an address nor a table.", {}},
      {"c = [\"10.0.0.5\"]", "cameras.toml: `c` is neither an address nor a table.", {}},
  };
  for (const Case& c : cases) {
    const auto entries = camera_entries(table_of(c.toml));
    if (c.failure.empty()) {
      ASSERT_TRUE(entries.ok()) << c.toml << ": " << entries.error().text();
      // Stops the test before front() is called on an empty list.
      ASSERT_EQ(entries->size(), 1u);
      EXPECT_EQ(entries->front(), c.entry) << c.toml;
    } else {
      ASSERT_FALSE(entries.ok()) << c.toml;
      EXPECT_EQ(entries.error().text(), c.failure + hint("c")) << c.toml;
      EXPECT_EQ(entries.error().kind(), ErrorKind::Other);
    }
  }
}

TEST(RegisteredCameras, ListsInNameOrderAndTheFirstBadEntryFailsTheWhole) {
  const auto entries = camera_entries(table_of("b = \"10.0.0.2\"\na = \"10.0.0.1\""));
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "a");
  EXPECT_EQ((*entries)[1].name, "b");

  // Both entries are bad. The message must be about `a`, though `b` is written first, so entries
  // are checked in name order and not in the order of the text.
  const auto broken = camera_entries(table_of("b = 5\na = { mtu = 1 }"));
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().text().find("`a` has `mtu`"), std::string::npos);
}

TEST(RegisteredCameras, WritesThePlainFormWithoutLinkSettings) {
  const toml::Value plain = camera_entry_value({"a", "10.0.0.1", {}, {}});
  ASSERT_TRUE(plain.is_string());
  EXPECT_EQ(plain.as_string(), "10.0.0.1");

  // A delay of 0 counts as a link setting, so the table form is needed. It holds just the address
  // and the delay, and the unset size is left out rather than written as some default.
  const toml::Value delay = camera_entry_value({"a", "cam-one", 0u, {}});
  ASSERT_TRUE(delay.is_table());
  EXPECT_EQ(delay.as_table().size(), 2u);
  EXPECT_EQ(delay.as_table().find("address")->as_string(), "cam-one");
  EXPECT_EQ(delay.as_table().find("packet_delay")->as_integer(), 0);
  EXPECT_EQ(delay.as_table().find("packet_size"), nullptr);

  // What is written reads back as the same entry.
  const CameraEntry full{"a", "10.0.0.1", 7u, 8192};
  toml::Table table;
  table.add("a", camera_entry_value(full));
  const auto back = camera_entries(table);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->front(), full);
}

TEST(RegisteredCameras, ResolvesNamesFirstThenStrictIpv4) {
  const std::vector<CameraEntry> entries = {
      {"192.168.0.5", "10.0.0.9", {}, {}},
      {"bad", "cam-one", {}, {}},
      {"overhead", "192.168.0.11", {}, {}},
      {"side", "192.168.0.11", 5u, {}},
  };
  struct Case {
    std::string argument;
    std::string address;  // empty: a failure
    std::optional<std::string> name;
    std::string failure;
  };
  const std::string l_tail =
      " on this machine, and it is not an IPv4 address. Registered: 192.168.0.5, bad, overhead, "
      "side.";
  // The refused arguments show what strict means: names are case-sensitive, and leading zeros, a
  // leading space, a part over 255 or only three parts do not make an IPv4 address.
  const std::vector<Case> cases = {
      {"192.168.0.5", "10.0.0.9", "192.168.0.5", ""},  // a name that looks like an address
      {"overhead", "192.168.0.11", "overhead", ""},
      {"192.168.0.11", "192.168.0.11", "overhead", ""},  // the first name at that address
      {"192.168.0.12", "192.168.0.12", std::nullopt, ""},
      {"bad",
       "",
       {},
       "`bad` is registered as `cam-one`, which is not an IPv4 address. Re-register it: velmor "
       "camera add bad <ip>"},
      {"Overhead", "", {}, "no camera is registered as `Overhead`" + l_tail},
      {"192.168.000.5", "", {}, "no camera is registered as `192.168.000.5`" + l_tail},
      {" 192.168.0.6", "", {}, "no camera is registered as ` 192.168.0.6`" + l_tail},
      {"192.168.0.256", "", {}, "no camera is registered as `192.168.0.256`" + l_tail},
      {"1.2.3", "", {}, "no camera is registered as `1.2.3`" + l_tail},
  };
  for (const Case& c : cases) {
    const auto resolved = resolve_among(entries, c.argument);
    if (c.address.empty()) {
      ASSERT_FALSE(resolved.ok()) << c.argument;
      EXPECT_EQ(resolved.error().text(), c.failure);
    } else {
      ASSERT_TRUE(resolved.ok()) << c.argument << ": " << resolved.error().text();
      EXPECT_EQ(ipv4_text(resolved->address), c.address) << c.argument;
      // An address given directly still gets a name when one is registered for it, and has none
      // otherwise.
      EXPECT_EQ(resolved->name, c.name) << c.argument;
    }
  }

  // With nothing registered the message points to the scan instead of listing names.
  const auto none = resolve_among({}, "overhead");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(),
            "no camera is registered as `overhead` on this machine, and none are registered at "
            "all. `velmor camera scan` finds what is on the link, then `velmor camera add "
            "overhead <ip>` names one.");
  // A plain address needs no registration, so an empty list still resolves it, without a name.
  const auto address = resolve_among({}, "192.168.0.11");
  ASSERT_TRUE(address.ok());
  EXPECT_EQ(address->name, std::nullopt);
}

TEST(RegisteredCameras, LinkSettingsAtOneAddressAreTheLastNamesWithAny) {
  const std::vector<CameraEntry> entries = {
      {"a", "10.0.0.1", 1u, {}},
      {"b", "10.0.0.1", {}, 8000},
      {"c", "10.0.0.1", {}, {}},
      {"d", "10.0.0.2", {}, {}},
  };
  // The name of an address goes by the first entry, unlike its link settings.
  EXPECT_EQ(registered_name_of(entries, Ipv4(10, 0, 0, 1)), "a");
  const auto settings = link_settings_by_address(entries);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings.at("10.0.0.1"), (LinkSettings{{}, 8000}));
}

}  // namespace
}  // namespace velmor::gige

/*
 * Pins, word for word, the advice a user gets when a camera cannot be opened. Hand-built discovery
 * records go through explain_not_answering together with the address asked for, so those cases
 * need no network. The choice of text depends on whether a record has that address, whether its
 * card can reach it, and otherwise whether exactly one camera is out of reach. The last test
 * passes no records and lets the library look at the machine's own cards.
 */
#include "gige/hints.hpp"

#include <gtest/gtest.h>

#include "gige/gige_support.hpp"

namespace velmor::gige {
namespace {

NetworkCard ethernet2(std::uint8_t prefix = 24) {
  NetworkCard c;
  c.name = "Ethernet 2";
  c.address = Ipv4(192, 168, 1, 10);
  c.prefix_length = prefix;
  return c;
}

DiscoveryRecord camera(Ipv4 address, std::string model = "M1", std::string serial = "S1",
                       NetworkCard card = ethernet2()) {
  DiscoveryRecord r;
  r.card = std::move(card);
  r.address = address;
  r.model = std::move(model);
  r.serial = std::move(serial);
  return r;
}

TEST(GigeHints, TextsForEveryCase) {
  struct Case {
    const char* what;
    std::vector<DiscoveryRecord> records;
    Ipv4 asked;
    std::string text;
  };
  const Case cases[] = {
      {"other range",
       {camera(Ipv4(10, 0, 0, 57))},
       Ipv4(10, 0, 0, 57),
       "The camera at 10.0.0.57 is on a different network range from `Ethernet 2` "
       "(192.168.1.10/24), so it was found and cannot be opened. Move it onto this range:\n\n"
       "    velmor camera force-ip 10.0.0.57 192.168.1.57 --keep"},
      {"other range, no free address",
       {camera(Ipv4(10, 0, 0, 57), "M1", "S1", ethernet2(31))},
       Ipv4(10, 0, 0, 57),
       "The camera at 10.0.0.57 is on a different network range from `Ethernet 2` "
       "(192.168.1.10/31), so it was found and cannot be opened. Move it onto this range:\n\n"
       "    velmor camera force-ip 10.0.0.57 <an address on Ethernet 2's range>"},
      {"same cable",
       {camera(Ipv4(169, 254, 3, 4))},
       Ipv4(192, 168, 1, 50),
       "Nothing answers at 192.168.1.50, but M1 S1 answers at 169.254.3.4 on the same cable, out "
       "of reach. A camera given an address without `--keep` loses it when it is powered off or "
       "its cable is unplugged. Move it back, and keep it this time:\n\n"
       "    velmor camera force-ip 169.254.3.4 192.168.1.50 --keep"},
      {"two out of reach",
       {camera(Ipv4(169, 254, 3, 4)), camera(Ipv4(169, 254, 3, 5), "M2", "S2")},
       Ipv4(192, 168, 1, 50),
       "Nothing answers at 192.168.1.50. Other cameras do: `velmor camera scan` lists them, and "
       "whether each can be reached from here."},
      {"answers discovery",
       {camera(Ipv4(192, 168, 1, 50))},
       Ipv4(192, 168, 1, 50),
       "The camera at 192.168.1.50 answers discovery on a network card that can reach it, so its "
       "address is fine. The likely causes, in order: another program has control of it (a vendor "
       "viewer, or another Velmor still running); it is still starting up; or a firewall is "
       "blocking it."},
      {"prefix 0",
       {camera(Ipv4(192, 168, 1, 50), "M1", "S1", ethernet2(0))},
       Ipv4(192, 168, 1, 50),
       "The camera at 192.168.1.50 is on a different network range from `Ethernet 2` "
       "(192.168.1.10/0), so it was found and cannot be opened. Move it onto this range:\n\n"
       "    velmor camera force-ip 192.168.1.50 <an address on Ethernet 2's range>"},
      {"nothing",
       {},
       Ipv4(192, 168, 1, 50),
       "No camera answers on any of this computer's network cards. Check that the camera at "
       "192.168.1.50 has power (its LED is lit) and that its cable is plugged in at both ends; "
       "`velmor camera scan` lists what answers once it is back."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(explain_not_answering(c.records, c.asked), c.text) << c.what;
}

TEST(GigeHints, CameraOutOfReach) {
  const std::vector<DiscoveryRecord> one{camera(Ipv4(192, 168, 1, 20)),
                                         camera(Ipv4(169, 254, 3, 4))};
  const auto found = find_camera_out_of_reach(one, Ipv4(192, 168, 1, 50));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address, Ipv4(169, 254, 3, 4));
  EXPECT_FALSE(find_camera_out_of_reach(one, Ipv4(10, 0, 0, 1)));  // not on that card's range
  const std::vector<DiscoveryRecord> any{camera(Ipv4(192, 168, 1, 20), "M", "S", ethernet2(0))};
  EXPECT_TRUE(find_camera_out_of_reach(any, Ipv4(10, 0, 0, 1)));  // prefix 0 holds everything
}

TEST(GigeHints, NothingOnAnyCard) {
  // Only an address is passed here, so the result depends on the real cards, and the exact text
  // holds only where no camera can answer.
  VELMOR_REQUIRE_ISOLATED();
  EXPECT_EQ(explain_camera_unreachable(Ipv4(192, 168, 1, 50)),
            "No camera answers on any of this computer's network cards. Check that the camera at "
            "192.168.1.50 has power (its LED is lit) and that its cable is plugged in at both "
            "ends; `velmor camera scan` lists what answers once it is back.");
}

}  // namespace
}  // namespace velmor::gige

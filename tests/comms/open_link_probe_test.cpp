// Probing a served Modbus port: nothing connected yet, already served, and a client of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comms/comms_support.hpp"
#include "comms/open_link.hpp"
#include "comms/peers.hpp"

namespace velmor::comms {
namespace {

using test_support::failure;

// The order of the three probes matters. The first needs the port free, and the other two need it
// served by the link opened between them.
TEST(OpenLink, ProbesAServedModbusPort) {
  const std::uint16_t port = test_peers::free_port();
  // The short timeout is how long the first probe waits for a client; its message shows the 500 ms
  // as 0.5 s.
  const LinkProfile link = test_support::profile("modbus_tcp",
                                                 {{"role", toml::Value::string("server")},
                                                  {"bind", toml::Value::string("127.0.0.1")},
                                                  {"port", toml::Value::integer(port)},
                                                  {"timeout_ms", toml::Value::integer(500)}},
                                                 "l");
  // This probe must have given the port up when it returns, or open_link could not serve on it
  // below.
  EXPECT_EQ(failure(probe_link(link)),
            "serving registers on port " + std::to_string(port) +
                ", and nothing connected within 0.5 s. Point the PLC's Modbus client at this "
                "computer's address, port " +
                std::to_string(port) + ".");
  // Held in a variable so that the link lives through both probes that follow.
  std::unique_ptr<Link> serving = open_link(link).value();
  // The same profile now succeeds: a port already served counts as good news, not as a failure to
  // bind.
  EXPECT_EQ(probe_link(link).value(), "port " + std::to_string(port) +
                                          " is already served on this computer, most likely by "
                                          "the inspection running here");
  // A client of that port is probed by connecting and describing itself.
  EXPECT_EQ(probe_link(test_support::profile("modbus_tcp",
                                             {{"host", toml::Value::string("127.0.0.1")},
                                              {"port", toml::Value::integer(port)}},
                                             "l"))
                .value(),
            "Modbus server 127.0.0.1:" + std::to_string(port) + ", unit 1, word order ABCD");
}

}  // namespace
}  // namespace velmor::comms

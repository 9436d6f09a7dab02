// The agent's service run when it fails: a service has no standard error, so its error goes to the
// line's runtime.log and to the system's event log. Linux has no event log to report to and Wine's
// accepts every report and keeps nothing: either way the error reaches the log file.
#include "cli/agent/agent_run.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

TEST(AgentServiceRun, AFailedRunLeavesItsErrorInTheLinesLog) {
  const test::TempFolder root("service-run");
  test::ScopedEnv env;
  env.set("VELMOR_HOME", path_utf8(root / "home"));
  Result<net::Listener> taken = net::listen(net::parse_socket_address("127.0.0.1:0").value());
  ASSERT_TRUE(taken.ok());
  const std::string port = std::to_string(taken->local_address().value().port());
  const Status run = agent_service_run(
      {"--port", port, "--bind", "127.0.0.1", "--line", path_utf8(root / "line")});
  ASSERT_FALSE(run.ok());
  EXPECT_NE(run.error().text().find("listening on 127.0.0.1:" + port), std::string::npos)
      << run.error().text();
  const std::string log = read_file(root / "line" / "runtime.log").value_or("");
  EXPECT_NE(log.find("velmor agent: the service stopped: error: " + run.error().text()),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace velmor::cli

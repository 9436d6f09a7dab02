// A real MariaDB server for the client tests: a fresh data folder, 127.0.0.1 on a free port, real
// grants. Started once per test program, by the first test that uses it; a server that cannot
// start fails every test that does.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace velmor::comms::testing {

class MariaDbServer {
 public:
  ~MariaDbServer();  // stops the server and removes its data folder
  // Makes the data folder and starts the server; false with `error` filled when it cannot.
  bool start(std::string& error);
  // Stops the server (SIGTERM, then SIGKILL after 30 s); its data folder is kept until destruction.
  void stop();
  // Starts it again on the same data folder and port.
  bool restart(std::string& error);
  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  // Runs SQL as root over the server's socket; the tab-separated rows it printed, or
  // "ERROR: ..." with the client's message.
  std::string sql(const std::string& statements) const;

 private:
  bool launch(std::string& error);
  std::string folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The one server of this test program, started with its accounts by the first call.
MariaDbServer& mariadb();

// The accounts the server is started with: a native-password user allowed to insert into
// `quality`, and one without a password.
inline constexpr const char* kInsertUser = "velmor";
inline constexpr const char* kInsertPassword = "l1ne7 pass'word\"";
inline constexpr const char* kOpenUser = "nopass";

}  // namespace velmor::comms::testing

// `velmor serve` whose standard output is a pipe that nobody reads any more, as when the program
// or the terminal that started it went away: the editor's address it prints is lost, but the
// editor goes on serving its page.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/http_peers.hpp"
#include "net/socket.hpp"
#include "support/output_gone_program.hpp"
#include "support/peer_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

// The health answer's status line, or empty when nothing listens yet.
std::string health_status(const std::string& address) {
  Result<net::Socket> socket =
      net::connect(net::parse_socket_address(address).value(), net::Clock::now() + 1s);
  if (!socket.ok() || !socket->set_blocking(true).ok()) return "";
  const std::string request =
      "GET /api/health HTTP/1.1\r\nHost: " + address + "\r\nAuthorization: Bearer t\r\n\r\n";
  if (!socket->write_all(request).ok()) return "";
  const std::string answer = net::test::read_until_closed(*socket);
  return answer.substr(0, answer.find("\r\n"));
}

TEST(ServeOutputGone, AnEditorWhosePipeHasNoReaderStillServes) {
  TempFolder folder;
  const std::string port = std::to_string(free_port());
  const std::string address = "127.0.0.1:" + port;
  OutputGoneProgram serve(
      {"serve", "--port", port, "--token", "t", "--dir", folder.path().string()});

  std::string status;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (status.empty() && serve.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    status = health_status(address);
  }
  EXPECT_TRUE(serve.running()) << "the editor " << serve.end_text();
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace velmor::test

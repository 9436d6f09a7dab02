// SDK nodes that reach outside the engine: files of the inspection and a TCP server on this
// machine, neither touched in a preview.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "graph/node_context.hpp"
#include "records/state_store.hpp"
#include "sdk_node.hpp"

namespace velmor::node_host {
namespace {

using namespace sdk_test;

NodeContext running_inspection() {
  NodeContext context;
  context.state = std::make_shared<StateStore>(state_store_empty(true));
  return context;
}

TEST(SdkNodes, FilesAreDryInAPreviewAndWrittenInARun) {
  SdkNode node("io");
  ASSERT_TRUE(node.type);
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin.configure(toml::Value()).ok());
  // Outside a running inspection nothing is written, and the answer says so.
  const auto answer = plugin.run(NodeInputs());
  ASSERT_TRUE(answer.ok()) << error_text(answer);
  ASSERT_EQ(answer->size(), 1u);
  const Value& written = answer_of(*answer, "written");
  ASSERT_TRUE(written.is_absent());
  const std::string why = std::get<Absence>(written).detail.value_or("");
  EXPECT_TRUE(why.starts_with("true: ")) << why;
  EXPECT_FALSE(fs::exists(node.inspection / "out/log.txt"));

  // In a running inspection the line is written, read back and the folder listed.
  ASSERT_TRUE(plugin.bind(running_inspection()).ok());
  for (const std::string expected : {"one line\n", "one line\none line\n"}) {
    const auto ran = plugin.run(NodeInputs());
    ASSERT_TRUE(ran.ok()) << error_text(ran);
    EXPECT_EQ(answer_of(*ran, "written"), Value(expected));
    EXPECT_EQ(answer_of(*ran, "listed"), Value(std::string("log.txt")));
  }
  EXPECT_EQ(node.inspection.read("out/log.txt"), "one line\none line\n");
}

// A server on loopback that answers one connection: it reads four bytes, writes "pong" and closes.
struct PongServer {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  std::thread thread;

  PongServer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  void answer_once() {
    thread = std::thread([this] {
      const int peer = ::accept(listener, nullptr, nullptr);
      if (peer < 0) return;
      char ping[4];
      std::size_t got = 0;
      while (got < sizeof ping) {
        const ssize_t n = ::recv(peer, ping + got, sizeof ping - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got == sizeof ping) (void)!::send(peer, "pong", 4, 0);
      ::close(peer);
    });
  }
  ~PongServer() {
    ::shutdown(listener, SHUT_RDWR);  // wakes an accept that no node came to
    if (thread.joinable()) thread.join();
    ::close(listener);
  }
};

TEST(SdkTcp, AsksAServerAndSeesItClose) {
  SdkNode node("io");
  ASSERT_TRUE(node.type);
  PongServer server;
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin.configure(settings("port = " + std::to_string(server.port))).ok());

  // A preview connects nowhere.
  const auto preview = plugin.run(NodeInputs());
  ASSERT_TRUE(preview.ok()) << error_text(preview);
  const Value& absent = answer_of(*preview, "reply");
  ASSERT_TRUE(absent.is_absent());
  EXPECT_TRUE(std::get<Absence>(absent).detail.value_or("").starts_with("Dry("));

  server.answer_once();
  ASSERT_TRUE(plugin.bind(running_inspection()).ok());
  const auto answer = plugin.run(NodeInputs());
  ASSERT_TRUE(answer.ok()) << error_text(answer);
  EXPECT_EQ(answer_of(*answer, "reply"),
            Value(std::string("pong then Closed(\"the other end closed the connection\")")));
}

}  // namespace
}  // namespace velmor::node_host

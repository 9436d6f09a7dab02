// Commands and uploads over a signed-in connection to the rig, and the probe.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_rig.hpp"

namespace velmor::test {
namespace {

std::string loopback(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

class SshOnRig : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rig_.ready()) GTEST_SKIP() << rig_.skip_reason();
    Result<SshConnection> signed_in = ssh_connect("127.0.0.1", rig_.port(), "root", std::nullopt);
    ASSERT_TRUE(signed_in.ok()) << signed_in.error().text();
    connection_.emplace(std::move(signed_in).value());
  }

  CommandOutput run(std::string_view command,
                    const std::optional<std::string_view>& input = std::nullopt) {
    Result<CommandOutput> output = connection_->run(command, input);
    EXPECT_TRUE(output.ok()) << output.error().text();
    return output.ok() ? *output : CommandOutput{};
  }

  SshRig rig_;
  SshDesk desk_{rig_};
  std::optional<SshConnection> connection_;
};

using SshRun = SshOnRig;
using SshUpload = SshOnRig;

TEST_F(SshRun, KeepsTheStreamsApartWithTheExitCodeOrMinusOne) {
  const CommandOutput both = run("printf 'to out\\n'; printf 'to err' >&2; exit 3");
  EXPECT_EQ(both.standard_output, "to out\n");
  EXPECT_EQ(both.standard_error, "to err");
  EXPECT_EQ(both.code, 3);

  const CommandOutput killed = run("printf before; kill -9 $$");
  EXPECT_EQ(killed.standard_output, "before");
  EXPECT_EQ(killed.code, -1);

  const CommandOutput bad = run("printf 'a\\377b\\342\\202c'");
  EXPECT_EQ(bad.standard_output,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c");
  EXPECT_EQ(bad.code, 0);
}

TEST_F(SshRun, FeedsTheInputWholeAndAlwaysEndsIt) {
  const std::string input(100000, 'x');
  EXPECT_EQ(run("wc -c", input).standard_output, "100000\n");
  // Empty input and none both read as an empty standard input, never a hang.
  EXPECT_EQ(run("wc -c", "").standard_output, "0\n");
  EXPECT_EQ(run("wc -c").standard_output, "0\n");
  // A command that echoes as it reads: its output is read while the input still goes in.
  std::string echoed(3 << 20, 'y');
  EXPECT_EQ(run("cat", echoed).standard_output.size(), echoed.size());
}

TEST_F(SshRun, KeepsEightMebibytesOfEachStreamAndSaysWhatWasDropped) {
  const CommandOutput output = run("head -c 9437184 /dev/zero | tr '\\0' a; echo done >&2");
  const std::size_t kept = std::size_t{8} << 20;
  ASSERT_GE(output.standard_output.size(), kept);
  EXPECT_EQ(output.standard_output.substr(0, kept), std::string(kept, 'a'));
  EXPECT_EQ(output.standard_output.substr(kept),
            "\n[1048576 more bytes of this output were dropped: only the first 8 MiB is kept]\n");
  EXPECT_EQ(output.standard_error, "done\n");
  EXPECT_EQ(output.code, 0);
}

TEST_F(SshUpload, ReplacesAFileWithTheServersPermissionsAndFailsIntoAMissingFolder) {
  std::string large(1 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(connection_->upload(large, "/tmp/agent").ok());
  ASSERT_TRUE(connection_->upload("short", "/tmp/agent").ok());
  EXPECT_EQ(rig_.read_inside("/tmp/agent"), "short");
  ASSERT_TRUE(connection_->upload(large, "/tmp/agent").ok());
  EXPECT_EQ(rig_.read_inside("/tmp/agent"), large);
  struct stat info {};
  ASSERT_EQ(::stat(rig_.inside("/tmp/agent").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644U);  // 0666 less sshd's umask 022: nothing executable

  const Status missing = connection_->upload("x", "/tmp/no-such-folder/agent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text().rfind("creating /tmp/no-such-folder/agent: ", 0), 0U)
      << missing.error().text();
  // The connection is still good for what comes next.
  EXPECT_EQ(run("cat /tmp/agent | wc -c").standard_output, "1048576\n");
}

// A loopback server that sends back whatever it is sent, one connection at a time.
class EchoServer {
 public:
  EchoServer()
      : thread_([this] {
          for (;;) {
            const int peer = ::accept(listener_.fd(), nullptr, nullptr);
            if (peer < 0) return;
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(peer, buffer, sizeof buffer)) > 0) {
              if (::write(peer, buffer, static_cast<std::size_t>(got)) != got) break;
            }
            ::close(peer);
          }
        }) {}
  ~EchoServer() {
    listener_.shut();
    thread_.join();
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
  std::uint16_t port() const { return listener_.port(); }

 private:
  LoopbackListener listener_;
  std::thread thread_;
};

TEST(SshProbe, GivesTheHostKeyOfAnSshServerOnlyAndNeverSignsIn) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  const std::size_t log_before = rig.sshd_log().size();
  EXPECT_EQ(probe_ssh(rig.entry()), rig.host_key_fingerprint());
  const std::string log = rig.sshd_log().substr(log_before);
  EXPECT_NE(log.find("Connection from 127.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("userauth"), std::string::npos) << log;

  EchoServer echo;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_ssh(loopback(echo.port())), std::nullopt);
  EXPECT_EQ(probe_ssh(loopback(free_port())), std::nullopt);
  EXPECT_EQ(probe_ssh("127.0.0.1"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(11));
}

}  // namespace
}  // namespace velmor::test

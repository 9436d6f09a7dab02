// A desk and a Linux line PC that meet only as they do on a floor: over SSH and the agent's HTTPS
// interface, on a loopback of the test's own. The SSH rig is the line PC; the desk is the Windows
// program under Wine (with the Linux program in its builds folder, as a release carries it) or
// the Linux program itself. Each case installs the agent, deploys the hello inspection, and reads
// a part's verdict the way the floor's screen does; a line PC of the next protocol is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "cross_system/next_protocol_stamp.hpp"
#include "cross_system/own_network.hpp"
#include "cross_system/wine_desk.hpp"
#include "deploy/agent_exchange.hpp"
#include "deploy/ssh_rig.hpp"
#include "support/peer_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const fs::path kLinuxProgram = VELMOR_BIN_DIR "/velmor";
const fs::path kNextProtocolProgram = VELMOR_BIN_DIR "/velmor_next_protocol";

// The member `key` of `value`; null when `value` is no object or lacks it.
json member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? json(nullptr) : *found;
}

// Each line of a program's output as JSON (null for a line that is not).
std::vector<json> json_lines(const std::string& out) {
  std::vector<json> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(json::parse(out.substr(start, end - start), nullptr, false));
    start = end + 1;
  }
  return lines;
}

// Whether two files hold the same bytes, read side by side a megabyte at a time.
bool same_bytes(const fs::path& a, const fs::path& b) {
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  if (!left || !right) return false;
  std::vector<char> one(1 << 20);
  std::vector<char> two(1 << 20);
  while (left && right) {
    left.read(one.data(), static_cast<std::streamsize>(one.size()));
    right.read(two.data(), static_cast<std::streamsize>(two.size()));
    if (left.gcount() != right.gcount() ||
        !std::equal(one.begin(), one.begin() + left.gcount(), two.begin())) {
      return false;
    }
  }
  return left.eof() && right.eof();
}

// The line screen's address and the certificate it asks the browser to trust, as
// `target screen` prints them.
struct LineScreen {
  std::string host;  // host:port
  std::string token;
  std::string certificate;
};

std::optional<LineScreen> line_screen_of(const ProgramOutput& printed) {
  constexpr std::string_view kScheme = "https://";
  constexpr std::string_view kToken = "token=";
  constexpr std::string_view kCertificate = "certificate: ";
  const std::string& url = printed.out;
  const std::size_t path = url.find("/hmi.html?");
  const std::size_t token = url.find(kToken);
  const std::size_t certificate = printed.err.rfind(kCertificate);
  if (!url.starts_with(kScheme) || path == std::string::npos || token == std::string::npos ||
      certificate == std::string::npos) {
    return std::nullopt;
  }
  LineScreen screen;
  screen.host = url.substr(kScheme.size(), path - kScheme.size());
  const std::size_t token_end = url.find_first_of("&\n", token);
  screen.token = url.substr(token + kToken.size(), token_end - token - kToken.size());
  const std::size_t start = certificate + kCertificate.size();
  screen.certificate = printed.err.substr(start, printed.err.find('\n', start) - start);
  return screen;
}

// What a screen on the floor does once it is open: asks the line for the last part's record
// (`hmi watch live --once`) until the line has published one, within `limit`.
json first_frame_on(const LineScreen& screen, std::chrono::seconds limit) {
  const std::string body = R"({"argv":["hmi","watch","live","--once"]})";
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string last;
  while (std::chrono::steady_clock::now() < until) {
    const Result<AgentReply> reply = exchange_with_agent(
        AgentPeer{"line", screen.host, screen.certificate},
        AgentCall{.method = "POST", .path = "/api/verb", .token = screen.token, .body = body});
    if (!reply.ok()) {
      ADD_FAILURE() << reply.error().text();
      return nullptr;
    }
    last = std::to_string(reply->status) + " " + reply->body;
    const json answer = json::parse(reply->body, nullptr, false);
    if (reply->status == 200 && answer.is_object() && answer["stdout"].is_string()) {
      for (const json& event : json_lines(answer["stdout"].get<std::string>())) {
        if (member(event, "event") == "frame") return event;
      }
    }
    // The line runtime starts its run within half a second of the switch-over, then the run
    // publishes its first part: the program's own waits for a line poll at this pace.
    std::this_thread::sleep_for(500ms);
  }
  ADD_FAILURE() << "no part reached the line screen within " << limit.count()
                << " s; the last answer: " << last;
  return nullptr;
}

class CrossSystem : public ::testing::Test {
 protected:
  std::string ssh_port() const { return std::to_string(rig_->port()); }

  // The line PC and the desk's per-user folder, or why the case cannot have them.
  std::string start_line_pc() {
    if (!own_network_skip_reason().empty()) return own_network_skip_reason();
    rig_.emplace();
    if (!rig_->ready()) return rig_->skip_reason();
    home_.emplace(*rig_);
    return {};
  }

  // The same with the Windows program as the desk, with the rig's SSH keys in its profile or
  // (`with_keys` false) none, so that it signs in with a password.
  std::string start_windows_desk_and_line_pc(bool with_keys = true) {
    if (!own_network_skip_reason().empty()) return own_network_skip_reason();
    wine_.emplace(desk_folder_.path(), kLinuxProgram);
    if (!wine_->ready()) return wine_->skip_reason();
    std::string why = start_line_pc();
    if (why.empty() && with_keys) wine_->use_ssh_keys_of(rig_->client_home());
    return why;
  }

  // `target install` of `binary` (the desk's choice when none) over SSH, as root with a key or,
  // given a password, as the rig's account with it; progress as JSON: its done event.
  json install_from(const Desk& desk, const std::optional<fs::path>& binary = std::nullopt,
                    const std::optional<std::string>& password = std::nullopt) {
    const std::string user = password ? std::string(SshRig::kLineUser) : "root";
    std::vector<std::string> words{"target", "install",      "line",     "127.0.0.1",
                                   "--port", ssh_port(),     "--user",   user,
                                   "--json", "--agent-port", agent_port_};
    if (binary) {
      words.push_back("--binary");
      words.push_back(desk.path(*binary));
    }
    if (password) words.push_back("--password-stdin");
    const ProgramOutput installed =
        desk.run(words, password ? std::optional(*password + "\r\n") : std::nullopt);
    EXPECT_EQ(installed.exit_code, 0) << installed.err << installed.out << "\nsshd:\n"
                                      << rig_->sshd_log().substr(0, 4000);
    const std::vector<json> events = json_lines(installed.out);
    return events.empty() ? json(nullptr) : events.back();
  }

  // A copy of examples/hello for the desk to deploy: deploying writes its lock and signature.
  fs::path hello() const {
    const fs::path folder = desk_folder_ / "hello";
    fs::create_directories(folder);
    fs::copy(VELMOR_SOURCE_DIR "/examples/hello", folder, fs::copy_options::recursive);
    return folder;
  }

  // The road from the desk to the floor: install, deploy, the slot live, a part's verdict on the
  // line's screen.
  void install_deploy_and_watch(const Desk& desk) {
    const json done = install_from(desk);
    ASSERT_EQ(done, (json{{"arch", "x86_64"},
                          {"event", "done"},
                          {"name", "line"},
                          {"ok", true},
                          {"os", "linux"},
                          {"upgraded", false}}));
    EXPECT_TRUE(same_bytes(rig_->inside("/opt/velmor/velmor"), kLinuxProgram))
        << "the agent on the line PC is not the Linux program";
    const std::string systemctl = rig_->systemctl_calls();
    EXPECT_NE(systemctl.find("enable velmor-agent\n"), std::string::npos) << systemctl;
    EXPECT_NE(systemctl.find("restart velmor-agent\n"), std::string::npos) << systemctl;

    const ProgramOutput deployed = desk.run({"deploy", desk.path(hello()), "line"});
    ASSERT_EQ(deployed.exit_code, 0) << deployed.err << deployed.out;
    EXPECT_NE(deployed.out.find("slot a is live\n"), std::string::npos) << deployed.out;

    const ProgramOutput status = desk.run({"status", "line", "--json"});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    const json slots = json::parse(status.out, nullptr, false);
    EXPECT_EQ(member(slots, "live"), "a") << status.out;

    const ProgramOutput screen = desk.run({"target", "screen", "line"});
    ASSERT_EQ(screen.exit_code, 0) << screen.err;
    const std::optional<LineScreen> opened = line_screen_of(screen);
    ASSERT_TRUE(opened) << screen.out << screen.err;
    EXPECT_EQ(opened->host, "127.0.0.1:" + agent_port_);
    const json frame = first_frame_on(*opened, 120s);
    EXPECT_EQ(member(frame, "verdict"), "pass") << frame.dump();
    EXPECT_EQ(member(frame, "trusted"), true) << frame.dump();
  }

  TempFolder desk_folder_{"cross-desk"};
  std::string agent_port_ = std::to_string(free_port());
  std::optional<SshRig> rig_;
  std::optional<SshDesk> home_;
  std::optional<WineDesk> wine_;  // goes first, stopping its Wine server
};

TEST_F(CrossSystem, WindowsDeskInstallsDeploysAndWatchesALinuxLinePc) {
  if (const std::string why = start_windows_desk_and_line_pc(); !why.empty()) GTEST_SKIP() << why;
  const WineDesk& desk = *wine_;

  // The Windows desk is a Windows x86-64 computer that carries the Linux build.
  const ProgramOutput scan = desk.run({"target", "scan", "127.0.0.1", "--json"});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  const json found = json::parse(scan.out, nullptr, false);
  EXPECT_EQ(member(found, "desk"),
            (json{{"arch", "x86_64"},
                  {"builds", json::array({{{"arch", "x86_64"}, {"os", "linux"}}})},
                  {"os", "windows"}}))
      << scan.out;

  install_deploy_and_watch(desk);
}

TEST_F(CrossSystem, LinuxDeskInstallsItsOwnFileDeploysAndWatches) {
  if (const std::string why = start_line_pc(); !why.empty()) GTEST_SKIP() << why;
  install_deploy_and_watch(LinuxDesk());
}

// `velmor --version`: "velmor {version} ({commit text}, {date}, protocol {n})".
std::optional<BuildInfo> build_of(const ProgramOutput& version) {
  const std::size_t open = version.out.find(" (");
  const std::size_t protocol = version.out.find(", protocol ");
  if (version.exit_code != 0 || open == std::string::npos || protocol == std::string::npos) {
    return std::nullopt;
  }
  BuildInfo build;
  build.version = version.out.substr(7, open - 7);
  const std::string inside = version.out.substr(open + 2, protocol - open - 2);
  const std::size_t comma = inside.rfind(", ");
  build.commit = inside.substr(0, comma);
  build.built = inside.substr(comma + 2);
  if (build.commit.ends_with("-dirty")) {
    build.dirty = true;
    build.commit.resize(build.commit.size() - 6);
  }
  build.protocol = static_cast<std::uint32_t>(std::stoul(version.out.substr(protocol + 11)));
  return build;
}

// The desk signs in with the password of an account whose sudo asks for it too, as on a floor
// where the line PCs hold no key of the desk's.
TEST_F(CrossSystem, AWindowsDeskRefusesALinePcOfTheNextProtocol) {
  if (const std::string why = start_windows_desk_and_line_pc(false); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const WineDesk& desk = *wine_;
  rig_->set_sudo(SudoRule{.without_password = false});

  const std::optional<BuildInfo> here = build_of(desk.run({"--version"}));
  ASSERT_TRUE(here);
  ASSERT_EQ(here->protocol, kAgentProtocol);
  const BuildStamp next = kNextProtocolStamp;
  const BuildInfo theirs{std::string(kReleaseVersion), std::string(next.commit), next.dirty,
                         std::string(next.built), next.protocol};
  const std::optional<std::string> refusal = build_mismatch_message("line", *here, theirs);
  ASSERT_TRUE(refusal);

  // Installing and pairing speak only the parts every protocol shares; changing the line does not.
  const std::string password(SshRig::kLinePassword);
  EXPECT_EQ(member(install_from(desk, kNextProtocolProgram, password), "ok"), true);
  EXPECT_NE(rig_->sshd_log().find("Accepted password for velmorline"), std::string::npos);
  EXPECT_NE(rig_->sudo_calls().find("sudo -k -S -p  "), std::string::npos) << rig_->sudo_calls();
  EXPECT_TRUE(same_bytes(rig_->inside("/opt/velmor/velmor"), kNextProtocolProgram));
  const ProgramOutput deployed = desk.run({"deploy", desk.path(hello()), "line"});
  EXPECT_EQ(deployed.exit_code, 3) << deployed.out;
  EXPECT_TRUE(deployed.err.ends_with("error: " + *refusal + "\n")) << deployed.err;
  EXPECT_NE(deployed.err.find("line runs a newer Velmor (5e1f0a7, 2027-03-01; this computer has "),
            std::string::npos);
  EXPECT_NE(rig_->run_inside("find /var/lib/velmor -name deployed.toml | grep -q ."), 0)
      << "a slot was filled on the line PC";
  const ProgramOutput status = desk.run({"status", "line", "--json"});
  EXPECT_EQ(member(json::parse(status.out, nullptr, false), "live"), nullptr) << status.out;
}

}  // namespace
}  // namespace velmor::test

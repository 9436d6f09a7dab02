#include "deploy/target_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deploy/target_account.hpp"
#include "os/file.hpp"
#include "os/private_access.hpp"
#include "package/desk_identity.hpp"
#include "platform/host_name.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader =
    "# Written by `velmor target pair`. The token lets this machine run camera verbs on the agent "
    "at 10.0.0.5:7374;\n"
    "# anyone who can read this file can do the same. `velmor agent forget` on that machine "
    "revokes it.\n"
    "# `certificate` is the one that agent showed when it was paired; no other is accepted from "
    "it.\n";

constexpr std::string_view kPin =
    "sha256:00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// A per-user folder of the test's own, with targets.toml written as each test needs.
class TargetRecords : public ::testing::Test {
 protected:
  TargetRecords() { env_.set("VELMOR_HOME", home_.path().string()); }

  fs::path machine_folder(std::string_view name) const { return home_ / "targets" / name; }

  // A paired machine's folder holding `agent` as its agent.toml.
  fs::path pair(std::string_view name, std::string_view agent) const {
    home_.write(machine_folder(name) / "agent.toml", agent);
    return machine_folder(name);
  }

  void write_registry(std::string_view text) const { home_.write("targets.toml", text); }

  static std::string registry_line(std::string_view name, const fs::path& folder) {
    return std::string(name) + " = '" + folder.string() + "'\n";
  }

  test::TempFolder home_{"records"};
  test::ScopedEnv env_;
};

std::string paired_toml(std::string_view extra = "") {
  return std::string(kHeader) + "\nagent = \"line_pc\"\ncertificate = \"" + std::string(kPin) +
         "\"\nhost = \"10.0.0.5:7374\"\npaired = 1700000000\ntoken = \"" + std::string(32, 'a') +
         "\"\n" + std::string(extra);
}

TEST_F(TargetRecords, ReadAndResolveEachKindOfTarget) {
  const fs::path here = home_ / "targets" / "bench";
  fs::create_directories(here);
  const fs::path elsewhere = home_ / "deploy" / "line3";
  fs::create_directories(elsewhere);
  const fs::path paired = pair("line1", paired_toml());
  const fs::path no_tls = pair("old", "host = \"10.0.0.9:7374\"\ntoken = \"t\"\n");
  const fs::path no_token = pair("half", "certificate = \"x\"\nhost = \"h:1\"\n");
  write_registry("line7 = 3\n" + registry_line("bench", here) + registry_line("line3", elsewhere) +
                 registry_line("line1", paired) + registry_line("old", no_tls) +
                 registry_line("half", no_token));

  struct Case {
    std::string name;
    std::string failure;  // read_targets' message; empty when it succeeds
    bool record = false;  // whether both readers answer a paired machine
  };
  const std::string known = "Known: bench, half, line1, line3, line7, old.";
  const std::vector<Case> cases{
      {"line7", "no target is called `line7`. " + known +
                    " A machine with an agent is added with velmor target pair line7 <host> --user "
                    "<account>"},
      {"bench", ""},
      {"line3",
       "`line3` is a folder (" + elsewhere.string() +
           "), not a machine with an agent, so there are no cameras to reach through it. Leave "
           "out --on for this machine's cameras, or pair that machine: velmor target pair line3 "
           "<host> --user <account>"},
      {"old",
       "`old` was paired before the agent spoke TLS, so this machine has no certificate pinned "
       "for it and will not send its token in the clear. Update velmor on that machine and pair "
       "again: velmor target pair old 10.0.0.9:7374 --user <account>"},
      {"half", (no_token / "agent.toml").string() +
                   " has no `token`; pair again: velmor target pair half <host> --user <account>"},
      {"line1", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::optional<TargetRecord>> read = read_targets(c.name);
    if (!c.failure.empty()) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().text(), c.failure);
    } else {
      ASSERT_TRUE(read.ok()) << read.error().text();
      EXPECT_EQ(read->has_value(), c.record);
    }
    // A name whose folder holds no agent.toml is a folder target to resolve_target, whatever
    // read_targets says of it.
    const Result<std::optional<TargetRecord>> resolved = resolve_target(c.name);
    if (c.name == "old" || c.name == "half") {
      EXPECT_FALSE(resolved.ok());
    } else {
      ASSERT_TRUE(resolved.ok()) << resolved.error().text();
      EXPECT_EQ(resolved->has_value(), c.record);
    }
  }
  const TargetRecord line1 = **read_targets("line1");
  EXPECT_EQ(line1.name, "line1");
  EXPECT_EQ(line1.host, "10.0.0.5:7374");
  EXPECT_EQ(line1.token, std::string(32, 'a'));
  EXPECT_EQ(line1.certificate, kPin);
  EXPECT_EQ(target_host(paired), "10.0.0.5:7374");
}

TEST_F(TargetRecords, AccountAndPortReadAsTheyAreRecorded) {
  struct Case {
    std::string agent;  // the agent.toml; empty writes none
    std::optional<std::uint16_t> port;
  };
  const std::vector<Case> cases{
      {"account = \"ops\"\nssh_port = 2222\n", 2222},
      {"account = \"ops\"\nssh_port = 0\n", 0},
      {"account = \"ops\"\nssh_port = 65535\n", 65535},
      {"account = \"ops\"\nssh_port = 70000\n", 22},
      {"account = \"ops\"\nssh_port = \"2222\"\n", 22},
      {"account = \"ops\"\nssh_port = -1\n", 22},
      {"account = \"ops\"\n", 22},
      {"account = 7\nssh_port = 2222\n", std::nullopt},
      {"ssh_port = 2222\n", std::nullopt},
      {"account = \"ops\"\nssh_port = [\n", std::nullopt},  // not TOML
      {"", std::nullopt},
  };
  const fs::path folder = machine_folder("line1");
  write_registry(registry_line("line1", folder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (!c.agent.empty()) home_.write(folder / "agent.toml", c.agent);
    const std::optional<TargetAccount> read = read_target_account("line1");
    ASSERT_EQ(read.has_value(), c.port.has_value());
    if (!read) continue;
    EXPECT_EQ(read->account, "ops");
    EXPECT_EQ(read->ssh_port, *c.port);
  }
  EXPECT_FALSE(read_target_account("nobody"));
  EXPECT_FALSE(target_host(folder));  // the last case left no agent.toml
  home_.write(folder / "agent.toml", "host = [\n");
  EXPECT_FALSE(target_host(folder));
}

TEST_F(TargetRecords, WritingTheAccountKeepsTheHeaderAndEveryKey) {
  const fs::path folder =
      pair("line1", paired_toml("account = \"old\"\n# a note\nssh_port = 22\n"));
  write_registry(registry_line("line1", folder));
  ASSERT_TRUE(write_target_record("line1", "ops", 2222).ok());

  const std::string written = home_.read(folder / "agent.toml");
  EXPECT_EQ(written, std::string(kHeader) +
                         "account = \"ops\"\nagent = \"line_pc\"\ncertificate = \"" +
                         std::string(kPin) +
                         "\"\nhost = \"10.0.0.5:7374\"\npaired = 1700000000\nssh_port = 2222\n"
                         "token = \"" +
                         std::string(32, 'a') + "\"\n");
  // The token is the owner's alone, and no temporary file is left beside it.
  os::FileStatus status;
  ASSERT_EQ(os::status_of(folder / "agent.toml", status, false), 0);
  if (os::permission_bits_kept()) {
    EXPECT_EQ(status.mode_bits, 0600U);
  }
  EXPECT_FALSE(os::open_to_others(folder / "agent.toml").open);
  // Beside it only the lock it was written under, which stays for the next writer.
  std::vector<std::string> beside;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    beside.push_back(entry.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"agent.toml", "agent.toml.lock"}));
  const std::optional<TargetAccount> account = read_target_account("line1");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->ssh_port, 2222);
  EXPECT_TRUE(read_targets("line1").ok());
}

TEST_F(TargetRecords, WritingTheAccountFailsOnlyForAPairingItCannotRead) {
  const fs::path broken = pair("broken", "host = [\n");
  const fs::path empty = machine_folder("empty");
  fs::create_directories(empty);
  write_registry(registry_line("broken", broken) + registry_line("empty", empty) + "number = 3\n");

  EXPECT_TRUE(write_target_record("nobody", "ops", 22).ok());
  EXPECT_TRUE(write_target_record("number", "ops", 22).ok());

  const Status damaged = write_target_record("broken", "ops", 22);
  ASSERT_FALSE(damaged.ok());
  EXPECT_TRUE(damaged.error().text().starts_with("reading " + (broken / "agent.toml").string()))
      << damaged.error().text();
  EXPECT_EQ(home_.read(broken / "agent.toml"), "host = [\n");

  const Status missing = write_target_record("empty", "ops", 22);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().text().starts_with("reading " + (empty / "agent.toml").string()))
      << missing.error().text();
  EXPECT_FALSE(fs::exists(empty / "agent.toml"));
}

TEST(MachineName, ComesFromTheEnvironmentElseTheHostName) {
  test::ScopedEnv env;
  env.set("COMPUTERNAME", "DESK-01");
  EXPECT_EQ(this_machine_name(), "desk_01");
  env.unset("COMPUTERNAME");
  env.set("HOSTNAME", "Line PC 7");
  EXPECT_EQ(this_machine_name(), "line_pc_7");
  env.unset("HOSTNAME");
  const std::optional<std::string> host = platform::system_host_name();
  ASSERT_TRUE(host && !host->empty());
  EXPECT_EQ(this_machine_name(), machine_name_form(*host));
  EXPECT_NE(this_machine_name(), "agent");
}

}  // namespace
}  // namespace velmor

#include "agent/paired_machines.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "agent/pairing.hpp"
#include "agent/pairing_support.hpp"
#include "base/files.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::kOwnFingerprint;
using test::pair_body;

toml::Table machine(std::int64_t paired, const std::string& token) {
  toml::Table entry;
  entry.add("token", toml::Value::string(token));
  entry.add("paired", toml::Value::integer(paired));
  return entry;
}

toml::Table machines(const std::vector<std::string>& names) {
  toml::Table table;
  for (const std::string& name : names) {
    table.add(name, toml::Value::table(machine(1, "sha256:" + name)));
  }
  return table;
}

std::vector<std::string> names_of(const toml::Table& table) {
  std::vector<std::string> names;
  for (const std::size_t i : table.sorted()) names.push_back(table.key(i));
  return names;
}

class PairedMachines : public ::testing::Test, public test::PairingHome {
 protected:
  fs::path paired_file() const { return agent() / kPairedFile; }
};

TEST_F(PairedMachines, WrittenInNameOrderOwnerOnlyAndReadBack) {
  EXPECT_TRUE(read_paired().value().empty());  // no file yet

  toml::Table table;
  table.add("zeta", toml::Value::table(machine(20, "sha256:z")));
  table.add("alpha", toml::Value::table(machine(10, "sha256:a")));
  ASSERT_TRUE(write_paired(table).ok());
  EXPECT_EQ(home().read(paired_file()),
            "# Machines paired with this agent. Each token is kept as its hash; `velmor agent "
            "forget <name>` revokes one.\n"
            "\n[alpha]\npaired = 10\ntoken = \"sha256:a\"\n"
            "\n[zeta]\npaired = 20\ntoken = \"sha256:z\"\n");
  EXPECT_EQ(test::permission_bits(paired_file()), 0600);
  EXPECT_TRUE(toml::Value::table(read_paired().value()) == toml::Value::table(table));
  // A file opened to others by hand is narrowed again when it is next written.
  ASSERT_EQ(::chmod(paired_file().c_str(), 0644), 0);
  ASSERT_TRUE(forget_paired("zeta").ok());
  EXPECT_EQ(test::permission_bits(paired_file()), 0600);
}

TEST_F(PairedMachines, FileThatIsNotTomlIsAnErrorNotAnEmptyList) {
  home().write(paired_file(), "[broken\n");
  const Result<toml::Table> read = read_paired();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().contexts().front(), "reading " + paired_file().string());
  EXPECT_TRUE(read.error().is_unreadable_format());
  EXPECT_FALSE(forget_paired("anything").ok());
  EXPECT_EQ(home().read(paired_file()), "[broken\n");
}

TEST_F(PairedMachines, ForgetRemovesOneOrSaysWhoIsPaired) {
  ASSERT_TRUE(forget_paired("desk").ok() == false);
  EXPECT_EQ(forget_paired("desk").error().text(),
            "no machine called `desk` is paired with this agent. Paired: none.");
  ASSERT_TRUE(write_paired(machines({"line_b", "desk_a", "desk_c"})).ok());
  EXPECT_EQ(forget_paired("desk").error().text(),
            "no machine called `desk` is paired with this agent. Paired: desk_a, desk_c, line_b.");
  EXPECT_EQ(forget_paired("desk_c").value(), "desk_c");
  EXPECT_EQ(names_of(read_paired().value()), (std::vector<std::string>{"desk_a", "line_b"}));
}

// Pairs each of `names` in turn, each with a code of its own.
void pair_each(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string shown = open_pairing_code(kOwnFingerprint).value();
    const RouteAnswer answer = agent_pairing(pair_body(name, shown), kOwnFingerprint, {});
    ASSERT_EQ(answer.status, 200) << answer.body;
  }
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// Records `name` under the pairing lock, the way a pairing of another process would.
Status add_under_lock(const std::string& name) {
  VELMOR_TRY_ASSIGN(const StateFileLock lock, lock_pairing_files());
  VELMOR_TRY_ASSIGN(toml::Table table, read_paired());
  table.add(name, toml::Value::table(machine(1, "sha256:" + name)));
  return write_paired(table);
}

// Adds and forgets `name` over and over, at least once, until `stop` says so; whether every add
// and forget worked. Each turn rewrites paired.toml twice while the pairings rewrite it too.
bool add_and_forget_until(const std::string& name, const std::function<bool()>& stop) {
  bool all = true;
  do {
    all = add_under_lock(name).ok() && all;
    all = forget_paired(name).ok() && all;
    // A pause between turns, as between two administrators' commands: a lock taken back at once
    // would keep the pairings waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (!stop());
  return all;
}

constexpr int kRounds = 6;

TEST_F(PairedMachines, ForgetRacingPairingsInThreadsLosesNeither) {
  std::atomic<bool> paired{false};
  bool forgot = false;
  testing::internal::CaptureStdout();
  std::thread forgetting(
      [&] { forgot = add_and_forget_until("old", [&] { return paired.load(); }); });
  pair_each(numbered("new_", kRounds));
  paired = true;
  forgetting.join();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(forgot);
  EXPECT_EQ(names_of(read_paired().value()), names_of(machines(numbered("new_", kRounds))));
}

// `agent forget` is a process of its own: the lock between processes keeps both changes.
TEST_F(PairedMachines, ForgetRacingPairingsFromAnotherProcessLosesNeither) {
  const fs::path stop = home() / "stop";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(add_and_forget_until("old", [&] { return fs::exists(stop); }) ? 0 : 1);
  }
  testing::internal::CaptureStdout();
  pair_each(numbered("new_", kRounds));
  testing::internal::GetCapturedStdout();
  home().write(stop, "");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(names_of(read_paired().value()), names_of(machines(numbered("new_", kRounds))));
}

}  // namespace
}  // namespace velmor

// The atomic write as both systems see it: who may reach a file it replaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "base/files.hpp"
#include "os/private_access.hpp"
#include "os/process.hpp"
#include "support/temp_folder.hpp"
#include "support/wine.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// A file replaced without bits keeps the access it had (a private key stays its owner's, a shared
// file stays shared); bits given replace it, whatever the old file had.
TEST(AtomicWrite, AReplacedFileKeepsItsAccessUnlessBitsAreGiven) {
  VELMOR_SKIP_UNDER_WINE("an access list set on an existing file (SetSecurityInfo) is not kept");
  const test::TempFolder folder("atomic-access");
  const struct {
    const char* name;
    std::uint32_t made;
    std::optional<std::uint32_t> rewritten;
    bool open_after;
  } cases[] = {
      {"key", 0600, std::nullopt, false},
      {"shared", 0644, std::nullopt, true},
      {"narrowed", 0644, 0600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / c.name;
    ASSERT_TRUE(write_file_atomic(file, "first", c.made).ok());
    const Status rewritten = c.rewritten ? write_file_atomic(file, "second", *c.rewritten)
                                         : write_file_atomic(file, "second");
    ASSERT_TRUE(rewritten.ok()) << rewritten.error().text();
    EXPECT_EQ(read_file(file).value(), "second");
    const os::OthersAccess access = os::open_to_others(file);
    EXPECT_EQ(access.error, 0);
    EXPECT_EQ(access.open, c.open_after);
  }
}

// A temporary under this process's own id is this process's only when it also started when this
// one did: under Wine a later process is given the id of one that was stopped mid-write, and its
// leftovers go with the next sweep all the same. This process's own stay, as do a live writer's.
TEST(StaleTemporaries, AnEarlierProcessUnderTheSameIdLeftThem) {
  const test::TempFolder folder("stale-same-id");
  const std::string id = std::to_string(os::this_process_id());
  const std::uint64_t started = os::process_start_time(os::this_process_id());
  ASSERT_NE(started, 0u);
  const std::string earlier =
      ".p.velmor." + id + "-" + std::to_string(started - 1) + "-0-0123456789abcdef.tmp";
  const std::string own =
      ".p.velmor." + id + "-" + std::to_string(started) + "-0-0123456789abcdef.tmp";
  for (const std::string& name : {earlier, own}) (void)folder.write(name, "partial");
  remove_stale_temporaries(folder.path());
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::set<std::string>{own});
}

}  // namespace
}  // namespace velmor

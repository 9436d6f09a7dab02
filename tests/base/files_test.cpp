// The atomic write as both systems see it: who may reach a file it replaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/files.hpp"
#include "os/private_access.hpp"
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

}  // namespace
}  // namespace velmor

// Two processes saving one store at once: a forked child is the second writer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "records/state_store.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Two programs saving one store at once (a running line and `velmor counters reset`) share the
// temporary name; each save must land whole, never mixed with the other's bytes.
TEST(StateStoreWriters, TwoWritersAtOnceEachLandWhole) {
  test::TempFolder folder_{"state"};
  const fs::path dir_ = folder_.path();
  const fs::path path_ = dir_ / "state.toml";
  auto store_of = [&](const std::string& variant, int counters) {
    StateStore store = state_store_empty(true);
    store.path = path_;
    state_set_variant(store, variant);
    for (int c = 0; c < counters; ++c) store.counter["c" + std::to_string(c)].value = c;
    return store;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StateStore store = store_of("short", 1);
    for (int i = 0; i < 300; ++i) {
      store.changed = true;
      if (!state_store_write(store).ok()) ::_exit(1);
    }
    ::_exit(0);
  }
  StateStore store = store_of("long", 200);
  bool all_written = true;
  for (int i = 0; i < 300; ++i) {
    store.changed = true;
    all_written = state_store_write(store).ok() && all_written;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(all_written);
  auto loaded = state_store_load(path_, true);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  const std::size_t counters = loaded->counter.size();
  EXPECT_TRUE((loaded->variant == "short" && counters == 1) ||
              (loaded->variant == "long" && counters == 200));
  EXPECT_FALSE(fs::exists(dir_ / "state.toml.tmp"));
}

}  // namespace
}  // namespace velmor

// Several writers at once on the per-user lists: real `velmor` processes side by side, each
// adding names of its own to cameras.toml, targets.toml and datasets.toml, keep every name each
// of them reported as added, round after round.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "deploy/registries.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

constexpr int kListRounds = 3;
constexpr int kListNamesEach = 4;

// The name writer `w` adds in round `r` as its `i`th, for the kind's first letter.
std::string listed_name(char kind, int r, int w, int i) {
  return std::string(1, kind) + "r" + std::to_string(r) + "w" + std::to_string(w) + "n" +
         std::to_string(i);
}

class PerUserWriters : public ProgramFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(PerUserWriters, KeepEveryNameEachAdded) {
  const int writers = GetParam();
  fs::create_directories(root_ / "pics");
  const std::string folder = path("pics");
  for (int r = 1; r <= kListRounds; ++r) {
    std::vector<std::vector<ProgramOutput>> answers(static_cast<std::size_t>(writers));
    std::vector<std::thread> running;
    for (int w = 0; w < writers; ++w) {
      running.emplace_back([&, w] {
        auto& mine = answers[static_cast<std::size_t>(w)];
        for (int i = 1; i <= kListNamesEach; ++i) {
          const std::string address =
              "10." + std::to_string(r) + "." + std::to_string(w) + "." + std::to_string(i);
          mine.push_back(run_program({"camera", "add", listed_name('c', r, w, i), address}));
          mine.push_back(run_program({"target", "add", listed_name('t', r, w, i), folder}));
          mine.push_back(run_program({"dataset", "add", listed_name('d', r, w, i), folder}));
        }
      });
    }
    for (std::thread& writer : running) writer.join();
    for (const std::vector<ProgramOutput>& mine : answers) {
      for (const ProgramOutput& answer : mine) {
        EXPECT_EQ(answer.exit_code, 0) << answer.out << answer.err;
      }
    }

    // Every name of every round so far is in its file, with the value its writer gave.
    const Result<toml::Table> cameras = read_home_toml("cameras.toml");
    const Result<toml::Table> targets = read_home_toml("targets.toml");
    const Result<toml::Table> datasets = read_home_toml("datasets.toml");
    ASSERT_TRUE(cameras.ok() && targets.ok() && datasets.ok());
    int lost = 0;
    for (int past = 1; past <= r; ++past) {
      for (int w = 0; w < writers; ++w) {
        for (int i = 1; i <= kListNamesEach; ++i) {
          const std::string address =
              "10." + std::to_string(past) + "." + std::to_string(w) + "." + std::to_string(i);
          if (cameras->find_text(listed_name('c', past, w, i)) != address) ++lost;
          if (!targets->find_text(listed_name('t', past, w, i))) ++lost;
          if (!datasets->find_text(listed_name('d', past, w, i))) ++lost;
        }
      }
    }
    EXPECT_EQ(lost, 0) << "round " << r << " of " << writers << " writers";
    EXPECT_EQ(cameras->size(), static_cast<std::size_t>(r * writers * kListNamesEach));
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, PerUserWriters, ::testing::Values(2, 4, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Writers"; });

}  // namespace
}  // namespace velmor::test

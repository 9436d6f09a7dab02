// Package reading of what only a POSIX system has: a FIFO named as the package, and the peak
// memory of a forked child reading from /proc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "package/package.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The peak memory, in kB, that `work` adds, run in a child process of its own: the child's
// high-water mark is reset before and read after. Negative when the work failed.
long peak_growth_kb(const std::function<bool()>& work) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    auto high_water = [] {
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
      }
      return -1L;
    };
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = high_water();
    const bool done = work();
    const long growth = done ? high_water() - before : -1;
    (void)!::write(pipe_ends[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  long growth = -1;
  if (::read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  return growth;
}

// A 3 GB file without a payload marker is refused from its head; a 100 MB file is laid out a
// piece at a time. Neither is ever held in memory.
TEST(PackageFiles, LargeFilesAreReadInBoundedMemory) {
  test::TempFolder folder{"package"};
  const fs::path dir_ = folder.path();
  constexpr long kBoundKb = 64L * 1024;
  const fs::path sparse = dir_ / "huge.velmor";
  {
    std::ofstream out(sparse);
    out << "velmor-pack 1\n";
  }
  fs::resize_file(sparse, 3'000'000'000ULL);
  const long refused = peak_growth_kb([&] {
    auto index = read_package_index(sparse);
    auto whole = read_package(sparse);
    const std::string expected =
        sparse.string() + " is not a Velmor package: it has no payload marker";
    return !index.ok() && !whole.ok() && index.error().text().rfind(expected, 0) == 0 &&
           whole.error().text() == index.error().text();
  });
  EXPECT_GE(refused, 0);
  EXPECT_LT(refused, kBoundKb);
  fs::remove(sparse);

  // One entry of 100 MB of zeros: the payload is a hole, so only the unpacked copy takes disk.
  constexpr std::uint64_t kBig = 100'000'000;
  Sha256 digest = Sha256::start().value();
  const std::string zeros(1 << 20, '\0');
  for (std::uint64_t done = 0; done < kBig; done += zeros.size()) {
    digest.update(
        std::string_view(zeros).substr(0, std::min<std::uint64_t>(zeros.size(), kBig - done)));
  }
  const fs::path pkg = dir_ / "big.velmor";
  const std::string header =
      package_header_text({PackageEntry{"pipeline.toml", 0, sha256_digest("").value()},
                           PackageEntry{"models/big.onnx", kBig, digest.finish().value()}});
  ASSERT_TRUE(write_file(pkg, header).ok());
  fs::resize_file(pkg, header.size() + kBig);
  const fs::path dest = dir_ / "laid";
  const long laid = peak_growth_kb([&] {
    auto index = read_package_index(pkg);
    return index.ok() && unpack_package_index(*index, pkg, dest, false).ok();
  });
  EXPECT_GE(laid, 0);
  EXPECT_LT(laid, kBoundKb);
  EXPECT_EQ(fs::file_size(dest / "models" / "big.onnx"), kBig);
}

// A pipe named as the package is refused at once, by both readers, rather than waited on.
TEST(PackageFiles, APipeNamedAsThePackageIsRefusedAtOnce) {
  test::TempFolder folder{"package"};
  const fs::path dir_ = folder.path();
  const fs::path pipe = dir_ / "p.velmor";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto whole = read_package(pipe);
  auto index = read_package_index(pipe);
  ASSERT_FALSE(whole.ok());
  ASSERT_FALSE(index.ok());
  for (const Error* refused : {&whole.error(), &index.error()}) {
    EXPECT_EQ(refused->text(), "reading " + pipe.string() + ": " + pipe.string() +
                                   " is a pipe, and only regular files are read");
  }
}

// A pipe has nothing to carry (and reading it would wait for ever): it is passed over.
TEST(PackageFiles, CollectPassesOverAPipe) {
  test::TempFolder folder{"package"};
  const fs::path insp = folder / "insp";
  folder.write(insp / "pipeline.toml", "[flow]\n");
  folder.write(insp / "models" / "net.onnx", "net");
  ASSERT_EQ(::mkfifo((insp / "models" / "feed").c_str(), 0600), 0);
  const fs::path out = insp / "line.velmor";
  ASSERT_TRUE(package_collect_files(insp, out, true).ok());
  EXPECT_EQ(read_package(out)->files.size(), 2u);
}

}  // namespace
}  // namespace velmor

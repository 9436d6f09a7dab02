// Where the toolchain's programs are started from: the PATH first, then the toolchain's home.
#include "node_builder/cargo_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::node_builder {
namespace {

namespace fs = std::filesystem;

void write_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\nexit 3\n";
  ::chmod(path.c_str(), 0755);
}

TEST(CargoPath, PathFirstThenTheToolchainHomeThenTheBareName) {
  test::TempFolder folder("cargo-path");
  const fs::path on_path = folder / "path";
  const fs::path cargo_home = folder / "cargo-home";
  const fs::path home = folder / "home";
  fs::create_directories(on_path);
  test::ScopedEnv env;
  env.set("PATH", on_path.string());
  env.set("HOME", home.string());
  env.unset("CARGO_HOME");

  // Found nowhere: the bare name, so that starting it fails in the caller.
  EXPECT_EQ(cargo_path("cargo"), "cargo");

  // The user's own .cargo when CARGO_HOME is not set.
  write_program(home / ".cargo/bin/cargo");
  EXPECT_EQ(cargo_path("cargo"), (home / ".cargo/bin/cargo").string());

  // CARGO_HOME wins over the home folder; a folder of that name is not a program.
  env.set("CARGO_HOME", cargo_home.string());
  EXPECT_EQ(cargo_path("cargo"), "cargo");
  fs::create_directories(cargo_home / "bin/cargo");
  EXPECT_EQ(cargo_path("cargo"), "cargo");
  fs::remove(cargo_home / "bin/cargo");
  write_program(cargo_home / "bin/cargo");
  EXPECT_EQ(cargo_path("cargo"), (cargo_home / "bin/cargo").string());

  // On the PATH it is the bare name, whatever its exit status and wherever CARGO_HOME points.
  write_program(on_path / "cargo");
  EXPECT_EQ(cargo_path("cargo"), "cargo");
  EXPECT_EQ(cargo_path("rustup"), "rustup");
}

}  // namespace
}  // namespace velmor::node_builder

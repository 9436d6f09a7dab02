// The node SDK the program carries: its four files as they stand in the sources, and their
// writing beside the nodes, which touches nothing that already holds the right bytes.
#include "node_builder/sdk.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::node_builder {
namespace {

namespace fs = std::filesystem;

TEST(SdkFiles, TheFourFilesInOrderByteForByte) {
  const std::vector<std::string> paths = {"Cargo.toml", "src/lib.rs", "src/json.rs", "src/io.rs"};
  ASSERT_EQ(sdk_files().size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(sdk_files()[i].path, paths[i]);
    EXPECT_EQ(sdk_files()[i].text,
              test::read_test_file(test::source_file("src/node_builder/sdk/" + paths[i])))
        << paths[i];
  }
  const std::string_view manifest = sdk_files()[0].text;
  for (std::string_view line :
       {"name = \"velmor-node-sdk\"\n", "version = \"0.1.0\"\n", "edition = \"2021\"\n",
        "description = \"Write a Velmor Vision node of your own, in Rust, "
        "built to WebAssembly.\"\n"}) {
    EXPECT_NE(manifest.find(line), std::string_view::npos) << line;
  }
  EXPECT_TRUE(manifest.ends_with("[dependencies]\n"));
}

// Every file of the written SDK with its modification time put an hour back, so a file written
// again shows a newer one.
std::vector<fs::path> age_files(const fs::path& sdk) {
  std::vector<fs::path> files;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const SdkFile& file : sdk_files()) {
    files.push_back(sdk / file.path);
    fs::last_write_time(files.back(), old);
  }
  return files;
}

TEST(WriteSdk, WritesOnlyWhatDiffers) {
  test::TempFolder inspection("sdk");
  const fs::path nodes = inspection / "nodes";
  const fs::path sdk = nodes / kSdkFolder;
  ASSERT_TRUE(write_sdk(nodes).ok());
  for (const SdkFile& file : sdk_files()) EXPECT_EQ(inspection.read(sdk / file.path), file.text);
  EXPECT_NE(inspection.read(nodes / ".gitignore").find(".sdk/\n"), std::string::npos);

  // A second call finds every file as it should be and writes none of them.
  std::vector<fs::path> files = age_files(sdk);
  std::vector<fs::file_time_type> before;
  for (const fs::path& file : files) before.push_back(fs::last_write_time(file));
  ASSERT_TRUE(write_sdk(nodes).ok());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(fs::last_write_time(files[i]), before[i]) << files[i];
  }

  // One changed byte of src/io.rs: that file alone is written again.
  std::string io = inspection.read(sdk / "src/io.rs");
  io[io.size() / 2] ^= 1;
  inspection.write(sdk / "src/io.rs", io);
  files = age_files(sdk);
  before.clear();
  for (const fs::path& file : files) before.push_back(fs::last_write_time(file));
  ASSERT_TRUE(write_sdk(nodes).ok());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].filename() == "io.rs") {
      EXPECT_GT(fs::last_write_time(files[i]), before[i]);
      EXPECT_EQ(inspection.read(files[i]), sdk_files()[i].text);
    } else {
      EXPECT_EQ(fs::last_write_time(files[i]), before[i]) << files[i];
    }
  }
}

TEST(WriteSdk, StopsAtTheFirstFileItCannotWrite) {
  test::TempFolder inspection("sdk");
  const fs::path nodes = inspection / "nodes";
  // A file where the src folder belongs: Cargo.toml is written, src/lib.rs cannot be.
  inspection.write(nodes / kSdkFolder / "src", "not a folder");
  const Status written = write_sdk(nodes);
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(fs::is_regular_file(nodes / kSdkFolder / "Cargo.toml"));
  EXPECT_FALSE(fs::exists(nodes / ".gitignore"));
}

}  // namespace
}  // namespace velmor::node_builder

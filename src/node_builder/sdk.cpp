#include "node_builder/sdk.hpp"

#include <array>

#include "base/path_text.hpp"
#include "node_builder/nodes_folder.hpp"

namespace velmor::node_builder {

// The SDK's texts, built in from src/node_builder/sdk.
std::string_view sdk_cargo_toml();
std::string_view sdk_lib_rs();
std::string_view sdk_json_rs();
std::string_view sdk_io_rs();

std::span<const SdkFile> sdk_files() {
  static const std::array<SdkFile, 4> files = {
      SdkFile{"Cargo.toml", sdk_cargo_toml()},
      SdkFile{"src/lib.rs", sdk_lib_rs()},
      SdkFile{"src/json.rs", sdk_json_rs()},
      SdkFile{"src/io.rs", sdk_io_rs()},
  };
  return files;
}

Status write_sdk(const std::filesystem::path& nodes_folder) {
  const std::filesystem::path folder = nodes_folder / utf8_path(kSdkFolder);
  for (const SdkFile& file : sdk_files()) {
    VELMOR_CHECK(write_if_changed(folder / utf8_path(file.path), file.text));
  }
  return ensure_nodes_gitignore(nodes_folder);
}

}  // namespace velmor::node_builder

#include "library_fixture.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/vendor_folder.hpp"

namespace velmor::node_builder::fixture {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_checksums(const fs::path& crate_folder) {
  nlohmann::json files = nlohmann::json::object();
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(crate_folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), crate_folder).generic_string();
    if (relative == ".cargo-checksum.json") continue;
    files[relative] = file_sha256(entry.path())->substr(kDigestPrefix.size());
  }
  const std::string package =
      sha256_digest(crate_folder.filename().string())->substr(kDigestPrefix.size());
  write_text(crate_folder / ".cargo-checksum.json",
             nlohmann::json{{"files", files}, {"package", package}}.dump());
}

LibraryWorkshop::LibraryWorkshop()
    : folder_("node-libraries"), source_(folder_ / "source"), nodes_(folder_ / "inspection/nodes") {
  fs::create_directories(source_);
  // Debian's cargo alone, with an empty home: never the user's toolchain, never the network.
  env_.set("PATH", "/usr/bin:/bin");
  env_.set("CARGO_HOME", (folder_ / "cargo-home").string());
  env_.set("HOME", (folder_ / "home").string());
  env_.unset("VELMOR_LIBRARY_SOURCE");
  fs::create_directories(folder_ / "cargo-home");
  fs::create_directories(folder_ / "home");
  write_text(nodes_ / ".sdk/velmor-node-sdk/Cargo.toml",
             "[package]\nname = \"velmor-node-sdk\"\nversion = \"0.1.0\"\nedition = "
             "\"2021\"\n");
  write_text(nodes_ / ".sdk/velmor-node-sdk/src/lib.rs", "pub fn sdk() {}\n");
}

void LibraryWorkshop::add_crate(const CrateSpec& crate) {
  const fs::path folder = source_ / (crate.name + "-" + crate.version);
  std::string manifest = "[package]\nname = \"" + crate.name + "\"\nversion = \"" + crate.version +
                         "\"\nedition = \"2021\"\n";
  if (crate.licence) manifest += "license = \"" + *crate.licence + "\"\n";
  if (crate.proc_macro) manifest += "\n[lib]\nproc-macro = true\n";
  manifest += "\n[dependencies]\n";
  for (const std::string& line : crate.depends_on) manifest += line + "\n";
  write_text(folder / "Cargo.toml", manifest);
  write_text(folder / "src/lib.rs", "pub fn answer() -> u32 { 42 }\n");
  if (crate.build_script) write_text(folder / "build.rs", crate.build_rs);
  for (const auto& [path, text] : crate.files) write_text(folder / path, text);
  write_checksums(folder);
}

fs::path LibraryWorkshop::make_node(const std::string& name,
                                    const std::vector<std::string>& dependency_lines,
                                    const std::string& extra_toml) {
  const fs::path node = nodes_ / name;
  std::string manifest = "[package]\nname = \"" + name +
                         "\"\nversion = \"0.1.0\"\nedition = \"2021\"\npublish = false\n" +
                         extra_toml +
                         "\n[lib]\ncrate-type = [\"cdylib\"]\n\n[dependencies]\n"
                         "velmor-node-sdk = { path = \"../.sdk/velmor-node-sdk\" }\n";
  for (const std::string& line : dependency_lines) manifest += line + "\n";
  manifest += "\n[workspace]\n";
  write_text(node / "Cargo.toml", manifest);
  write_text(node / "src/lib.rs", "pub fn node() {}\n");
  return node;
}

Result<std::vector<ResolvedLibrary>> LibraryWorkshop::vendor_node(const fs::path& node) {
  VELMOR_TRY_ASSIGN(
      std::vector<ResolvedLibrary> libraries,
      read_cargo_metadata(node / "Cargo.toml", source_replacement_args(source_), false));
  const fs::path vendor = node / "vendor";
  fs::create_directories(vendor);
  for (const ResolvedLibrary& library : libraries) {
    const std::string folder = library.name + "-" + library.version;
    fs::copy(source_ / folder, vendor / folder, fs::copy_options::recursive);
  }
  VELMOR_CHECK(write_vendor_marker_files(vendor));
  return libraries;
}

}  // namespace velmor::node_builder::fixture

// A node's library files: its Cargo.toml entries, the vendor folder, LIBRARIES.md and the
// snapshot that undoes a refused change.
#include <gtest/gtest.h>

#include "base/json_write.hpp"
#include "library_fixture.hpp"
#include "node_builder/cargo_toml_libraries.hpp"
#include "node_builder/libraries_md.hpp"
#include "node_builder/library_snapshot.hpp"
#include "node_builder/vendor_folder.hpp"
#include "os/build_target.hpp"
#include "support/temp_folder.hpp"

namespace velmor::node_builder {
namespace {

namespace fs = std::filesystem;
using fixture::read_text;
using fixture::write_text;

toml::Document parsed(std::string_view text) {
  Result<toml::Document> doc = toml::parse_document(text);
  EXPECT_TRUE(doc.ok());
  return std::move(*doc);
}

TEST(CargoTomlLibraries, EntriesAreSetWhereTheyStandOrInANewTableAtTheEnd) {
  toml::Document doc = parsed("[package]\nname = \"n\"\n");
  EXPECT_TRUE(library_dependency_names(doc).empty());
  set_library_entry(doc, "rustfft", dependency_entry("*", {}, true));
  EXPECT_EQ(doc.render(), "[package]\nname = \"n\"\n\n[dependencies]\nrustfft = \"*\"\n");
  set_library_entry(doc, "rustfft", dependency_entry("=6.2.0", {}, false));
  EXPECT_EQ(doc.render(),
            "[package]\nname = \"n\"\n\n[dependencies]\n"
            "rustfft = { version = \"=6.2.0\", default-features = false }\n");

  toml::Document node = parsed(
      "[dependencies]\nvelmor-node-sdk = { path = \"../.sdk/velmor-node-sdk\" }\n"
      "a = \"1\" # kept\nb = \"2\"\n\n[workspace]\n");
  set_library_entry(node, "a", dependency_entry("=6.2.0", {"x", "y"}, false));
  EXPECT_EQ(node.render(),
            "[dependencies]\nvelmor-node-sdk = { path = \"../.sdk/velmor-node-sdk\" }\n"
            "a = { version = \"=6.2.0\", default-features = false, features = [\"x\", \"y\"] } "
            "# kept\nb = \"2\"\n\n[workspace]\n");
  EXPECT_EQ(library_dependency_names(node), (std::vector<std::string>{"a", "b"}));
  set_library_entry(node, "c", dependency_entry("=1.0.0", {"f"}, true));
  EXPECT_EQ(library_dependency_names(node), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_NE(node.render().find("c = { version = \"=1.0.0\", features = [\"f\"] }\n"),
            std::string::npos);
  EXPECT_TRUE(library_dependency_names(parsed("dependencies = 3\n")).empty());
}

TEST(CargoTomlLibraries, TheBuildCodeList) {
  toml::Document doc = parsed("[package]\nname = \"n\"\n\n[lib]\ncrate-type = [\"cdylib\"]\n");
  set_build_code_list(doc, {"cc", "serde_derive"});
  EXPECT_EQ(doc.render(),
            "[package]\nname = \"n\"\n\n[package.metadata.velmor]\nbuild_code = [\"cc\", "
            "\"serde_derive\"]\n\n[lib]\ncrate-type = [\"cdylib\"]\n");
  EXPECT_EQ(build_code_list(doc), (std::vector<std::string>{"cc", "serde_derive"}));
  set_build_code_list(doc, {"cc"});
  EXPECT_EQ(build_code_list(doc), (std::vector<std::string>{"cc"}));
  set_build_code_list(doc, {});
  EXPECT_EQ(doc.render(), "[package]\nname = \"n\"\n\n[lib]\ncrate-type = [\"cdylib\"]\n");

  // Other keys of the velmor table go with it; package.metadata stays while it holds more.
  toml::Document more = parsed(
      "[package]\nname = \"n\"\n\n[package.metadata.other]\nx = 1\n\n"
      "[package.metadata.velmor]\nbuild_code = [\"cc\"]\nnote = \"gone\"\n");
  set_build_code_list(more, {});
  EXPECT_EQ(more.render(), "[package]\nname = \"n\"\n\n[package.metadata.other]\nx = 1\n");
  toml::Document none = parsed("[lib]\nx = 1\n");
  set_build_code_list(none, {});
  EXPECT_EQ(none.render(), "[lib]\nx = 1\n");
  EXPECT_EQ(build_code_list(parsed("[package.metadata.velmor]\nbuild_code = [\"a\", 3, \"b\"]\n")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(build_code_list(parsed("[package.metadata.velmor]\nbuild_code = \"a\"\n")).empty());
}

TEST(CargoTomlLibraries, ReadingTheNodesCargoToml) {
  velmor::test::TempFolder folder("cargo-toml");
  Result<toml::Document> missing = read_node_cargo_toml(folder.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().text().starts_with("reading " + (folder / "Cargo.toml").string()));
  write_text(folder / "Cargo.toml", "[package\n");
  Result<toml::Document> broken = read_node_cargo_toml(folder.path());
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().text().starts_with((folder / "Cargo.toml").string() +
                                                " is not TOML cargo can read: "));
}

TEST(VendorFolder, MarkersSizeArgumentsAndLibraryFolders) {
  velmor::test::TempFolder folder("vendor");
  const fs::path vendor = folder / "vendor";
  ASSERT_TRUE(write_vendor_marker_files(vendor).ok());
  EXPECT_EQ(read_text(vendor / ".gitattributes").size(), 120U);
  EXPECT_EQ(read_text(vendor / ".gitignore").size(), 125U);
  EXPECT_EQ(folder_size(vendor), 245U);
  write_text(vendor / "foo-bar-1.0.0/src/lib.rs", std::string(780, 'x'));
  // A linked folder is not entered and a linked file not counted (the MinGW build's C++ library
  // makes no symbolic links, so there the size is of the plain files alone).
  if (!os::built_for_windows()) {
    fs::create_directory_symlink(vendor, vendor / "foo-bar-1.0.0/loop");
    fs::create_symlink(vendor / ".gitignore", vendor / "foo-bar-1.0.0/link");
  }
  EXPECT_EQ(folder_size(vendor), 1025U);
  EXPECT_EQ(folder_size(folder / "nowhere"), 0U);

  EXPECT_TRUE(vendor_has_folder(vendor, "foo-bar"));
  EXPECT_FALSE(vendor_has_folder(vendor, "foo"));
  write_text(vendor / "plain-1.0.0", "a file");
  EXPECT_FALSE(vendor_has_folder(vendor, "plain"));
  fs::create_directories(vendor / "pre-1.0.0-rc.1");
  EXPECT_FALSE(vendor_has_folder(vendor, "pre"));
  fs::create_directories(vendor / "foo-1.0.0");
  EXPECT_TRUE(vendor_has_folder(vendor, "foo"));
  EXPECT_FALSE(vendor_has_folder(folder / "nowhere", "foo"));

  EXPECT_EQ(source_replacement_args("/srv/my \"crates\""),
            (std::vector<std::string>{
                "--offline", "--config", "source.crates-io.replace-with=\"velmor-libraries\"",
                "--config", "source.velmor-libraries.directory=\"/srv/my \\\"crates\\\"\""}));
}

TEST(LibraryJson, KeysAndNull) {
  ResolvedLibrary lib;
  lib.name = "a";
  lib.version = "1.0.0";
  lib.proc_macro = true;
  lib.brings = {"b 2.0.0"};
  EXPECT_EQ(json_text(library_json(lib)),
            "{\"brings\":[\"b 2.0.0\"],\"build_code\":true,\"direct\":false,\"licence\":null,"
            "\"name\":\"a\",\"version\":\"1.0.0\"}");
}

ResolvedLibrary named(std::string name, std::string version, std::optional<std::string> licence) {
  ResolvedLibrary lib;
  lib.name = std::move(name);
  lib.version = std::move(version);
  lib.licence = std::move(licence);
  return lib;
}

TEST(LibrariesMd, RowsAndOneSectionPerLicenceText) {
  velmor::test::TempFolder node("libraries-md");
  write_text(node / "vendor/a-1.0.0/LICENSE-MIT", "MIT text\r\nline two\r\n");
  write_text(node / "vendor/a-1.0.0/license-apache.txt", "Apache ```fenced``` text\n");
  write_text(node / "vendor/a-1.0.0/MIT-LICENSE", "not a licence file by its name\n");
  write_text(node / "vendor/a-1.0.0/sub/LICENSE", "in a sub-folder\n");
  write_text(node / "vendor/b-2.1.0/LICENSE", "  MIT text\nline two\n\n");
  write_text(node / "vendor/b-2.1.0/NOTICES", "\xff not text\n");
  const std::vector<ResolvedLibrary> libraries = {named("a", "1.0.0", "MIT OR Apache-2.0"),
                                                  named("b", "2.1.0", std::nullopt),
                                                  named("c", "0.1.0", "MIT | Apache\nmore")};
  ASSERT_TRUE(write_libraries_md(node.path(), libraries).ok());
  EXPECT_EQ(read_text(node / "LIBRARIES.md"),
            "# Libraries in this node\n\nWritten by `velmor node lib`; it is rewritten at every "
            "build, so do not edit it.\n\nThis node is built with the libraries below. Each is the "
            "work of its own authors, used under the licence named, and the licence texts follow "
            "the table. This file travels with the node wherever it is deployed.\n\n"
            "| Library | Version | Licence |\n|---|---|---|\n"
            "| a | 1.0.0 | MIT OR Apache-2.0 |\n| b | 2.1.0 | not stated |\n"
            "| c | 0.1.0 | MIT \\| Apache more |\n"
            "\n## a 1.0.0 (LICENSE-MIT), b 2.1.0 (LICENSE)\n\n```text\nMIT text\nline two\n```\n"
            "\n## a 1.0.0 (license-apache.txt)\n\n```text\nApache '''fenced''' text\n```\n");
  ASSERT_TRUE(write_libraries_md(node.path(), {}).ok());
  EXPECT_FALSE(fs::exists(node / "LIBRARIES.md"));
  EXPECT_TRUE(write_libraries_md(node.path(), {}).ok()) << "a missing file is no error";
}

TEST(LibraryFilesSnapshot, RestoreUndoesAnAddToANodeWithoutLibraries) {
  velmor::test::TempFolder node("snapshot");
  const std::string cargo_toml = "# mine\r\n[package]\nname = \"n\"  # kept\n";
  write_text(node / "Cargo.toml", cargo_toml);
  Result<LibraryFilesSnapshot> snapshot = LibraryFilesSnapshot::take(node.path());
  ASSERT_TRUE(snapshot.ok());
  write_text(node / "Cargo.toml", "changed");
  write_text(node / "Cargo.lock", "lock");
  write_text(node / "LIBRARIES.md", "md");
  write_text(node / "vendor/a-1.0.0/src/lib.rs", "");
  snapshot->restore();
  EXPECT_EQ(read_text(node / "Cargo.toml"), cargo_toml);
  EXPECT_FALSE(fs::exists(node / "Cargo.lock"));
  EXPECT_FALSE(fs::exists(node / "LIBRARIES.md"));
  EXPECT_FALSE(fs::exists(node / "vendor"));

  // With a vendor folder set aside: restore moves it back, commit deletes it.
  write_text(node / "Cargo.lock", "old lock");
  write_text(node / "vendor/old-1.0.0/src/lib.rs", "old");
  Result<LibraryFilesSnapshot> second = LibraryFilesSnapshot::take(node.path());
  ASSERT_TRUE(second.ok());
  fs::rename(node / "vendor", node / ".aside");
  second->set_aside_vendor(node / ".aside");
  write_text(node / "vendor/new-1.0.0/src/lib.rs", "new");
  write_text(node / "Cargo.lock", "new lock");
  second->restore();
  EXPECT_EQ(read_text(node / "Cargo.lock"), "old lock");
  EXPECT_TRUE(fs::exists(node / "vendor/old-1.0.0/src/lib.rs"));
  EXPECT_FALSE(fs::exists(node / "vendor/new-1.0.0"));

  Result<LibraryFilesSnapshot> third = LibraryFilesSnapshot::take(node.path());
  ASSERT_TRUE(third.ok());
  fs::rename(node / "vendor", node / ".aside");
  third->set_aside_vendor(node / ".aside");
  third->commit();
  EXPECT_FALSE(fs::exists(node / ".aside"));

  write_text(node / "Cargo.toml", "\xff\xfe");
  EXPECT_FALSE(LibraryFilesSnapshot::take(node.path()).ok()) << "Cargo.toml must be text";
}

}  // namespace
}  // namespace velmor::node_builder

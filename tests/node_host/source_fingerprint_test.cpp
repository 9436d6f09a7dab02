// The source fingerprint of a node folder, checked against digests of the bytes the test lays out
// itself, and the framing and rewriting of a module's custom sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "os/build_target.hpp"
#include "support/build_machine_tool.hpp"
#include "support/temp_folder.hpp"
#include "wasm_fixture.hpp"

namespace velmor::node_host {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// The digest text of the (path, contents) pairs fed as the fingerprint feeds them.
std::string expected(const std::vector<std::pair<std::string, std::string>>& files) {
  // Each pair becomes path, NUL, contents, NUL, so ("a", "b") gives the four bytes a, 0, b, 0.
  // Pairs are joined in the order given and not sorted here, so a caller has to list them in the
  // order the fingerprint visits the files.
  std::string bytes;
  for (const auto& [path, contents] : files) bytes += path + '\0' + contents + '\0';
  // The fingerprint is the digest text without its prefix, so the prefix is cut off before
  // comparing.
  return sha256_digest(bytes).value().substr(kDigestPrefix.size());
}

// Keeps an error apart from an absent fingerprint. Both come back as nullopt, but an error also
// records a test failure, so a test that expects nullopt cannot pass because of one.
std::optional<std::string> fingerprint(const test::TempFolder& folder) {
  auto result = source_fingerprint(folder.path());
  EXPECT_TRUE(result.ok()) << result.error().text();
  return result.ok() ? *result : std::nullopt;
}

TEST(SourceFingerprint, NoSrcFolderMeansNoFingerprint) {
  test::TempFolder node("fp");
  node.write("node.toml", "n");
  node.write("Cargo.toml", "c");
  // The name exists but is a regular file, so a check for mere existence would not be enough.
  node.write("src", "a file, not a folder");
  EXPECT_EQ(fingerprint(node), std::nullopt);
}

TEST(SourceFingerprint, CoversTheRootFilesAndSkipsDotNames) {
  test::TempFolder node("fp");
  node.write("node.toml", "n");
  node.write("Cargo.toml", "c");
  node.write("Cargo.lock", "l");
  // These writes also create src, without which there would be no fingerprint. Cargo.lock is left
  // out of the first expectation because there is no vendor folder yet.
  node.write("src/.gitignore", "target");
  node.write("src/.git/HEAD", "ref");
  EXPECT_EQ(fingerprint(node), expected({{"Cargo.toml", "c"}, {"node.toml", "n"}}));

  // With a vendor folder, Cargo.lock counts too; what vendor holds never does.
  fs::create_directories(node / "vendor");
  const std::string with_lock =
      expected({{"Cargo.lock", "l"}, {"Cargo.toml", "c"}, {"node.toml", "n"}});
  EXPECT_EQ(fingerprint(node), with_lock);
  node.write("vendor/dep/lib.rs", "x");
  EXPECT_EQ(fingerprint(node), with_lock);

  // Without Cargo.lock an empty vendor changes nothing; missing root files add nothing at all.
  test::TempFolder bare("fp");
  fs::create_directories(bare / "src");
  // The digest of zero bytes, which is still a value: an src folder with nothing to count gives a
  // fingerprint, unlike a missing src.
  const std::string empty = expected({});
  EXPECT_EQ(fingerprint(bare), empty);
  fs::create_directories(bare / "vendor");
  EXPECT_EQ(fingerprint(bare), empty);
}

TEST(SourceFingerprint, SortsByComponentAndLeavesUnreadableFilesOut) {
  test::TempFolder node("fp");
  node.write("node.toml", "n");
  node.write("src/a.rs", "top");
  node.write("src/a/b.rs", "inner");
  node.write("src/b.rs", "b");
  // The MinGW build's C++ library makes no symbolic links.
  if (!os::built_for_windows()) fs::create_symlink(node / "nowhere", node / "src/dangling.rs");
  // Compared as whole strings, src/a.rs would come first, since '.' (0x2E) is below '/' (0x2F).
  // Compared by component, "a" is a prefix of "a.rs", so src/a/b.rs goes ahead. The dangling link
  // adds neither its path nor an error.
  EXPECT_EQ(
      fingerprint(node),
      expected(
          {{"node.toml", "n"}, {"src/a/b.rs", "inner"}, {"src/a.rs", "top"}, {"src/b.rs", "b"}}));
}

TEST(SourceFingerprint, CrLfPairsCountAsLfButALoneCrDoesNot) {
  test::TempFolder node("fp");
  node.write("src/lib.rs", "fn a() {}\nfn b() {}\n");
  const std::optional<std::string> lf = fingerprint(node);
  EXPECT_EQ(lf, expected({{"src/lib.rs", "fn a() {}\nfn b() {}\n"}}));
  node.write("src/lib.rs", "fn a() {}\r\nfn b() {}\r\n");
  EXPECT_EQ(fingerprint(node), lf);
  // The first CR is followed by another CR and stays; only the second one pairs with the LF. The
  // result CR LF is not folded again, so the replacement must be a single pass.
  node.write("src/lib.rs", "fn a() {}\r\r\nfn b() {}\n");
  EXPECT_EQ(fingerprint(node), expected({{"src/lib.rs", "fn a() {}\r\nfn b() {}\n"}}));
}

// The length is given because the literal starts with a NUL, and without it the string would be
// empty.
const std::string kHeader("\0asm\x01\0\0\0", 8);

// Frames a custom section: id 0, content size, name length, name, payload. custom("other", "o")
// has 1 + 5 + 1 = 7 content bytes, so it starts 0, 7, 5. Both lengths are written as one byte,
// which is valid LEB128 only up to 127.
std::string custom(const std::string& name, const std::string& payload) {
  std::string content = static_cast<char>(name.size()) + name + payload;
  return "\0"s + static_cast<char>(content.size()) + content;
}

TEST(WasmSections, FramingErrors) {
  // A size is a 32-bit LEB128 number of at most five bytes, so five bytes that all have the
  // continuation bit count as cut off. The last case declares 4294967295 bytes, where adding the
  // offset in 32 bits would wrap around and hide the overrun.
  const std::pair<std::string, std::string> cases[] = {
      {"\0asm\x01\0\0"s, "not a WebAssembly module: it does not start with the `\\0asm` header"},
      {"\0ASM\x01\0\0\0"s, "not a WebAssembly module: it does not start with the `\\0asm` header"},
      {kHeader + "\x01", "a section's length is cut off"},
      {kHeader + "\x01\x80", "a section's length is cut off"},
      {kHeader + "\x01\x80\x80\x80\x80\x80", "a section's length is cut off"},
      {kHeader + "\x01\x03\x00\x00", "a section runs past the end of the module"},
      {kHeader + "\x01\xff\xff\xff\xff\x0f", "a section runs past the end of the module"},
  };
  for (const auto& [module, message] : cases) {
    auto sections = parse_wasm_sections(module);
    ASSERT_FALSE(sections.ok()) << message;
    EXPECT_EQ(sections.error().text(), message);
    // Looking up a section in a malformed module gives nullopt, while rewriting it passes on the
    // parser's message.
    EXPECT_EQ(wasm_custom_section(module, "velmor-source"), std::nullopt);
    auto rewritten = with_wasm_custom_section(module, "velmor-source", "x");
    ASSERT_FALSE(rewritten.ok());
    EXPECT_EQ(rewritten.error().text(), message);
  }
  auto empty = parse_wasm_sections(kHeader);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(WasmSections, ViewsIntoTheModuleWithOnlyTheLowFourBitsOfAFifthByte) {
  // A padded size: 0x83 0x80 0x80 0x80 0x70 is 3 once the high bits of the fifth byte are dropped.
  const std::string module = kHeader + "\x01\x83\x80\x80\x80\x70" + "abc";
  auto sections = parse_wasm_sections(module);
  ASSERT_TRUE(sections.ok()) << sections.error().text();
  ASSERT_EQ(sections->size(), 1u);
  EXPECT_EQ((*sections)[0].id, 1);
  // The payload starts after 8 header bytes, 1 id byte and 5 size bytes. As it points into the
  // module, the module must outlive the sections.
  EXPECT_EQ((*sections)[0].payload.data(), module.data() + 14);  // not a copy
  EXPECT_EQ((*sections)[0].payload, "abc");
}

TEST(WasmSections, RewritingLeavesOneSectionOfTheNameAtTheEnd) {
  // The literal is split because a hex escape takes in every hex digit after it, and a, b and c
  // are hex digits.
  const std::string types = "\x01\x83\x80\x80\x80\x00"s + "abc";  // padded size, written minimal
  const std::string empty_custom = "\0\0"s;                       // never matched, kept
  const std::string module = kHeader + custom("velmor-source", "old1") + types + empty_custom +
                             custom("other", "o") + custom("velmor-source", "old2");
  // With two sections of the name, the first one is read.
  EXPECT_EQ(wasm_custom_section(module, "velmor-source"), "old1");
  EXPECT_EQ(wasm_custom_section(module, "velmor-sourc"), std::nullopt);
  // The empty custom section has no name length byte at all, so even an empty name does not match
  // it.
  EXPECT_EQ(wasm_custom_section(module, ""), std::nullopt);

  auto rewritten = with_wasm_custom_section(module, "velmor-source", "new");
  ASSERT_TRUE(rewritten.ok()) << rewritten.error().text();
  // Both old sections are gone, the others keep their order, and the padded five-byte size of 3
  // has shrunk to one byte.
  EXPECT_EQ(*rewritten, kHeader + "\x01\x03" + "abc" + empty_custom + custom("other", "o") +
                            custom("velmor-source", "new"));
  EXPECT_EQ(wasm_custom_section(*rewritten, "velmor-source"), "new");

  // An empty payload after the name is still a section of that name.
  auto cleared = with_wasm_custom_section(*rewritten, "velmor-source", "");
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(wasm_custom_section(*cleared, "velmor-source"), "");
}

TEST(WasmSections, ARewrittenModuleStillValidates) {
  const std::vector<std::uint8_t> bytes = test::assemble(R"((module
      (memory (export "memory") 1)
      (func (export "add") (param i32 i32) (result i32) local.get 0 local.get 1 i32.add)))",
                                                         {"--debug-names"});
  ASSERT_FALSE(bytes.empty());
  const std::string module(bytes.begin(), bytes.end());
  const std::string fingerprint(64, 'a');
  auto once = with_wasm_custom_section(module, kSourceSectionName, fingerprint);
  ASSERT_TRUE(once.ok());
  auto twice = with_wasm_custom_section(*once, kSourceSectionName, fingerprint);
  ASSERT_TRUE(twice.ok());
  // The second rewrite removes the section the first one added and appends the same bytes, so
  // repeating it changes nothing.
  EXPECT_EQ(*twice, *once);
  EXPECT_EQ(wasm_custom_section(*twice, kSourceSectionName), fingerprint);

  test::TempFolder folder("sections");
  const fs::path file = folder.write("node.wasm", *twice);
  // The checks above read the module with the same code family that wrote it, so a separate
  // validator judges the result too.
  const test::ToolRun run =
      test::run_build_machine_tool({VELMOR_WASM_VALIDATE, test::tool_path(file)});
  EXPECT_TRUE(run.succeeded()) << run.output;
}

}  // namespace
}  // namespace velmor::node_host

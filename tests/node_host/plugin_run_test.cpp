// Plug-in nodes that really run: the node's memory seen from the host, the build pin, the
// instance and its interface check, the call protocol with its faults, and configure and run of
// a PluginNode over test modules written here in WebAssembly text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "node_host/node_instance.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "node_host_support.hpp"
#include "pipeline/lockfile.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"
#include "wasm_fixture.hpp"

namespace velmor::node_host {
namespace {
namespace fs = std::filesystem;

// --- Guest memory ------------------------------------------------------------------------------

// The bytes behind a guest memory view, all 0xee at first.
struct GuestMemoryBytes {
  // The filler 0xee makes a byte that was written by mistake stand out, which zeros would hide.
  std::vector<std::uint8_t> bytes;
  explicit GuestMemoryBytes(std::size_t size) : bytes(size, 0xee) {}
  // The view points into `bytes` and owns nothing, so it must not outlive this object, and the
  // vector must not be resized while a view is in use.
  GuestMemory view() { return GuestMemory{bytes.data(), bytes.size(), true}; }
};

// Addresses and lengths are unsigned 32-bit, as the module sees them: a negative one lies far
// past any memory, and every range outside it is a failure that touches nothing.
TEST(GuestMemoryAccess, RangesOutsideTheMemoryFail) {
  GuestMemoryBytes memory(16);
  // Twelve bytes: five of `hello`, the stray 0xff at index 5, and six of ` world`. Bytes 12 to 15
  // keep the filler.
  std::memcpy(memory.bytes.data(), "hello\xff world", 12);
  const GuestMemory view = memory.view();
  EXPECT_EQ(read_guest_text(view, 0, 5).value(), "hello");
  EXPECT_EQ(read_guest_text(view, 4, 3).value(), "o\xef\xbf\xbd ");  // U+FFFD for the stray byte
  EXPECT_EQ(read_guest_bytes(view, 10, 6).value().size(), 6u);       // ends at the end
  // An empty range may start right at the end, at 16; at 17 it is refused, as the table below
  // shows.
  EXPECT_EQ(read_guest_text(view, 16, 0).value(), "");

  // The sum of address and length must not wrap. For 2 and -1 it is 2 + 4294967295 = 4294967297,
  // which is 1 in 32 bits and would look as if it lay inside the 16 bytes. The last row's sum fits
  // 32 unsigned bits but overflows signed ones.
  const struct {
    std::int32_t addr, len;
    std::string error;
  } outside[] = {
      {-8, 4, "4 bytes at 4294967288 lie outside the node's memory of 16 bytes"},
      {2, -1, "4294967295 bytes at 2 lie outside the node's memory of 16 bytes"},
      {12, 5, "5 bytes at 12 lie outside the node's memory of 16 bytes"},
      {17, 0, "0 bytes at 17 lie outside the node's memory of 16 bytes"},
      {0x7fffffff, 0x7fffffff,
       "2147483647 bytes at 2147483647 lie outside the node's memory of 16 bytes"},
  };
  for (const auto& c : outside) {
    const Result<std::string> text = read_guest_text(view, c.addr, c.len);
    ASSERT_FALSE(text.ok()) << c.addr << " " << c.len;
    EXPECT_EQ(text.error().text(), c.error);
    EXPECT_FALSE(read_guest_bytes(view, c.addr, c.len).ok());
  }
  // With no memory at all the message says so, instead of naming a range outside 0 bytes.
  EXPECT_EQ(read_guest_text(GuestMemory{}, 0, 1).error().text(), "the node exports no memory");

  const std::uint8_t two[] = {1, 2};
  EXPECT_TRUE(write_guest_bytes(view, 14, two).ok());
  EXPECT_EQ(memory.bytes[15], 2);
  // The first byte would still fit at 15 and the second would not, so the whole write is refused.
  EXPECT_FALSE(write_guest_bytes(view, 15, two).ok());
  EXPECT_FALSE(write_guest_bytes(view, -8, two).ok());  // never at 0 in its place
  EXPECT_FALSE(write_guest_bytes(GuestMemory{}, 0, two).ok());
  // The first byte still holds its `h`, so the refused writes did not land at the start of the
  // memory.
  EXPECT_EQ(memory.bytes[0], 'h');
}

TEST(GuestMemoryAccess, PictureWindows) {
  Image rgb;
  // 10 x 6 pixels of three bytes are 180 bytes, each with its own index as its value. No value
  // repeats, so a byte taken from the wrong place shows.
  std::vector<std::uint8_t> pixels(10 * 6 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
  rgb.frame = Frame::create(10, 6, FrameFormat::Rgb8, pixels).value();
  const std::vector<Image> table = {rgb};
  GuestMemoryBytes memory(64);
  const GuestMemory view = memory.view();

  // A 2 x 2 window at (3, 4) arrives as 12 packed bytes, the first row from byte 3 x (4 x 10 + 3).
  ASSERT_EQ(copy_picture_window(table, view, 0, 3, 4, 2, 2, 8), 0);
  // The rows are 30 bytes apart in the picture and 6 apart in the node's memory. Row 4 gives 3 x
  // 43 = 129 to 134, and row 5 gives 159 to 164.
  std::vector<std::uint8_t> expected;
  for (int row = 4; row < 6; ++row) {
    for (int b = 0; b < 6; ++b)
      expected.push_back(static_cast<std::uint8_t>(3 * (row * 10 + 3) + b));
  }
  EXPECT_EQ(std::vector<std::uint8_t>(memory.bytes.begin() + 8, memory.bytes.begin() + 20),
            expected);

  // The codes: 0 for a copy or nothing to do, -1 for a handle outside the table, -2 for a window
  // that is negative or leaves the picture, -3 for a destination outside the memory.
  struct Case {
    std::int32_t handle, x, y, w, h, dst, code;
  };
  // The table holds one picture, so 0 is the only valid handle. The second row is wrong in its
  // handle, its x and its destination at once, and must report the handle.
  const Case cases[] = {
      {1, 0, 0, 1, 1, 0, -1},     // handle = count
      {-1, -1, 0, 1, 1, -5, -1},  // the handle is checked first
      {0, -1, 0, 1, 1, 0, -2},    // negative coordinate
      {0, 0, 0, 1, -1, 0, -2},    // negative size
      {0, 8, 0, 2, 1, 0, 0},      // ends at the right edge
      {0, 9, 0, 2, 1, 0, -2},     // one pixel more
      {0, 0, 5, 1, 1, 0, 0},      // ends at the bottom edge
      {0, 0, 5, 1, 2, 0, -2},     //
      {0, 0, 0, 0, 5, 63, 0},     // nothing to copy
      {0, 0, 0, 2, 2, 52, 0},     // 12 bytes end at the memory's end
      {0, 0, 0, 2, 2, 53, -3},    // one byte past it
      {0, 0, 0, 1, 1, -1, -3},    // a negative destination
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy_picture_window(table, view, c.handle, c.x, c.y, c.w, c.h, c.dst), c.code)
        << c.handle << " " << c.x << " " << c.y << " " << c.w << " " << c.h << " " << c.dst;
  }
  // A node without memory gets the destination code, not a fault.
  EXPECT_EQ(copy_picture_window(table, GuestMemory{}, 0, 0, 0, 1, 1, 0), -3);
  // Twelve bytes at 5 would end at 17, one past this memory. The first row alone would fit, so the
  // unchanged filler proves that the range is checked as a whole before a row is copied.
  GuestMemoryBytes untouched(16);
  EXPECT_EQ(copy_picture_window(table, untouched.view(), 0, 0, 0, 2, 2, 5), -3);
  EXPECT_EQ(untouched.bytes, std::vector<std::uint8_t>(16, 0xee));

  // The memory has 64 bytes: 60 + 4 ends exactly there and 61 + 4 is one too many.
  EXPECT_EQ(read_answered_pixels(view, 60, 4).value().size(), 4u);
  EXPECT_FALSE(read_answered_pixels(view, 61, 4).ok());
  EXPECT_FALSE(read_answered_pixels(GuestMemory{}, 0, 1).ok());
}

TEST(GuestMemoryAccess, InspectionFolder) {
  // The inspection is the folder above nodes/, two levels up from the node. A relative path with
  // nothing above its nodes/ has no such folder and comes back unchanged.
  EXPECT_EQ(inspection_folder_of("/cell/nodes/gauge"), fs::path("/cell"));
  EXPECT_EQ(inspection_folder_of("nodes/gauge"), fs::path("nodes/gauge"));
  EXPECT_EQ(inspection_folder_of("gauge"), fs::path("gauge"));
}

TEST(PanicSummary, Forms) {
  // A leading `panicked at <place>:` line moves to the end as `(at <place>)`. The other lines are
  // trimmed, empty ones dropped, and the rest joined with `; `. A header with no message after it
  // stays as it is, or the summary would be empty.
  const std::pair<std::string, std::string> cases[] = {
      {"panicked at src/lib.rs:42:9:\nthe gauge has no edges",
       "the gauge has no edges (at src/lib.rs:42:9)"},
      {"panicked at src/lib.rs:42:9:\r\n  first \n\n second\n",
       "first; second (at src/lib.rs:42:9)"},
      {"index out of bounds", "index out of bounds"},
      {"panicked at src/lib.rs:1:1:", "panicked at src/lib.rs:1:1:"},
      {"a\n  b  \n", "a; b"},
      {" \n\n", ""},
  };
  for (const auto& [text, summary] : cases) EXPECT_EQ(panic_summary(text), summary) << text;
}

// --- Test nodes ----------------------------------------------------------------------------------

std::string wat_string(std::string_view text) {
  // Escapes text for a string literal in WebAssembly text. The escapes vanish when the module is
  // assembled: `{"ok":null}` is written with 13 characters and takes 11 bytes in memory, so
  // lengths given to the module must come from the unescaped text.
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // A line break is replaced by its escape, and `continue` keeps the raw one from being added
    // after it.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// A module shaped as the node SDK makes them: a bump allocator, answers kept in data segments,
// and the number of configure calls in a global written into the run answer's `{count}` digit.
struct Guest {
  // Both answers are JSON in the node's envelope: `ok` with the result or `err` with a text.
  std::string configure_answer = R"({"ok":null})";
  // Its `"int":0` is the text that `wat()` looks for. An answer without it is sent exactly as
  // written here.
  std::string run_answer = R"({"ok":[["count",{"int":0}]]})";
  // Instructions placed after the count digit is stored and before the default answer is returned.
  // They can overwrite the digit, return an answer of their own, or trap.
  std::string run_body;
  // Goes to the front of the module, because WebAssembly text does not allow an import after a
  // function, memory or global has been defined.
  std::string imports;
  // Further module fields, such as data, globals and functions, placed last. Their data has to
  // keep clear of the answers at 256 and 1024.
  std::string extra;
  int abi = 1;
  // When false the module has no `velmor_free` export, which starting it must notice.
  bool has_free = true;
  // The body of `velmor_free`, whose two parameters have no names. Empty by default, since the
  // bump allocator has nothing to give back.
  std::string free_body;

  std::string wat() const {
    // In the default answer the text starts at index 17 and the digit is 6 further on, at 23, so
    // its address is 256 + 23 = 279.
    const auto digit = run_answer.find("\"int\":0");
    // 48 is the character `0`, so the stored byte is the digit of the number of configure calls.
    // It is one character wide and right up to 9 calls.
    const std::string count_store =
        digit == std::string::npos
            ? ""
            : fmt::format(
                  "(i32.store8 (i32.const {}) (i32.add (i32.const 48) (global.get "
                  "$configures)))",
                  256 + digit + 6);
    // The memory is 2 pages, 131072 bytes. The run answer starts at 256 and must end before the
    // configure answer at 1024, so it has room for 768 bytes. Allocations start at the second
    // page, 65536, and each configure or run call sets them back there. `$pack` returns the
    // address in the upper 32 bits and the length in the lower. The braces of the JSON answers do
    // not disturb the format string, because they arrive as arguments.
    return fmt::format(
        R"((module
  {imports}
  (memory (export "memory") 2)
  (global $bump (mut i32) (i32.const 65536))
  (global $configures (mut i32) (i32.const 0))
  (data (i32.const 256) "{run}")
  (data (i32.const 1024) "{configure}")
  (func $pack (param $p i32) (param $n i32) (result i64)
    (i64.or (i64.shl (i64.extend_i32_u (local.get $p)) (i64.const 32))
            (i64.extend_i32_u (local.get $n))))
  (func (export "velmor_abi") (result i32) (i32.const {abi}))
  (func (export "velmor_alloc") (param $n i32) (result i32) (local $p i32)
    (local.set $p (global.get $bump))
    (global.set $bump (i32.add (global.get $bump) (local.get $n)))
    (local.get $p))
  {free}
  (func (export "velmor_configure") (param $p i32) (param $n i32) (result i64)
    (global.set $configures (i32.add (global.get $configures) (i32.const 1)))
    (global.set $bump (i32.const 65536))
    (call $pack (i32.const 1024) (i32.const {configure_len})))
  (func (export "velmor_run") (param $p i32) (param $n i32) (result i64)
    (global.set $bump (i32.const 65536))
    {count_store}
    {run_body}
    (call $pack (i32.const 256) (i32.const {run_len})))
  {extra}
))",
        fmt::arg("imports", imports), fmt::arg("run", wat_string(run_answer)),
        fmt::arg("configure", wat_string(configure_answer)), fmt::arg("abi", abi),
        fmt::arg("free", has_free
                             ? "(func (export \"velmor_free\") (param i32 i32) " + free_body + ")"
                             : std::string()),
        fmt::arg("configure_len", configure_answer.size()), fmt::arg("count_store", count_store),
        fmt::arg("run_body", run_body), fmt::arg("run_len", run_answer.size()),
        fmt::arg("extra", extra));
  }
};

// `extra` follows the `[type]` table and usually opens tables of its own: ports, inputs,
// parameters, capabilities.
std::string manifest_text(const std::string& extra = "") {
  return "manifest_version = 1\n[type]\nid = \"acme/gauge\"\nname = \"Gauge\"\nplugin = \"acme\"\n"
         "version = \"0.1.0\"\ncategory = \"Measurements\"\nsummary = \"Measures.\"\n" +
         extra;
}

// Declares the port that the default run answer of `Guest` uses; an answer on a port that is not
// declared is refused.
constexpr std::string_view kCountPort = "[[port]]\nname = \"count\"\ntype = \"int\"\n";

// Writes a node folder with a source and a module built from it (its `velmor-source` section
// holding the source's fingerprint).
fs::path write_node(const test::TempFolder& inspection, const std::string& name,
                    const std::string& manifest, const std::string& wat) {
  // The order matters: the fingerprint is taken from the folder, so the manifest and the source
  // must be on disk before it is computed, and the module that carries it is written last.
  const fs::path folder = inspection / "nodes" / name;
  inspection.write(folder / "node.toml", manifest);
  inspection.write(folder / "src/lib.rs", "// the node\n");
  const std::vector<std::uint8_t> bytes = test::assemble(wat);
  const std::string module(bytes.begin(), bytes.end());
  const std::string fingerprint = source_fingerprint(folder).value().value();
  // A custom section does not change what a module does, so the node behaves as its text says and
  // the section only records the source.
  const std::string built =
      with_wasm_custom_section(module, kSourceSectionName, fingerprint).value();
  inspection.write(folder / "node.wasm", built);
  return folder;
}

// The loader is the real one unless a test passes its own, for example to count the loads.
std::shared_ptr<const PluginNodeType> node_type(const fs::path& folder, const std::string& manifest,
                                                ModuleLoader loader = load_node_module) {
  auto parsed = manifest_parse(manifest);
  EXPECT_TRUE(parsed.ok()) << parsed.error().text();
  return std::make_shared<const PluginNodeType>(folder, *parsed, std::move(loader));
}

using test_support::settings;

using test_support::error_text;

// --- Build pin -----------------------------------------------------------------------------------

void write_lock(const test::TempFolder& inspection, std::vector<Lockfile::Plugin> plugins) {
  Lockfile lock;
  lock.plugin = std::move(plugins);
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(lockfile_write(lock, inspection / "pipeline.lock").ok());
}

TEST(BuildPin, SourceOrLock) {
  test::TempFolder inspection("pin");
  const std::string manifest = manifest_text();
  const std::string wat = Guest().wat();
  const fs::path folder = write_node(inspection, "gauge", manifest, wat);
  // A new type for every load, because a type keeps the outcome of its first one and would not
  // notice the later changes on disk. An empty text means that the module loaded.
  auto load = [&] { return error_text(load_node_module(*node_type(folder, manifest))); };
  EXPECT_EQ(load(), "");

  // Edited after the build.
  inspection.write(folder / "src/lib.rs", "// changed\n");
  // The module still carries the fingerprint of the earlier source, which no longer matches the
  // folder.
  EXPECT_EQ(
      load(),
      "nodes/gauge was changed after it was built, so its build would run older code than its "
      "source says. `velmor node build nodes/gauge` rebuilds it.");

  // A module without the section, even with the lock pinning its bytes.
  const std::vector<std::uint8_t> bare = test::assemble(wat);
  const std::string bare_text(bare.begin(), bare.end());
  inspection.write(folder / "node.wasm", bare_text);
  // The lock pins exactly these bytes, and the load is refused all the same: while there is a
  // source beside the module, the lock is not enough.
  write_lock(inspection, {{"acme/gauge", "0.1.0", build_hash(bare_text).value()}});
  EXPECT_EQ(load(),
            "nodes/gauge/node.wasm was not built by `velmor node build`, so nothing says which "
            "source it came from. `velmor node build nodes/gauge` builds it.");

  // Without source the lock decides.
  fs::remove_all(folder / "src");
  // The same module and the same lock as in the refusal above; only the source is gone.
  EXPECT_EQ(load(), "");
  const std::string hash = build_hash(bare_text).value();
  // Upper-cases the digits after `sha256:`, which is 7 characters long. The result names the same
  // hash but is another text, and the comparison goes by the text.
  std::string upper = hash;
  for (std::size_t i = 7; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(upper[i]));
  const std::string other = "sha256:" + std::string(64, '0');
  struct Case {
    std::vector<Lockfile::Plugin> plugins;
    std::string expected;
  };
  const std::string not_pinned =
      "nodes/gauge has no source beside it, and pipeline.lock does not pin `acme/gauge`. `velmor "
      "lock` on the machine with its source pins it.";
  // The first entry with the node's type id decides: one without a hash, or with another hash, is
  // not made good by a correct entry after it. The version plays no part, since `1` passes for a
  // node of version 0.1.0. The messages give the first 12 digits of each hash.
  const Case cases[] = {
      {{{"acme/other", "1", hash}}, not_pinned},
      {{{"acme/gauge", "1", std::nullopt}, {"acme/gauge", "1", hash}}, not_pinned},
      {{{"acme/gauge", "1", upper}},
       fmt::format("nodes/gauge/node.wasm is not the build pipeline.lock pinned for `acme/gauge` "
                   "(locked {}, found {}), so it is not the code that was deployed. Push the "
                   "inspection again from the machine it was built on.",
                   upper.substr(7, 12), hash.substr(7, 12))},
      {{{"acme/gauge", "1", other}, {"acme/gauge", "1", hash}},
       fmt::format("nodes/gauge/node.wasm is not the build pipeline.lock pinned for `acme/gauge` "
                   "(locked 000000000000, found {}), so it is not the code that was deployed. "
                   "Push the inspection again from the machine it was built on.",
                   hash.substr(7, 12))},
      {{{"acme/gauge", "1", hash}}, ""},
  };
  for (const Case& c : cases) {
    write_lock(inspection, c.plugins);
    EXPECT_EQ(load(), c.expected);
  }
  // No lock at all has a message of its own, apart from a lock that leaves out this type.
  fs::remove(inspection / "pipeline.lock");
  EXPECT_EQ(load(),
            "nodes/gauge has no source beside it and no pipeline.lock pins its build, so nothing "
            "says this is the code that was meant to run. Deploy it with `velmor push`, which "
            "locks it, or put its src/ back.");

  // Not built at all comes first, before the source or the lock.
  fs::remove(folder / "node.wasm");
  EXPECT_EQ(load(),
            "nodes/gauge has not been built. `velmor node build nodes/gauge` builds it, or Build "
            "on the Node Builder page.");

  // Bytes the engine refuses.
  inspection.write(folder / "node.wasm", "not a module");
  // Pinned with their own hash, these bytes pass the pin check and get as far as the engine.
  write_lock(inspection, {{"acme/gauge", "1", build_hash("not a module").value()}});
  // Compares the start only, as the engine's own reason follows.
  EXPECT_EQ(load().rfind("nodes/gauge/node.wasm is not a module this engine can load: ", 0), 0u);
}

TEST(BuildPin, OneLoadPerTypeAndOneTextForEveryNode) {
  test::TempFolder inspection("pin");
  const std::string manifest = manifest_text(std::string(kCountPort));
  const fs::path folder = write_node(inspection, "gauge", manifest, Guest().wat());
  // Shared, because the loader is copied into each type and all copies have to add to the same
  // count.
  auto loads = std::make_shared<std::atomic<int>>(0);
  auto counted = [loads](const PluginNodeType& type) {
    ++*loads;
    return load_node_module(type);
  };
  auto type = node_type(folder, manifest, counted);
  PluginNode first(type), second(type);
  // Each node starts an instance of its own, while the compiled module comes from the type, so one
  // load serves both.
  EXPECT_TRUE(first.configure(toml::Value()).ok());
  EXPECT_TRUE(second.configure(toml::Value()).ok());
  EXPECT_EQ(loads->load(), 1);

  fs::remove(folder / "node.wasm");
  // A new type is needed here: the first one already holds its module and would not miss the
  // deleted file.
  auto broken = node_type(folder, manifest, counted);
  PluginNode third(broken), fourth(broken);
  const std::string text = error_text(third.configure(toml::Value()));
  EXPECT_EQ(text.rfind("nodes/gauge has not been built.", 0), 0u);
  EXPECT_EQ(error_text(fourth.configure(toml::Value())), text);
  // Running reports the stored failure too, without another attempt.
  EXPECT_EQ(error_text(fourth.run(NodeInputs())), text);
  // One load for the good type and one for the broken type, whatever number of nodes asked.
  EXPECT_EQ(loads->load(), 2);
}

// --- Instance and call protocol
// -------------------------------------------------------------------

// A plugin node type of `guest`, written into an inspection folder of its own.
struct PluginNodeFixture {
  // Has to live as long as its nodes do, because the module is read from this folder only when a
  // node first needs it.
  test::TempFolder inspection{"plugrun"};
  std::shared_ptr<const PluginNodeType> type;

  // `extra` replaces the default count port instead of adding to it, so a test that brings its own
  // tables must include the port again.
  explicit PluginNodeFixture(const Guest& guest,
                             const std::string& extra = std::string(kCountPort)) {
    const std::string manifest = manifest_text(extra);
    type = node_type(write_node(inspection, "gauge", manifest, guest.wat()), manifest);
  }
};

TEST(NodeInstantiation, Refusals) {
  const std::string secret_import =
      R"((import "velmor" "secret" (func (param i32 i32 i32 i32) (result i32))))";
  const std::string tcp_import =
      R"((import "velmor" "tcp_open" (func (param i32 i32 i32 i32) (result i32))))";
  struct Case {
    const char* label;
    Guest guest;
    std::string capabilities;
    std::string expected;
  };
  Guest secret;
  secret.imports = secret_import;
  secret.extra = "(func $trap unreachable) (start $trap)";  // refused before it could run
  Guest tcp;
  tcp.imports = tcp_import;
  Guest abi0, abi3, no_free, start_trap;
  // 0 and 3 lie just outside the supported interfaces 1 to 2.
  abi0.abi = 0;
  abi3.abi = 3;
  no_free.has_free = false;
  start_trap.extra = "(func $trap unreachable) (start $trap)";
  // Filled in at run time, so `fmt::runtime` is needed: the text is not known to the compiler as a
  // format string.
  const std::string interface_text =
      "nodes/gauge was built for node interface {}, and this engine runs interfaces 1 to 2. "
      "`velmor node build nodes/gauge` rebuilds it against this one.";
  // Declaring a capability as false counts as not declaring it, and `net` is judged by its
  // entries: `udp` does not cover `tcp_open`.
  const Case cases[] = {
      {"secret undeclared", secret, "",
       "nodes/gauge uses `secret`, which its node.toml does not declare. Add `secrets = true` "
       "under [capabilities], so whoever installs it can see what it reaches."},
      {"secret false", secret, "[capabilities]\nsecrets = false\n",
       "nodes/gauge uses `secret`, which its node.toml does not declare. Add `secrets = true` "
       "under [capabilities], so whoever installs it can see what it reaches."},
      {"udp only", tcp, "[capabilities]\nnet = [\"udp\"]\n",
       "nodes/gauge uses `tcp_open`, which its node.toml does not declare. Add `net = [\"tcp\"]` "
       "under [capabilities], so whoever installs it can see what it reaches."},
      {"abi 0", abi0, "", fmt::format(fmt::runtime(interface_text), 0)},
      {"abi 3", abi3, "", fmt::format(fmt::runtime(interface_text), 3)},
      {"no free", no_free, "", "nodes/gauge/node.wasm does not export `velmor_free`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PluginNodeFixture node(c.guest, std::string(kCountPort) + c.capabilities);
    EXPECT_EQ(error_text(instantiate_node(*node.type)), c.expected);
  }
  // This module has nothing undeclared, so it gets past the import check and fails in its start
  // function. Only the start of the text is compared, since the engine's reason follows.
  PluginNodeFixture trapping(start_trap);
  EXPECT_EQ(
      error_text(instantiate_node(*trapping.type)).rfind("nodes/gauge could not be started: ", 0),
      0u);

  // Declared capabilities pass the check; files passes whatever its value.
  auto module = wasm::Engine().compile(test::assemble("(module " + tcp_import + ")"));
  // The check reads the compiled module's list of imports, so a bare module with one import and no
  // memory or exports is enough here.
  ASSERT_TRUE(module.ok());
  Capabilities net;
  net.net = {"udp", "tcp"};
  EXPECT_TRUE(check_declared_imports(**module, net, "nodes/gauge").ok());
  auto files = wasm::Engine().compile(test::assemble(
      R"((module (import "velmor" "file_read" (func (param i32 i32 i32 i32) (result i32)))))"));
  Capabilities any_files;
  any_files.files = "read";
  EXPECT_TRUE(check_declared_imports(**files, any_files, "nodes/gauge").ok());
  // The same module without the declaration is refused, so it was the `files` value that let it
  // pass.
  EXPECT_FALSE(check_declared_imports(**files, Capabilities{}, "nodes/gauge").ok());

  // abi 2 is run like 1; a module declaring files without importing them starts.
  Guest abi2;
  abi2.abi = 2;
  PluginNodeFixture two(abi2, std::string(kCountPort) + "[capabilities]\nfiles = \"write\"\n");
  EXPECT_TRUE(instantiate_node(*two.type).ok());
}

TEST(NodeCalls, EnvelopeAndFaults) {
  Guest panicking;
  // The text is 54 bytes once its escapes are resolved: 28 for the header, a line break, 24 for
  // the indented message and another line break. The call below passes that length.
  panicking.extra =
      R"((data (i32.const 2048) "panicked at src/lib.rs:42:9:\n  the gauge has no edges\n"))";
  panicking.imports = R"((import "velmor" "panic" (func $panic (param i32 i32))))";
  // The import only hands over the text; the trap after it ends the run. The host must then report
  // the panic text and not the `unreachable`.
  panicking.run_body = "(call $panic (i32.const 2048) (i32.const 54)) unreachable";
  Guest trapping;
  trapping.run_body = "unreachable";
  Guest past;
  // The answer lies past the memory's end; velmor_free would panic if it were called.
  past.imports = panicking.imports;
  // A call to `velmor_free` would replace the expected fault with a panic text, so the case also
  // proves that an answer outside the memory is not freed.
  past.free_body = "(call $panic (i32.const 0) (i32.const 4))";
  // 131000 + 1000 = 132000 is past the 131072 bytes of the memory, although the answer starts
  // inside it.
  past.run_body = "(return (call $pack (i32.const 131000) (i32.const 1000)))";
  Guest not_json;
  not_json.run_answer = "not json";
  Guest bare;
  bare.run_answer = "[]";
  Guest refusing;
  // An `err` answer is an ordinary refusal by a node that still works, so its text arrives without
  // a prefix and the instance is kept.
  refusing.run_answer = R"({"err":"min must be below max"})";
  Guest odd_err;
  odd_err.run_answer = R"({"err":3,"ok":[]})";
  struct Case {
    const char* label;
    Guest guest;
    std::string expected;  // "" for success
    bool keeps_instance;
  };
  // The empty text in the `not json` row is not compared; that case has its own branch below,
  // because the parser's reason follows the fixed part.
  const Case cases[] = {
      {"panic", panicking, "nodes/gauge panicked: the gauge has no edges (at src/lib.rs:42:9)",
       false},
      {"trap", trapping, "nodes/gauge stopped with a fault: unreachable executed", false},
      {"past memory", past,
       "nodes/gauge stopped with a fault: the node's answer (1000 bytes at "
       "131000) lies outside its memory",
       false},
      {"not json", not_json, "", false},
      {"bare list", bare,
       "the node answered without `ok` or `err`; was it built with the velmor-node-sdk SDK?",
       false},
      {"err", refusing, "min must be below max", true},
      {"err not text", odd_err, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PluginNodeFixture node(c.guest);
    PluginNode plugin(node.type);
    // Configuring starts the instance, so whether one is left after the run shows what the run did
    // with it.
    ASSERT_TRUE(plugin.configure(toml::Value()).ok());
    const std::string text = error_text(plugin.run(NodeInputs()));
    if (std::string_view(c.label) == "not json") {
      EXPECT_EQ(text.rfind("nodes/gauge stopped with a fault: the node answered with something "
                           "that is not JSON: ",
                           0),
                0u)
          << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(plugin.has_instance(), c.keeps_instance);
  }
}

TEST(NodeCalls, InstanceLivesAcrossCallsUntilAFault) {
  Guest guest;
  // Lives in the instance, like `$configures`, and therefore counts the runs of this one instance
  // only.
  guest.extra = "(global $runs (mut i32) (i32.const 0))";
  // The third run loops forever.
  guest.run_body =
      "(global.set $runs (i32.add (global.get $runs) (i32.const 1)))"
      "(if (i32.eq (global.get $runs) (i32.const 3)) (then (loop $l (br $l))))";
  PluginNodeFixture node(guest);
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin.configure(toml::Value()).ok());
  ASSERT_TRUE(plugin.configure(settings("a = 1")).ok());  // configured again: same instance
  // Gives the count the node answered, or -1 when the run failed or did not answer exactly one
  // value.
  auto count = [&] {
    auto answer = plugin.run(NodeInputs());
    EXPECT_TRUE(answer.ok()) << error_text(answer);
    return answer.ok() && answer->size() == 1 ? std::get<std::int64_t>((*answer)[0].value) : -1;
  };
  // Two configure calls went to this instance. Running does not change the number, so the second
  // run answers the same.
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(count(), 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_text(plugin.run(NodeInputs())),
            "nodes/gauge ran for longer than 2000 ms and was stopped. A node that loops over "
            "every pixel of a large picture can; one that never finishes is a bug.");
  // The limit is 2000 ms; the lower bound leaves room for the timing and still shows that the run
  // was not stopped at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_FALSE(plugin.has_instance());
  // The run counter starts again as well, so this run is the first of its instance and does not
  // reach the loop.
  EXPECT_EQ(count(), 0);  // a new instance: nothing kept, not configured since
}

TEST(NodeCalls, CapabilityImportsLinkedAndConnectionsCloseWithTheInstance) {
  // A listener on loopback; the kernel completes the node's connections into its backlog.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the kernel choose a free one. `getsockname` reads it back once
  // the socket is bound.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

  // Each run opens a connection to the port at 4000 and answers the code plus 5 as its count.
  Guest guest;
  // Only `tcp_open` is called. The others are there to be linked, because a module cannot start
  // when one of its imports has no counterpart in the host.
  guest.imports =
      R"((import "velmor" "tcp_open" (func $tcp_open (param i32 i32 i32 i32) (result i32)))
  (import "velmor" "file_read" (func (param i32 i32 i32 i32) (result i32)))
  (import "velmor" "secret" (func (param i32 i32 i32 i32) (result i32)))
  (import "velmor" "log" (func (param i32 i32)))
  (import "velmor" "random_bytes" (func (param i32 i32) (result i32)))
  (import "velmor" "io_error" (func (param i32 i32) (result i32))))";
  guest.extra = R"((data (i32.const 3000) "127.0.0.1"))";
  const std::string answer = guest.run_answer;
  // 53 is the character `5`, so the code -4 is stored as `1`, 0 as `5` and 1 as `6`. The body
  // comes after the configure count is stored and overwrites it. The address text at 3000 is 9
  // bytes long.
  guest.run_body = fmt::format(
      "(i32.store8 (i32.const {}) (i32.add (i32.const 53) (call $tcp_open (i32.const 3000) "
      "(i32.const 9) (i32.load (i32.const 4000)) (i32.const 500))))",
      256 + answer.find("\"int\":0") + 6);
  PluginNodeFixture node(
      guest, std::string(kCountPort) +
                 "[capabilities]\nfiles = \"write\"\nnet = [\"tcp\"]\nsecrets = true\n");
  // Empty at first: the configure call below has to create the instance in it.
  std::unique_ptr<NodeInstance> slot;
  ASSERT_TRUE(call_node_export(*node.type, slot, NodeCallKind::Configure, "{}").ok());
  ASSERT_TRUE(slot);
  const std::int32_t port = ntohs(address.sin_port);
  // The port can be put into the memory only now that the instance exists. The node loads it as a
  // little-endian 32-bit number, and nothing in the module writes to 4000.
  std::memcpy(slot->instance->memory_base() + 4000, &port, 4);
  // Returns what was inside `ok`, without the envelope around it.
  auto run = [&] {
    auto answered = call_node_export(*node.type, slot, NodeCallKind::Run, "{}");
    EXPECT_TRUE(answered.ok()) << error_text(answered);
    return answered.ok() ? answered->dump() : "";
  };
  EXPECT_EQ(run(), R"([["count",{"int":1}]])");  // a fresh instance is dry: -4
  // Lets the next runs really connect; while the flag was set, the import answered -4.
  slot->state->dry = false;
  EXPECT_EQ(run(), R"([["count",{"int":5}]])");  // handle 0
  EXPECT_EQ(run(), R"([["count",{"int":6}]])");  // handle 1, the first still open
  const int first = ::accept(listener, nullptr, nullptr);
  const int second = ::accept(listener, nullptr, nullptr);
  // Destroying the instance must close both connections, which the node itself never does.
  slot.reset();
  char byte = 0;
  // `recv` answers 0 once the other side has closed. If the connection were still open, it would
  // wait here.
  EXPECT_EQ(::recv(first, &byte, 1, 0), 0);
  EXPECT_EQ(::recv(second, &byte, 1, 0), 0);
  ::close(first);
  ::close(second);
  ::close(listener);
}

// A pipe in the inspection's folder is refused within the call's time and the node goes on to
// answer; a range outside the memory ends the run with what the import could not reach.
TEST(NodeCalls, FileImportsNeitherHangNorReachOutsideTheMemory) {
  Guest guest;
  guest.imports =
      R"((import "velmor" "file_read" (func $file_read (param i32 i32 i32 i32) (result i32)))
  (import "velmor" "file_append" (func $file_append (param i32 i32 i32 i32) (result i32))))";
  // `$data` is 0 during the first run and set to 200000 at its end, so only the second run tries
  // the append.
  guest.extra = R"((data (i32.const 3000) "pipe") (global $data (mut i32) (i32.const 0)))";
  // The count is 5 plus the code of reading `pipe`; with data at 200000 the append comes first.
  guest.run_body = fmt::format(
      "(if (i32.ne (global.get $data) (i32.const 0)) (then (drop (call $file_append (i32.const "
      "3000) (i32.const 4) (global.get $data) (i32.const 5)))))"
      "(i32.store8 (i32.const {}) (i32.add (i32.const 53) (call $file_read (i32.const 3000) "
      "(i32.const 4) (i32.const 8192) (i32.const 64))))"
      "(global.set $data (i32.const 200000))",
      256 + guest.run_answer.find("\"int\":0") + 6);
  PluginNodeFixture node(guest, std::string(kCountPort) + "[capabilities]\nfiles = \"write\"\n");
  // Opening a pipe for reading normally waits until someone opens it for writing, and here nobody
  // does. An import that simply opened the file would hang.
  ASSERT_EQ(::mkfifo((node.inspection / "pipe").c_str(), 0644), 0);
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin.configure(toml::Value()).ok());
  const auto start = std::chrono::steady_clock::now();
  auto answer = plugin.run(NodeInputs());
  // Below the 2000 ms limit of a call, so the answer cannot have come from the run being stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_TRUE(answer.ok()) << error_text(answer);
  // 53 - 1 = 52 is the character `4`.
  EXPECT_EQ(std::get<std::int64_t>((*answer)[0].value), 4);  // -1, refused

  // The memory has 2 pages of 65536 bytes, and 200000 is past them. A refused file gives the node
  // a code, but a range it does not own ends the run.
  EXPECT_EQ(error_text(plugin.run(NodeInputs())),
            "nodes/gauge stopped with a fault: `file_append` cannot read its data: 5 bytes at "
            "200000 lie outside the node's memory of 131072 bytes");
  EXPECT_FALSE(plugin.has_instance());
}

TEST(NodeCalls, MemoryGrowthStopsAtTheLimitWithoutATrap) {
  Guest guest;
  // Written out because the body below addresses the digit directly: it is at index 23, so at 256
  // + 23 = 279. Changing this text moves it.
  guest.run_answer = R"({"ok":[["count",{"int":0}]]})";
  // count is 1 (configured once) plus 1 when growing past 1 GiB answered -1.
  guest.run_body =
      "(if (i32.eq (memory.grow (i32.const 16385)) (i32.const -1)) (then (i32.store8 (i32.const "
      "279) (i32.const 50))))";
  // 16384 pages of 64 KiB are 1 GiB, and the node asks for one page more. The module sets no
  // maximum and WebAssembly itself allows 65536 pages, so it is the host's limit that answers -1.
  // The node then stores 50, the character `2`, over the `1`.
  PluginNodeFixture node(guest);
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin.configure(toml::Value()).ok());
  auto answer = plugin.run(NodeInputs());
  ASSERT_TRUE(answer.ok()) << error_text(answer);
  EXPECT_EQ(std::get<std::int64_t>((*answer)[0].value), 2);
}

// --- PluginNode configure and run
// -------------------------------------------------------------------

constexpr std::string_view kPictureNode = R"([[input]]
name = "image"
types = ["image"]
required = true
[[input]]
name = "parts"
types = ["point"]
variadic = true
[[param]]
path = "area"
type = "region"
[[port]]
name = "count"
type = "int"
[[port]]
name = "out"
type = "image"
)";

TEST(PluginNodeConfigure, PortsAndRegions) {
  PluginNodeFixture node{Guest(), std::string(kPictureNode)};
  PluginNode plugin(node.type);
  // The region's `relative_to` names a fixture of another node, and that has to become an input of
  // this one.
  auto ports =
      plugin.configure(settings("area = { kind = \"rect\", center = [5, 5], size = [4, 2], "
                                "relative_to = \"find.fixture\" }"));
  ASSERT_TRUE(ports.ok()) << error_text(ports);
  std::vector<std::string> inputs;
  for (const PortDecl& port : ports->inputs) inputs.push_back(port.name);
  // The fixture input stands after the required input and before the variadic one. The indices
  // below depend on this order.
  EXPECT_EQ(inputs, (std::vector<std::string>{"image", "area.relative_to", "parts"}));
  EXPECT_EQ(ports->inputs[1].port_type.kind, ValueTypeKind::Fixture);
  EXPECT_TRUE(ports->inputs[1].required);
  EXPECT_EQ(ports->inputs[1].reference, "find.fixture");
  EXPECT_TRUE(ports->inputs[2].variadic);
  // A variadic input collects its values, so a declared `point` becomes an array of points.
  EXPECT_EQ(value_type_name(ports->inputs[2].port_type), "array<point>");
  ASSERT_EQ(ports->outputs.size(), 2u);
  EXPECT_EQ(ports->outputs[1].port_type.kind, ValueTypeKind::Image);

  // Unset and not required: no region, no port.
  auto plain = plugin.configure(toml::Value());
  // The same node configured again: the fixture input of the previous settings must not linger,
  // which leaves `image` and `parts`.
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->inputs.size(), 2u);

  const std::pair<std::string, std::string> refusals[] = {
      {"area = { kind = \"rect\", center = [5, 5], size = [4, 2], replicate = \"find.all\" }",
       "`area.replicate` is not available to a node of your own yet. One region per parameter."},
      {"area = 3", "parameter `area`: "},
  };
  for (const auto& [text, expected] : refusals) {
    // Cut to the length of the expected text, so the `area = 3` case checks only that the message
    // names the parameter.
    EXPECT_EQ(error_text(plugin.configure(settings(text))).substr(0, expected.size()), expected);
  }

  // This node has no picture input either, but an unset region is reported as missing first.
  PluginNodeFixture required(
      Guest(),
      "[[param]]\npath = \"zone\"\ntype = \"region\"\nrequired = true\n" + std::string(kCountPort));
  PluginNode needs(required.type);
  EXPECT_EQ(error_text(needs.configure(toml::Value())),
            "`zone` is not set, and this node cannot run without it. Draw the area on the "
            "picture, or set `zone` in the node's settings.");
  // A region on a node without a picture input is refused before the node is asked.
  Guest refusing;
  // If the guest were reached, this text would come out, so it shows on which side the refusal was
  // made.
  refusing.configure_answer = R"({"err":"never asked"})";
  PluginNodeFixture blind(
      refusing, "[[param]]\npath = \"zone\"\ntype = \"region\"\n" + std::string(kCountPort));
  PluginNode no_picture(blind.type);
  EXPECT_EQ(error_text(no_picture.configure(
                settings("zone = { kind = \"rect\", center = [1, 1], size = [1, 1] }"))),
            "a region is a set of pixels of a picture, and this node reads no picture. Declare an "
            "`[[input]]` with `types = [\"image\"]`.");
  // With the zone unset there is no region to refuse. The guest is asked this time, and its own
  // text appears.
  EXPECT_EQ(error_text(no_picture.configure(toml::Value())), "never asked");
}

TEST(PluginNodeRun, ReadsThePictureAndAnswersOneLikeIt) {
  // The node copies the whole 40 x 30 picture with image_read, counts its bright bytes and answers
  // the count and a picture made like the input from the copied bytes.
  Guest guest;
  guest.imports =
      R"((import "velmor" "image_read" (func $image_read (param i32 i32 i32 i32 i32 i32) (result i32))))";
  // The answer is put together in memory. The text at 3000 is 63 bytes long and ends just before
  // the number, so the digits start at 3063. `$answer_int` counts the n digits, writes them from
  // the last to the first and copies the 4 closing bytes from 2900 behind them: 63 + n + 4 = 67 +
  // n bytes. A count of three digits gives 70.
  guest.extra = R"(
  (data (i32.const 3000) "{\"ok\":[[\"out\",{\"image\":{\"like\":0,\"ptr\":8192}}],[\"count\",{\"int\":")
  (data (i32.const 2900) "}]]}")
  (func $count (param $end i32) (result i32) (local $i i32) (local $c i32)
    (local.set $i (i32.const 8192))
    (block $done (loop $l
      (br_if $done (i32.ge_u (local.get $i) (local.get $end)))
      (if (i32.gt_u (i32.load8_u (local.get $i)) (i32.const 127))
        (then (local.set $c (i32.add (local.get $c) (i32.const 1)))))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br $l)))
    (local.get $c))
  (func $answer_int (param $v i32) (result i64) (local $n i32) (local $t i32) (local $at i32)
    (local.set $n (i32.const 1))
    (local.set $t (local.get $v))
    (block $d (loop $l
      (br_if $d (i32.lt_u (local.get $t) (i32.const 10)))
      (local.set $t (i32.div_u (local.get $t) (i32.const 10)))
      (local.set $n (i32.add (local.get $n) (i32.const 1)))
      (br $l)))
    (local.set $at (i32.add (i32.const 3063) (local.get $n)))
    (local.set $t (local.get $v))
    (loop $w
      (local.set $at (i32.sub (local.get $at) (i32.const 1)))
      (i32.store8 (local.get $at) (i32.add (i32.const 48) (i32.rem_u (local.get $t) (i32.const 10))))
      (local.set $t (i32.div_u (local.get $t) (i32.const 10)))
      (br_if $w (i32.gt_u (local.get $t) (i32.const 0))))
    (memory.copy (i32.add (i32.const 3063) (local.get $n)) (i32.const 2900) (i32.const 4))
    (call $pack (i32.const 3000) (i32.add (i32.const 67) (local.get $n)))))";
  // The picture is grey with one byte per pixel: 40 x 30 = 1200 bytes from 8192, so counting stops
  // at 9392. A failed read traps, and the explicit return leaves the default answer unused.
  guest.run_body =
      "(if (i32.ne (call $image_read (i32.const 0) (i32.const 0) (i32.const 0) (i32.const 40) "
      "(i32.const 30) (i32.const 8192)) (i32.const 0)) (then unreachable))"
      "(return (call $answer_int (call $count (i32.const 9392))))";
  PluginNodeFixture node(guest, std::string(kPictureNode));
  PluginNode plugin(node.type);
  ASSERT_TRUE(plugin.configure(toml::Value()).ok());

  Image picture;
  std::vector<std::uint8_t> pixels(40 * 30);
  std::size_t bright = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Steps of 37 make neighbouring pixels differ, so a shifted or swapped row would change the
    // picture.
    pixels[i] = static_cast<std::uint8_t>((i * 37) % 256);
    // The same limit as in the node, which counts bytes greater than 127.
    bright += pixels[i] > 127;
  }
  picture.frame = Frame::create(40, 30, FrameFormat::Mono8, pixels).value();
  // The node never sees or sends this scale. It reaches the answered picture only through
  // `"like":0`, which names the input it resembles.
  picture.mm_per_px = 0.2;
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture)});
  // The variadic input is passed as an empty array, not left out.
  inputs.values.push_back({"parts", Value(Array{})});
  auto answer = plugin.run(inputs);
  ASSERT_TRUE(answer.ok()) << error_text(answer);
  ASSERT_EQ(answer->size(), 2u);
  // The values keep the order in which the node gave them; node.toml declares `count` before
  // `out`.
  EXPECT_EQ((*answer)[0].name, "out");
  EXPECT_EQ(value_get<Image>((*answer)[0].value), picture);  // same pixels, same description
  EXPECT_EQ((*answer)[1], (NamedValue{"count", Value(static_cast<std::int64_t>(bright))}));

  // The picture table is empty after the run: the same read in a configure call answers -1.
  Guest reader = guest;
  reader.configure_answer = R"({"err":"no picture"})";
  // Without the body the node falls back to the default run answer, which has no picture in it.
  reader.run_body.clear();
  // Replace configure by one that fails only when image_read succeeds.
  std::string wat = reader.wat();
  // Must match the text in `Guest::wat()` character for character. If it is not found, `replace`
  // throws for a position past the end.
  const std::string configure_head =
      "(global.set $configures (i32.add (global.get $configures) (i32.const 1)))";
  // -1 is the code for a handle outside the table. Any other answer traps, and the test would then
  // see a fault in place of `no picture`.
  wat.replace(wat.find(configure_head), configure_head.size(),
              configure_head +
                  "(if (i32.ne (call $image_read (i32.const 0) (i32.const 0) (i32.const 0) "
                  "(i32.const 1) (i32.const 1) (i32.const 8192)) (i32.const -1)) (then "
                  "unreachable))");
  const std::string manifest = manifest_text(std::string(kPictureNode));
  test::TempFolder other("plugrun");
  auto type = node_type(write_node(other, "gauge", manifest, wat), manifest);
  PluginNode again(type);
  EXPECT_EQ(error_text(again.configure(toml::Value())), "no picture");
  // Fills the picture table for one run. The configure call after it goes to the same instance,
  // since an `err` answer keeps it, and must find the table empty again.
  EXPECT_TRUE(again.run(inputs).ok());
  EXPECT_EQ(error_text(again.configure(toml::Value())), "no picture");
}

TEST(PluginNodeRun, AnswersAreCheckedPortByPort) {
  Guest undeclared;
  // Null is a value like others here: the port's name is refused before its being empty could
  // matter.
  undeclared.run_answer = R"({"ok":[["count",{"int":1}],["gap",null]]})";
  Guest wrong;
  wrong.run_answer = R"({"ok":[["count",{"str":"x"}]]})";
  Guest not_list;
  not_list.run_answer = R"({"ok":{}})";
  const std::pair<Guest, std::string> cases[] = {
      {undeclared,
       "nodes/gauge answered on port `gap`, which node.toml does not declare. Declared: count."},
      {wrong,
       "nodes/gauge, port `count`: it is declared int in node.toml, and the node answered "
       "with string"},
      {not_list, "a node answers with a list of [port, value]"},
  };
  for (const auto& [guest, expected] : cases) {
    PluginNodeFixture node(guest);
    PluginNode plugin(node.type);
    ASSERT_TRUE(plugin.configure(toml::Value()).ok());
    EXPECT_EQ(error_text(plugin.run(NodeInputs())), expected);
    // Unlike an `err` answer, an answer that breaks the node's own declaration costs it the
    // instance.
    EXPECT_FALSE(plugin.has_instance());
  }
}

}  // namespace
}  // namespace velmor::node_host

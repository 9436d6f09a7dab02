// Truth cases run on real plug-in nodes: test modules written here in WebAssembly text that echo
// the configure and run messages they were sent back on ports, or answer fixed values; and the
// bright-byte counter of the test fixtures, recorded, saved and checked again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "imaging/picture_codec.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/truth_judge.hpp"
#include "node_host/wasm_sections.hpp"
#include "node_host_support.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"
#include "toml/parse.hpp"
#include "wasm_fixture.hpp"

namespace velmor::node_host {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

using test_support::error_text;
using test_support::parse;

// The text as the body of a WebAssembly text string.
std::string wat_string_body(std::string_view text) {
  // Only the quote and the backslash are escaped. The assembler takes the escapes out again, so
  // {"ok":null} is longer in the source but still 11 bytes in the module's memory. Lengths given
  // to the module must therefore come from the text before this step.
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A node that keeps the configure message it was sent and answers every run with `pairs` (answer
// pairs written as JSON, each followed by a comma) and then the two messages as texts on the ports
// `configured` and `message`. `configure_answer` and `run_answer` replace its answers whole.
struct EchoNode {
  // The comma after each pair is needed because the pair for `configured` follows directly. An
  // example is ["count",{"int":5}], with its comma.
  std::string pairs;
  std::string configure_answer = R"({"ok":null})";
  std::string run_answer;  // empty: the echo

  // The answer is put together from fixed pieces and two messages: head, mid1, the configure
  // message, mid2, the run message, tail. Both messages are JSON placed inside a JSON string, so
  // the module escapes them while copying. It escapes only quotes and backslashes, and so relies
  // on the messages holding no raw control characters.
  std::string wat() const {
    const std::string head = run_answer.empty() ? "{\"ok\":[" + pairs : run_answer;
    const std::string mid1 = "[\"configured\",{\"str\":\"";
    const std::string mid2 = "\"}],[\"message\",{\"str\":\"";
    const std::string tail = "\"}]]}";
    // With the echo, $at is the write position: each call to $put or $escape returns the end of
    // what it wrote, and the answer's length is $at minus 262144. With a fixed answer, the text at
    // 2048 is returned in place. The sizes are those of the unescaped pieces, as they lie in
    // memory.
    const std::string run_body =
        run_answer.empty()
            ? fmt::format(
                  R"((local.set $at (call $put (i32.const 262144) (i32.const 2048) (i32.const {})))
    (local.set $at (call $put (local.get $at) (i32.const 4096) (i32.const {})))
    (local.set $at (call $escape (local.get $at) (i32.const 65536) (global.get $conf_len)))
    (local.set $at (call $put (local.get $at) (i32.const 4352) (i32.const {})))
    (local.set $at (call $escape (local.get $at) (local.get $p) (local.get $n)))
    (local.set $at (call $put (local.get $at) (i32.const 4608) (i32.const {})))
    (call $pack (i32.const 262144) (i32.sub (local.get $at) (i32.const 262144))))",
                  head.size(), mid1.size(), mid2.size(), tail.size())
            : fmt::format("(call $pack (i32.const 2048) (i32.const {}))", head.size());
    // The memory is 8 pages, 512 KiB: fixed texts from 1024, the kept configure message at 65536,
    // host allocations from 131072, the echo's answer at 262144. The head must fit in the 2048
    // bytes before mid1 at 4096. The configure message is copied away because resetting $bump lets
    // later messages overwrite it. $pack puts the address in the high 32 bits and the length in
    // the low 32. The JSON goes in as arguments, so its braces are not taken for placeholders.
    return fmt::format(
        R"((module
  (memory (export "memory") 8)
  (global $bump (mut i32) (i32.const 131072))
  (global $conf_len (mut i32) (i32.const 0))
  (data (i32.const 1024) "{configure}")
  (data (i32.const 2048) "{head}")
  (data (i32.const 4096) "{mid1}")
  (data (i32.const 4352) "{mid2}")
  (data (i32.const 4608) "{tail}")
  (func $pack (param $p i32) (param $n i32) (result i64)
    (i64.or (i64.shl (i64.extend_i32_u (local.get $p)) (i64.const 32))
            (i64.extend_i32_u (local.get $n))))
  (func $put (param $dst i32) (param $src i32) (param $n i32) (result i32)
    (memory.copy (local.get $dst) (local.get $src) (local.get $n))
    (i32.add (local.get $dst) (local.get $n)))
  (func $escape (param $dst i32) (param $src i32) (param $n i32) (result i32)
    (local $end i32) (local $c i32)
    (local.set $end (i32.add (local.get $src) (local.get $n)))
    (block $done (loop $l
      (br_if $done (i32.ge_u (local.get $src) (local.get $end)))
      (local.set $c (i32.load8_u (local.get $src)))
      (if (i32.or (i32.eq (local.get $c) (i32.const 34)) (i32.eq (local.get $c) (i32.const 92)))
        (then (i32.store8 (local.get $dst) (i32.const 92))
              (local.set $dst (i32.add (local.get $dst) (i32.const 1)))))
      (i32.store8 (local.get $dst) (local.get $c))
      (local.set $dst (i32.add (local.get $dst) (i32.const 1)))
      (local.set $src (i32.add (local.get $src) (i32.const 1)))
      (br $l)))
    (local.get $dst))
  (func (export "velmor_abi") (result i32) (i32.const 1))
  (func (export "velmor_alloc") (param $n i32) (result i32) (local $p i32)
    (local.set $p (global.get $bump))
    (global.set $bump (i32.add (global.get $bump) (local.get $n)))
    (local.get $p))
  (func (export "velmor_free") (param i32 i32))
  (func (export "velmor_configure") (param $p i32) (param $n i32) (result i64)
    (memory.copy (i32.const 65536) (local.get $p) (local.get $n))
    (global.set $conf_len (local.get $n))
    (global.set $bump (i32.const 131072))
    (call $pack (i32.const 1024) (i32.const {configure_len})))
  (func (export "velmor_run") (param $p i32) (param $n i32) (result i64) (local $at i32)
    (global.set $bump (i32.const 131072))
    {run_body})
))",
        fmt::arg("configure", wat_string_body(configure_answer)),
        fmt::arg("head", wat_string_body(head)), fmt::arg("mid1", wat_string_body(mid1)),
        fmt::arg("mid2", wat_string_body(mid2)), fmt::arg("tail", wat_string_body(tail)),
        fmt::arg("configure_len", configure_answer.size()), fmt::arg("run_body", run_body));
  }
};

// The text ends inside the [type] table, so whatever is appended has to begin with a table header
// of its own. A bare key there would become a key of [type].
constexpr std::string_view kManifestHead =
    "manifest_version = 1\n[type]\nid = \"acme/echo\"\nname = \"Echo\"\nplugin = \"acme\"\n"
    "version = \"0.1.0\"\ncategory = \"Measurements\"\nsummary = \"Echoes.\"\n";

// Every kind of input a case can give, two pictures, a list, a region setting and defaults.
constexpr std::string_view kEchoInputs = R"(
[[input]]
name = "image"
types = ["image"]
[[input]]
name = "second"
types = ["image"]
[[input]]
name = "limit"
types = ["int"]
[[input]]
name = "length"
types = ["f32"]
dimension = "length"
[[input]]
name = "where"
types = ["point"]
[[input]]
name = "pose"
types = ["fixture"]
[[input]]
name = "grade"
types = ["status"]
[[input]]
name = "on"
types = ["bool"]
[[input]]
name = "label"
types = ["string"]
[[input]]
name = "parts"
types = ["int"]
variadic = true
[[param]]
path = "roi.x"
type = "f32"
dimension = "length"
default = 1.0
[[param]]
path = "roi.y"
type = "f32"
dimension = "length"
default = 2.0
[[param]]
path = "area"
type = "region"
)";

// `count` is declared, but the plain echo answers it only when `pairs` says so. That gives the
// tests a port without an answer, and makes three the number of answers a run reports.
constexpr std::string_view kEchoPorts = R"(
[[port]]
name = "count"
type = "int"
[[port]]
name = "configured"
type = "string"
[[port]]
name = "message"
type = "string"
)";

// Writes a node folder in `root`/nodes/`name` with a source and a module built from it.
fs::path write_truth_node(const test::TempFolder& root, const std::string& name,
                          std::string_view manifest, const std::vector<std::uint8_t>& module) {
  const fs::path folder = root / "nodes" / name;
  root.write(folder / "node.toml", std::string(kManifestHead) + std::string(manifest));
  root.write(folder / "src/lib.rs", "// the node\n");
  const std::string bytes(module.begin(), module.end());
  // The source has to be on disk before this, since the fingerprint is taken from the folder. It
  // is stored in the module as a custom section, which ties the module to that source; editing
  // lib.rs afterwards would leave the two apart.
  const std::string fingerprint = source_fingerprint(folder).value().value();
  root.write(folder / "node.wasm",
             with_wasm_custom_section(bytes, kSourceSectionName, fingerprint).value());
  return folder;
}

// The folder is always nodes/echo, so a second echo in the same temporary folder would replace the
// first. Tests that need two of them use two roots. An empty manifest stands for the usual inputs
// and ports.
fs::path write_echo(const test::TempFolder& root, const EchoNode& node,
                    std::string_view manifest = {}) {
  const std::string text =
      manifest.empty() ? std::string(kEchoInputs) + std::string(kEchoPorts) : std::string(manifest);
  return write_truth_node(root, "echo", text, test::assemble(node.wat()));
}

// The width is widened before the multiplication so that the byte count is not worked out in 32
// bits. No scale is set on the image, so the node is sent none.
Image grey_picture(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
  Image image;
  image.frame = Frame::create(width, height, FrameFormat::Mono8,
                              std::vector<std::uint8_t>(std::size_t{width} * height, level))
                    .value();
  return image;
}

// The result refers into `run`, so the run has to outlive it.
const Value& answer_of(const TruthRun& run, const std::string& port) {
  for (const NamedValue& answer : run.answers) {
    if (answer.name == port) return answer.value;
  }
  // A port without an entry fails the test but still has to return a reference. The static value
  // outlives the call, and the caller can go on to its own checks.
  static const Value none;
  ADD_FAILURE() << "no answer on " << port;
  return none;
}

// The message a port of the echo carries, as JSON.
Json echoed(const TruthRun& run, const std::string& port) {
  const auto* text = std::get_if<std::string>(&answer_of(run, port));
  // Another kind of value gives a failure and a null JSON value instead of an exception from the
  // parser. A failed test then reads as `is not text`.
  if (text == nullptr) {
    ADD_FAILURE() << port << " is not text";
    return Json();
  }
  return Json::parse(*text);
}

// --- Settings ------------------------------------------------------------------------------------

TEST(TruthOverlay, Rules) {
  // Tables are merged key by key at any depth, so { inner = { b = 3 } } leaves `a` in `inner`
  // alone. When either side is not a table, the new value takes the place of the old one, as with
  // 3 over { x = 1 } and the other way round.
  const struct {
    std::string base;
    std::string over;
    std::string merged;
  } cases[] = {
      // A tagged table replaces the default whole.
      {"region = { kind = \"rect\", center = [1, 2], size = [3, 4] }",
       "region = { kind = \"circle\", radius = 5 }", "region = { kind = \"circle\", radius = 5 }"},
      {"roi = { x = 1, y = 2 }", "roi = { x = 5 }", "roi = { x = 5, y = 2 }"},
      {"roi = { inner = { a = 1, b = 2 } }", "roi = { inner = { b = 3 }, c = 4 }",
       "roi = { inner = { a = 1, b = 3 }, c = 4 }"},
      {"roi = 3", "roi = { x = 5 }", "roi = { x = 5 }"},
      {"roi = { x = 1 }", "roi = 3", "roi = 3"},
      {"a = 1", "b = [1, 2]", "a = 1\nb = [1, 2]"},
  };
  for (const auto& c : cases) {
    toml::Value base = parse(c.base);
    overlay_settings(base, parse(c.over));
    EXPECT_EQ(base, parse(c.merged)) << c.over;
  }
  toml::Value base = parse("roi = { x = 1 }");
  // The rule holds at the top as well: settings that are no table replace the whole base, not just
  // a key of it.
  overlay_settings(base, toml::Value::integer(3));
  EXPECT_EQ(base, toml::Value::integer(3));
}

// --- Inputs --------------------------------------------------------------------------------------

TEST(TruthInputs, CaseInputValues) {
  // The dimension comes from the input's declared type, not from the case. A case writes a bare
  // number and the value takes on the length.
  const ValueType length = ValueType::f32(Dimension{1, 0, 0, 0, 0});
  // A whole number is accepted where a float is wanted, so 3 becomes 3.0. Parts left out of a
  // point or fixture are 0, and so is a `y` that is not a number. The scale of a point may be
  // written as a whole number too.
  const struct {
    ValueType type;
    std::string toml;
    Value value;
  } cases[] = {
      {ValueType::of(ValueTypeKind::Bool), "true", Value(true)},
      {ValueType::of(ValueTypeKind::Int), "3", Value(std::int64_t{3})},
      {length, "3", Value(Scalar{3.0, Dimension{1, 0, 0, 0, 0}, false})},
      {length, "2.5", Value(Scalar{2.5, Dimension{1, 0, 0, 0, 0}, false})},
      {ValueType::of(ValueTypeKind::String), "\"a\"", Value(std::string("a"))},
      {ValueType::of(ValueTypeKind::Status), "\"warn\"", Value(Verdict::warn)},
      {ValueType::of(ValueTypeKind::Point), "{ x = 10 }", Value(PointValue{{10, 0}, {}})},
      {ValueType::of(ValueTypeKind::Point), "{ x = 1.5, y = \"no\", mm_per_px = 2 }",
       Value(PointValue{{1.5, 0}, Units{2.0, std::nullopt}})},
      {ValueType::of(ValueTypeKind::Fixture), "{ angle = 90 }",
       Value(Fixture{0, 0, 90, false, {}})},
  };
  for (const auto& c : cases) {
    // A value alone is not a TOML document, so each one is parsed under the key `v` and taken out
    // again.
    const toml::Value given = parse("v = " + c.toml).as_table().find("v")[0];
    auto value = case_input_value("v", c.type, given);
    ASSERT_TRUE(value.ok()) << c.toml << ": " << error_text(value);
    EXPECT_EQ(*value, c.value) << c.toml;
  }
  // Only the input's name and type change between refusals; the list of what a case can give is
  // the same for each.
  const auto refusal = [](const std::string& name, const std::string& type) {
    return "input `" + name + "` is " + type +
           ", and a truth case can give a number, a whole number, true or false, text, a verdict "
           "(\"pass\", \"warn\", \"fail\", \"none\"), a fixture as              { x, y, angle }, "
           "or a point as { x, y, mm_per_px }";
  };
  // The conversion from whole number to float does not go the other way: 3.0 is refused for an
  // int. A 1 is not taken for true, and "ok" is not one of the four verdicts. Images, regions and
  // arrays have no form in a case, whatever is written.
  const struct {
    ValueType type;
    std::string toml;
    std::string type_name;
  } refused[] = {
      {ValueType::of(ValueTypeKind::Int), "3.0", "int"},
      {ValueType::of(ValueTypeKind::Bool), "1", "bool"},
      {ValueType::of(ValueTypeKind::Status), "\"ok\"", "status"},
      {ValueType::of(ValueTypeKind::Fixture), "3", "fixture"},
      {ValueType::of(ValueTypeKind::Image), "\"a.png\"", "image"},
      {ValueType::of(ValueTypeKind::Region), "{ x = 1 }", "region"},
      {ValueType::array(ValueType::of(ValueTypeKind::Int)), "[1]", "array<int>"},
  };
  for (const auto& c : refused) {
    const toml::Value given = parse("v = " + c.toml).as_table().find("v")[0];
    EXPECT_EQ(error_text(case_input_value("v", c.type, given)), refusal("v", c.type_name));
  }
}

TEST(TruthRunCase, SettingsInputsAndFrameReachTheNode) {
  test::TempFolder root("truthrun");
  const fs::path node = write_echo(root, EchoNode{});
  // The entries of `parts` cover the ways to fill a list: a value, a verdict that wins over the
  // value beside it, a verdict that is not text and so gives way to the value, an entry with
  // neither, and a text. `unknown` matches no declared input and must not reach the node or stop
  // the run.
  const toml::Value inputs = parse(R"(
limit = 3
length = 3
where = { x = 10 }
pose = { angle = 90 }
grade = "fail"
on = true
label = "a"
parts = [{ ref = "a.v", value = 3 }, { ref = "b.v", verdict = "fail", value = 1 },
         { ref = "c.v", verdict = 1, value = 2.5 }, { ref = "d.v" }, { ref = "e.v", value = "s" }]
"area.relative_to" = { x = 5.0, y = 6.0, angle = 0.0 }
unknown = 7
)");
  // Only roi.x is set, so roi.y has to come from the manifest's default. The region names a
  // fixture in `relative_to`, but no other node runs here, so its pose comes from the case's input
  // `area.relative_to`.
  const toml::Value settings = parse(
      "roi = { x = 5.0 }\narea = { kind = \"rect\", center = [2, 2], size = [2, 2], "
      "relative_to = \"find.pose\" }");
  auto run =
      run_truth_case(node, grey_picture(4, 3, 9), settings, inputs, CaseFrame{3, 1700000000123});
  ASSERT_TRUE(run.ok()) << error_text(run);
  ASSERT_FALSE(run->fault) << *run->fault;
  EXPECT_EQ(run->picture.frame.width(), 4u);
  EXPECT_EQ(answer_of(*run, "count"), Value(Absence{}));  // not answered: absent (none)

  const Json configured = echoed(*run, "configured");
  // The case's 5.0 is laid over the default 1.0, and the 2.0 for y is the default. This shows that
  // the node receives the merged settings and not the bare ones of the case.
  EXPECT_EQ(configured["params"]["roi"], (Json{{"x", 5.0}, {"y", 2.0}})) << configured.dump();

  const Json message = echoed(*run, "message");
  EXPECT_EQ(message["frame"], (Json{{"index", 3}, {"unix_ms", 1700000000123}}));
  const Json& in = message["inputs"];
  EXPECT_EQ(in["image"]["image"]["width"], 4);  // the first image input gets the picture
  // The single picture goes to the first image input only. A second one is left out of the
  // message, not sent as null.
  EXPECT_FALSE(in.contains("second"));
  EXPECT_FALSE(in.contains("unknown"));
  EXPECT_FALSE(in.contains("area.relative_to"));  // the region is placed on it instead
  EXPECT_EQ(in["limit"], (Json{{"int", 3}}));
  // `limit` and `length` are both written as 3. The declared types make the first an int and the
  // second a scalar holding 3.0.
  EXPECT_EQ(in["length"]["scalar"]["value"], 3.0);
  EXPECT_EQ(in["where"]["point"]["at"], (Json{10.0, 0.0}));
  EXPECT_EQ(in["pose"]["fixture"]["angle"], 90.0);
  EXPECT_EQ(in["grade"], (Json{{"status", "fail"}}));
  EXPECT_EQ(in["on"], (Json{{"bool", true}}));
  EXPECT_EQ(in["label"], (Json{{"str", "a"}}));
  const Json& list = in["parts"]["list"];
  // The size is asserted first because the lines below index into the list.
  ASSERT_EQ(list.size(), 5u) << in["parts"].dump();
  EXPECT_EQ(list[0]["ref"], "a.v");
  EXPECT_EQ(list[0]["value"], (Json{{"int", 3}}));
  // The entry gave both `verdict = "fail"` and `value = 1`, and the verdict is what arrives.
  EXPECT_EQ(list[1]["value"], (Json{{"status", "fail"}}));
  EXPECT_EQ(list[2]["value"]["scalar"]["value"], 2.5);
  // An entry with only a `ref` keeps its place in the list with a null value, so the references
  // still line up with the values.
  EXPECT_TRUE(list[3]["value"].is_null());
  EXPECT_EQ(list[4]["value"], (Json{{"str", "s"}}));
  // The region hangs off the fixture at (5, 6): its 2 x 2 square about (2, 2) lies about (7, 8).
  EXPECT_EQ(message["regions"]["area"]["bounds"], (Json{6, 7, 9, 10})) << message.dump();
}

TEST(TruthRunCase, WithoutAFrameAndWithSettingsThatAreNotATable) {
  test::TempFolder root("truthrun");
  const fs::path node = write_echo(root, EchoNode{});
  // The settings are the number 3, which replaces the defaults whole, so `params` is 3 and not a
  // table. This form of the call takes no frame, and the node is sent a null one.
  auto run = run_truth_case_for_try(node, grey_picture(1, 1, 0), toml::Value::integer(3),
                                    toml::Value::table({}));
  ASSERT_TRUE(run.ok()) << error_text(run);
  ASSERT_FALSE(run->fault) << *run->fault;
  EXPECT_EQ(echoed(*run, "configured")["params"], 3);
  EXPECT_TRUE(echoed(*run, "message")["frame"].is_null());

  // The last frame number there is, at once; a time before 1970 gives the frame no clock.
  auto last = run_truth_case(node, grey_picture(1, 1, 0), toml::Value::table({}),
                             toml::Value::table({}), CaseFrame{INT64_MAX, -5});
  ASSERT_TRUE(last.ok()) << error_text(last);
  // The index arrives as given, with no loss at the top of the 64-bit range. The time of -5 ms
  // becomes null, while the frame itself is still sent.
  EXPECT_EQ(echoed(*last, "message")["frame"], (Json{{"index", INT64_MAX}, {"unix_ms", nullptr}}));
}

TEST(TruthRunCase, RefusedInputsAreErrors) {
  test::TempFolder root("truthrun");
  const fs::path node = write_echo(root, EchoNode{});
  // One message covers everything that can be wrong with a list: a verdict that is not one of the
  // four, a `ref` left out or not text, a value that is itself a list, an entry that is no table,
  // and no list at all.
  const std::string list_refusal =
      "input `parts` takes a list of { ref = \"\u2026\", value = \u2026 }, with `verdict = "
      "\"pass\"` for a verdict and no value for an entry that came out absent";
  const std::pair<std::string, std::string> cases[] = {
      {"image = \"x.png\"",
       "input `image` is image, and a truth case can give a number, a whole number, true or "
       "false, text, a verdict (\"pass\", \"warn\", \"fail\", \"none\"), a fixture as          "
       "    { x, y, angle }, or a point as { x, y, mm_per_px }"},
      {"parts = [{ ref = \"a\", verdict = \"ok\" }]", list_refusal},
      {"parts = [{ value = 1 }]", list_refusal},
      {"parts = [{ ref = 1, value = 1 }]", list_refusal},
      {"parts = [{ ref = \"a\", value = [1] }]", list_refusal},
      {"parts = [3]", list_refusal},
      {"parts = { ref = \"a\" }", list_refusal},
      {"\"area.relative_to\" = 3",
       "input `area.relative_to` is fixture, and a truth case can give a number, a whole number, "
       "true or false, text, a verdict (\"pass\", \"warn\", \"fail\", \"none\"), a fixture as    "
       "          { x, y, angle }, or a point as { x, y, mm_per_px }"},
  };
  // These are mistakes in the case, so the call itself fails. Compare the next test, where the
  // node refuses or faults and the call succeeds with `fault` set.
  for (const auto& [inputs, error] : cases) {
    EXPECT_EQ(error_text(run_truth_case(node, grey_picture(1, 1, 0), toml::Value::table({}),
                                        parse(inputs), std::nullopt)),
              error)
        << inputs;
  }
  // An empty list is an empty array with no references.
  auto empty = run_truth_case(node, grey_picture(1, 1, 0), toml::Value::table({}),
                              parse("parts = []"), std::nullopt);
  ASSERT_TRUE(empty.ok()) << error_text(empty);
  // Giving an empty list differs from leaving the input out: the node still receives `parts`, as a
  // list with nothing in it.
  EXPECT_EQ(echoed(*empty, "message")["inputs"]["parts"], (Json{{"list", Json::array()}}));

  EXPECT_EQ(
      error_text(run_truth_case(root / "nodes/none", grey_picture(1, 1, 0), toml::Value::table({}),
                                toml::Value::table({}), std::nullopt)),
      "No such file or directory");
}

TEST(TruthRunCase, RefusalsAndFaultsAreTheRunsFault) {
  test::TempFolder root("truthrun");
  EchoNode refusing;
  // The module answers its configure call with `err`. The host's prefix `refused its settings: `
  // tells this apart from an error of the run, which is passed on below without any prefix.
  refusing.configure_answer = R"({"err":"`roi.x` must be below 3"})";
  auto refused = run_truth_case(write_echo(root, refusing), grey_picture(1, 1, 0),
                                toml::Value::table({}), toml::Value::table({}), std::nullopt);
  ASSERT_TRUE(refused.ok()) << error_text(refused);
  EXPECT_EQ(refused->fault, "refused its settings: `roi.x` must be below 3");
  // A run that went wrong still lists every declared port, three for the echo, each absent. Code
  // that looks up a port by name finds an entry either way.
  ASSERT_EQ(refused->answers.size(), 3u);
  for (const NamedValue& answer : refused->answers) EXPECT_EQ(answer.value, Value(Absence{}));

  // A second root is needed because write_echo would put this node in the same folder as the
  // first.
  test::TempFolder other("truthrun");
  EchoNode faulting;
  faulting.run_answer = R"({"err":"the gauge is blind"})";
  auto faulted = run_truth_case(write_echo(other, faulting), grey_picture(1, 1, 0),
                                toml::Value::table({}), toml::Value::table({}), std::nullopt);
  ASSERT_TRUE(faulted.ok()) << error_text(faulted);
  EXPECT_EQ(faulted->fault, "the gauge is blind");
  EXPECT_EQ(faulted->answers.size(), 3u);
}

TEST(TruthRunCase, NeverLive) {
  // The journal node appends a line to a file of the inspection and answers what file_append
  // answered plus 5: 1 when the write was only described.
  test::TempFolder root("truthdry");
  const std::string module =
      read_file(test::source_file("tests/fixtures/plugin_nodes/journal.wasm")).value();
  // The manifest asks for the right to write files, so it is the run and not a lack of permission
  // that keeps the write from happening.
  const fs::path node = write_truth_node(
      root, "journal",
      "[capabilities]\nfiles = \"write\"\n[[port]]\nname = \"count\"\ntype = \"int\"\n",
      std::vector<std::uint8_t>(module.begin(), module.end()));
  // Both ways of running are tried, since a case that carries a frame must be no more live than
  // one without.
  for (const std::optional<CaseFrame>& frame :
       {std::optional<CaseFrame>(), std::optional<CaseFrame>(CaseFrame{2, 5})}) {
    auto run = run_truth_case(node, grey_picture(1, 1, 0), toml::Value::table({}),
                              toml::Value::table({}), frame);
    ASSERT_TRUE(run.ok()) << error_text(run);
    ASSERT_FALSE(run->fault) << *run->fault;
    // The 1 is -4 + 5, so file_append answered -4 here.
    EXPECT_EQ(answer_of(*run, "count"), Value(std::int64_t{1}));
  }
  // The node believes it has appended a line, and the inspection's folder shows that nothing was
  // written.
  EXPECT_FALSE(fs::exists(root / "journal"));
}

// --- Pictures ------------------------------------------------------------------------------------

TEST(TruthCasePicture, LoadedAsRgbWithTheCasesScale) {
  test::TempFolder root("truthpic");
  // Two rows of three grey pixels. The third pixel, 200, is the one looked up below.
  const std::vector<std::uint8_t> grey = {0, 100, 200, 255, 10, 20};
  const std::vector<std::uint8_t> png = imaging::encode_png(grey, 3, 2, 1).value();
  const fs::path file = root.write_bytes("nodes/gauge/truth/p.png", png);
  auto image = load_case_picture(file, 0.05);
  ASSERT_TRUE(image.ok()) << error_text(image);
  EXPECT_EQ(image->frame.pixel_format(), FrameFormat::Rgb8);
  EXPECT_EQ(image->frame.width(), 3u);
  // After loading, each pixel takes three bytes, so 3 * 2 + 1 is the middle byte of the third
  // pixel. Grey turns into three equal channels, which is why it still holds 200.
  EXPECT_EQ(image->frame.data()[3 * 2 + 1], 200);
  EXPECT_EQ(image->mm_per_px, 0.05);
  EXPECT_TRUE(transform_is_identity(image->transform));
  EXPECT_FALSE(image->robot);

  // Only the start of the message is compared here and for bad.png, because the reason after the
  // colon belongs to whatever read the file.
  root.write("nodes/gauge/truth/p.bmp", "BM");
  EXPECT_EQ(error_text(load_case_picture(root / "nodes/gauge/truth/p.bmp", std::nullopt))
                .rfind("nodes/gauge/truth/p.bmp could not be read as a picture: ", 0),
            0u);
  root.write("nodes/gauge/truth/bad.png", "not a png");
  EXPECT_EQ(error_text(load_case_picture(root / "nodes/gauge/truth/bad.png", std::nullopt))
                .rfind("nodes/gauge/truth/bad.png could not be read as a picture: ", 0),
            0u);
}

// --- Checking ------------------------------------------------------------------------------------

TruthCase case_of(const fs::path& node, const std::string& text) {
  // Each call writes the same c.toml over the last one. A case returned earlier is a copy and does
  // not change with it.
  const fs::path file = node / "truth/c.toml";
  fs::create_directories(file.parent_path());
  EXPECT_TRUE(write_file(file, text).ok());
  auto read = read_truth_case(file);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed read is noted with
  // EXPECT_TRUE and an empty case is returned.
  EXPECT_TRUE(read.ok()) << error_text(read);
  return read.ok() ? *read : TruthCase{};
}

TEST(TruthCheck, LinesOfOneCase) {
  test::TempFolder root("truthcheck");
  EchoNode fixed;
  // The fixed 5 on `count` comes before the two echoed ports, which makes it possible to judge a
  // number and see the message sent in the same run.
  fixed.pairs = R"(["count",{"int":5}],)";
  const fs::path node = write_echo(root, fixed);

  // Judged lines, in the case's order; a met expectation gives none.
  auto judged = check_truth_case(
      node, case_of(node,
                    "mm_per_px = 0.5\n[expect]\ncount = 4\nconfigured = \"present\"\n"
                    "message = \"absent\"\n"));
  ASSERT_TRUE(judged.ok()) << error_text(judged);
  // Three expectations give two lines: `configured` is present as expected and says nothing.
  ASSERT_EQ(judged->size(), 2u);
  EXPECT_EQ((*judged)[0], "count is 5, expected 4 \u00b1 0.000000004");
  // Without a picture the node runs on one grey pixel, and the case's scale is not used.
  const std::string message = (*judged)[1];
  ASSERT_EQ(message.rfind("message is {", 0), 0u) << message;
  // `message is ` is 11 characters long, so the JSON starts at 11 and ends where `, expected`
  // begins. The line is judged as not met on purpose: expecting `absent` makes the check print the
  // message the node was sent.
  const Json sent = Json::parse(message.substr(11, message.find(", expected") - 11));
  EXPECT_EQ(
      sent["inputs"]["image"]["image"],
      (Json{{"channels", 1}, {"handle", 0}, {"height", 1}, {"mm_per_px", nullptr}, {"width", 1}}));

  // The answer is 5, exactly 1 away from 4, and the limit counts as met.
  auto passed =
      check_truth_case(node, case_of(node, "[expect]\ncount = { value = 4, within = 1 }\n"));
  ASSERT_TRUE(passed.ok());
  EXPECT_TRUE(passed->empty());

  // A port the node no longer has: only that line.
  auto gone =
      check_truth_case(node, case_of(node, "[expect]\ncount = 9\nwidth = 3\nzone = \"absent\"\n"));
  ASSERT_TRUE(gone.ok());
  // The 5 would not meet the 9 either, but ports that are gone are reported instead of judged
  // lines. `zone` counts as gone too, although an absent answer is just what the case expects of
  // it.
  EXPECT_EQ(*gone, std::vector<std::string>{
                       "recorded for answers this node no longer has (`width`, `zone`). Record it "
                       "again under the same name, or delete it."});

  // A picture that cannot be read is an error.
  EXPECT_EQ(error_text(check_truth_case(
                node, case_of(node, "picture = \"missing.png\"\n[expect]\ncount = 4\n"))),
            "nodes/echo/truth/missing.png could not be read as a picture: No such file or "
            "directory");

  test::TempFolder other("truthcheck");
  EchoNode faulting;
  faulting.run_answer = R"({"err":"the gauge is blind"})";
  const fs::path blind = write_echo(other, faulting);
  // After a fault every answer is absent, so `count = "absent"` would be met if it were judged.
  // The fault has to come first, or a broken node would pass this case.
  auto faulted = check_truth_case(blind, case_of(blind, "[expect]\ncount = \"absent\"\n"));
  ASSERT_TRUE(faulted.ok());
  EXPECT_EQ(*faulted, std::vector<std::string>{"faulted: the gauge is blind"});
}

TEST(TruthCheck, RecordedAnswersAndTheirExpectations) {
  TruthRun run;
  run.answers = {{"count", Value(std::int64_t{4})},
                 {"ratio", Value(Scalar{2.5, Dimension{2, 0, 0, 0, 0}, true})},
                 {"name", Value(std::string("A"))},
                 {"grade", Value(Verdict::warn)},
                 {"where", Value(PointValue{})},
                 {"gone", Value(Absence{})},
                 {"on", Value(false)}};
  // Numbers keep their value with a tolerance of a billionth of it, so 2.5 gets 0.0000000025; the
  // unit is not recorded. A verdict becomes its text. A point has no form of its own in a case and
  // can only be expected to be present.
  const std::vector<PortExpectation> expected = {{"count", Expectation::number(4, 0.000000004)},
                                                 {"ratio", Expectation::number(2.5, 0.0000000025)},
                                                 {"name", Expectation::text("A")},
                                                 {"grade", Expectation::text("warn")},
                                                 {"where", Expectation::present()},
                                                 {"gone", Expectation::absent()},
                                                 {"on", Expectation::boolean(false)}};
  const std::vector<PortExpectation> recorded = expectations_from_answers(run);
  EXPECT_EQ(recorded, expected);
  // Judged against the answers they came from, every one is met, also after a save and a read.
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_FALSE(recorded[i].second.judge(recorded[i].first, run.answers[i].value));
  }
  test::TempFolder root("truthrec");
  const fs::path picture = root.write("p.png", "x");
  // Neither the node's folder nor its `truth` folder exists yet; saving makes them. The picture
  // lies outside, so it is copied in.
  auto saved = save_truth_case(root / "nodes/n", "rec", picture, toml::Value::table({}), recorded,
                               std::nullopt);
  ASSERT_TRUE(saved.ok()) << error_text(saved);
  auto read = read_truth_case(*saved);
  ASSERT_TRUE(read.ok()) << error_text(read);
  for (const auto& [port, expectation] : read->expect) {
    // Reading returns the expectations in name order, no longer in that of the answers, so each
    // answer is looked up by name here.
    const auto answer = std::find_if(run.answers.begin(), run.answers.end(),
                                     [&](const NamedValue& a) { return a.name == port; });
    EXPECT_FALSE(expectation.judge(port, answer->value)) << port;
  }
}

TEST(TruthCheck, RecordSaveCheckThenTheAnswerMoves) {
  // The bright-byte counter of the fixtures, on a picture that is saved with the case.
  test::TempFolder root("truthflow");
  const std::string module =
      read_file(test::source_file("tests/fixtures/plugin_nodes/bright.wasm")).value();
  const fs::path node =
      write_truth_node(root, "bright",
                       "[[input]]\nname = \"image\"\ntypes = [\"image\"]\n[[port]]\nname = "
                       "\"count\"\ntype = \"int\"\n",
                       std::vector<std::uint8_t>(module.begin(), module.end()));
  // The node counts the bright bytes among the first width bytes of each row: with three bright
  // pixels (nine bright bytes) at the start of the first row, 8.
  std::vector<std::uint8_t> pixels(8 * 4, 0);
  // Row 0 is 8 pixels wide and starts with these three. Loading turns every grey pixel into three
  // equal bytes, so the row begins with nine bytes of 250.
  for (std::size_t i = 0; i < 3; ++i) pixels[i] = 250;
  const fs::path picture =
      root.write_bytes("shots/part.png", imaging::encode_png(pixels, 8, 4, 1).value());

  auto image = load_case_picture(picture, std::nullopt);
  ASSERT_TRUE(image.ok()) << error_text(image);
  // The first run has no expectations to meet. Its answers are what the case is then made from.
  auto tried = run_truth_case_for_try(node, *image, toml::Value::table({}), toml::Value::table({}));
  ASSERT_TRUE(tried.ok()) << error_text(tried);
  ASSERT_FALSE(tried->fault) << *tried->fault;
  EXPECT_EQ(answer_of(*tried, "count"), Value(std::int64_t{8}));

  // The picture lies outside the node, so it is copied to truth/five.png. The case is judged on
  // that copy from now on, and shots/part.png no longer matters to it.
  auto saved = save_truth_case(node, "five", picture, toml::Value::table({}),
                               expectations_from_answers(*tried), std::nullopt);
  ASSERT_TRUE(saved.ok()) << error_text(saved);
  auto cases = read_truth_cases(node);
  ASSERT_TRUE(cases.ok()) << error_text(cases);
  ASSERT_EQ(cases->size(), 1u);
  auto check = check_truth_case(node, cases->front());
  ASSERT_TRUE(check.ok()) << error_text(check);
  // The same node on the same picture gives the same 8, so a case just recorded has to pass.
  EXPECT_TRUE(check->empty());

  // With a width of 8, index 8 is the first pixel of the second row. It adds three bright bytes
  // within the part of that row the node counts: 8 + 3 = 11.
  pixels[8] = 250;
  // The copy beside the case is overwritten, while the case in memory stays as it was read. It
  // holds only the picture's path, so the next check loads the new bytes.
  root.write_bytes(node / "truth/five.png", imaging::encode_png(pixels, 8, 4, 1).value());
  auto moved = check_truth_case(node, cases->front());
  ASSERT_TRUE(moved.ok()) << error_text(moved);
  // The tolerance comes from the recorded 8, 8 * 1e-9, and not from the new answer.
  EXPECT_EQ(*moved, std::vector<std::string>{"count is 11, expected 8 \u00b1 0.000000008"});
}

}  // namespace
}  // namespace velmor::node_host

// Reading cargo's message lines, and the JSON forms of compiler messages and build outcomes.
#include <gtest/gtest.h>

#include <string>

#include "base/json_write.hpp"
#include "node_builder/build_json.hpp"
#include "node_builder/cargo_messages.hpp"

namespace velmor::node_builder {
namespace {

// A compiler-message line of the node's own package with one primary span.
constexpr std::string_view kError =
    R"({"reason":"compiler-message","package_id":"path+file:///i/nodes/gauge#0.1.0",)"
    R"("message":{"level":"error","message":"mismatched types","rendered":"error[E0308]: x\n",)"
    R"("spans":[{"is_primary":false,"file_name":"src/other.rs","line_start":1,"column_start":1,)"
    R"("label":null},{"is_primary":true,"file_name":"src\\lib.rs","line_start":12,)"
    R"("column_start":5,"label":"expected `f64`"}]}})";

TEST(CargoMessages, LinesOfEveryKind) {
  const std::string output =
      std::string(kError) + "\r\n" +
      "   Compiling gauge v0.1.0 (not JSON)\n"
      "[1,2]\n"
      R"({"reason":"build-finished","success":false})"
      "\n"
      // A note is not kept; nor is a level that is not a text.
      R"({"reason":"compiler-message","message":{"level":"note","message":"n"}})"
      "\n"
      R"({"reason":"compiler-message","message":{"level":7,"message":"n"}})"
      "\n"
      // No primary span, and a library in the registry id of the newer form.
      R"({"reason":"compiler-message","package_id":"registry+https://github.com/rust-lang/crates.io-index#fft@1.0.2",)"
      R"("message":{"level":"warning","message":"unused","rendered":"warning: unused\n",)"
      R"("spans":[{"is_primary":false,"file_name":"a.rs","line_start":3,"column_start":4}]}})"
      "\n"
      // The older form of id that Debian's cargo writes gives no library; spans that are no
      // list give no place; a negative line is no line.
      R"x({"reason":"compiler-message","package_id":"fft 1.0.2 (registry+https://github.com/rust-lang/crates.io-index)",)x"
      R"("message":{"level":"warning","spans":{}}})"
      "\n"
      R"({"reason":"compiler-message","message":{"level":"warning","message":3,)"
      R"("spans":[{"is_primary":true,"line_start":-1,"column_start":2.5}]}})"
      "\n";
  const CargoMessages messages = read_cargo_messages(output);
  EXPECT_EQ(messages.artifact, std::nullopt);
  ASSERT_EQ(messages.diagnostics.size(), 4u);

  const BuildDiagnostic& error = messages.diagnostics[0];
  EXPECT_EQ(error.level, "error");
  EXPECT_EQ(error.message, "mismatched types");
  EXPECT_EQ(error.rendered, "error[E0308]: x\n");
  EXPECT_EQ(error.file, "src/lib.rs");
  EXPECT_EQ(error.line, 12u);
  EXPECT_EQ(error.column, 5u);
  EXPECT_EQ(error.label, "expected `f64`");
  EXPECT_EQ(error.library, std::nullopt);

  const BuildDiagnostic& unplaced = messages.diagnostics[1];
  EXPECT_EQ(unplaced.level, "warning");
  EXPECT_EQ(unplaced.file, std::nullopt);
  EXPECT_EQ(unplaced.line, std::nullopt);
  EXPECT_EQ(unplaced.column, std::nullopt);
  EXPECT_EQ(unplaced.label, std::nullopt);
  EXPECT_EQ(unplaced.library, "fft 1.0.2");

  EXPECT_EQ(messages.diagnostics[2].library, std::nullopt);
  EXPECT_EQ(messages.diagnostics[2].message, "");
  EXPECT_EQ(messages.diagnostics[2].rendered, "");
  EXPECT_EQ(messages.diagnostics[3].message, "");
  EXPECT_EQ(messages.diagnostics[3].line, std::nullopt);
  EXPECT_EQ(messages.diagnostics[3].column, std::nullopt);
}

TEST(CargoMessages, TheLastCdylibArtifactDecides) {
  const auto artifact = [](std::string_view kinds, std::string_view files) {
    return R"({"reason":"compiler-artifact","target":{"kind":)" + std::string(kinds) +
           R"(},"filenames":)" + std::string(files) + "}\n";
  };
  const struct {
    std::string output;
    std::optional<std::string> artifact;
  } cases[] = {
      {artifact(R"(["cdylib"])", R"(["/t/a.d","/t/gauge.wasm"])"), "/t/gauge.wasm"},
      {artifact(R"(["cdylib"])", R"(["/t/a.wasm"])") + artifact(R"(["lib"])", R"(["/t/b.wasm"])"),
       "/t/a.wasm"},
      {artifact(R"(["cdylib"])", R"(["/t/a.wasm"])") + artifact(R"(["cdylib"])", R"(["/t/a.d"])"),
       std::nullopt},
      {artifact(R"(["cdylib"])", R"([7,"wasm",".wasm","x.wasm"])"), ".wasm"},
      {artifact(R"(["cdylib"])", R"("a.wasm")"), std::nullopt},
      {artifact(R"("cdylib")", R"(["a.wasm"])"), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_cargo_messages(c.output).artifact, c.artifact) << c.output;
}

TEST(CargoMessages, LibraryOfPackageId) {
  const struct {
    std::string_view id;
    std::optional<std::string> library;
  } cases[] = {
      {"registry+https://github.com/rust-lang/crates.io-index#fft@1.0.2", "fft 1.0.2"},
      {"registry+x#a@b@c", "a b@c"},
      {"registry+x#fft", std::nullopt},
      {"registry+x@fft", std::nullopt},
      {"registry+", std::nullopt},
      {"path+file:///i/nodes/gauge#0.1.0", std::nullopt},
      {"fft 1.0.2 (registry+https://github.com/rust-lang/crates.io-index)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(library_of_package_id(c.id), c.library) << c.id;
}

TEST(BuildJson, MessagesWithAndWithoutAPlace) {
  const CargoMessages messages = read_cargo_messages(kError);
  ASSERT_EQ(messages.diagnostics.size(), 1u);
  EXPECT_EQ(json_text(build_message_json(messages.diagnostics[0])),
            R"({"column":5,"file":"src/lib.rs","label":"expected `f64`","level":"error",)"
            R"("line":12,"message":"mismatched types","rendered":"error[E0308]: x\n"})");
  BuildDiagnostic unplaced;
  unplaced.level = "warning";
  unplaced.library = "fft 1.0.2";
  EXPECT_EQ(json_text(build_message_json(unplaced)),
            R"({"column":null,"file":null,"label":null,"level":"warning","line":null,)"
            R"("message":"","rendered":""})");
}

TEST(BuildJson, EachKindOfOutcome) {
  BuildOutcome toolchain;
  toolchain.toolchain = ToolchainProblem{"No Rust.", "Install it."};
  toolchain.cargo_output = "ignored";
  BuildOutcome built;
  built.built = true;
  built.bytes = 2048;
  built.cargo_output = "   Compiling\n";
  built.diagnostics.push_back(read_cargo_messages(kError).diagnostics[0]);
  built.diagnostics[0].level = "warning";
  BuildOutcome failed = built;
  failed.built = false;
  failed.diagnostics[0].level = "error";
  BuildOutcome quiet;
  quiet.cargo_output = "error: could not find `Cargo.toml`\n";
  const std::string diagnostic = json_text(build_message_json(built.diagnostics[0]));
  const struct {
    const BuildOutcome& outcome;
    std::string json;
  } cases[] = {
      {toolchain, R"({"built":false,"diagnostics":[],"fix":"Install it.","problem":"No Rust."})"},
      {built, R"({"built":true,"bytes":2048,"cargo":null,"diagnostics":[)" + diagnostic + "]}"},
      {failed, R"({"built":false,"bytes":null,"cargo":null,"diagnostics":[)" +
                   json_text(build_message_json(failed.diagnostics[0])) + "]}"},
      {quiet,
       R"({"built":false,"bytes":null,"cargo":"error: could not find `Cargo.toml`\n","diagnostics":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text(build_outcome_json(c.outcome)), c.json);
}

}  // namespace
}  // namespace velmor::node_builder

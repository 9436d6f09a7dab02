// The export route with real `velmor pack` children on a temporary inspection, and a child that
// cannot start.
#include "server/export_route.hpp"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "export_answers.hpp"
#include "platform/child_process.hpp"
#include "serve_exchange.hpp"
#include "string_writer.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

namespace fs = std::filesystem;
using test::body_of;
using test::error_of;
using test::export_answer;
using test::export_folders_gone;
using test::status_of;

// VELMOR_BIN_DIR must be a string literal: it is joined to the suffix at compile time, so the
// tests start the program from that one folder and never search PATH.
const fs::path kProgram = VELMOR_BIN_DIR "/velmor";

// What `velmor pack` writes for the inspection at `source`.
std::string packed_by_hand(const fs::path& source, const fs::path& into) {
  // The file name is fixed, so `into` must not hold another `by-hand.velmor`, and two calls must
  // not share a folder at the same time.
  const fs::path file = into / "by-hand.velmor";
  const platform::CapturedRun packed = platform::run_child_capturing(
      {kProgram.string(), "pack", path_utf8(source), "-o", file.string()},
      std::chrono::seconds(60));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string. After a failed pack the function therefore still goes on to
  // read the file.
  EXPECT_TRUE(packed.end.succeeded()) << platform::end_words(packed.end) << "\n" << packed.errors;
  std::string bytes = read_file(file).value();
  fs::remove(file);
  return bytes;
}

TEST(ExportRoute, PacksAnInspectionUnderItsDownloadName) {
  velmor::test::TempFolder root("export-names");
  const fs::path hello = VELMOR_SOURCE_DIR "/examples/hello";
  fs::create_directories(root / "examples/inspections");
  fs::copy_file(hello / "pipeline.toml", root / "examples/inspections/gasket_lite.toml");
  // `fs::copy` creates only the last folder of its target, so `lines` has to exist before
  // `lines/seat` is copied. Without the recursive option it takes the files directly in `hello`
  // and none of its subfolders.
  fs::create_directories(root / "lines");
  fs::copy(hello, root / "lines/seat");
  fs::copy(hello, root / utf8_path("Prüfung 2"));
  // The expected names show the rule: a file gives its stem, but `pipeline.toml` gives its
  // folder's name, so `lines/seat/pipeline.toml` and `lines/seat` both become `seat.velmor`. A
  // bare `.` names nothing and falls back to `pipeline.velmor`.
  const struct {
    std::string pipeline;
    fs::path runs_in;
    std::string name;
  } cases[] = {
      {"examples/inspections/gasket_lite.toml", root.path(), "gasket_lite.velmor"},
      {"lines/seat/pipeline.toml", root.path(), "seat.velmor"},
      {"lines/seat", root.path(), "seat.velmor"},
      {".", root / "lines/seat", "pipeline.velmor"},
      {"Prüfung 2", root.path(), "Pr_fung_2.velmor"},
  };
  for (const auto& c : cases) {
    // The pipeline text goes into the JSON unescaped, so a new case must not contain quotes or
    // backslashes.
    const std::string answer =
        export_answer(kProgram, R"({"pipeline": ")" + c.pipeline + R"("})", c.runs_in);
    ASSERT_EQ(status_of(answer), 200) << c.pipeline << "\n" << answer;
    EXPECT_NE(answer.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos);
    EXPECT_NE(answer.find("Content-Disposition: attachment; filename=\"" + c.name + "\"\r\n"),
              std::string::npos)
        << c.pipeline;
    // Compares every byte, so packing must give the same result on each run and must not depend on
    // the output's name or on whether the path was relative. Joining `runs_in` with the pipeline
    // lets the second pack find the same inspection without running in that folder.
    EXPECT_EQ(body_of(answer), packed_by_hand(c.runs_in / utf8_path(c.pipeline), root.path()))
        << c.pipeline;
  }
  EXPECT_TRUE(export_folders_gone());
}

TEST(ExportRoute, RefusesWhatItCannotExport) {
  velmor::test::TempFolder root("export-refusals");
  // A missing `path` and one that is a number get the same answer, and a `what` that is not a
  // string is answered like an empty body. The last two cases pass these checks and reach the
  // child, which finds nothing because the root is empty.
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"what": "gym"})", R"(expected {"what": "gym", "path": <its folder>})"},
      {R"({"what": "node", "path": 3})", R"(expected {"what": "node", "path": <its folder>})"},
      {"{}", R"(expected {"pipeline": "examples/inspections/gasket_lite.toml"})"},
      {R"({"what": 7, "path": "x"})",
       R"(expected {"pipeline": "examples/inspections/gasket_lite.toml"})"},
      {R"({"what": "model"})",
       "`model` is not something this exports. `what` is \"pipeline\" (the default), \"gym\" or "
       "\"node\"."},
      // Verbs that fail refuse in their child's own words.
      {R"({"what": "gym", "path": "gyms/screws"})",
       "error: gyms/screws is not a Gym project: it has no gym.toml. A project is a folder under "
       "`gym/` beside the pipeline; `velmor gym new <pipeline> <name> --task classify` makes one."},
      {R"({"what": "node", "path": "nodes/thread_check"})",
       "error: nodes/thread_check is not a node: it has no node.toml. A node is a folder under "
       "`nodes/` beside the pipeline; `velmor node new <pipeline> <publisher/name>` makes one."},
  };
  for (const auto& c : cases) {
    const std::string answer = export_answer(kProgram, c.body, root.path());
    EXPECT_EQ(status_of(answer), 400) << c.body;
    EXPECT_EQ(error_of(answer), c.error) << c.body;
  }
  const std::string not_json = export_answer(kProgram, "{nope", root.path());
  EXPECT_EQ(status_of(not_json), 400);
  // Only the fixed beginning is compared, so the detail after it may change freely.
  EXPECT_TRUE(error_of(not_json).starts_with("the body is not JSON: ")) << not_json;
  EXPECT_TRUE(export_folders_gone());
}

// A child that cannot start is the server's failure, answered with its reason; a body that is
// refused is still refused first.
TEST(ExportRoute, AProgramThatCannotStartIsAnsweredWithTheReason) {
  velmor::test::TempFolder root("export-no-program");
  const std::string answer = export_answer(root / "missing", R"({"pipeline": "a"})", root.path());
  EXPECT_EQ(status_of(answer), 500) << answer;
  EXPECT_NE(answer.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << answer;
  // The reason's wording is left open; it only has to be there.
  EXPECT_FALSE(error_of(answer).empty()) << answer;
  EXPECT_EQ(status_of(export_answer(root / "missing", "{}", root.path())), 400);
  EXPECT_TRUE(export_folders_gone());
}

TEST(ExportRoute, TheRouterHandsOverExportsAndThumbnails) {
  const std::string bearer = "Authorization: Bearer " + std::string(test::kToken) + "\r\n";
  // The length must match the body exactly: `{"what": "model"}` is 17 bytes. Change both together.
  const std::string exported = test::exchange("POST /api/export HTTP/1.1\r\n" + bearer +
                                              "Content-Length: 17\r\n\r\n{\"what\": \"model\"}");
  EXPECT_EQ(status_of(exported), 400);
  EXPECT_TRUE(error_of(exported).starts_with("`model` is not something this exports.")) << exported;
  const std::string thumb = test::exchange("GET /api/thumb HTTP/1.1\r\n" + bearer + "\r\n");
  EXPECT_EQ(status_of(thumb), 404);
  EXPECT_EQ(error_of(thumb), "expected ?path=<a picture under the served folder>");
}

TEST(ExportRoute, DownloadNamesAreSanitised) {
  // A character outside ASCII becomes one underscore however many bytes it takes: `ü` has two in
  // UTF-8 and the emoji below has four.
  EXPECT_EQ(sanitize_download_name("Prüfung 2"), "Pr_fung_2");
  EXPECT_EQ(sanitize_download_name("a-b_c.d"), "a-b_c.d");
  EXPECT_EQ(sanitize_download_name("x\"y/z😀"), "x_y_z_");
  EXPECT_EQ(last_path_component("lines/seat/"), "seat");
  // A trailing slash or `.` is skipped to reach the last real name, while `.`, `a/..` and an empty
  // path give an empty string, so callers need a fallback name.
  EXPECT_EQ(last_path_component("lines/seat/."), "seat");
  EXPECT_EQ(last_path_component("."), "");
  EXPECT_EQ(last_path_component("a/.."), "");
  EXPECT_EQ(last_path_component(""), "");
}

}  // namespace
}  // namespace velmor::server

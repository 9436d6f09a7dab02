// `velmor preview` and `velmor model` from the outside: generated pictures read by a camera node,
// the PNG files and JSON lines they answer with, and their refusals.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "cli/data/model_command.hpp"
#include "cli/run/preview_command.hpp"
#include "imaging/picture_codec.hpp"
#include "program_folder.hpp"
#include "records/run_record.hpp"
#include "run_program.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;

// ---- the words ----

TEST(PreviewWords, WidthsAndRefusals) {
  // A non-empty `error` need only be the beginning of the message, and `width` is compared only in
  // rows that must be read. Too large a width is lowered (5000 gives 2048), while one below 16 is
  // refused rather than raised. 4294967296 is 2^32, one more than a 32-bit unsigned width can
  // hold.
  const struct {
    std::vector<std::string> words;
    std::uint32_t width;
    std::string error;  // empty: read
  } cases[] = {
      {{"p"}, 900, ""},
      {{"p", "--width", "16"}, 16, ""},
      {{"p", "--width", "5000"}, 2048, ""},
      {{"p", "--width", "+300"}, 300, ""},
      {{"p", "--width", "--width", "--width", "40"}, 40, "`--width` is not a width in pixels"},
      {{"p", "--width", "15"}, 0, "a preview narrower than 16 px is not a preview"},
      {{"p", "--width", "-3"}, 0, "`-3` is not a width in pixels"},
      {{"p", "--width", "3.5"}, 0, "`3.5` is not a width in pixels"},
      {{"p", "--width", "++3"}, 0, "`++3` is not a width in pixels"},
      {{"p", "--width", "4294967296"}, 0, "`4294967296` is not a width in pixels"},
      {{"p", "--width"}, 0, "--width needs a number"},
      {{"p", "-o"}, 0, "-o needs a path"},
      {{"p", "--crop"}, 0, "--crop needs x,y,width,height"},
      {{"--kept"}, 0, "--kept needs the name a run gave"},
      {{"p", "--cameras-on"}, 0, "--cameras-on"},
  };
  // In the row with three `--width` words, the first takes the second as its value, so the refusal
  // quotes `--width` itself and the 40 is never reached as a width.
  for (const auto& c : cases) {
    Result<PreviewWords> read = read_preview_words(c.words);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << c.words.back() << ": " << read.error().text();
      EXPECT_EQ(read->width, c.width);
    } else {
      ASSERT_FALSE(read.ok()) << c.words.back();
      // `rfind(x, 0) == 0` is a prefix test: the search may start at position 0 only, so text that
      // appears later in the message does not count.
      EXPECT_EQ(read.error().message().rfind(c.error, 0), 0u) << read.error().message();
      // A width that is a proper number but too small is an `Other` error. Words that cannot be
      // read at all are `Usage` errors, and the expected kind is picked from the start of the
      // expected message.
      EXPECT_EQ(read.error().kind(),
                c.error.rfind("a preview", 0) == 0 ? ErrorKind::Other : ErrorKind::Usage);
    }
  }
  // Options in any order, `--json` and `--cameras-on` taken out first; the last one counts.
  const PreviewWords words =
      read_preview_words({"-o", "--json", "p", "--cameras-on", "line", "n.out", "--crop", "1,2,3,4",
                          "-o", "x.png", "--other", "--json"})
          .value();
  // With `--json` and `--cameras-on line` gone, the walk sees `-o p n.out --crop 1,2,3,4 -o x.png
  // --other`. The second `-o` replaces `p` with `x.png`.
  EXPECT_EQ(words.output, "x.png");
  EXPECT_TRUE(words.json);  // taken out before the walk, so the first `-o` took `p`
  EXPECT_EQ(words.cameras_on, "line");
  EXPECT_EQ(words.crop, (imaging::CropRect{1, 2, 3, 4}));
  // `p` is missing here because `-o` consumed it. An option the reader does not know is no error
  // at this stage: `--other` stays among the positionals, in the order typed.
  EXPECT_EQ(words.positionals, (std::vector<std::string>{"n.out", "--other"}));
}

// Each fact becomes one line of key, tab and value, in the order given and not sorted.
TEST(ModelFacts, StringsUnchangedArraysByTheirStringsOthersAsToml) {
  // The integer sits between two strings, so the expected `ok, scratch` shows that an array
  // element that is no string is left out without leaving an empty place or a second comma.
  toml::Array mixed;
  mixed.push_back(toml::Value::string("ok"));
  mixed.push_back(toml::Value::integer(3));
  mixed.push_back(toml::Value::string("scratch"));
  const std::vector<NodeFact> facts = {
      {"classes", toml::Value::array(mixed)},    {"input", toml::Value::string("224x224 rgb")},
      {"count", toml::Value::integer(3)},        {"threshold", toml::Value::floating(0.5)},
      {"quantised", toml::Value::boolean(true)},
  };
  EXPECT_EQ(
      model_facts_text(facts),
      "classes\tok, scratch\ninput\t224x224 rgb\ncount\t3\nthreshold\t0.5\nquantised\ttrue\n");
}

// ---- previews of a run ----

// A picture whose pixels differ everywhere, so that any misplaced pixel shows.
std::vector<std::uint8_t> patterned_rgb(std::uint32_t width, std::uint32_t height) {
  // The size is widened before multiplying, so the product is worked out in `std::size_t` and not
  // in 32 bits. Pixels lie row by row, three bytes each, with no padding between rows.
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
      // The casts keep the low eight bits, so values wrap instead of stopping at 255: at x = 100,
      // y = 0 the first channel is 300 - 256 = 44. The three channels use different formulas, so
      // swapped channels show as well.
      p[0] = static_cast<std::uint8_t>(x * 3 + y);
      p[1] = static_cast<std::uint8_t>(y * 5 + x / 2);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 11);
    }
  }
  return pixels;
}

// The check is an EXPECT because gtest's ASSERT macros can be used only in functions returning
// void. On failure the caller gets an empty picture, so its own checks on width or channels stop
// the test before it indexes samples.
imaging::DecodedPicture decoded(const fs::path& file) {
  Result<imaging::DecodedPicture> picture = imaging::decode_picture_file(file);
  EXPECT_TRUE(picture.ok()) << file;
  return picture.ok() ? *picture : imaging::DecodedPicture{};
}

// The camera reads one fixed file from the pipeline's own folder. `sum` follows it and yields a
// number but no picture, which the refusal tests need for asking a picture of a node that has
// none.
constexpr const char* kCamera = R"(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "part.png" }
next = "sum"

[[node]]
id = "sum"
type = "math"
params = { out = [{ name = "x", expression = "2 + 3" }] }
)";

// Each test gets its own program folder. A test that needs the camera calls `write_camera` before
// running the program, and then compares what comes back with `pixels_`.
class PreviewCommand : public test::ProgramFolderTest {
 protected:
  // TMPDIR is pointed into the test's root before the program runs, so temporary files that follow
  // it stay inside the test folder. The directory is created here because setting the variable
  // does not make it.
  PreviewCommand() {
    env_.set("TMPDIR", path("tmp"));
    fs::create_directories(root_ / "tmp");
  }
  // Pipeline and picture go into the same folder `insp`, since the camera's directory is `.`. PNG
  // is lossless, so the raw pixels kept here are also exactly what the camera node should deliver.
  void write_camera(std::uint32_t width, std::uint32_t height) {
    folder_.write_pipeline(kCamera, "insp");
    pixels_ = patterned_rgb(width, height);
    folder_.write_bytes("insp/part.png", imaging::encode_png(pixels_, width, height, 3).value());
  }
  // The raw RGB bytes of the last `write_camera` call. Pixel (x, y) starts at (y * width + x) * 3,
  // with the width passed to that call.
  std::vector<std::uint8_t> pixels_;
};

// Goes from a full-size answer to a reduced one, and then uses the name the reduced answer gave to
// look at the full-size picture again.
TEST_F(PreviewCommand, JsonAnswersWithEveryPictureAndKeepsReducedOnes) {
  write_camera(640, 480);
  const ProgramOutput full = run_program({"preview", path("insp"), "cam", "--json"});
  ASSERT_EQ(full.exit_code, 0) << full.err;
  // The raw text is checked because parsing would hide the order of keys. Only the first 200
  // characters are shown on failure, as the answer carries whole pictures.
  EXPECT_EQ(full.out.rfind(R"({"frame":"cam.image","frames":{"cam.image":{"height":480,)", 0), 0u)
      << full.out.substr(0, 200);
  const nlohmann::json whole = nlohmann::json::parse(full.out);
  // The picture is 640 wide and the default limit is 900, so nothing is reduced: the scale is 1
  // and there is no `kept` name to zoom into.
  EXPECT_EQ(whole["frames"]["cam.image"]["scale"], 1);
  EXPECT_FALSE(whole["frames"]["cam.image"].contains("kept"));
  EXPECT_EQ(whole["node"], "cam");
  EXPECT_EQ(whole["overlay_of"], "cam");
  EXPECT_TRUE(whole["nodes"].contains("cam"));
  // The run was kept as an authoring run.
  EXPECT_NE(folder_.read(last_run_path(root_ / "insp/pipeline.toml")).find("author"),
            std::string::npos);

  // No node is named here, and the answer still holds `cam.image`. Halving the width to 320 halves
  // the height to 240 as well.
  const ProgramOutput half = run_program({"preview", path("insp"), "--json", "--width", "320"});
  ASSERT_EQ(half.exit_code, 0) << half.err;
  const nlohmann::json reduced = nlohmann::json::parse(half.out)["frames"]["cam.image"];
  EXPECT_EQ(reduced["width"], 320);
  EXPECT_EQ(reduced["height"], 240);
  // This has to be an ASSERT: the line that follows turns `kept` into a string, which throws if
  // the key is absent.
  ASSERT_TRUE(reduced.contains("kept")) << reduced.dump().substr(0, 300);

  // The kept full-size picture, zoomed into.
  const std::string kept = reduced["kept"];
  // The crop is given in full-size pixels and reaches over the edge. It is cut back to what
  // exists: 640 - 600 = 40 wide and 480 - 470 = 10 high, with the corner unchanged.
  const ProgramOutput zoom =
      run_program({"preview", "--kept", kept, "--crop", "600,470,100,100", "--json"});
  ASSERT_EQ(zoom.exit_code, 0) << zoom.err;
  const nlohmann::json part = nlohmann::json::parse(zoom.out);
  EXPECT_EQ(part["x"], 600);
  EXPECT_EQ(part["y"], 470);
  EXPECT_EQ(part["width"], 40);
  EXPECT_EQ(part["height"], 10);
  EXPECT_EQ(part["scale"], 1);
  // `--cameras-on line` does no harm with `--kept`, although this pipeline has no such target and
  // a normal preview refuses it. 16 is also the smallest width that is accepted.
  const ProgramOutput file = run_program(
      {"preview", "--kept", kept, "--cameras-on", "line", "--width", "16", "-o", path("k.png")});
  ASSERT_EQ(file.exit_code, 0) << file.err;
  EXPECT_EQ(decoded(root_ / "k.png").width, 16u);

  // `--kept` already says which picture is meant, so even a single positional is one too many, and
  // the exit code is that of wrong usage.
  const ProgramOutput stray = run_program({"preview", "--kept", kept, "extra"});
  EXPECT_EQ(stray.exit_code, 64);
  EXPECT_EQ(stray.err.rfind("error: unexpected argument 'extra'", 0), 0u) << stray.err;
}

TEST_F(PreviewCommand, PngIsTheBoxReducedPicture) {
  write_camera(64, 48);
  // `new/sub` does not exist yet, so this also covers making the missing folders of an output
  // path. The path is printed as it was given.
  const ProgramOutput run =
      run_program({"preview", path("insp"), "cam", "--width", "32", "-o", path("new/sub/p.png")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, path("new/sub/p.png") + "\n");
  const imaging::DecodedPicture png = decoded(root_ / "new/sub/p.png");
  ASSERT_EQ(png.width, 32u);
  ASSERT_EQ(png.height, 24u);
  ASSERT_EQ(png.channels, 3u);
  for (std::uint32_t y = 0; y < 24; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      for (std::uint32_t k = 0; k < 3; ++k) {
        unsigned sum = 0;
        for (std::uint32_t dy = 0; dy < 2; ++dy) {
          for (std::uint32_t dx = 0; dx < 2; ++dx) {
            // Output pixel (x, y) averages the 2x2 source block starting at (2x, 2y), per channel
            // and rounded down. For (0, 0) the green values are 0, 0, 5 and 5, so 10 / 4 gives 2.
            sum += pixels_[((std::size_t(y) * 2 + dy) * 64 + x * 2 + dx) * 3 + k];
          }
        }
        ASSERT_EQ(png.samples8[(std::size_t(y) * 32 + x) * 3 + k], sum / 4) << x << "," << y;
      }
    }
  }

  // The crop's corner, at the default path in the working folder.
  env_.enter(root_);
  // Without `-o` the file name is built from node and port, with a dash for the dot, and is
  // relative to the working folder. That is why the test enters `root_` first.
  const ProgramOutput crop = run_program({"preview", path("insp"), "cam", "--crop", "0,0,10,10"});
  ASSERT_EQ(crop.exit_code, 0) << crop.err;
  EXPECT_EQ(crop.out, "out/preview-cam-image.png\n");
  const imaging::DecodedPicture corner = decoded(root_ / "out/preview-cam-image.png");
  ASSERT_EQ(corner.width, 10u);
  ASSERT_EQ(corner.height, 10u);
  for (std::uint32_t y = 0; y < 10; ++y) {
    // Here `x` counts bytes, not pixels: a row of the crop is 10 * 3 = 30 bytes, while a source
    // row is 64 * 3. The crop starts at (0, 0), so no offset is added.
    for (std::uint32_t x = 0; x < 30; ++x) {
      ASSERT_EQ(corner.samples8[y * 30 + x], pixels_[y * 64 * 3 + x]);
    }
  }
  // A bare file name makes no folder.
  ASSERT_EQ(run_program({"preview", path("insp"), "-o", "bare.png"}).exit_code, 0);
  EXPECT_TRUE(fs::is_regular_file(root_ / "bare.png"));
}

TEST_F(PreviewCommand, AnswersForNodesWithoutAPicture) {
  // This pipeline is not used until the refusals below; the numbers-only one goes into a folder of
  // its own.
  write_camera(32, 24);
  // A node with numbers only and no picture anywhere to be shown on.
  folder_.write_pipeline(R"(format_version = 2

[flow]
start = "sum"

[[node]]
id = "sum"
type = "math"
params = { out = [{ name = "x", expression = "2 + 3" }] }
)",
                         "nums");
  // Asking for a node without a picture succeeds when only the node is named: its status and
  // values are printed as text. Naming such a port, as in `sum.values` below, is refused.
  const ProgramOutput numbers = run_program({"preview", path("nums"), "sum"});
  ASSERT_EQ(numbers.exit_code, 0) << numbers.err;
  EXPECT_EQ(numbers.out.rfind("sum\tok\n", 0), 0u) << numbers.out;
  EXPECT_NE(numbers.out.find("\n    status = ok\n"), std::string::npos) << numbers.out;
  const ProgramOutput numbers_json = run_program({"preview", path("nums"), "sum", "--json"});
  ASSERT_EQ(numbers_json.exit_code, 0) << numbers_json.err;
  const nlohmann::json record = nlohmann::json::parse(numbers_json.out);
  EXPECT_EQ(record["id"], "sum");
  EXPECT_TRUE(record.contains("nodes") && record.contains("frames") && record.contains("outputs"));

  // Exit 64 stands for words that cannot be right for whatever pipeline is named, exit 3 for a
  // request that this pipeline cannot answer. `err` is compared as a prefix.
  const struct {
    std::vector<std::string> words;
    int exit;
    std::string err;
  } refusals[] = {
      {{"preview"}, 64, "error: preview needs <pipeline> [<node>[.<port>]]"},
      {{"preview", path("insp"), "cam", "three"}, 64, "error: unexpected argument 'three'"},
      {{"preview", path("insp"), "cam", "--crop", "0,0,10,10", "--json"},
       64,
       "error: `--crop` cuts one picture out of one frame"},
      {{"preview", path("insp"), "nope"}, 3, "error: no node called `nope` in this pipeline"},
      {{"preview", path("insp"), "sum.values"}, 3, "error: `sum.values` produced "},
      {{"preview", path("insp"), "--cameras-on", "line"}, 3, "error: no target is called `line`"},
  };
  for (const auto& r : refusals) {
    const ProgramOutput out = run_program(r.words);
    EXPECT_EQ(out.exit_code, r.exit) << r.words.back() << "\n" << out.err;
    EXPECT_EQ(out.err.rfind(r.err, 0), 0u) << out.err;
    // A refusal goes to the error stream alone, so a caller reading standard output never takes it
    // for an answer.
    EXPECT_EQ(out.out, "");
  }
}

TEST_F(PreviewCommand, AFolderSourceIsNotMovedOn) {
  folder_.write_pipeline(R"(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = "pics" }
)",
                         "steps");
  // The two pictures have the same size but different pixels, patterned against a flat 9, so a
  // source that moved on between the runs would give a different PNG the second time.
  folder_.write_bytes("steps/pics/a.png",
                      imaging::encode_png(patterned_rgb(8, 8), 8, 8, 3).value());
  folder_.write_bytes(
      "steps/pics/b.png",
      imaging::encode_png(std::vector<std::uint8_t>(8 * 8 * 3, 9), 8, 8, 3).value());
  const ProgramOutput first = run_program({"preview", path("steps"), "--json"});
  const ProgramOutput second = run_program({"preview", path("steps"), "--json"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(nlohmann::json::parse(first.out)["frames"]["cam.image"]["png"],
            nlohmann::json::parse(second.out)["frames"]["cam.image"]["png"]);
}

// ---- model files ----

TEST_F(PreviewCommand, ModelHashIsTheDigestALockPins) {
  write_camera(8, 8);
  const ProgramOutput hash = run_program({"model", "hash", path("insp/part.png")});
  ASSERT_EQ(hash.exit_code, 0) << hash.err;
  // The expected digest is worked out from the file's bytes, so `hash` does not care what kind of
  // file it is given. `info` refuses the same PNG further down, because it has to read it as a
  // model.
  EXPECT_EQ(hash.out, sha256_digest(folder_.read("insp/part.png")).value() + "\n");

  const struct {
    std::vector<std::string> words;
    int exit;
    std::string err;
  } refusals[] = {
      {{"model"}, 64, "error: model needs `hash <file>`, `info <file>` or `cut"},
      {{"model", "size", "x"}, 64, "error: model needs `hash <file>`"},
      {{"model", "hash"}, 64, "error: model hash needs <file>"},
      {{"model", "info"}, 64, "error: model info needs <file>"},
      {{"model", "hash", "a", "b"}, 64, "error: unexpected argument 'b'"},
      {{"model", "hash", path("none")}, 3, "error: reading " + path("none")},
      {{"model", "info", path("insp/part.png")}, 3, "error: "},
  };
  for (const auto& r : refusals) {
    const ProgramOutput out = run_program(r.words);
    EXPECT_EQ(out.exit_code, r.exit) << r.words.back() << "\n" << out.err;
    EXPECT_EQ(out.err.rfind(r.err, 0), 0u) << out.err;
  }
}

// Covers columns 2 to 7 and rows 3 to 6 of the picture: 24 pixels, all of them inside the region.
constexpr const char* kUpright =
    "{ kind = 'rect', mode = 'top_left_size', top_left = [2, 3], size = [6, 4] }";
// Turned by 30 degrees, the rectangle does not fill the upright box around it, so a mask is needed
// to tell which pixels count.
constexpr const char* kTurned = "{ kind = 'rect', center = [10, 10], size = [8, 4], angle = 30 }";

TEST_F(PreviewCommand, ModelCutWritesTheGreyBoxAndAMaskWhenTurned) {
  write_camera(24, 20);
  // Options before the pipeline, a stray second positional and `--json` between the words.
  const ProgramOutput upright = run_program({"model", "cut", "--from", "cam.image", "--region",
                                             kUpright, path("insp"), "stray", "-o", "m/model.png"});
  ASSERT_EQ(upright.exit_code, 0) << upright.err;
  EXPECT_EQ(upright.out, "model\tm/model.png\t6x4 px\nmask\tnone\tthe whole box is matched\n");
  const imaging::DecodedPicture model = decoded(root_ / "insp/m/model.png");
  ASSERT_EQ(model.channels, 1u);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      const std::uint8_t* p = &pixels_[((y + 3) * 24 + x + 2) * 3];
      // The weights add up to 1000 and the division rounds down. Model pixel (0, 0) is source
      // pixel (2, 3) with 9, 16 and 11, so 2691 + 9392 + 1254 = 13337 gives 13.
      ASSERT_EQ(model.samples8[y * 6 + x], (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
    }
  }
  // An absolute output path is used as it is. `matched` is 6 * 4 = 24, the whole box, and the
  // answer has no `mask` key.
  const ProgramOutput json = run_program({"model", "cut", path("insp"), "--from", "cam.image",
                                          "--json", "--region", kUpright, "-o", path("abs.png")});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // Printed paths are shown with every backslash turned into a slash.
  EXPECT_EQ(json.out, "{\"from\":\"cam.image\",\"height\":4,\"matched\":24,\"model\":\"" +
                          std::filesystem::path(path("abs.png")).generic_string() +
                          "\",\"width\":6}\n");

  // The same turned region is tried without and then with `--mask`. The first try must leave no
  // model behind, since a model without its mask would count the box's corners too.
  const ProgramOutput refused = run_program(
      {"model", "cut", path("insp"), "--from", "cam.image", "--region", kTurned, "-o", "t.png"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_FALSE(fs::exists(root_ / "insp/t.png"));
  const ProgramOutput masked =
      run_program({"model", "cut", path("insp"), "--from", "cam.image", "--region", kTurned, "-o",
                   "t.png", "--mask", "t-mask.png", "--json"});
  ASSERT_EQ(masked.exit_code, 0) << masked.err;
  const nlohmann::json answer = nlohmann::json::parse(masked.out);
  EXPECT_EQ(answer["mask"], "t-mask.png");
  // Fewer pixels are matched than the box holds, because its corners lie outside the turned
  // rectangle.
  EXPECT_LT(answer["matched"].get<std::uint64_t>(),
            answer["width"].get<std::uint64_t>() * answer["height"].get<std::uint64_t>());
  EXPECT_TRUE(fs::is_regular_file(root_ / "insp/t-mask.png"));

  // The rows hold only what follows `model cut`. `cam` lacks a port and fails on its words with
  // 64, while `sum.x` and `cam.image.more` get past that check and fail with 3 for want of a
  // picture.
  const struct {
    std::vector<std::string> words;
    int exit;
    std::string err;
  } refusals[] = {
      {{"--from", "cam.image", "--region", kUpright, "-o", "x.png"},
       64,
       "error: model cut needs <pipeline> --from"},
      {{path("insp"), "--from", "cam", "--region", kUpright, "-o", "x.png"},
       64,
       "error: model cut needs `--from <node>.<port>`"},
      {{path("insp"), "--from", "cam.image", "-o", "x.png"},
       64,
       "error: model cut needs `--region`"},
      {{path("insp"), "--from", "cam.image", "--region", kUpright},
       64,
       "error: model cut needs `-o <file>`"},
      {{path("insp"), "--from"}, 64, "error: --from needs <node>.<port>"},
      {{path("insp"), "--from", "cam.image", "--region", "{ kind = ", "-o", "x.png"},
       64,
       "error: --region is not a region: "},
      {{path("insp"), "--from", "cam.image", "--region", "{ kind = 'blob' }", "-o", "x.png"},
       64,
       "error: --region is not a region: "},
      {{path("insp"), "--from", "sum.x", "--region", kUpright, "-o", "x.png"},
       3,
       "error: `sum.x` produced no picture, so there is nothing to cut a model out of. `velmor "
       "graph " +
           path("insp") + "` lists the nodes"},
      {{path("insp"), "--from", "cam.image.more", "--region", kUpright, "-o", "x.png"},
       3,
       "error: `cam.image.more` produced no picture"},
  };
  for (const auto& r : refusals) {
    std::vector<std::string> words = {"model", "cut"};
    words.insert(words.end(), r.words.begin(), r.words.end());
    const ProgramOutput out = run_program(words);
    EXPECT_EQ(out.exit_code, r.exit) << r.err << "\n" << out.err;
    EXPECT_EQ(out.err.rfind(r.err, 0), 0u) << out.err;
  }
  // The rows with an output name all use `x.png`, so one look at the end shows that none of them
  // wrote a model.
  EXPECT_FALSE(fs::exists(root_ / "insp/x.png"));
}

}  // namespace
}  // namespace velmor::cli

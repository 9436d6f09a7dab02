// `velmor gym add`: pictures, folders and a node's picture brought in as numbered captures, each
// a byte-for-byte copy with its sidecar; repeats and unreadable files skipped with a note; links
// followed and pipes never opened; the refusals before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/gym/gym_add_grab.hpp"
#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "cli/std_regex.hpp"
#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using Pixel = std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, std::uint32_t c)>;

// The pixels of a picture from a formula of column, row and channel.
std::vector<std::uint8_t> pixels(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                 const Pixel& at) {
  // Samples go row by row with the channels of one pixel side by side, so sample c of pixel (x, y)
  // sits at (y * width + x) * channels + c. The tests compare decoded pictures against this same
  // order.
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) out.push_back(at(x, y, c));
    }
  }
  return out;
}

// Encodes the formula's pixels as PNG. The check is EXPECT because ASSERT returns nothing and
// cannot be used in a function with a result; a failed encoding marks the test failed and yields
// an empty vector, so `*bytes` is not read without a value.
std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                              const Pixel& at) {
  Result<std::vector<std::uint8_t>> bytes =
      imaging::encode_png(pixels(width, height, channels, at), width, height, channels);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

// One channel only: the 1 given to `pixels` and the 1 given to the encoder have to agree, or the
// sample count would not fit the picture.
std::vector<std::uint8_t> jpeg(std::uint32_t width, std::uint32_t height, const Pixel& at) {
  Result<std::vector<std::uint8_t>> bytes =
      imaging::encode_jpeg(pixels(width, height, 1, at), width, height, 1, 90);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

// The iterator pair copies zero bytes too, so a binary picture can be compared whole with the
// string `temp_.read` gives back.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The sum is cut to its low eight bits. At x = 49, y = 39, c = 2 it is 147 + 195 + 80 = 422,
// stored as 166. The step of 40 between channels makes a colour picture that was turned grey, or
// had its channels swapped, compare unequal.
const Pixel kRamp = [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  return static_cast<std::uint8_t>(x * 3 + y * 5 + c * 40);
};
// A chequerboard of 4 x 4 squares: pixel (5, 2) gives 1 + 0, odd, so 200; pixel (5, 6) gives 1 +
// 1, even, so 30.
const Pixel kGrid = [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
  return static_cast<std::uint8_t>((x / 4 + y / 4) % 2 ? 200 : 30);
};
// Wraps like the ramp: in a 96 x 80 picture the last pixel is 190 + 79 = 269, stored as 13.
const Pixel kDiagonal = [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
  return static_cast<std::uint8_t>(x * 2 + y);
};

// Gives each test its own project folder and runs the real program inside it. googletest builds a
// new fixture object for every test, so capture numbers start again at 000001 and `started_` is
// read before the test's first command. The helpers write a project, run `gym add`, and read back
// what it left, with the clock reading replaced so that whole sidecars can be compared as text.
class GymAdd : public ::testing::Test {
 protected:
  // A project at gym/<name> beside an empty inspection.
  void project(const std::string& name, const std::string& task,
               const std::vector<std::string>& classes) {
    // The classes keep the order given, which is the order the refusal of an unknown class lists
    // them in. Names are pasted in unescaped, so a quote or backslash in one would change the
    // TOML.
    std::string text = "task = \"" + task + "\"\n";
    for (const std::string& c : classes) text += "[[class]]\nname = \"" + c + "\"\n";
    temp_.write("gym/" + name + "/gym.toml", text);
  }
  ProgramOutput add(const Words& words) {
    Words args = {"gym", "add"};
    args.insert(args.end(), words.begin(), words.end());
    // Running from the temporary folder lets the tests name pictures by relative paths. The
    // program prints those paths as given, while a sidecar's `source` is absolute unless
    // `--source` is given.
    return run_program_in(temp_.path().string(), args);
  }
  // A sidecar with its clock reading put aside, after checking it is this run's.
  std::string sidecar(const std::string& file) const {
    // `match` holds iterators into this string, so it must stay alive and unchanged until the last
    // use of `match`.
    const std::string text = temp_.read(file);
    static const std::regex added(R"(added_at = (\d+)\n)");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, added)) << text;
    // An unmatched search leaves `match` empty, and `std::stoll` would throw on the empty text.
    // The EXPECT above has already recorded the failure, so the text is still returned and the
    // caller's comparison shows what was there.
    if (!match.empty()) {
      // The stamp is in whole seconds, so both bounds are inclusive: a command finishing within
      // the second the fixture was built in has equal values.
      EXPECT_GE(std::stoll(match[1]), static_cast<long long>(started_));
      EXPECT_LE(std::stoll(match[1]), static_cast<long long>(std::time(nullptr)));
    }
    return std::regex_replace(text, added, "added_at = T\n");
  }
  std::vector<std::string> names(const std::string& folder) const {
    std::vector<std::string> found;
    // With the error code, a folder that does not exist gives an iterator already at its end, so
    // the result is an empty list and no exception.
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator(temp_ / folder, failed)) {
      found.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // fixed list.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Members are initialised in the order they are declared: `temp_` has to stay above `here_`,
  // which asks the file system for the folder's real path.
  TempFolder temp_{"gym-add"};
  // Canonical, because the expected `source` lines carry the folder's path with symbolic links
  // resolved; a temporary folder reached through a link would otherwise not match.
  const std::string here_ = fs::canonical(temp_.path()).string();
  const std::time_t started_ = std::time(nullptr);
  // The tail of every usage refusal, the ones with exit code 64. It is taken from the program's
  // own usage text, so a change to the forms needs no edit here.
  const std::string forms_ = "\n\n" + cli::usage_lines_of("gym") + "\n";
};

// Four steps share one project and build on its numbering: the folder gives 1 and 2, the named
// files 3 and 4, and a sidecar planted at 41 makes the next one 42. Reordering them changes the
// expected numbers.
TEST_F(GymAdd, FolderOnceThenOnlyWhatIsNew) {
  project("parts", "classify", {"ok", "scratch"});
  const std::vector<std::uint8_t> a = png(50, 40, 3, kRamp);
  const std::vector<std::uint8_t> b = jpeg(32, 24, kGrid);
  temp_.write_bytes("pics/a.PNG", a);
  temp_.write_bytes("pics/b.jpeg", b);
  temp_.write("pics/c.txt", "not a picture");
  // A picture one level down. The output below has no line for it, so a folder is read without its
  // subfolders.
  temp_.write_bytes("pics/sub/d.png", png(8, 8, 1, kGrid));

  const ProgramOutput first = add({"gym/parts", "pics"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  // Pictures are taken in name order. The extension is matched whatever its case and written in
  // lower case, so a.PNG becomes 000001.png, while .jpeg stays .jpeg.
  EXPECT_EQ(first.out, "000001\tpics/a.PNG\n000002\tpics/b.jpeg\n");
  // c.txt gets no note here, unlike notes.txt further down: inside a folder a file without a
  // picture's extension is passed over silently, but one named on the command line is reported as
  // skipped.
  EXPECT_EQ(first.err, "added 2\n");
  EXPECT_EQ(names("gym/parts/captures"),
            (Words{"000001.png", "000001.toml", "000002.jpeg", "000002.toml"}));
  EXPECT_EQ(temp_.read("gym/parts/captures/000001.png"), text_of(a));
  EXPECT_EQ(temp_.read("gym/parts/captures/000002.jpeg"), text_of(b));
  EXPECT_EQ(sidecar("gym/parts/captures/000001.toml"),
            "capture_version = 1\nframe = \"000001.png\"\nsource = \"" + here_ +
                "/pics/a.PNG\"\nadded_at = T\n\n[label]\nclass = \"\"\n");

  const ProgramOutput again = add({"gym/parts", "pics"});
  // Finding nothing new is a success, so repeating the command on a growing folder does not fail.
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err,
            "skipped pics/a.PNG: it is already capture 000001\n"
            "skipped pics/b.jpeg: it is already capture 000002\nadded 0, skipped 2\n");

  // Named files: one picture twice, a text file, a picture wider than any picture may be, and a
  // picture without an extension, whose copy is a png.
  temp_.write_bytes("fresh.png", png(20, 10, 3, kDiagonal));
  temp_.write("notes.txt", "hello");
  // The encoder accepts this width, which `png` checks, so the skip expected below comes from
  // reading the file and not from a failed setup.
  temp_.write_bytes("wide.png", png(16385, 1, 1, kGrid));
  const std::vector<std::uint8_t> bare = png(6, 6, 1, kDiagonal);
  temp_.write_bytes("bare", bare);
  // fresh.png appears twice on purpose: the second has to be recognised against a capture added
  // moments earlier by the same command. Skipped words use up no number, so `bare` is 000004.
  const ProgramOutput named =
      add({"gym/parts", "fresh.png", "notes.txt", "fresh.png", "wide.png", "bare"});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.out, "000003\tfresh.png\n000004\tbare\n");
  EXPECT_EQ(named.err,
            "skipped notes.txt: not a picture this can read\n"
            "skipped fresh.png: it is already capture 000003\n"
            "skipped wide.png: not a picture this can read\nadded 2, skipped 3\n");
  EXPECT_EQ(temp_.read("gym/parts/captures/000004.png"), text_of(bare));

  // Numbers go on from the highest sidecar, gaps left as they are.
  temp_.write("gym/parts/captures/000041.toml", "capture_version = 1\n");
  temp_.write_bytes("later.png", png(5, 5, 1, kRamp));
  // The planted 000041 has a sidecar and no picture, yet it counts: 41 + 1 = 42. Numbers 5 to 40
  // stay unused.
  EXPECT_EQ(add({"gym/parts", "later.png"}).out, "000042\tlater.png\n");
}

TEST_F(GymAdd, SidecarThatCameWithThePictureAndTheLabel) {
  project("parts", "classify", {"ok", "scratch"});
  // `frame` names 000003.png, which fits neither the picture beside it nor the number it will get,
  // so the test can tell a rewritten name from a copied one. The comment and the unrelated keys
  // are there to prove they survive.
  const std::string line_sidecar =
      "capture_version = 1\n# kept by the line\nframe = \"000003.png\"\n"
      "captured_at = 2024-05-01T10:00:00Z\nverdict = \"fail\"\n\n[region]\nx = 4.0\ny = 2.5\n"
      "width = 32\nheight = 32\n\n[label]\nclass = \"scratch\"\n";
  temp_.write_bytes("line/p.png", png(40, 40, 1, kGrid));
  temp_.write("line/p.toml", line_sidecar);
  // Other pixels than p.png, so that the later adds are not skipped as repeats of capture 000001.
  temp_.write_bytes("line/q.png", png(40, 40, 1, kDiagonal));
  temp_.write("line/q.toml", line_sidecar);

  const ProgramOutput kept = add({"gym/parts", "line/p.png"});
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  // `frame` is replaced where it stands, and `source` and `added_at` go in before `[region]`. In
  // TOML a key written after a table header belongs to that table, so appending them at the end
  // would put them under `[label]`.
  EXPECT_EQ(sidecar("gym/parts/captures/000001.toml"),
            "capture_version = 1\n# kept by the line\nframe = \"000001.png\"\n"
            "captured_at = 2024-05-01T10:00:00Z\nverdict = \"fail\"\nsource = \"" +
                here_ +
                "/line/p.png\"\nadded_at = T\n\n[region]\nx = 4.0\ny = 2.5\n"
                "width = 32\nheight = 32\n\n[label]\nclass = \"scratch\"\n");

  // A class not in the project is refused before anything is written.
  const ProgramOutput wrong = add({"gym/parts", "line/q.png", "--label", "dent"});
  EXPECT_EQ(wrong.exit_code, 3);
  EXPECT_EQ(wrong.err, "error: `dent` is not one of this project's classes: ok, scratch\n");
  // Still the one capture from the step before, picture and sidecar.
  EXPECT_EQ(names("gym/parts/captures"), (Words{"000001.png", "000001.toml"}));

  // The class given replaces the one the sidecar named; the last --label holds.
  const ProgramOutput given =
      add({"gym/parts", "--label", "scratch", "line/q.png", "--label", "ok"});
  EXPECT_EQ(given.exit_code, 0) << given.err;
  EXPECT_NE(sidecar("gym/parts/captures/000002.toml").find("[label]\nclass = \"ok\"\n"),
            std::string::npos);

  // A sidecar that is not one stops the command before its picture is copied.
  temp_.write_bytes("line/s.png", png(9, 9, 1, kRamp));
  // Readable as TOML, but `label` is a number where a sidecar has a table, and there is no
  // `capture_version`.
  temp_.write("line/s.toml", "label = 5\n");
  const ProgramOutput broken = add({"gym/parts", "line/s.png"});
  EXPECT_EQ(broken.exit_code, 3);
  EXPECT_EQ(broken.err, "error: line/s.toml is not a capture sidecar\n");
  // Two captures of two files each, so neither half of a third was left behind.
  EXPECT_EQ(names("gym/parts/captures").size(), 4u);

  // A drawn project's new sidecar starts undone.
  project("marks", "detect", {"dent"});
  temp_.write_bytes("r.png", png(8, 8, 3, kRamp));
  EXPECT_EQ(add({"gym/marks", "r.png"}).exit_code, 0);
  // Numbers are counted per project: this one starts at 000001 although gym/parts already has
  // captures.
  EXPECT_NE(sidecar("gym/marks/captures/000001.toml").find("\n[label]\ndone = false\n"),
            std::string::npos);
}

// A picture sent from another computer is added from its temporary copy; the sidecar names where
// it came from as given, not the copy's folder.
TEST_F(GymAdd, SourceGivenInPlaceOfThePath) {
  project("parts", "classify", {"ok"});
  temp_.write_bytes("upload-1/part.png", png(10, 10, 1, kRamp));
  const ProgramOutput sent = add({"gym/parts", "upload-1/part.png", "--source", "part.png"});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  // The word given is stored unchanged, without `here_` in front, and the upload folder does not
  // appear.
  EXPECT_EQ(sidecar("gym/parts/captures/000001.toml"),
            "capture_version = 1\nframe = \"000001.png\"\nsource = \"part.png\"\nadded_at = T\n\n"
            "[label]\nclass = \"\"\n");

  // `--source` as the last word has no value after it, which is a usage error: exit code 64 and
  // the list of forms, where a failed add gives 3.
  const ProgramOutput bare = add({"gym/parts", "upload-1/part.png", "--source"});
  EXPECT_EQ(bare.exit_code, 64);
  EXPECT_EQ(bare.err, "error: --source needs where the pictures came from" + forms_);
}

TEST_F(GymAdd, LinksAreReadAndPipesNeverOpened) {
  project("parts", "classify", {"ok"});
  const std::vector<std::uint8_t> real = png(12, 9, 3, kRamp);
  temp_.write_bytes("elsewhere/real.png", real);
  temp_.write_bytes("pics/plain.png", png(7, 7, 1, kGrid));
  // A link's target is resolved from the folder the link lies in, so `../elsewhere` starts from
  // pics and not from the folder the program runs in.
  fs::create_symlink("../elsewhere/real.png", temp_ / "pics/link.png");
  // ASSERT, because without the pipe the rest of the test would pass or fail for the wrong reason.
  ASSERT_EQ(::mkfifo((temp_ / "pics/pipe.png").c_str(), 0600), 0);

  // Reading the pipe would wait for a writer forever: it is passed over unopened.
  const ProgramOutput folder = add({"gym/parts", "pics"});
  EXPECT_EQ(folder.exit_code, 0) << folder.err;
  EXPECT_EQ(folder.out, "000001\tpics/link.png\n000002\tpics/plain.png\n");
  EXPECT_EQ(folder.err, "skipped pics/pipe.png: not a plain file\nadded 2, skipped 1\n");
  EXPECT_EQ(temp_.read("gym/parts/captures/000001.png"), text_of(real));
  // `symlink_status` does not follow links, so this fails if the capture were itself a link. A
  // copied link would break once the original picture moved.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp_ / "gym/parts/captures/000001.png")));

  // The same pipe that is skipped inside a folder is an error when named, since it was asked for
  // directly. `-` is treated as a name like the others, not as standard input.
  for (const std::string path : {"pics/pipe.png", "missing.png", "-"}) {
    const ProgramOutput named = add({"gym/parts", path});
    EXPECT_EQ(named.exit_code, 3);
    EXPECT_EQ(named.err, "error: " + path + " is neither a picture nor a folder\n");
  }
}

TEST_F(GymAdd, RefusalsBeforeAnythingIsWritten) {
  project("parts", "classify", {"ok", "scratch"});
  project("marks", "segment", {"scratch"});
  temp_.write_bytes("a.png", png(4, 4, 1, kGrid));
  // Each row pairs the words after `gym add` with the message, without its `error: ` and the usage
  // forms. a.png is a good picture and, but for the last row, the project exists, so only the
  // words can cause the refusal.
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"gym/parts", "a.png", "--nodes", "n"}, "gym add does not take `--nodes`"},
      {{"gym/parts", "a.png", "--label"}, "--label needs a class"},
      {{"gym/parts", "a.png", "--from"}, "--from needs a pipeline"},
      {{"gym/parts", "--node"}, "--node needs a node's id"},
      {{"gym/parts", "a.png", "--from", "."},
       "--from <pipeline> and --node <id> go together: which node's picture to keep"},
      {{"gym/parts", "--node", "net"},
       "--from <pipeline> and --node <id> go together: which node's picture to keep"},
      {{"gym/parts", "--label", "ok"},
       "gym add needs pictures, a folder, or --from <pipeline> --node <id>"},
      {{"gym/marks", "a.png", "--label", "scratch"},
       "--label names one class for a whole picture, which only a classifier has. A segment "
       "project's labels are drawn: `velmor gym label gym/marks <capture> --stdin`, or the Gym "
       "page's Label."},
      // The project is read before the words.
      {{"gym/none", "--nodes"},
       "gym/none is not a Gym project: it has no gym.toml. A project is a folder under `gym/` "
       "beside the pipeline; `velmor gym new <pipeline> <name> --task classify` makes one."},
  };
  for (const auto& [words, message] : cases) {
    const ProgramOutput refused = add(words);
    EXPECT_EQ(refused.exit_code, 64) << message;
    EXPECT_EQ(refused.err, "error: " + message + forms_);
    EXPECT_EQ(refused.out, "");
  }
  // Not even the empty folder is made, so a refused command leaves the project exactly as it was.
  EXPECT_FALSE(fs::exists(temp_ / "gym/parts/captures"));
  EXPECT_FALSE(fs::exists(temp_ / "gym/marks/captures"));
}

// An inspection whose cnn node looks at a 32 x 32 region of a generated picture, on its own or
// hung on a fixture.
constexpr const char* kCnnLine = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "{first}"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "fix"
type = "fixture_source"
next = "net"
params = { x = 48, y = 40, angle = {angle} }

[[node]]
id = "net"
type = "cnn"

[node.params]
image = "cam.image"
model.file = "classifier.onnx"
region = {region}
run = { timeout_ms = 60000, score_threshold = 0.0 }
class = [{ index = 2, name = "scratch" }]
)toml";

std::string cnn_line(const std::string& first, const std::string& angle,
                     const std::string& region) {
  std::string text = kCnnLine;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{first}", first},
                                   {"{angle}", angle},
                                   {"{region}", region}}) {
    // Replaces the first occurrence, so each placeholder stands once in the template. A key that
    // is not found gives `npos`, and `replace` then throws `std::out_of_range` rather than running
    // a half-filled pipeline.
    text.replace(text.find(key), key.size(), value);
  }
  return text;
}

TEST_F(GymAdd, FromANodeOfARun) {
  project("parts", "classify", {"ok", "scratch"});
  // The same formula and size as part.png, kept as raw samples to compare with the decoded
  // capture.
  const std::vector<std::uint8_t> grey = pixels(96, 80, 1, kDiagonal);
  temp_.write_bytes("line/part.png", png(96, 80, 1, kDiagonal));
  temp_.copy_in(source_file("tests/fixtures/nn/classifier_1band.onnx"), "line/classifier.onnx");
  // The flow goes from cam straight to net. The region's corner is its centre less half its size:
  // 40.25 - 16 = 24.25 and 30 - 16 = 14, the `x` and `y` expected in the sidecar. The quarter
  // pixel shows that the corner is not rounded.
  temp_.write_pipeline(
      cnn_line("net", "0", "{ kind = \"rect\", center = [40.25, 30], size = [32, 32] }"), "line");

  const ProgramOutput grabbed = add({"gym/parts", "--from", "line", "--node", "net"});
  EXPECT_EQ(grabbed.exit_code, 0) << grabbed.err;
  // The picture is told by the node and the time of the run.
  EXPECT_TRUE(std::regex_match(
      grabbed.out, std::regex(R"(000001\tgym/parts/\.incoming/net-\d{8}-\d{6}\.png\n)")))
      << grabbed.out;
  EXPECT_EQ(grabbed.err, "added 1\n");
  // The grab's output names a path in this folder, but the folder is gone once the capture has
  // been copied out of it.
  EXPECT_FALSE(fs::exists(temp_ / "gym/parts/.incoming"));
  // The picture the node was handed, as an 8-bit grey PNG.
  Result<imaging::DecodedPicture> kept =
      imaging::decode_picture_file(temp_ / "gym/parts/captures/000001.png");
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  EXPECT_EQ(kept->channels, 1u);
  EXPECT_EQ(kept->width, 96u);
  // Compares samples and not file bytes, so the test does not depend on how the PNG was
  // compressed.
  EXPECT_EQ(kept->samples8, grey);

  static const std::regex score(R"(\nscore = (0\.\d+)\n)");
  std::string text = sidecar("gym/parts/captures/000001.toml");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, score)) << text;
  // The score's digits depend on the network's arithmetic, so only its form is checked, a number
  // starting with 0. and then replaced. This assignment ends the use of `match`, whose iterators
  // point into the old text.
  text = std::regex_replace(text, score, "\nscore = S\n");
  // A grab's `source` is the pipeline's folder with the node's id in brackets. The class is the
  // name the pipeline gives to index 2.
  EXPECT_EQ(text, "capture_version = 1\nframe = \"000001.png\"\nsource = \"" + here_ +
                      "/line (net)\"\nadded_at = T\n\n[region]\nx = 24.25\ny = 14.0\nwidth = 32\n"
                      "height = 32\n\n[prediction]\nclass = \"scratch\"\nscore = S\n"
                      "model_version = \"3\"\n\n[label]\nclass = \"\"\n");

  // Hung on a fixture that sits square, the region's corner is where the fixture puts it.
  temp_.write_bytes("square/part.png", png(96, 80, 3, kRamp));
  temp_.copy_in(source_file("tests/fixtures/nn/classifier_1band.onnx"), "square/classifier.onnx");
  // Centred on the fixture's origin at (48, 40), the region has its corner at 48 - 16 = 32 and 40
  // - 16 = 24.
  const std::string hung =
      "{ kind = \"rect\", center = [0, 0], size = [32, 32], relative_to = \"fix.fixture\" }";
  temp_.write_pipeline(cnn_line("fix", "0", hung), "square");
  const ProgramOutput square = add({"gym/parts", "--from", "square", "--node", "net"});
  EXPECT_EQ(square.exit_code, 0) << square.err;
  EXPECT_NE(sidecar("gym/parts/captures/000002.toml")
                .find("\n[region]\nx = 32.0\ny = 24.0\nwidth = 32\nheight = 32\n"),
            std::string::npos);
  // A colour picture is kept in colour.
  Result<imaging::DecodedPicture> colour =
      imaging::decode_picture_file(temp_ / "gym/parts/captures/000002.png");
  ASSERT_TRUE(colour.ok()) << colour.error().text();
  EXPECT_EQ(colour->channels, 3u);
  EXPECT_EQ(colour->samples8, pixels(96, 80, 3, kRamp));

  // A fixture that turns the region: nothing is added.
  temp_.write_pipeline(cnn_line("fix", "12.34", hung), "square");
  // The picture is the one already held as capture 000002, yet the answer is an error and not a
  // skip: the turned region is refused before repeats are looked for.
  const ProgramOutput turned = add({"gym/parts", "--from", "square", "--node", "net"});
  EXPECT_EQ(turned.exit_code, 3);
  EXPECT_EQ(turned.out, "");
  // The angle of 12.34 is shown with one decimal.
  EXPECT_EQ(turned.err,
            "error: the line turned `net`'s region 12.3 degrees with its fixture, and a capture's "
            "region is square to the picture. Keep the picture as it is, or add one where the "
            "part sits square.\n");
  EXPECT_EQ(names("gym/parts/captures").size(), 4u);

  // The picture of an earlier grab is a repeat; a node that does not exist is the run's refusal.
  temp_.write_pipeline(cnn_line("fix", "0", hung), "square");
  // A pattern is needed because the temporary picture's name holds the time of the run.
  const ProgramOutput repeat = add({"gym/parts", "--from", "square", "--node", "net"});
  EXPECT_TRUE(std::regex_match(
      repeat.err, std::regex(R"(skipped gym/parts/\.incoming/net-\d{8}-\d{6}\.png: it is already )"
                             R"(capture 000002\nadded 0, skipped 1\n)")))
      << repeat.err;
  const ProgramOutput unknown = add({"gym/parts", "--from", "square", "--node", "nope"});
  EXPECT_EQ(unknown.exit_code, 3);
  EXPECT_EQ(unknown.err,
            "error: there is no node `nope` in square/pipeline.toml: it has cam, fix, "
            "net\n");
}

// One camera picture handed to two nodes that cut it with regions of two sizes: each node's capture
// is added, for each hands the network something else; only the same node's again is a repeat.
TEST_F(GymAdd, OnePictureCutByTwoNodesIsTwoCaptures) {
  // Written by hand because `project` gives no `[region]`, and the health check at the end
  // compares each capture's size with the project's 32 x 32.
  temp_.write("gym/parts/gym.toml",
              "task = \"classify\"\n[region]\nkind = \"rect\"\ncenter = { x = 16.0, y = 16.0 }\n"
              "size = { width = 32.0, height = 32.0 }\n[[class]]\nname = \"ok\"\n[[class]]\n"
              "name = \"scratch\"\n");
  temp_.write_bytes("line/part.png", png(96, 80, 1, kDiagonal));
  // A square with its corner at the picture's origin. The `.0` makes the sizes TOML floats:
  // `cut(20)` gives `width = 20.0`.
  const auto cut = [](int side) {
    return "{ kind = \"rect\", mode = \"top_left_size\", top_left = { x = 0.0, y = 0.0 }, size = "
           "{ width = " +
           std::to_string(side) + ".0, height = " + std::to_string(side) + ".0 } }";
  };
  // The flow is cam, fit, pattern, and both later nodes read `cam.image`. They are handed the same
  // picture and differ in their region alone, 20 and 32 pixels wide.
  temp_.write_pipeline(
      "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
      "type = \"camera_source\"\nnext = \"fit\"\nparams = { source = \"file\", "
      "directory = \".\", frame = \"part.png\" }\n\n[[node]]\nid = \"fit\"\n"
      "type = \"blob_analysis\"\nnext = \"pattern\"\nparams = { image = \"cam.image\", "
      "region = " +
          cut(20) +
          " }\n\n[[node]]\nid = \"pattern\"\ntype = \"blob_analysis\"\n"
          "params = { image = \"cam.image\", region = " +
          cut(32) + " }\n",
      "line");

  const ProgramOutput fit = add({"gym/parts", "--from", "line", "--node", "fit", "--label", "ok"});
  EXPECT_EQ(fit.exit_code, 0) << fit.err;
  EXPECT_TRUE(std::regex_match(fit.out, std::regex(R"(000001\t.*/fit-\d{8}-\d{6}\.png\n)")))
      << fit.out;
  const ProgramOutput pattern =
      add({"gym/parts", "--from", "line", "--node", "pattern", "--label", "ok"});
  EXPECT_EQ(pattern.exit_code, 0) << pattern.err;
  EXPECT_EQ(pattern.err, "added 1\n");
  EXPECT_TRUE(std::regex_match(pattern.out, std::regex(R"(000002\t.*/pattern-\d{8}-\d{6}\.png\n)")))
      << pattern.out;
  // The two pictures are equal byte for byte, so it is not the picture alone that decides what
  // counts as a repeat.
  EXPECT_EQ(temp_.read("gym/parts/captures/000001.png"),
            temp_.read("gym/parts/captures/000002.png"));
  EXPECT_NE(sidecar("gym/parts/captures/000002.toml")
                .find("\n[region]\nx = 0.0\ny = 0.0\nwidth = 32\nheight = 32\n"),
            std::string::npos);

  // Without `--label` this time, and still a repeat: the label has no part in the comparison.
  const ProgramOutput again = add({"gym/parts", "--from", "line", "--node", "pattern"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(std::regex_search(again.err, std::regex(R"(/pattern-\d{8}-\d{6}\.png: it is already )"
                                                      R"(capture 000002\nadded 0, skipped 1\n$)")))
      << again.err;
  // The node's capture at the project's size is the one a network can learn from.
  const ProgramOutput health =
      run_program_in(temp_.path().string(), {"gym", "health", "gym/parts"});
  // The counts add up to both captures: 000002 is labelled, and 000001 is left out although it was
  // given a label too.
  EXPECT_NE(health.out.find("2 capture(s): 1 labelled, 0 unanswered, 1 left out\n"),
            std::string::npos)
      << health.out;
  EXPECT_NE(health.out.find("left out 000001: its region is 20x20 and the project's is 32x32"),
            std::string::npos)
      << health.out;
}

// The picture a grab keeps is named after the node and the run, by a name every system holds.
TEST(GrabbedPicture, NamedAfterTheNodeAndTheRun) {
  // 2026-01-01 00:00:00 UTC and 10:20:30 that day.
  EXPECT_EQ(cli::grabbed_picture_stem("pattern", 1767225600), "pattern-20260101-000000");
  // 37230 seconds are 10 * 3600 + 20 * 60 + 30, so 10:20:30 in UTC whatever the machine's time
  // zone. The underscore in the id is kept.
  EXPECT_EQ(cli::grabbed_picture_stem("fit_2", 1767225600 + 37230), "fit_2-20260101-102030");
  // 250 letters, the 16 of `-20260101-000000` and `.png` would make 270, past the 255 that common
  // file systems allow, so the id gives way to the word `picture`.
  EXPECT_EQ(cli::grabbed_picture_stem(std::string(250, 'n'), 1767225600),
            "picture-20260101-000000");
}

// The sidecar a grab starts from takes each output only when it has the type it is read as.
TEST(GrabbedSidecar, TakesEachOutputOnlyOfItsType) {
  // A 16 x 16 rectangle centred on (8, 8), so its corner is (0, 0) before the pose is applied.
  const auto rect = [](const Transform& pose) {
    Region region;
    region.shapes.push_back({ShapeOp::Add, Rect{{8, 8}, 16, 16, 0}});
    region.pose = pose;
    return Value(Shared<Region>(region));
  };
  const auto real = [](double value) {
    Scalar scalar;
    scalar.value = value;
    return Value(scalar);
  };
  // A pose whose perspective row divides the corner (0, 0) by zero.
  Transform edge;
  edge.m[2] = {1, 0, 0};
  // Its one shape takes area away, so there is no rectangle to write down, and the row using it
  // expects no `[region]`.
  Region subtracted;
  subtracted.shapes.push_back({ShapeOp::Subtract, Rect{{8, 8}, 16, 16, 0}});
  // Each row gives a node's outputs and what must follow the version line. An output of the wrong
  // type is left out without an error: a region that is text, a class or model version that is a
  // number, a class that is absent. A score may be a real or an integer. Values that are not
  // finite are written as TOML's `inf` and `nan`, and a quote in text is escaped.
  const std::vector<std::pair<std::vector<NamedValue>, std::string>> cases = {
      {{}, ""},
      {{{"region", rect(Transform{})}, {"best_score", real(1.0)}},
       "\n[region]\nx = 0.0\ny = 0.0\nwidth = 16\nheight = 16\n\n[prediction]\nscore = 1\n"},
      {{{"region", rect(edge)}}, "\n[region]\nx = inf\ny = inf\nwidth = 16\nheight = 16\n"},
      {{{"region", Value(Shared<Region>(subtracted))}, {"best_score", Value(std::int64_t{2})}},
       "\n[prediction]\nscore = 2\n"},
      {{{"region", Value(std::string("r"))},
        {"best_class", absent_none("below the threshold")},
        {"best_score", real(std::nan(""))},
        {"model_version", Value(std::string("v\"2"))}},
       "\n[prediction]\nscore = nan\nmodel_version = \"v\\\"2\"\n"},
      {{{"best_class", Value(std::int64_t{1})}, {"model_version", Value(std::int64_t{3})}}, ""},
  };
  for (const auto& [outputs, tail] : cases) {
    Result<std::string> text = cli::grabbed_sidecar_start("net", outputs);
    ASSERT_TRUE(text.ok()) << text.error().text();
    // The whole text is compared, so a table header written without any key under it would fail as
    // well.
    EXPECT_EQ(*text, "capture_version = 1\n" + tail);
  }
}

}  // namespace
}  // namespace velmor::test

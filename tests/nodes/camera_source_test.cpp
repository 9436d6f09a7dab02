// camera_source reading pictures from disk: its settings checks, the folder it lists and steps
// through, the pictures it pairs with other folder sources, the positions it resumes from, and a
// run's --input picture through the pipeline loader. Folders and PNGs are made by each test.
#include "nodes/camera_source_node.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>

#include "graph/frame_result.hpp"
#include "imaging/picture_codec.hpp"
#include "node_test_support.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/image_writer_node.hpp"
#include "nodes/picture_read_ahead.hpp"
#include "nodes/shared_resource.hpp"
#include "os/build_target.hpp"
#include "package/calibration.hpp"
#include "pipeline/pipeline.hpp"
#include "support/left_alone.hpp"
#include "support/png_file.hpp"
#include "support/temp_folder.hpp"
#include "support/wine.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

// A TOML string of a path, in single quotes so that no character needs escaping.
std::string toml_path(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::vector<std::string> port_names(const std::vector<PortDecl>& ports) {
  std::vector<std::string> names;
  for (const PortDecl& p : ports) names.push_back(p.name);
  return names;
}

class CameraSource : public ::testing::Test {
 protected:
  // A 2 x 1 grey picture whose pixels are `a` and `b`.
  static void picture(const fs::path& path, std::uint8_t a = 9, std::uint8_t b = 200) {
    fs::create_directories(path.parent_path());
    const std::vector<std::uint8_t> grey{a, b};
    ASSERT_TRUE(imaging::save_picture_file(path, grey, 2, 1, imaging::PixelLayout::Gray8).ok());
  }
  static void pictures(const fs::path& folder, std::initializer_list<const char*> names) {
    for (const char* name : names) picture(folder / name);
  }

  // A node bound to the context (a fresh one unless given) and configured with `settings`.
  std::unique_ptr<CameraSourceNode> source(const std::string& settings,
                                           const std::string& id = "cam") {
    context_.node_id = id;
    auto node = std::make_unique<CameraSourceNode>();
    EXPECT_TRUE(node->bind(context_).ok());
    Result<NodePorts> ports = node->configure(params(settings));
    EXPECT_TRUE(ports.ok()) << ports.error().text();
    return node;
  }
  std::unique_ptr<CameraSourceNode> folder_source(const fs::path& folder,
                                                  const std::string& id = "cam") {
    return source("source = 'file'\ndirectory = " + toml_path(folder), id);
  }

  void next_frame() { context_.state->frame_index++; }

  // The picture a run read, or "absent: {sentence}" after checking that both outputs are absent
  // with that sentence and that absent_because answers it.
  static std::string run(CameraSourceNode& node) {
    Result<NodeAnswer> answer = node.run({});
    if (!answer.ok()) return "failed: " + answer.error().text();
    EXPECT_EQ(answer->size(), 2u);
    const Value& image = (*answer)[0].value;
    const Value& picture = (*answer)[1].value;
    if (image.is_absent()) {
      const auto& absence = std::get<Absence>(image);
      EXPECT_EQ(absence.reason, AbsentReason::none);
      EXPECT_EQ(picture, image);
      EXPECT_EQ(node.absent_because(), absence.detail);
      return "absent: " + absence.detail.value_or("");
    }
    EXPECT_EQ(node.absent_because(), std::nullopt);
    EXPECT_EQ(value_get<Image>(image).frame.pixel_format(), FrameFormat::Rgb8);
    return std::get<std::string>(picture);
  }

  std::vector<std::string> runs(CameraSourceNode& node, int count) {
    std::vector<std::string> read;
    for (int i = 0; i < count; ++i) {
      next_frame();
      read.push_back(run(node));
    }
    return read;
  }

  velmor::test::TempFolder folder_{"camera-source"};
  const fs::path dir_ = folder_.path();
  NodeContext context_ = NodeContext::create();
};

TEST_F(CameraSource, ConfigureRefusesRetiredAndConflictingSettings) {
  struct Case {
    std::string settings;
    std::string message;
  };
  const std::string path_message_tail =
      "` instead, or leave `frame` out to step through the folder, one picture per run.";
  auto path_message = [&](const std::string& folder, const std::string& frame) {
    return "`path` named one picture and this source now names a folder. Write `directory = \"" +
           folder + "\"` and `frame = \"" + frame + "\"" + path_message_tail;
  };
  const std::string packets =
      " no longer set in the inspection: they depend on this machine's network card, so they are "
      "kept with the camera in this machine's cameras.toml. Remove them from this node, then run "
      "`velmor camera tune <camera> --goal link --keep` on the machine, or write the camera as "
      "`<camera> = { address = \"...\", packet_size = 8192 }` in cameras.toml.";
  auto both_names = [](const std::string& device) {
    return "this node names a camera (`camera = \"overhead\"`) *and* an address (`device = \"" +
           device +
           "\"`). Use one: `camera` for a pipeline that deploys to more than one machine, `device` "
           "for a camera on this bench.";
  };
  const std::vector<Case> cases = {
      {"path = ''", path_message(".", "")},
      {"path = 'shots/a.png'", path_message("shots", "a.png")},
      {"path = 'a.png'\nsource = 'file'", path_message(".", "a.png")},
      {"path = '/a.png'", path_message("/", "a.png")},
      {"path = 'shots/'", path_message(".", "shots")},
      {"path = 'shots/./a.png'", path_message("shots", "a.png")},
      {"path = 'shots/..'", path_message("shots", "shots/..")},
      {"path = '/'", path_message(".", "/")},
      {"robot_calibration = 'robot.toml'",
       "`robot_calibration` is now the camera's `calibration`: a camera-to-robot file gives the "
       "scale too. Write `calibration = \"robot.toml\"` and remove `robot_calibration`, and any "
       "checkerboard calibration with it."},
      {"mm_per_px = 0", calibration_for_source(std::nullopt, 0.0, std::nullopt).error().text()},
      // Both scales are refused before the file, which does not exist, is read.
      {"mm_per_px = 0.5\ncalibration = 'missing.toml'",
       calibration_for_source("missing.toml", 0.5, std::nullopt).error().text()},
      {"packet_size = 8192", "`packet_size` is" + packets},
      {"packet_delay = 'x'", "`packet_delay` is" + packets},
      {"packet_size = 8192\npacket_delay = 10", "`packet_size` and `packet_delay` are" + packets},
      {"camera = 'overhead'\ndevice = '10.0.0.2'", both_names("10.0.0.2")},
      {"camera = 'overhead'\ndevice = ''", both_names("")},
      {"camera = 'overhead'\ndevice = 'AUTO'", both_names("AUTO")},
      // Reading failures come under the node's context.
      {"timeout_ms = -1",
       "parsing camera_source params: invalid value: integer `-1`, expected u64\nin `timeout_ms`"},
      {"timeout_ms = 2000.0",
       "parsing camera_source params: invalid type: floating point `2000.0`, expected u64\nin "
       "`timeout_ms`"},
      {"warmup_frames = 4294967296",
       "parsing camera_source params: invalid value: integer `4294967296`, expected u32\nin "
       "`warmup_frames`"},
      {"source = 'files'",
       "parsing camera_source params: unknown variant `files`, expected `camera` or `file`\nin "
       "`source`"},
      {"features = { Binning = [2] }",
       "parsing camera_source params: data did not match any variant of untagged enum "
       "FeatureValue\nin `features.Binning`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    CameraSourceNode node;
    ASSERT_TRUE(node.bind(context_).ok());
    Result<NodePorts> refused = node.configure(params(c.settings));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), c.message);
    // A node whose configure failed has no settings: every run says so.
    Result<NodeAnswer> answer = node.run({});
    if (answer.ok()) {
      EXPECT_EQ(node.absent_because(), "camera_source was not configured");
    } else {
      EXPECT_EQ(answer.error().text(), "camera_source was not configured");
    }
  }
}

TEST_F(CameraSource, ConfigureDeclaresThePortsOfItsSource) {
  struct Case {
    std::string settings;
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"", {"image"}},
      {"camera = 'overhead'\ndevice = 'auto'", {"image"}},
      {"device = '192.168.1.50'\ntimeout_ms = 0\nwarmup_frames = 0\nexposure_us = 5000", {"image"}},
      {"robot_calibration = ''\nmm_per_px = 1\nunknown_key = 3", {"image"}},
      {"features = { ExposureAuto = 'Off', ReverseX = true, Gain = 1.5, Since = 1979-05-27 }",
       {"image"}},
      // Camera keys and retired packet settings mean nothing to a file source.
      {"source = 'file'\npacket_size = 8192\ncamera = 'overhead'\ndevice = '1.2.3.4'",
       {"image", "picture"}},
      {"source = { file = {} }", {"image", "picture"}},
      {"source = 'file'", {"image", "picture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    CameraSourceNode node;
    ASSERT_TRUE(node.bind(context_).ok());
    Result<NodePorts> ports = node.configure(params(c.settings));
    ASSERT_TRUE(ports.ok()) << ports.error().text();
    EXPECT_TRUE(ports->inputs.empty());
    EXPECT_EQ(port_names(ports->outputs), c.outputs);
  }
  // The whole record as an array of values in declaration order.
  pictures(dir_, {"a.png"});
  CameraSourceNode positional;
  toml::Array values;
  values.push_back(toml::Value::string("file"));
  values.push_back(toml::Value::string(dir_.string()));
  ASSERT_TRUE(positional.configure(toml::Value::array(std::move(values))).ok());
  EXPECT_EQ(run(positional), "a.png");
}

TEST_F(CameraSource, ACameraAddressThatIsNoAddressFailsTheRun) {
  auto node = source("device = 'bench-one'");
  Result<NodeAnswer> answer = node->run({});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "parsing device address 'bench-one': invalid IPv4 address syntax");
  CameraSourceNode unconfigured;
  EXPECT_EQ(unconfigured.run({}).error().text(), "camera_source was not configured");
}

TEST_F(CameraSource, BindFailsWhenTheLeadPictureKeyHoldsAnotherKind) {
  ASSERT_TRUE(shared_resource<int>(context_, "camera_source.lead").ok());
  CameraSourceNode node;
  Status bound = node.bind(context_);
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error().text(),
            "'camera_source.lead' is shared by two kinds of node that disagree about what it is");
}

TEST_F(CameraSource, FolderProblemsMakeBothOutputsAbsentWithASentence) {
  const fs::path pictures15 = dir_ / "fifteen";
  for (int i = 0; i < 15; ++i) {
    picture(pictures15 / ("p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png"));
  }
  pictures(dir_ / "two", {"a.png", "b.png"});
  folder_.write("empty/notes.txt", "no pictures");
  folder_.write("file.png", "x");
  {
    picture(dir_ / "whole.png");
    const std::string bytes = read_file(dir_ / "whole.png");
    folder_.write("cut/a.png", bytes.substr(0, bytes.size() / 2));
  }
  const std::string missing = (dir_ / "missing").string();
  const std::string empty = (dir_ / "empty").string();
  const std::string file = (dir_ / "file.png").string();
  struct Case {
    std::string settings;
    std::string sentence;  // the start of it when `whole` is false
    bool whole = true;
  };
  const std::string no_folder =
      "this source reads from disk and has no folder to read from. Write `directory = "
      "\"fixtures\"` for the folder the pictures are in, then run again.";
  const std::vector<Case> cases = {
      {"source = 'file'", no_folder},
      {"source = 'file'\ndirectory = '  '", no_folder},
      {"source = 'file'\ndirectory = ''", no_folder},
      {"source = 'file'\ndirectory = " + toml_path(missing),
       "`" + missing +
           "` is not a folder on this machine. Point this source at one that is, or put it back, "
           "and run again."},
      {"source = 'file'\ndirectory = " + toml_path(file),
       "`" + file +
           "` is not a folder on this machine. Point this source at one that is, or put it back, "
           "and run again."},
      {"source = 'file'\ndirectory = " + toml_path(empty),
       "`" + empty +
           "` holds no .png, .jpg or .jpeg files. An empty folder is a real state -- one being "
           "filled by `dataset_writer` starts this way -- but it is not something this source can "
           "read a picture out of. Put pictures in it, or point this source somewhere else, and "
           "run again."},
      {"source = 'file'\nframe = 'x.png'\ndirectory = " + toml_path(pictures15),
       "`" + pictures15.string() +
           "` has no picture called `x.png`. It holds p00.png, p01.png, p02.png, p03.png, "
           "p04.png, p05.png, p06.png, p07.png, p08.png, p09.png, p10.png, p11.png and 3 more."},
      // Letter case counts in a picture's name.
      {"source = 'file'\nframe = 'A.png'\ndirectory = " + toml_path(dir_ / "two"),
       "`" + (dir_ / "two").string() + "` has no picture called `A.png`. It holds a.png, b.png."},
      {"source = 'file'\ndirectory = " + toml_path(dir_ / "cut"),
       (dir_ / "cut" / "a.png").string() + " could not be read as a picture: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    auto node = source(c.settings);
    const std::string read = run(*node);
    if (c.whole) {
      EXPECT_EQ(read, "absent: " + c.sentence);
    } else {
      EXPECT_EQ(read.rfind("absent: " + c.sentence, 0), 0u) << read;
      EXPECT_TRUE(read.ends_with(
          ". A file still being copied looks like this. Check that it opens, or name another "
          "frame."))
          << read;
    }
  }
}

TEST_F(CameraSource, SteppingReadsInByteOrderAndWraps) {
  pictures(dir_, {"b.png", "A.jpg", "c.JPEG", "a.PNG"});
  folder_.write("notes.txt", "x");
  fs::create_directories(dir_ / "d.png");  // a folder is never a picture
  auto node = folder_source(dir_);
  EXPECT_EQ(runs(*node, 5),
            (std::vector<std::string>{"A.jpg", "a.PNG", "b.png", "c.JPEG", "A.jpg"}));
}

// A name that is no Unicode is handed on mended: bytes that are not UTF-8, or on Windows, whose
// names are wide, a lone surrogate.
TEST_F(CameraSource, ANameThatIsNoUnicodeIsHandedOnMended) {
  VELMOR_SKIP_UNDER_WINE(
      "a file name with a lone surrogate cannot be made: Wine keeps names as "
      "UTF-8");
  pictures(dir_, {"a.png"});
  picture(dir_ / (os::built_for_windows() ? fs::path(std::wstring{L'z', wchar_t{0xD800}} + L".png")
                                          : fs::path("z\xff.png")));
  auto node = folder_source(dir_);
  EXPECT_EQ(runs(*node, 3), (std::vector<std::string>{"a.png", "z\uFFFD.png", "a.png"}));
}

// A picture from disk is always colour: a grey file's levels become three equal channels.
TEST_F(CameraSource, HandsOnTheFileInColourWithTheScale) {
  picture(dir_ / "part_07.png", 9, 200);
  picture(dir_ / "part_08.png");
  const std::vector<std::uint8_t> colour{1, 2, 3, 250, 251, 252};
  ASSERT_TRUE(
      imaging::save_picture_file(dir_ / "part_09.png", colour, 2, 1, imaging::PixelLayout::Rgb8)
          .ok());
  struct Case {
    const char* name;
    FrameFormat format;
    std::vector<std::uint8_t> bytes;
  };
  for (const Case& c : {Case{"part_07.png", FrameFormat::Rgb8, {9, 9, 9, 200, 200, 200}},
                        Case{"part_09.png", FrameFormat::Rgb8, colour}}) {
    auto node = source(std::string("source = 'file'\nframe = '") + c.name +
                       "'\nmm_per_px = 0.05\ndirectory = " + toml_path(dir_));
    for (int i = 0; i < 2; ++i) {  // a named picture is read on every run
      Result<NodeAnswer> answer = node->run({});
      ASSERT_TRUE(answer.ok());
      EXPECT_EQ((*answer)[1].value, Value(std::string(c.name)));
      const Image& image = value_get<Image>((*answer)[0].value);
      EXPECT_EQ(image.mm_per_px, 0.05);
      EXPECT_EQ(image.transform, Transform::identity());
      EXPECT_EQ(image.frame.width(), 2u);
      EXPECT_EQ(image.frame.height(), 1u);
      EXPECT_EQ(image.frame.pixel_format(), c.format) << c.name;
      const std::vector<std::uint8_t> bytes(image.frame.data().begin(), image.frame.data().end());
      EXPECT_EQ(bytes, c.bytes) << c.name;
    }
  }
}

// Every layout a grey PNG comes in reaches the nodes as the Rgb8 picture of its levels, and
// image_writer writes it back as the very file the colour picture of the same pixels gives.
TEST_F(CameraSource, GreyFilesOfEveryLayoutAreColourPicturesAndWriteBackAsColour) {
  struct Case {
    const char* name;
    int colour_type;
    int depth;
    std::vector<std::uint8_t> rows;  // 4 x 1 pixels as the file holds them
    std::vector<std::uint8_t> levels;
  };
  const std::vector<Case> cases = {
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, {0x60}, {0, 255, 255, 0}},
      {"grey2", PNG_COLOR_TYPE_GRAY, 2, {0x1B}, {0, 85, 170, 255}},
      {"grey4", PNG_COLOR_TYPE_GRAY, 4, {0x05, 0xAF}, {0, 85, 170, 255}},
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, {3, 100, 200, 255}, {3, 100, 200, 255}},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16, {0, 0, 0x80, 0, 0xFF, 0xFF, 1, 1}, {0, 128, 255, 1}},
      {"grey_alpha8",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       8,
       {10, 0, 20, 128, 30, 255, 40, 1},
       {10, 20, 30, 40}},
      {"grey_alpha16",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       16,
       {0xFF, 0xFF, 0, 0, 0x80, 0, 0xFF, 0xFF, 0, 0, 0x12, 0x34, 0x33, 0x33, 0, 0},
       {255, 128, 0, 51}},
      {"palette_grey", PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 1}, {0, 90, 255, 90}},
  };
  const std::vector<std::array<std::uint8_t, 3>> grey_palette{
      {0, 0, 0}, {90, 90, 90}, {255, 255, 255}};
  // What a node or writer reads of one file, and the bytes image_writer writes of it.
  const auto read_and_write_back = [&](const std::string& file, std::vector<std::uint8_t>& rgb,
                                       std::string& written) {
    auto node = source("source = 'file'\nframe = '" + file + "'\ndirectory = " + toml_path(dir_));
    Result<NodeAnswer> answer = node->run({});
    ASSERT_TRUE(answer.ok());
    const Value image = (*answer)[0].value;
    ASSERT_FALSE(image.is_absent()) << value_display(image);
    const Frame& frame = value_get<Image>(image).frame;
    EXPECT_EQ(frame.pixel_format(), FrameFormat::Rgb8);
    EXPECT_EQ(value_display(image), "image 4x1 Rgb8, uncalibrated");
    rgb.assign(frame.data().begin(), frame.data().end());
    ImageWriterNode writer;
    const fs::path out = dir_ / "out" / (file + "-{n}.png");
    ASSERT_TRUE(writer.configure(params("path = '" + out.string() + "'\nwhen = 'always'")).ok());
    Result<NodeAnswer> kept = writer.run(NodeInputs{{{"image", image}}, {}});
    ASSERT_TRUE(kept.ok()) << kept.error().text();
    written = read_file(std::get<std::string>((*kept)[0].value.variant()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string grey_file = std::string(c.name) + ".png";
    velmor::test::write_png(
        dir_ / grey_file, 4, 1, c.colour_type, c.depth, c.rows, PNG_INTERLACE_NONE,
        c.colour_type == PNG_COLOR_TYPE_PALETTE ? grey_palette
                                                : std::vector<std::array<std::uint8_t, 3>>{});
    std::vector<std::uint8_t> expected;
    for (const std::uint8_t g : c.levels) expected.insert(expected.end(), {g, g, g});
    const std::string colour_file = std::string(c.name) + "-colour.png";
    ASSERT_TRUE(
        imaging::save_picture_file(dir_ / colour_file, expected, 4, 1, imaging::PixelLayout::Rgb8)
            .ok());

    std::vector<std::uint8_t> grey_rgb, colour_rgb;
    std::string grey_written, colour_written;
    read_and_write_back(grey_file, grey_rgb, grey_written);
    read_and_write_back(colour_file, colour_rgb, colour_written);
    EXPECT_EQ(grey_rgb, expected);
    EXPECT_EQ(colour_rgb, expected);
    ASSERT_FALSE(grey_written.empty());
    EXPECT_EQ(grey_written, colour_written);
    const std::span<const std::uint8_t> written_bytes(
        reinterpret_cast<const std::uint8_t*>(grey_written.data()), grey_written.size());
    Result<imaging::DecodedPicture> back = imaging::decode_png(written_bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->channels, 3u);
    EXPECT_EQ(back->bit_depth, 8u);
    EXPECT_EQ(back->samples8, expected);
  }
}

TEST_F(CameraSource, LaterRunsRecoverFromWhatFailedBefore) {
  // A folder that is missing, then empty, then filled.
  const fs::path folder = dir_ / "later";
  auto node = folder_source(folder);
  EXPECT_EQ(run(*node).rfind("absent: `" + folder.string() + "` is not a folder", 0), 0u);
  fs::create_directories(folder);
  EXPECT_EQ(run(*node).rfind("absent: `" + folder.string() + "` holds no .png", 0), 0u);
  pictures(folder, {"a.png", "b.png"});
  EXPECT_EQ(run(*node), "a.png");
  // Pictures added once the folder is listed are not seen by this node.
  picture(folder / "c.png");
  EXPECT_EQ(runs(*node, 2), (std::vector<std::string>{"b.png", "a.png"}));

  // An unreadable picture is passed for that run only; stepping goes on after it.
  const fs::path mixed = dir_ / "mixed";
  pictures(mixed, {"a.png", "c.png"});
  folder_.write(mixed / "b.png", "not a picture");
  auto stepping = folder_source(mixed, "mixed");
  const std::vector<std::string> read = runs(*stepping, 4);
  EXPECT_EQ(read[0], "a.png");
  EXPECT_EQ(read[1].rfind("absent: " + (mixed / "b.png").string() + " could not be read", 0), 0u);
  EXPECT_EQ(read[2], "c.png");
  EXPECT_EQ(read[3], "a.png");
}

TEST_F(CameraSource, ReconfiguringKeepsItsPlaceUnlessTheFolderOrPictureChanges) {
  pictures(dir_ / "one", {"a.png", "b.png", "c.png"});
  pictures(dir_ / "two", {"x.png", "y.png"});
  auto node = folder_source(dir_ / "one");
  EXPECT_EQ(runs(*node, 1), (std::vector<std::string>{"a.png"}));
  const std::string same = "source = 'file'\ndirectory = " + toml_path(dir_ / "one");
  ASSERT_TRUE(node->configure(params(same)).ok());
  EXPECT_EQ(runs(*node, 1), (std::vector<std::string>{"b.png"}));
  ASSERT_TRUE(
      node->configure(params("source = 'file'\ndirectory = " + toml_path(dir_ / "two"))).ok());
  EXPECT_EQ(runs(*node, 2), (std::vector<std::string>{"x.png", "y.png"}));
  ASSERT_TRUE(node->configure(params("source = 'file'\nframe = 'y.png'\ndirectory = " +
                                     toml_path(dir_ / "two")))
                  .ok());
  EXPECT_EQ(runs(*node, 2), (std::vector<std::string>{"y.png", "y.png"}));
}

// With the next picture read while a frame runs, each run reads what it would have read at its
// own time: the same files in the same order with the same pixels, the same sentence for a file
// that is no picture, and a file that was rewritten after it was read ahead is read again.
TEST_F(CameraSource, ReadingAheadReadsWhatEachRunWouldHaveRead) {
  auto read_folder = [&](const std::string& name, bool ahead) {
    const fs::path folder = dir_ / name;
    picture(folder / "a.png", 1, 2);
    picture(folder / "b.png", 3, 4);
    folder_.write(folder / "c.png", "not a picture");
    picture(folder / "d.png", 5, 6);
    // Files changed a moment ago are never trusted to a read ahead of time.
    test::wait_until_left_alone(folder, std::chrono::milliseconds(150));
    context_ = NodeContext::create();
    auto node = folder_source(folder);
    std::shared_ptr<PictureReadAhead> read_ahead =
        *shared_resource<PictureReadAhead>(context_, kPictureReadAheadKey);
    std::vector<std::string> seen;
    for (int i = 0; i < 7; ++i) {
      read_ahead->set_frames_to_follow(ahead ? 6 - i : 0);
      next_frame();
      Result<NodeAnswer> answer = node->run({});
      EXPECT_TRUE(answer.ok());
      const Value& image = (*answer)[0].value;
      std::string line = value_display((*answer)[1].value);
      if (const Image* read = value_get_if<Image>(&image.variant())) {
        for (std::uint8_t level : read->frame.data()) line += " " + std::to_string(level);
      }
      seen.push_back(line);
      // b.png, read ahead during the first run, changes before the second wants it.
      if (i == 0) picture(folder / "b.png", 7, 8);
    }
    return seen;
  };
  const std::vector<std::string> plain = read_folder("plain", false);
  EXPECT_EQ(plain[1], "b.png 7 7 7 8 8 8");
  EXPECT_NE(plain[2].find("c.png could not be read as a picture"), std::string::npos) << plain[2];
  std::vector<std::string> ahead = read_folder("ahead", true);
  const std::string ahead_folder = (dir_ / "ahead").string();
  for (std::string& line : ahead) {
    const std::size_t at = line.find(ahead_folder);
    if (at != std::string::npos) line.replace(at, ahead_folder.size(), (dir_ / "plain").string());
  }
  EXPECT_EQ(ahead, plain);
}

// A picture read before the first frame is used only for the file the run reads, as it is now:
// the run reads the same pixels whether the early read named its file, another one, or a file
// rewritten since.
TEST_F(CameraSource, ReadingAheadOfTheFirstFrameReadsWhatTheRunWouldHaveRead) {
  struct Case {
    const char* name;
    const char* read_first;  // the file the early read was given
    bool rewritten;          // part.png changes after the early read began
    std::string pixels;
  };
  const std::vector<Case> cases = {
      {"named", "part.png", false, "1 1 1 2 2 2"},
      {"other", "other.png", false, "1 1 1 2 2 2"},
      {"rewritten", "part.png", true, "7 7 7 8 8 8"},
      {"missing", "part.png", false, "absent"},
  };
  // Read on a thread of the read-ahead's own, or by the run itself and handed in.
  for (const bool handed_in : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(handed_in ? "handed in" : "read first");
      const fs::path folder = dir_ / (std::string(c.name) + (handed_in ? "-handed" : ""));
      picture(folder / "part.png", 1, 2);
      picture(folder / "other.png", 3, 4);
      if (std::string(c.name) == "missing") fs::remove(folder / "part.png");
      test::wait_until_left_alone(folder, std::chrono::milliseconds(150));
      context_ = NodeContext::create();
      auto node =
          source("source = 'file'\ndirectory = " + toml_path(folder) + "\nframe = 'part.png'");
      std::shared_ptr<PictureReadAhead> read_ahead =
          *shared_resource<PictureReadAhead>(context_, kPictureReadAheadKey);
      if (handed_in) {
        read_ahead->hand_in("cam", folder / c.read_first, read_ahead_now(folder / c.read_first));
      } else {
        read_ahead->read_first("cam", folder / c.read_first);
      }
      if (c.rewritten) picture(folder / "part.png", 7, 8);
      next_frame();
      Result<NodeAnswer> answer = node->run({});
      ASSERT_TRUE(answer.ok()) << c.name;
      std::string pixels;
      if (const Image* read = value_get_if<Image>(&(*answer)[0].value.variant())) {
        for (std::uint8_t level : read->frame.data())
          pixels += (pixels.empty() ? "" : " ") + std::to_string(level);
      } else {
        pixels = "absent";
        EXPECT_NE(node->absent_because()->find("has no picture called `part.png`"),
                  std::string::npos)
            << *node->absent_because();
      }
      EXPECT_EQ(pixels, c.pixels) << c.name;
    }

  // A picture handed in for a file that stayed the same is the one the source hands on.
  const fs::path folder = dir_ / "named-handed";
  context_ = NodeContext::create();
  auto node = source("source = 'file'\ndirectory = " + toml_path(folder) + "\nframe = 'part.png'");
  ReadAhead read = read_ahead_now(folder / "part.png");
  read.decoded = read_ahead_now(folder / "other.png").decoded;
  (*shared_resource<PictureReadAhead>(context_, kPictureReadAheadKey))
      ->hand_in("cam", folder / "part.png", std::move(read));
  next_frame();
  Result<NodeAnswer> answer = node->run({});
  ASSERT_TRUE(answer.ok());
  const Image* handed = value_get_if<Image>(&(*answer)[0].value.variant());
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(handed->frame.data().begin(), handed->frame.data().end()),
            (std::vector<std::uint8_t>{3, 3, 3, 4, 4, 4}));
}

TEST_F(CameraSource, SteppingSourcesPairTheirPicturesByName) {
  pictures(dir_ / "left", {"1.png", "2.png"});
  pictures(dir_ / "right", {"1.png", "3.png"});
  auto left = folder_source(dir_ / "left", "left");
  auto right = folder_source(dir_ / "right", "right");
  // A source reading one named picture neither leads nor follows.
  auto named =
      source("source = 'file'\nframe = '3.png'\ndirectory = " + toml_path(dir_ / "right"), "named");
  const std::string unpaired =
      "absent: `" + fs::canonical(dir_ / "right").string() +
      "` has no picture called `2.png`, which `left` read this frame. Cameras stepping through "
      "folders pair their pictures by name, so this part has no picture from this camera.";
  const std::vector<std::vector<std::string>> expected = {
      {"3.png", "1.png", "1.png"},
      {"3.png", "2.png", unpaired},
      // The follower kept its place, and pairs again.
      {"3.png", "1.png", "1.png"},
  };
  for (const auto& frame : expected) {
    next_frame();
    EXPECT_EQ((std::vector<std::string>{run(*named), run(*left), run(*right)}), frame);
  }
  // Whichever stepping source reads first in a frame leads it.
  next_frame();
  EXPECT_EQ(run(*right), "3.png");
  EXPECT_EQ(run(*left).rfind("absent: `" + fs::canonical(dir_ / "left").string() +
                                 "` has no picture called `3.png`, which `right` read",
                             0),
            0u);
}

TEST_F(CameraSource, SteppingResumesFromTheFolderPositions) {
  pictures(dir_, {"a.png", "b.png", "c.png"});
  const std::string folder = fs::canonical(dir_).string();
  struct Case {
    std::string remembered_folder;
    std::string remembered;
    bool replays;
    std::vector<std::string> read;
    std::optional<std::string> recorded;  // the place afterwards; none: as it was
  };
  const std::vector<Case> cases = {
      {folder, "b.png", false, {"c.png", "a.png"}, "a.png"},
      {folder, "b.png", true, {"b.png", "c.png"}, std::nullopt},
      {folder, "bb.png", false, {"c.png"}, "c.png"},  // a name no longer there: the next after it
      {folder, "bb.png", true, {"c.png"}, std::nullopt},
      {folder, "z.png", false, {"a.png"}, "a.png"},        // after the last: the first
      {"/elsewhere", "b.png", false, {"a.png"}, "a.png"},  // another folder's place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered_folder + " " + c.remembered + (c.replays ? " replays" : ""));
    context_.positions = std::make_shared<FolderPositions>();
    context_.positions->read_only = c.replays;
    context_.positions->places["cam"] = Place{c.remembered_folder, c.remembered};
    auto node = folder_source(dir_);
    EXPECT_EQ(runs(*node, static_cast<int>(c.read.size())), c.read);
    const Place place = context_.positions->places["cam"];
    if (c.recorded) {
      EXPECT_EQ(place, (Place{folder, *c.recorded}));
      EXPECT_TRUE(context_.positions->dirty);
    } else {
      EXPECT_EQ(place, (Place{c.remembered_folder, c.remembered}));
      EXPECT_FALSE(context_.positions->dirty);
    }
  }
  // A named picture neither resumes nor records.
  context_.positions = std::make_shared<FolderPositions>();
  context_.positions->places["cam"] = Place{folder, "a.png"};
  auto named = source("source = 'file'\nframe = 'a.png'\ndirectory = " + toml_path(dir_));
  EXPECT_EQ(runs(*named, 2), (std::vector<std::string>{"a.png", "a.png"}));
  EXPECT_FALSE(context_.positions->dirty);
}

// A run's --input picture takes the place of the camera: the loader splits it into the folder
// and the picture's name, and the source reads that one picture on every frame.
TEST_F(CameraSource, TheRunsInputPictureReplacesTheCamera) {
  pictures(dir_ / "shots", {"part_07.png", "part_08.png"});
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  PipelineLoadOptions options;
  options.input_picture = (dir_ / "shots" / "part_08.png").string();
  const std::string text =
      "format_version = 2\n[flow]\nstart = \"cam\"\n"
      "[[node]]\nid = \"cam\"\ntype = \"camera_source\"\n"
      "[node.params]\ndevice = \"192.168.1.50\"\nframe = \"part_07.png\"\n";
  Result<Pipeline> pipeline =
      pipeline_load(PipelineSource::text(text, dir_), registry, std::move(options));
  ASSERT_TRUE(pipeline.ok()) << pipeline.error().text();
  for (int i = 0; i < 2; ++i) {
    Result<FrameResult> frame = run_frame(*pipeline);
    ASSERT_TRUE(frame.ok()) << frame.error().text();
    const NodeResult* cam = frame_result_node(*frame, "cam");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(node_result_output(*cam, "picture"), Value(std::string("part_08.png")));
    EXPECT_EQ(node_result_output(*cam, "image").kind(), ValueKind::Image);
  }
}

}  // namespace
}  // namespace velmor::nodes

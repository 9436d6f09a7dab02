// The image_writer node: which frames it keeps, how it numbers and prunes its files in a real
// folder, the formats it writes, and the settings it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "imaging/picture_codec.hpp"
#include "node_test_support.hpp"
#include "nodes/image_writer_node.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

// Exercises a node that saves incoming pictures as numbered files, using a temporary folder on
// disk. `configure` takes a path template and settings, `bind` supplies the context whose
// `accumulate` flag tells a running inspection from a preview, and `run` answers with the path
// written or an absence that says why nothing was. The number put in place of `{n}` depends on the
// names already in the folder and on the numbers this node has used, so the order of runs within a
// test matters.
Image picture(FrameFormat format, std::uint32_t width = 3, std::uint32_t height = 2) {
  std::vector<std::uint8_t> bytes(std::size_t{width} * height * frame_channels(format));
  // Gives neighbouring bytes different values, so swapped or shifted pixels show in a comparison.
  // The cast wraps at 256: byte 0 is 5, byte 1 is 42 and byte 7 is 264 - 256 = 8.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
  Image image;
  image.frame = *Frame::create(width, height, format, std::move(bytes));
  return image;
}

TEST(ImageWriterConfigure, Refusals) {
  const std::string always =
      "when = \"always\" with a fixed path would overwrite the same file every frame, so only the "
      "last one would survive -- which is the opposite of an audit trail. Put `{n}` in the path.";
  const std::string keep_zero =
      "keep = 0 would delete every image the moment it was written, which is what `when = "
      "\"never\"` says without writing anything first. Write a positive number, or `when = "
      "\"never\"`.";
  const std::string keep_fixed =
      "`keep` needs `{n}` in the path: without it this writer produces one file, which it "
      "overwrites, so there is nothing to retain.";
  auto not_a_condition = [](const std::string& word) {
    return "when = \"" + word +
           "\" is not a condition; write \"not_pass\" (the default: anything that is not a good "
           "part, which is what an audit trail wants), \"fail\", \"always\" or \"never\".";
  };
  struct Case {
    std::string params;
    std::string message;  // empty: configures
  };
  // With two unknown fields, `alpha` is named although `zeta` is written first. The `keep` rules
  // hold even for `when = 'never'`, where no file would be written. A fixed path is refused with
  // `always` but accepted with `fail`.
  const std::vector<Case> cases = {
      {"", "parsing image_writer params: missing field `path`"},
      {"path = 'a-{n}.png'\nzeta = 1\nalpha = 2",
       "parsing image_writer params: unknown field `alpha`, expected one of `path`, `when`, "
       "`keep`"},
      {"path = 'a-{n}.png'\nkeep = -1",
       "parsing image_writer params: invalid value: integer `-1`, expected u32\nin `keep`"},
      {"path = 'a-{n}.png'\nkeep = 2.5",
       "parsing image_writer params: invalid type: floating point `2.5`, expected u32\nin `keep`"},
      {"path = 'a-{n}.png'\nwhen = 1",
       "parsing image_writer params: invalid type: integer `1`, expected a string\nin `when`"},
      {"path = 'latest.png'\nwhen = 'always'", always},
      {"path = 'a-{n}.png'\nwhen = 'sometimes'", not_a_condition("sometimes")},
      {"path = 'a-{n}.png'\nwhen = 'Always'", not_a_condition("Always")},
      // dataset_writer's `warn` is no condition of this node
      {"path = 'a-{n}.png'\nwhen = 'warn'", not_a_condition("warn")},
      {"path = 'a-{n}.png'\nkeep = 0", keep_zero},
      {"path = 'a-{n}.png'\nwhen = 'never'\nkeep = 0", keep_zero},
      {"path = 'latest.png'\nkeep = 3", keep_fixed},
      {"path = 'latest.png'\nwhen = 'never'\nkeep = 3", keep_fixed},
      // Accepted: `..` that leads to the inspection's own folder (the loader, which joins a
      // relative path to the folder, refuses one that climbs out of it), absolute paths, the wiring
      // keys of the two inputs, and a template without placeholders for the default `when`.
      {"path = '../line1/audit/x-{n}.png'", ""},
      {"path = '/srv/audit/x-{n}.png'\nwhen = 'always'\nkeep = 10", ""},
      {"path = 'a-{n}.png'\nimage = 'cam.image'\nverdict = 'tol.verdict'", ""},
      {"path = 'latest.png'\nwhen = 'fail'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A fresh node for each case, so no setting from an earlier case can influence the result.
    ImageWriterNode node;
    Result<NodePorts> r = node.configure(params(c.params));
    EXPECT_EQ(r.ok() ? std::string() : r.error().text(), c.message);
  }
}

TEST(ImageWriterConfigure, DeclaresItsPorts) {
  ImageWriterNode node;
  Result<NodePorts> ports = node.configure(params("path = 'a-{n}.png'"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  // Inputs are declared in the order image, verdict. The verdict is optional, so the node has to
  // cope with frames that arrive without one.
  ASSERT_EQ(ports->inputs.size(), 2u);
  EXPECT_EQ(ports->inputs[0].name, "image");
  EXPECT_TRUE(ports->inputs[0].required);
  EXPECT_EQ(value_type_name(ports->inputs[0].port_type), "image");
  EXPECT_EQ(ports->inputs[1].name, "verdict");
  EXPECT_FALSE(ports->inputs[1].required);
  ASSERT_EQ(ports->outputs.size(), 1u);
  EXPECT_EQ(ports->outputs[0].name, "path");
  EXPECT_EQ(value_type_name(ports->outputs[0].port_type), "string");
}

// The fixed pieces of the template are located in the name from left to right, and the text
// between them forms the gaps. For `audit-12-fail-3.png` the gaps are `12` and `fail-3`, so the
// number is 12. A gap counts only if all of it reads as an unsigned 64-bit number: leading zeros
// and a plus sign are accepted, while an empty gap, an exponent or a value of 2^64 is not.
TEST(ImageWriterNames, NumbersOfMatchingNames) {
  struct Case {
    std::string name_template;
    std::string name;
    std::optional<std::uint64_t> number;
  };
  const std::vector<Case> cases = {
      {"audit-{verdict}-{n}.png", "audit-fail-7.png", 7},
      {"audit-{verdict}-{n}.png", "audit-pass-007.png", 7},
      {"audit-{verdict}-{n}.png", "audit-fail-+12.png", 12},
      {"audit-{verdict}-{n}.png", "audit-fail-x.png", std::nullopt},
      {"audit-{verdict}-{n}.png", "audit-fail-7.png.bak", std::nullopt},
      {"audit-{verdict}-{n}.png", "reference.png", std::nullopt},
      // The first gap that reads as a number is the number, whichever placeholder made it.
      {"audit-{verdict}-{n}.png", "audit-12-fail-3.png", 12},
      {"img-{n}.png", "img-.png", std::nullopt},
      {"img-{n}.png", "img-+.png", std::nullopt},
      {"img-{n}.png", "img-18446744073709551615.png", 18446744073709551615ull},
      {"img-{n}.png", "img-18446744073709551616.png", std::nullopt},
      {"img-{n}.png", "img-1e3.png", std::nullopt},
      // The last piece must end the name after what was matched, not overlap it.
      {"{n}-a-{n}-a", "5-a", std::nullopt},
      {"{n}.png", "42.png", 42},
      // Side by side: the empty piece between them matches at once, leaving the first gap empty.
      {"{n}{verdict}.png", "12pass.png", std::nullopt},
      {"img.png", "img.png", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_template + " / " + c.name);
    EXPECT_EQ(audit_name_number(c.name_template, c.name), c.number);
  }
}

// gtest builds a new fixture for each test, so every test starts with its own folder, context and
// node. Within a test `node_` lives on through repeated `configure` calls, which lets the tests
// tell a reconfigure from a restart.
class ImageWriterFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = NodeContext::create();
    ASSERT_TRUE(node_.bind(context_).ok());
  }

  // Configures the node with `path` inside the folder (as the loader hands it over, joined to
  // the inspection's folder) and further settings.
  void configure(const std::string& path, const std::string& more = "") {
    // The path goes in single quotes, a TOML literal string, so backslashes in a Windows path are
    // not read as escapes. The line break lets `more` add further keys.
    Result<NodePorts> r =
        node_.configure(params("path = '" + (dir_ / path).string() + "'\n" + more));
    // A fatal failure returns from this helper only; the calling test carries on.
    ASSERT_TRUE(r.ok()) << r.error().text();
  }
  Result<NodeAnswer> run(const Value& verdict, FrameFormat format = FrameFormat::Mono8) {
    return node_.run(NodeInputs{{{"image", Value(picture(format))}, {"verdict", verdict}}, {}});
  }
  // The path the frame went to, relative to the folder; or the absent detail in brackets.
  std::string written(const Value& verdict) {
    Result<NodeAnswer> answer = run(verdict);
    EXPECT_TRUE(answer.ok()) << answer.error().text();
    if (!answer.ok()) return "(failed)";
    EXPECT_EQ(answer->size(), 1u);
    EXPECT_EQ((*answer)[0].name, "path");
    const Value& path = (*answer)[0].value;
    // A skipped frame is a successful run whose path is absent with the reason `not_applicable`.
    // The brackets keep such a detail from being mistaken for a path.
    if (const Absence* a = std::get_if<Absence>(&path.variant())) {
      EXPECT_EQ(a->reason, AbsentReason::not_applicable);
      return "[" + a->detail.value_or("") + "]";
    }
    // `generic_string` uses forward slashes on every platform, so the expected paths can be
    // written one way.
    return fs::path(std::get<std::string>(path.variant()))
        .lexically_relative(dir_)
        .generic_string();
  }
  void touch(const std::string& name) { folder_.write(name, "x"); }
  // Every file below the folder, relative to it.
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file())
        out.insert(entry.path().lexically_relative(dir_).generic_string());
    }
    return out;
  }

  velmor::test::TempFolder folder_{"image-writer"};
  // Initialised from `folder_`, so it must stay declared after it: members are initialised in
  // declaration order.
  const fs::path dir_ = folder_.path();
  NodeContext context_;
  ImageWriterNode node_;
};

TEST_F(ImageWriterFolder, WhichFramesAreWritten) {
  const Value none_connected = absent_none("no input port 'verdict'");
  struct Case {
    std::string when;
    Value verdict;
    bool written;
  };
  // `not_pass` writes for everything but a pass, a missing verdict included, so an unconnected
  // input still leaves a trail. `fail` needs an actual fail: warn, none and a missing verdict are
  // all skipped.
  const std::vector<Case> cases = {
      {"not_pass", Value(Verdict::pass), false}, {"not_pass", Value(Verdict::warn), true},
      {"not_pass", Value(Verdict::fail), true},  {"not_pass", Value(Verdict::none), true},
      {"not_pass", none_connected, true},        {"fail", Value(Verdict::fail), true},
      {"fail", Value(Verdict::warn), false},     {"fail", Value(Verdict::none), false},
      {"fail", none_connected, false},           {"always", Value(Verdict::pass), true},
      {"always", none_connected, true},          {"never", Value(Verdict::fail), false},
      {"never", none_connected, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when + " / " + value_display(c.verdict));
    ImageWriterNode node;
    ASSERT_TRUE(node.bind(context_).ok());
    // Clears what the previous case wrote. The new node then finds no numbered files and starts at
    // 1, and a skipped case can be checked by the folder not existing.
    fs::remove_all(dir_ / "out");
    ASSERT_TRUE(node.configure(params("path = '" + (dir_ / "out/f-{verdict}-{n}.png").string() +
                                      "'\nwhen = '" + c.when + "'"))
                    .ok());
    Result<NodeAnswer> answer = node.run(
        NodeInputs{{{"image", Value(picture(FrameFormat::Mono8))}, {"verdict", c.verdict}}, {}});
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    const Value& path = (*answer)[0].value;
    if (c.written) {
      const Verdict* v = std::get_if<Verdict>(&c.verdict.variant());
      // A missing verdict is spelled `none` in the file name.
      const std::string word(v ? verdict_word(*v) : "none");
      EXPECT_EQ(path, Value((dir_ / ("out/f-" + word + "-1.png")).string()));
      EXPECT_TRUE(fs::exists(dir_ / ("out/f-" + word + "-1.png")));
    } else {
      EXPECT_EQ(path,
                Value(Absence{AbsentReason::not_applicable,
                              "`when = \"" + c.when + "\"` did not match this frame's verdict"}));
      // A skipped frame must not even create the output folder.
      EXPECT_FALSE(fs::exists(dir_ / "out"));
    }
  }
}

TEST_F(ImageWriterFolder, NumbersCarryOnAfterTheHighestAndSkippedFramesUseNone) {
  configure("audit/audit-{verdict}-{n}.png");
  EXPECT_EQ(written(Value(Verdict::fail)), "audit/audit-fail-1.png");
  EXPECT_EQ(written(Value(Verdict::pass)),
            "[`when = \"not_pass\"` did not match this frame's verdict]");
  // The flag is changed on a node that is already bound and configured, so the node has to consult
  // it at each run and not only during `configure`.
  context_.state->accumulate = false;
  EXPECT_EQ(written(Value(Verdict::fail)),
            "[this frame would have been written, and was not because this is a preview: only a "
            "running inspection keeps audit images]");
  context_.state->accumulate = true;
  // The number is 2, although this is the fourth run: the passed frame and the previewed one took
  // no number.
  EXPECT_EQ(written(Value(Verdict::warn)), "audit/audit-warn-2.png");
  EXPECT_EQ(files(), (std::set<std::string>{"audit/audit-fail-1.png", "audit/audit-warn-2.png"}));

  // A new node (a restart) lists the folder, foreign names included, and goes on from 13.
  touch("audit/audit-pass-12.png");
  touch("audit/reference.png");
  // The 99 must not count, because `.jpg` does not match the template's `.png`. Otherwise the next
  // number would be 100 and not 13.
  touch("audit/audit-fail-99.jpg");
  touch("audit/audit-fail-x.png");
  ImageWriterNode restarted;
  ASSERT_TRUE(restarted.bind(context_).ok());
  ASSERT_TRUE(
      restarted
          .configure(params("path = '" + (dir_ / "audit/audit-{verdict}-{n}.png").string() + "'"))
          .ok());
  Result<NodeAnswer> answer = restarted.run(NodeInputs{
      {{"image", Value(picture(FrameFormat::Mono8))}, {"verdict", Value(Verdict::none)}}, {}});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ((*answer)[0].value, Value((dir_ / "audit/audit-none-13.png").string()));
}

TEST_F(ImageWriterFolder, APreviewWritesNothingAndAnUnboundNodeWrites) {
  context_.state->accumulate = false;
  configure("audit-{n}.png", "when = 'always'");
  for (int i = 0; i < 3; ++i) {
    // `rfind` with position 0 looks only at the start of the text, so this is a prefix check.
    EXPECT_EQ(written(Value(Verdict::fail)).rfind("[this frame would have been written", 0), 0u);
  }
  EXPECT_TRUE(files().empty());

  // Without `bind` the node has no context to mark a preview, and it writes as a running
  // inspection does.
  ImageWriterNode unbound;
  ASSERT_TRUE(unbound.configure(params("path = '" + (dir_ / "audit-{n}.png").string() + "'")).ok());
  ASSERT_TRUE(unbound
                  .run(NodeInputs{{{"image", Value(picture(FrameFormat::Mono8))},
                                   {"verdict", Value(Verdict::fail)}},
                                  {}})
                  .ok());
  EXPECT_EQ(files(), (std::set<std::string>{"audit-1.png"}));
}

// Retention goes by number across all verdicts. Files 1 to 4 are there, the new one becomes 5, and
// `keep = 3` leaves 3, 4 and 5. The next write adds 6 and removes 3, so the new file counts
// towards the limit.
TEST_F(ImageWriterFolder, KeepDeletesOnlyItsOwnOldestFiles) {
  for (int n = 1; n <= 4; ++n) touch("audit/audit-fail-" + std::to_string(n) + ".png");
  // Each name misses the template in one way: no number, another extension, another prefix, a
  // trailing suffix or a deeper folder. None of them may be deleted or use up a place in `keep`.
  const std::set<std::string> foreign = {
      "audit/reference.png", "audit/audit-fail-x.png",     "audit/audit-fail-0.jpg",
      "audit/notes-1.png",   "audit/audit-fail-2.png.bak", "audit/sub/audit-fail-1.png",
  };
  for (const std::string& name : foreign) touch(name);
  fs::create_directories(dir_ / "audit/audit-fail-0.png");  // a folder, not an image of ours
  configure("audit/audit-{verdict}-{n}.png", "keep = 3");
  EXPECT_EQ(written(Value(Verdict::warn)), "audit/audit-warn-5.png");
  std::set<std::string> expected = foreign;
  expected.insert({"audit/audit-fail-3.png", "audit/audit-fail-4.png", "audit/audit-warn-5.png"});
  EXPECT_EQ(files(), expected);
  // Its 0 would make it the oldest entry, so it would be the first to go if folders were pruned
  // like files.
  EXPECT_TRUE(fs::is_directory(dir_ / "audit/audit-fail-0.png"));

  EXPECT_EQ(written(Value(Verdict::fail)), "audit/audit-fail-6.png");
  expected.erase("audit/audit-fail-3.png");
  expected.insert("audit/audit-fail-6.png");
  EXPECT_EQ(files(), expected);
}

// With `{verdict}` as a folder, numbers are still shared by all verdict folders: 9 under `pass`
// makes the next one 10 under `warn`. With `keep = 2`, the files numbered 4 and then 9 are
// deleted, each from a folder other than the one being written.
TEST_F(ImageWriterFolder, PlaceholdersInTheFolderPartAreNumberedAndPrunedAcrossFolders) {
  touch("audit/fail/img-4.png");
  touch("audit/pass/img-9.png");
  touch("audit/pass/keep-me.png");
  touch("audit/reference/other.png");
  configure("audit/{verdict}/img-{n}.png", "keep = 2\nwhen = 'always'");
  EXPECT_EQ(written(Value(Verdict::warn)), "audit/warn/img-10.png");
  EXPECT_EQ(files(),
            (std::set<std::string>{"audit/pass/img-9.png", "audit/warn/img-10.png",
                                   "audit/pass/keep-me.png", "audit/reference/other.png"}));
  EXPECT_EQ(written(Value(Verdict::fail)), "audit/fail/img-11.png");
  EXPECT_FALSE(fs::exists(dir_ / "audit/pass/img-9.png"));

  // A number in a folder: each frame its own folder, and a restart goes on after the highest.
  ImageWriterNode per_frame;
  ASSERT_TRUE(per_frame.bind(context_).ok());
  touch("runs/7/frame.png");
  // `latest` is not a number, so only the 7 counts and the next frame goes to `runs/8`.
  touch("runs/latest/frame.png");
  ASSERT_TRUE(per_frame
                  .configure(params("path = '" + (dir_ / "runs/{n}/frame.png").string() +
                                    "'\nwhen = 'always'"))
                  .ok());
  Result<NodeAnswer> answer = per_frame.run(NodeInputs{
      {{"image", Value(picture(FrameFormat::Mono8))}, {"verdict", Value(Verdict::pass)}}, {}});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ((*answer)[0].value, Value((dir_ / "runs/8/frame.png").string()));
}

// The fixed name shows no number, yet each write uses one. The folder then holds only
// `latest.png`, so the 3 after the reconfigure can come only from the node's own count.
TEST_F(ImageWriterFolder, AFixedNameIsOverwrittenWhileNumberingAdvancesUnseen) {
  configure("latest.png", "when = 'fail'");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(written(Value(Verdict::fail)), "latest.png");
  EXPECT_EQ(files(), (std::set<std::string>{"latest.png"}));
  // A reconfigure keeps the numbering: two numbers were used.
  configure("n-{n}.png", "when = 'fail'");
  EXPECT_EQ(written(Value(Verdict::fail)), "n-3.png");
}

// A number is spent before the write is attempted and is not given back on failure. The four
// attempts, two of them refused, therefore use 1 to 4 in turn, even though the template changes
// between them.
TEST_F(ImageWriterFolder, AFailedWriteUsesItsNumber) {
  configure("out/a-{n}.bmp", "when = 'always'");
  // `configure` accepted the `.bmp` path; the error appears only at the write. The test fixes the
  // part that names the file and leaves the reason after it open.
  Result<NodeAnswer> refused = run(Value(Verdict::pass));
  ASSERT_FALSE(refused.ok());
  const std::string prefix = "writing " + (dir_ / "out/a-1.bmp").string() + ": ";
  EXPECT_EQ(refused.error().text().rfind(prefix, 0), 0u) << refused.error().text();
  configure("out/a-{n}.png", "when = 'always'");
  EXPECT_EQ(written(Value(Verdict::pass)), "out/a-2.png");

  // A folder that cannot be made fails the run under its own name, and uses its number too.
  touch("blocked");
  configure("blocked/b-{n}.png", "when = 'always'");
  Result<NodeAnswer> blocked = run(Value(Verdict::pass));
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().text().rfind("creating " + (dir_ / "blocked").string() + ": ", 0), 0u)
      << blocked.error().text();
  configure("c-{n}.png", "when = 'always'");
  EXPECT_EQ(written(Value(Verdict::pass)), "c-4.png");
}

// The existing file carries 2^64 - 1, and adding 1 in unsigned 64-bit arithmetic would give 0. The
// run has to fail before anything is written, and the file already there stays.
TEST_F(ImageWriterFolder, RefusesToWrapItsNumbering) {
  touch("a-18446744073709551615.png");
  configure("a-{n}.png", "when = 'always'");
  Result<NodeAnswer> answer = run(Value(Verdict::pass));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "the numbering of `" + (dir_ / "a-{n}.png").string() +
                "` has reached 18446744073709551615, the highest number there is, so the next "
                "image would overwrite an earlier one. Move the numbered images out of the "
                "folder.");
  EXPECT_EQ(files(), (std::set<std::string>{"a-18446744073709551615.png"}));
}

TEST_F(ImageWriterFolder, WritesTheFormatOfTheExtension) {
  struct Case {
    std::string name;
    FrameFormat format;
    bool png;
  };
  // The extension selects the format whatever its case, and the channel count must follow the
  // picture. The names have no `{n}`, so `when` is set to `fail` below: a fixed path with `always`
  // is refused.
  const std::vector<Case> cases = {
      {"grey.png", FrameFormat::Mono8, true},
      {"colour.PNG", FrameFormat::Rgb8, true},
      {"grey.jpg", FrameFormat::Mono8, false},
      {"colour.JPEG", FrameFormat::Rgb8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageWriterNode node;
    ASSERT_TRUE(node.bind(context_).ok());
    ASSERT_TRUE(
        node.configure(params("path = '" + (dir_ / c.name).string() + "'\nwhen = 'fail'")).ok());
    const Image image = picture(c.format, 16, 8);
    Result<NodeAnswer> answer =
        node.run(NodeInputs{{{"image", Value(image)}, {"verdict", Value(Verdict::fail)}}, {}});
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    std::ifstream in(dir_ / c.name, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    // A PNG file starts with byte 0x89 and the letters PNG, a JPEG file with 0xFF 0xD8. Checking
    // these shows that the content, and not just the name, has the right format.
    EXPECT_EQ(head.substr(0, c.png ? 4 : 2),
              c.png ? std::string("\x89PNG") : std::string("\xFF\xD8"));
    Result<imaging::DecodedPicture> decoded = imaging::decode_picture_file(dir_ / c.name);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    EXPECT_EQ(decoded->width, 16u);
    EXPECT_EQ(decoded->height, 8u);
    EXPECT_EQ(decoded->channels, frame_channels(c.format));
    // PNG is lossless, so the pixels must come back exactly. JPEG is lossy, so only its size and
    // channels are checked.
    if (c.png) {
      const auto pixels = image.frame.data();
      EXPECT_EQ(decoded->samples8, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
    }
  }
}

// The input is checked before a number is taken, unlike a write that fails later: the next good
// frame still gets number 1.
TEST_F(ImageWriterFolder, AnInputThatIsNoPictureFailsTheRun) {
  configure("a-{n}.png", "when = 'always'");
  Result<NodeAnswer> answer = node_.run(NodeInputs{{{"image", Value(std::int64_t{3})}}, {}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "image_writer's `image` input was not an image");
  EXPECT_EQ(written(Value(Verdict::pass)), "a-1.png");
}

}  // namespace
}  // namespace velmor::nodes

// `velmor hmi logo`: a picture copied in by its content, read back as a data URL, and taken out,
// in place and through the editor's working copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "cli/hmi/list_fixture.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// The eight bytes of the PNG signature, then filler that is no real image. `logo set` accepts it
// as a PNG, so the type comes from the signature and the picture is not decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-and-the-rest";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

std::string data_url(const std::string& mime, const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return "data:" + mime + ";base64," + base64_encode(std::span(data, bytes.size()));
}

class HmiLogo : public ListInspectionTest {
 protected:
  void SetUp() override { line_ = line(); }
  // `make_preferred` puts the path in the platform's own separators, because a test compares its
  // text with the path inside an error message.
  fs::path logo(const std::string& type) const {
    return (root_ / "line/hmi" / ("logo." + type)).make_preferred();
  }
  bool has(const std::string& type) const { return anything_at(logo(type)); }

  std::string line_;
};

// The file names mislead on purpose: PNG bytes called `logo.svg` are stored as `logo.png`, and SVG
// text called `mark.png` as `logo.svg`. An upper-case `<SVG` tag counts too.
TEST_F(HmiLogo, SetTakesTheTypeFromTheContentAlone) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string stored;  // "svg", "png" or "" for refused
  };
  // Holds the marks of both types. It is stored as a PNG, so the signature at the start wins over
  // a tag further on.
  const std::string both = kPng + "<svg>";
  // The offsets matter. In `late.svg` the tag starts at byte 4096, just past the window, so it is
  // refused. In `cut.svg` 5 + 4090 bytes come first, so the two bytes of the last character sit at
  // 4095 and 4096, one on each side of the window's end. In `latin1.svg` the tag is in plain view,
  // but a lone `\xe9` is not UTF-8, which is enough to refuse it.
  const Case cases[] = {
      {"logo.svg", kPng, "png"},
      {"mark.png", "<?xml version=\"1.0\"?>\n<SVG xmlns=\"x\"/>", "svg"},
      {"both.png", both, "png"},
      {"empty.svg", "", ""},
      {"late.svg", std::string(4096, 'a') + "<svg/>", ""},
      // A character the 4096-byte window would split does not hide the tag before it.
      {"cut.svg", "<svg>" + std::string(4090, ' ') + "\xc3\xa9</svg>", "svg"},
      {"latin1.svg", "<svg>\xe9</svg>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a logo; otherwise one stored by the case before would fail the
    // check that a refusal stores nothing.
    fs::remove_all(root_ / "line/hmi");
    const std::string file = folder_.write(c.name, c.bytes).string();
    const ProgramOutput out = hmi({"logo", "set", file, line_});
    if (c.stored.empty()) {
      EXPECT_EQ(out.exit_code, 3);
      EXPECT_EQ(out.err,
                "error: " + file + " is neither a PNG nor an SVG. Save the logo as one of those\n");
      EXPECT_FALSE(has("svg") || has("png"));
      continue;
    }
    EXPECT_EQ(out.exit_code, 0) << out.err;
    // The path is printed relative to the inspection, then a tab and the size of the source, and
    // the stored copy must match the source byte for byte.
    EXPECT_EQ(out.out, "hmi/logo." + c.stored + "\t" + std::to_string(c.bytes.size()) + " bytes\n");
    EXPECT_EQ(folder_.read(logo(c.stored)), c.bytes);
  }
}

// The limit is 1024 * 1024 = 1,048,576 bytes. Kilobytes are rounded down: 1,048,577 / 1024 prints
// as 1024, the same figure as the limit, and 2,000,000 / 1024 = 1953.1 prints as 1953.
TEST_F(HmiLogo, SizeLimitIsInclusiveAndReportedInWholeKilobytes) {
  struct Case {
    std::size_t size;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {1'048'576, ""},
      {1'048'577, "1024 KB"},
      {2'000'000, "1953 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes = kPng;
    // Growing the string keeps the signature in front, so the type check passes and the size alone
    // decides.
    bytes.resize(c.size, 'x');
    const std::string file = folder_.write("big.png", bytes).string();
    const ProgramOutput out = hmi({"logo", "set", file, line_});
    if (c.refusal.empty()) {
      EXPECT_EQ(out.exit_code, 0) << out.err;
      EXPECT_EQ(folder_.read(logo("png")).size(), c.size);
    } else {
      EXPECT_EQ(out.exit_code, 3);
      EXPECT_EQ(out.err, "error: " + file + " is " + c.refusal +
                             ", and a logo is at most 1024 KB. An SVG is usually a few KB\n");
    }
  }
}

// The relative name comes back unchanged in the message, not turned into a full path, followed by
// the system's own reason.
TEST_F(HmiLogo, MissingSourceFileIsNamedAsTyped) {
  const ProgramOutput out = hmi({"logo", "set", "no-such.png", line_});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.err,
            "error: there is no file no-such.png to use as the logo: No such file or directory\n");
}

TEST_F(HmiLogo, PrintingFormGivesTheDataUrlSvgFirst) {
  // Having no logo is an answer here, not an error: the output is a JSON null.
  EXPECT_EQ(hmi({"logo", line_}).out, "null\n");
  folder_.write("line/hmi/logo.png", kPng);
  // Parsed before comparing, so this half checks the values whatever the order of the keys.
  nlohmann::json shown = nlohmann::json::parse(hmi({"logo", line_}).out);
  EXPECT_EQ(shown, nlohmann::json({{"data", data_url("image/png", kPng)},
                                   {"file", "hmi/logo.png"},
                                   {"mime", "image/png"}}));
  folder_.write("line/hmi/logo.svg", kSvg);  // both, put there by hand
  const ProgramOutput out = hmi({"logo", line_});
  // Compared as raw text, which also pins the compact form, the order of the keys and the single
  // newline at the end.
  EXPECT_EQ(out.out, "{\"data\":\"" + data_url("image/svg+xml", kSvg) +
                         "\",\"file\":\"hmi/logo.svg\",\"mime\":\"image/svg+xml\"}\n");
}

// The size limit holds on reading too. The file is written straight into the folder, since `logo
// set` would have refused it, and standard output must stay empty so that a caller never takes
// part of a picture for a whole one.
TEST_F(HmiLogo, ALogoThatGrewTooLargeCannotBeShown) {
  std::string bytes = kPng;
  bytes.resize(1'048'577, 'x');
  folder_.write("line/hmi/logo.png", bytes);
  const ProgramOutput out = hmi({"logo", line_});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "error: " + logo("png").string() +
                         " is 1024 KB, and a logo is at most 1024 KB. Save a smaller one; an SVG "
                         "is usually a few KB.\n");
}

// A new logo of the other type must take the old file away, so that one logo remains. Removing a
// logo that is not there still succeeds and differs only in its message.
TEST_F(HmiLogo, SvgOverPngReplacesItAndRmSaysWhetherThereWasOne) {
  const std::string png = folder_.write("mark.png", kPng).string();
  const std::string svg = folder_.write("mark.svg", kSvg).string();
  ASSERT_EQ(hmi({"logo", "set", png, line_}).exit_code, 0);
  ASSERT_EQ(hmi({"logo", "set", svg, line_}).exit_code, 0);
  EXPECT_TRUE(has("svg"));
  EXPECT_FALSE(has("png"));
  EXPECT_EQ(hmi({"logo", "rm", line_}).out, "removed the logo\n");
  EXPECT_FALSE(has("svg"));
  const ProgramOutput again = hmi({"logo", "rm", line_});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "there was no logo\n");
}

// The old PNG may go only once the new SVG is in place. If it were removed first, the failed write
// here would leave the inspection with no logo at all.
TEST_F(HmiLogo, AFailedWriteKeepsTheOldLogo) {
  folder_.write("line/hmi/logo.png", kPng);
  // A folder where the new SVG would go makes its write fail, whoever runs the test.
  fs::create_directories(logo("svg") / "in-the-way");
  const std::string svg = folder_.write("mark.svg", kSvg).string();
  const ProgramOutput out = hmi({"logo", "set", svg, line_});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(folder_.read(logo("png")), kPng);
}

TEST_F(HmiLogo, ALogoThatCannotBeRemovedIsAFailureNotAbsence) {
  // `logo.svg` becomes a folder with another folder inside, which a plain remove cannot delete.
  // The command must then fail with 3, unlike the exit code 0 it gives when there was no logo.
  fs::create_directories(logo("svg") / "in-the-way");
  const ProgramOutput out = hmi({"logo", "rm", line_});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.out, "");
}

TEST_F(HmiLogo, ThroughTheDraftTheSavedLogoIsUntouched) {
  folder_.write("line/hmi/logo.png", kPng);
  // The draft is a copy of the pipeline beside the saved one. Naming it as the argument, instead
  // of the inspection's folder, is what sends the command to the working copy.
  const std::string draft =
      folder_.write("line/.pipeline.draft.toml", folder_.read("line/pipeline.toml")).string();
  const std::string svg = folder_.write("mark.svg", kSvg).string();
  const ProgramOutput set = hmi({"logo", "set", svg, draft});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  // The change is held beside the saved files: the new SVG under a draft name, and the replaced
  // PNG as a `.draft.deleted` marker while the PNG itself stays.
  EXPECT_EQ(folder_.read(logo("png")), kPng);
  EXPECT_FALSE(has("svg"));
  EXPECT_EQ(folder_.read("line/hmi/.logo.draft.svg"), kSvg);
  EXPECT_TRUE(anything_at(root_ / "line/hmi/.logo.png.draft.deleted"));

  // Through the draft the logo is reported under the name it would have once saved, not under its
  // draft file's name.
  EXPECT_EQ(nlohmann::json::parse(hmi({"logo", draft}).out)["file"], "hmi/logo.svg");
  EXPECT_EQ(nlohmann::json::parse(hmi({"logo", line_}).out)["file"], "hmi/logo.png");

  // Removing through the draft gives null although the saved PNG is still on disk, so the draft
  // must go on hiding that PNG as well as losing its own SVG.
  EXPECT_EQ(hmi({"logo", "rm", draft}).out, "removed the logo\n");
  EXPECT_EQ(hmi({"logo", draft}).out, "null\n");
  EXPECT_EQ(folder_.read(logo("png")), kPng);
}

}  // namespace
}  // namespace velmor::test

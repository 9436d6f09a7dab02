// Pictures taken through a paired line PC's agent, against a loopback TLS agent that replays
// made-up answers of `camera trigger`: what the agent is asked, and every answer turned into a
// frame or a refusal.
#include "cli/run/cameras_on.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "deploy/canned_agent.hpp"
#include "imaging/picture_codec.hpp"
#include "support/png_file.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using test::CannedAgent;
using test::http_answer;
using test::verb_answer;
using Bytes = std::vector<std::uint8_t>;

// The agent's standard output for a picture file's bytes.
std::string picture_out(const Bytes& bytes) {
  // The picture goes under `full` as a data URL. The prefix says PNG whatever the bytes are, so a
  // JPEG passed in here still arrives labelled as a PNG, and the refusal has to come from its
  // content.
  return nlohmann::json{{"full", "data:image/png;base64," + base64_encode(bytes)}, {"at", 1}}
      .dump();
}

// A `w` x `h` PNG written by libpng itself.
Bytes png_of(std::uint32_t w, std::uint32_t h, int colour_type, int depth, const Bytes& rows) {
  // `write_png` writes to a path, so the picture takes a detour through a temporary folder and is
  // read back as bytes. `rows` holds the samples packed row after row: 3 x 2 in 8-bit grey is 6
  // bytes, 2 x 1 in 8-bit RGBA is 8, and 2 x 1 in 16-bit grey is 4.
  const test::TempFolder folder("cameras-on-png");
  const std::filesystem::path file = folder / "p.png";
  test::write_png(file, w, h, colour_type, depth, rows);
  const std::string text = folder.read(file);
  return {text.begin(), text.end()};
}

// A PNG signature and a header that declares `w` x `h`, with nothing after it.
Bytes png_header_only(std::uint32_t w, std::uint32_t h) {
  // The eight signature bytes are followed by the first chunk's length, 13 as a big-endian number,
  // and its type, IHDR. The 13 counts two sides of four bytes each and the five single-byte fields
  // appended below.
  Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores numbers with the high byte first, so the shift runs down from 24. A width of 16385
  // is 0x4001 and goes out as 00 00 40 01.
  for (const std::uint32_t side : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((side >> shift) & 0xFF);
  // Bit depth 8 and colour type 0, which is grey, then compression, filter and interlace, all 0.
  // The last four zeros fill the place of the chunk's CRC and are not computed from it.
  for (const std::uint8_t rest : {8, 0, 0, 0, 0, 0, 0, 0, 0}) bytes.push_back(rest);
  return bytes;
}

// The argv a request to /verb carried.
nlohmann::json sent_argv(const std::string& request) {
  // The body starts four characters after the start of the blank line that ends the HTTP headers.
  // A body that is not JSON makes `parse` throw, which fails the test that called this.
  const nlohmann::json body = nlohmann::json::parse(request.substr(request.find("\r\n\r\n") + 4));
  EXPECT_FALSE(body.contains("stdin"));
  return body["argv"];
}

// Each grab gets the same refusal, because the subject here is the request and not the answer. The
// cases cover no settings, two settings whose order must be kept, a value that itself contains
// `=`, and a timeout of 0, which must be sent as 0 and not left out.
TEST(CamerasOn, AsksTheAgentForOneFullPictureWithTheSettingsInOrder) {
  const CannedAgent agent({{verb_answer({{"exit", 1}, {"stderr", "error: no\n"}})}});
  CamerasOn provider(agent.paired("line3"));
  EXPECT_EQ(provider.name(), "line3");
  const struct {
    CameraPictureSettings settings;
    std::uint64_t timeout_ms;
    std::vector<std::string> argv;
  } cases[] = {
      {{}, 5000, {"camera", "trigger", "top cam", "--json", "--full", "--timeout-ms", "5000"}},
      {{{"ExposureTime", "800"}, {"DeviceUserID", "a=b"}},
       1500,
       {"camera", "trigger", "top cam", "--json", "--full", "--timeout-ms", "1500", "--set",
        "ExposureTime=800", "--set", "DeviceUserID=a=b"}},
      {{}, 0, {"camera", "trigger", "top cam", "--json", "--full", "--timeout-ms", "0"}},
  };
  // The grabs run one after another in table order, so that request `i` can be matched with case
  // `i` afterwards.
  for (const auto& c : cases) {
    const Result<Frame> frame = provider.grab("top cam", c.settings, c.timeout_ms);
    ASSERT_FALSE(frame.ok());
    // The agent's `error: ` prefix and its trailing newline must be gone, and the line's name put
    // in front: `error: no\n` becomes "on `line3`: no".
    EXPECT_EQ(frame.error().text(), "on `line3`: no");
  }
  const std::vector<std::string> requests = agent.requests();
  // This must stop the test on a mismatch, since the loop below uses the request's index to read
  // `cases`.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_TRUE(requests[i].starts_with("POST /verb HTTP/1.1\r\n")) << requests[i];
    EXPECT_EQ(sent_argv(requests[i]), nlohmann::json(cases[i].argv)) << i;
  }
}

// One table drives one provider against one agent. Each row pairs a canned answer with either the
// refusal text or the format and pixels expected from it, from failed commands through unusable
// output and unsupported pictures to the two formats that give a frame.
TEST(CamerasOn, TurnsEveryAnswerIntoAFrameOrARefusal) {
  // The sizes fit the pictures built from them below: 3 x 2 grey takes 6 bytes, 2 x 1 RGB 6, 2 x 1
  // RGBA 8 and 2 x 1 16-bit grey 4.
  const Bytes grey{1, 2, 3, 4, 5, 6};
  const Bytes rgb{10, 20, 30, 40, 50, 60};
  const Bytes rgba{1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes grey16{0x12, 0x34, 0x56, 0x78};
  // A real JPEG of the same 3 x 2 grey picture, so that its row fails for its file type and not
  // for damaged content.
  const Result<Bytes> jpeg = imaging::encode_jpeg(grey, 3, 2, 1, 90);
  ASSERT_TRUE(jpeg.ok());
  const std::string neither =
      "the agent on `line3` sent a picture that is neither 8-bit grey nor 8-bit RGB, which a "
      "camera's frame always is once converted. Install this version on it.";
  // Shared by the rows where `full` cannot be used: missing, inside an array, a number, or text
  // that does not decode as Base64.
  const std::string without = "the agent on `line3` answered without the full picture";
  struct Case {
    std::string label;
    std::string answer;
    std::string refusal;  // exactly; for "…" endings, the start of it; empty for a frame
    FrameFormat format;
    Bytes pixels;
  };
  // The format and the empty pixels only fill the struct: the loop leaves a refused row before it
  // reads them.
  auto refused = [](std::string label, std::string answer, std::string refusal) {
    return Case{std::move(label), std::move(answer), std::move(refusal), FrameFormat::Mono8, {}};
  };
  // The empty refusal is what marks a row as a frame, so a row that expects a refusal must carry
  // some text.
  auto framed = [](std::string label, std::string answer, FrameFormat format, Bytes pixels) {
    return Case{std::move(label), std::move(answer), "", format, std::move(pixels)};
  };
  const std::vector<Case> cases{
      refused("blank lines around the agent's message",
              verb_answer({{"exit", 1},
                           {"stderr",
                            "\n  \nerror: no camera is registered as `top` on this machine\n\n"}}),
              "on `line3`: no camera is registered as `top` on this machine"),
      refused("the prefix twice",
              verb_answer({{"exit", 1}, {"stderr", "error: error: not in time\n"}}),
              "on `line3`: not in time"),
      refused(
          "--set not known, mid-sentence",
          verb_answer({{"exit", 64},
                       {"stderr",
                        "error: velmor camera trigger said unexpected argument '--set' found\n\n"
                        "usage: velmor camera trigger <camera>\n"}}),
          "the agent on `line3` is older than taking a camera's settings with a picture, so this "
          "node's exposure, gain and features cannot be applied there. Install this version on it: "
          "velmor target install line3 <address> --user <account>"),
      refused("an empty standard error", verb_answer({{"exit", 2}, {"stderr", ""}}),
              "on `line3`: "),
      refused("no exit code",
              verb_answer({{"stdout", picture_out(png_of(3, 2, PNG_COLOR_TYPE_GRAY, 8, grey))},
                           {"stderr", "killed"}}),
              "on `line3`: killed"),
      refused("not JSON", verb_answer({{"exit", 0}, {"stdout", "picture follows"}}),
              "the agent's picture did not come back as JSON: [json.exception.parse_error.101] …"),
      refused("no `full`",
              verb_answer({{"exit", 0}, {"stdout", R"({"camera":"top","picture":"x"})"}}), without),
      refused("an array",
              verb_answer({{"exit", 0},
                           {"stdout",
                            "[" + picture_out(png_of(3, 2, PNG_COLOR_TYPE_GRAY, 8, grey)) + "]"}}),
              without),
      refused("`full` a number", verb_answer({{"exit", 0}, {"stdout", R"({"full":5})"}}), without),
      refused("`full` not Base64",
              verb_answer({{"exit", 0}, {"stdout", R"({"full":"data:image/png;base64,iVBO R="})"}}),
              without),
      refused("a JPEG", verb_answer({{"exit", 0}, {"stdout", picture_out(*jpeg)}}),
              "reading the agent's picture: not a PNG file"),
      refused("RGBA",
              verb_answer({{"exit", 0},
                           {"stdout", picture_out(png_of(2, 1, PNG_COLOR_TYPE_RGBA, 8, rgba))}}),
              neither),
      refused("16-bit grey",
              verb_answer({{"exit", 0},
                           {"stdout", picture_out(png_of(2, 1, PNG_COLOR_TYPE_GRAY, 16, grey16))}}),
              neither),
      refused(
          "a header wider than a picture can be",
          verb_answer({{"exit", 0}, {"stdout", picture_out(png_header_only(16385, 2))}}),
          "the agent on `line3` sent a picture of 16385 x 2 pixels, larger than the 16384 pixels a "
          "side a camera's picture can be, so it was not decoded"),
      refused("a header as wide as a picture can be, and nothing after it",
              verb_answer({{"exit", 0}, {"stdout", picture_out(png_header_only(16384, 2))}}),
              "reading the agent's picture: damaged PNG: …"),
      framed("8-bit grey",
             verb_answer({{"exit", 0},
                          {"stdout", picture_out(png_of(3, 2, PNG_COLOR_TYPE_GRAY, 8, grey))}}),
             FrameFormat::Mono8, grey),
      framed("8-bit RGB",
             verb_answer(
                 {{"exit", 0}, {"stdout", picture_out(png_of(2, 1, PNG_COLOR_TYPE_RGB, 8, rgb))}}),
             FrameFormat::Rgb8, rgb),
      refused("the agent client's own refusal", http_answer(401, R"({"error":"unknown token"})"),
              "the agent at 127.0.0.1:… no longer knows this machine's token for `line3` …"),
  };
  // Answers are queued in table order and the loop below makes one grab for each row. A second
  // grab for a row would shift the answers of those after it.
  std::vector<test::CannedAnswer> answers;
  for (const Case& c : cases) answers.push_back({c.answer});
  const CannedAgent agent(answers);
  CamerasOn provider(agent.paired("line3"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<Frame> frame = provider.grab("top", {}, 100);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(frame.ok());
      const std::string text = frame.error().text();
      // Without an ellipsis the whole text must match. With one, only what stands before it is
      // compared, so "reading the agent's picture: damaged PNG: …" is checked up to the space
      // after the second colon, which leaves the PNG reader's own wording free.
      const std::size_t open = c.refusal.find("…");
      if (open == std::string::npos) {
        EXPECT_EQ(text, c.refusal);
      } else {
        EXPECT_EQ(text.substr(0, open), c.refusal.substr(0, open)) << text;
      }
      continue;
    }
    ASSERT_TRUE(frame.ok()) << frame.error().text();
    EXPECT_EQ(frame->pixel_format(), c.format);
    // Checks that the frame is as large as the expected samples: 3 * 2 * 1 = 6 for grey, 2 * 1 * 3
    // = 6 for RGB.
    EXPECT_EQ(frame->width() * frame->height() * frame->channels(), c.pixels.size());
    EXPECT_EQ(Bytes(frame->data().begin(), frame->data().end()), c.pixels);
  }
}

// More Base64 than a picture may be is refused before a byte of it is decoded.
TEST(CamerasOn, RefusesAPictureOfMoreBase64ThanTheLimit) {
  std::string out = R"({"full":"data:image/png;base64,)";
  // Four characters are one Base64 group, so the length stays a multiple of four and only the
  // limit is exceeded: 64 * 1024 * 1024 + 4 = 67108868, the number in the message. Had the stars
  // been decoded, the refusal would have been about a missing full picture instead.
  out.append(kAgentPictureBase64Limit + 4, '*');  // not even Base64: it is never read
  out += "\"}";
  // The output is handed straight to the function that turns it into a frame, so no agent has to
  // carry 64 MiB over the loopback.
  const Result<Frame> frame = agent_picture_frame("line3", out);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().text(),
            "the agent on `line3` sent a picture of 67108868 characters of Base64, more than the "
            "64 MiB a camera's picture is taken at, so it was not decoded");
}

}  // namespace
}  // namespace velmor::cli

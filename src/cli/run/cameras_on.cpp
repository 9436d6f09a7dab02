#include "cli/run/cameras_on.hpp"

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/json_member.hpp"
#include "base/unicode.hpp"
#include "imaging/picture_codec.hpp"
#include "imaging/picture_header.hpp"

namespace velmor::cli {
namespace {

constexpr std::string_view kErrorPrefix = "error: ";

std::string quoted(std::string_view name) {
  return "`" + std::string(name) + "`";
}

Error without_full_picture(std::string_view name) {
  return Error("the agent on " + quoted(name) + " answered without the full picture");
}

}  // namespace

std::vector<std::string> camera_trigger_words(const std::string& camera,
                                              const CameraPictureSettings& settings,
                                              std::uint64_t timeout_ms) {
  std::vector<std::string> words{
      "camera", "trigger", camera, "--json", "--full", "--timeout-ms", std::to_string(timeout_ms)};
  for (const auto& [feature, value] : settings) {
    words.emplace_back("--set");
    words.push_back(feature + "=" + value);
  }
  return words;
}

Error camera_trigger_failure(std::string_view name, std::string_view err) {
  std::string text = trim(err);
  std::string_view said = text;
  while (said.starts_with(kErrorPrefix)) said.remove_prefix(kErrorPrefix.size());
  if (said.find("unexpected argument '--set'") != std::string_view::npos) {
    return Error("the agent on " + quoted(name) +
                 " is older than taking a camera's settings with a picture, so this node's "
                 "exposure, gain and features cannot be applied there. Install this version on "
                 "it: velmor target install " +
                 std::string(name) + " <address> --user <account>");
  }
  return Error("on " + quoted(name) + ": " + std::string(said));
}

Result<Frame> agent_picture_frame(std::string_view name, std::string_view out) {
  // The picture's text is found in place; only an answer the quick read cannot settle is
  // parsed whole, and a text with escapes is copied out with them undone.
  const JsonMember full = scan_json_member(out, "full");
  std::string copied;
  std::string_view url;
  if (full.kind == JsonMemberKind::undecided) {
    VELMOR_TRY_ASSIGN(const nlohmann::json document,
                      parse_json_answer(out, "the agent's picture did not come back as JSON"));
    const auto found = document.is_object() ? document.find("full") : document.end();
    if (found == document.end() || !found->is_string()) return without_full_picture(name);
    copied = found->get<std::string>();
    url = copied;
  } else if (full.kind == JsonMemberKind::text) {
    if (full.escaped) copied = full.text();
    url = full.escaped ? std::string_view(copied) : full.raw;
  } else {
    return without_full_picture(name);
  }
  const std::size_t comma = url.rfind(',');
  const std::string_view base64 = comma == std::string_view::npos ? url : url.substr(comma + 1);
  if (base64.size() > kAgentPictureBase64Limit) {
    return Error("the agent on " + quoted(name) + " sent a picture of " +
                 std::to_string(base64.size()) + " characters of Base64, more than the " +
                 std::to_string(kAgentPictureBase64Limit >> 20) +
                 " MiB a camera's picture is taken at, so it was not decoded");
  }
  Result<std::vector<std::uint8_t>> bytes = base64_decode(base64);
  if (!bytes.ok()) return without_full_picture(name);
  if (const auto side = imaging::png_header_size(*bytes);
      side && (side->width > kMaxPictureSide || side->height > kMaxPictureSide)) {
    return Error("the agent on " + quoted(name) + " sent a picture of " +
                 std::to_string(side->width) + " x " + std::to_string(side->height) +
                 " pixels, larger than the " + std::to_string(kMaxPictureSide) +
                 " pixels a side a camera's picture can be, so it was not decoded");
  }
  Result<imaging::DecodedPicture> decoded = imaging::decode_png(*bytes);
  if (!decoded.ok()) return std::move(decoded).error().context("reading the agent's picture");
  imaging::DecodedPicture& picture = *decoded;
  const bool eight_bit = picture.bit_depth == 8;
  if (!eight_bit || (picture.channels != 1 && picture.channels != 3)) {
    return Error("the agent on " + quoted(name) +
                 " sent a picture that is neither 8-bit grey nor 8-bit RGB, which a camera's "
                 "frame always is once converted. Install this version on it.");
  }
  const FrameFormat format = picture.channels == 1 ? FrameFormat::Mono8 : FrameFormat::Rgb8;
  return Frame::adopt(picture.width, picture.height, format, std::move(picture.samples8));
}

Result<Frame> CamerasOn::grab(const std::string& camera, const CameraPictureSettings& settings,
                              std::uint64_t timeout_ms) {
  VELMOR_TRY_ASSIGN(
      const VerbAnswer answer,
      post_verb(remote, camera_trigger_words(camera, settings, timeout_ms), std::nullopt));
  if (answer.exit_code != 0) return camera_trigger_failure(remote.name, answer.err);
  return agent_picture_frame(remote.name, answer.out);
}

}  // namespace velmor::cli

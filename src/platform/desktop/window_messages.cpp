/*
 * Translates between the JSON text a page exchanges with the desktop window and typed values.
 * Incoming text becomes one of the page_message types, a colour request also passing through the
 * strict #rrggbb parser, and whatever does not fit gives no value instead of an error. Outgoing
 * messages are fixed strings, and no state is kept between calls.
 */
#include "platform/desktop/window_messages.hpp"

#include <nlohmann/json.hpp>

namespace velmor::desktop {
namespace {

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// Reads two[0] and two[1] unchecked, so the caller must pass two characters; parse_colour_value
// tests the length first. "f0" gives 15 * 16 + 0 = 240.
std::optional<std::uint8_t> hex_byte(std::string_view two) {
  const std::optional<std::uint8_t> high = hex_digit(two[0]);
  const std::optional<std::uint8_t> low = hex_digit(two[1]);
  if (!high || !low) return std::nullopt;
  return static_cast<std::uint8_t>(*high * 16 + *low);
}

}  // namespace

std::optional<Rgb> parse_colour_value(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  const std::optional<std::uint8_t> red = hex_byte(text.substr(1, 2));
  const std::optional<std::uint8_t> green = hex_byte(text.substr(3, 2));
  const std::optional<std::uint8_t> blue = hex_byte(text.substr(5, 2));
  if (!red || !green || !blue) return std::nullopt;
  return Rgb{*red, *green, *blue};
}

std::optional<PageMessage> parse_page_message(std::string_view text) {
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so fails the next test.
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto window = message.find("window");
  if (window == message.end() || !window->is_string()) return std::nullopt;
  const std::string& action = window->get_ref<const std::string&>();
  if (action == "minimize") return page_message::Minimise{};
  if (action == "maximize") return page_message::Maximise{};
  if (action == "close") return page_message::Close{};
  if (action == "asking") return page_message::Asking{};
  if (action == "quit") return page_message::Quit{};
  if (action == "colour") {
    const auto value = message.find("value");
    if (value == message.end() || !value->is_string()) return std::nullopt;
    const std::optional<Rgb> colour = parse_colour_value(value->get_ref<const std::string&>());
    if (!colour) return std::nullopt;
    return page_message::Colour{*colour};
  }
  return std::nullopt;
}

bool is_dark_colour(Rgb colour) {
  // The weights add up to 1, keeping the result between 0 and 255: pure red gives about 54 and is
  // dark, pure green about 182 and is not.
  return 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue < 128.0;
}

std::string closing_message() {
  return R"({"window":"closing"})";
}

std::string state_message(bool maximised) {
  return maximised ? R"({"window":"state","maximized":true})"
                   : R"({"window":"state","maximized":false})";
}

}  // namespace velmor::desktop

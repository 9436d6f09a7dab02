// The messages between the editor window and the web client inside it: JSON objects whose
// `window` key names what is asked. The window reads minimise, maximise, close, asking, quit and
// the page's colour; it sends closing and its maximised state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmor::desktop {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The page colour before the web client reports one.
inline constexpr Rgb kStartingPageColour{0x12, 0x12, 0x11};

namespace page_message {
struct Minimise {};
struct Maximise {};  // maximise, or restore when maximised
struct Close {};     // close as the window's own close would
struct Asking {};    // the page is asking the user before quitting
struct Quit {};      // the user said yes: quit now
struct Colour {      // the top bar's colour; the page is alive
  Rgb value;
};
}  // namespace page_message

using PageMessage =
    std::variant<page_message::Minimise, page_message::Maximise, page_message::Close,
                 page_message::Asking, page_message::Quit, page_message::Colour>;

// What a message from the page asks; none for anything that is not a JSON object with a string
// `window` naming one of the actions, and for a colour that is not "#" and six hexadecimal digits.
std::optional<PageMessage> parse_page_message(std::string_view text);

// "#rrggbb" exactly seven characters, either case of digit; none otherwise.
std::optional<Rgb> parse_colour_value(std::string_view text);

// Whether the frame should be dark for this page colour: 0.2126 R + 0.7152 G + 0.0722 B < 128.
bool is_dark_colour(Rgb colour);

// The messages to the page.
std::string closing_message();              // {"window":"closing"}
std::string state_message(bool maximised);  // {"window":"state","maximized":…}

}  // namespace velmor::desktop

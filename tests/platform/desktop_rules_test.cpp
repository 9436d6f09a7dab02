/*
 * Runs the desktop program's rules on plain values: strings, numbers and small structs go in, and
 * the answers are compared, with no real window or tray. Most groups are tables of an input beside
 * its expected result, where nullopt means the input is refused. The close protocol is the one
 * with state, so its tests make their calls in the order a window would and check the action
 * returned after each step that matters. Two tests also touch the disk: the placement file is
 * written and read back in a temporary folder, and the icon is read from the source tree.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop/close_protocol.hpp"
#include "platform/desktop/program_icon.hpp"
#include "platform/desktop/tray_rules.hpp"
#include "platform/desktop/window_messages.hpp"
#include "platform/desktop/window_placement.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::desktop {
namespace {

// Accepts whatever rectangle it is given, so a nullopt in the tests below comes from the text or
// the missing file and not from the monitor check.
const MonitorTest kEveryMonitor = [](const WindowPlacement&) { return true; };

// The text holds left, top, right and bottom edges and then a flag, parted by any run of spaces or
// tabs. A rectangle needs at least 100 pixels each way. Just 1 sets the flag in these cases: 2 is
// accepted and reads as false.
TEST(WindowPlacementFile, OnlyFiveIntegersOfAUsableRectangleOnAMonitor) {
  struct Case {
    std::string text;
    std::optional<WindowPlacement> place;
  };
  // The third number is an edge, not a width: -1200 to -100 is 1100 pixels wide and passes though
  // both are negative. The widest case spans 4294967295 pixels, which would wrap to -1 in 32 bits
  // and be refused as too narrow, so the difference has to be taken in 64 bits. The smallest
  // integer is spelled -2147483647 - 1 because 2147483648 does not fit an int literal.
  const std::vector<Case> cases = {
      {"120 80 1560 980 0\n", WindowPlacement{120, 80, 1560, 980, false}},
      {"120 80 1560 980 1", WindowPlacement{120, 80, 1560, 980, true}},
      {"  -1200\t+40 -100 900 2\r\n", WindowPlacement{-1200, 40, -100, 900, false}},
      {"0 0 100 100 0", WindowPlacement{0, 0, 100, 100, false}},
      {"120 80 1560 980", std::nullopt},       // four numbers
      {"120 80 1560 980 0 7", std::nullopt},   // six
      {"120 80 wide 980 0", std::nullopt},     // a word
      {"0 0 99 500 0", std::nullopt},          // 99 pixels wide
      {"0 0 500 99 0", std::nullopt},          // 99 high
      {"0 0 3000000000 500 0", std::nullopt},  // past 32 bits
      {"++5 0 500 500 0", std::nullopt},
      {"-2147483648 0 2147483647 500 0",  // wide in 64 bits, never wrapped
       WindowPlacement{-2147483647 - 1, 0, 2147483647, 500, false}},
      {"2147483647 0 -2147483648 500 0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_window_placement(c.text, kEveryMonitor), c.place) << c.text;

  // A monitor that is no longer there.
  EXPECT_EQ(
      parse_window_placement("120 80 1560 980 0", [](const WindowPlacement&) { return false; }),
      std::nullopt);
}

// Without a base folder there is no path, and a missing file reads as no placement rather than an
// error.
TEST(WindowPlacementFile, WrittenAndReadBackUnderLocalAppData) {
  EXPECT_EQ(window_placement_path(std::nullopt), std::nullopt);
  test::TempFolder folder;
  const std::optional<std::filesystem::path> file = window_placement_path(folder.path().string());
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, folder / "velmor" / "window.txt");
  EXPECT_EQ(read_window_placement(*file, kEveryMonitor), std::nullopt);  // missing

  const WindowPlacement place{10, 20, 1450, 920, true};
  // Nothing in this test makes the velmor folder, so the write has to create it before the file.
  write_window_placement(*file, place);
  EXPECT_EQ(test::read_test_file(*file), "10 20 1450 920 1\n");
  EXPECT_EQ(read_window_placement(*file, kEveryMonitor), place);
}

// The expected kinds are positions in the PageMessage variant, so reordering its alternatives
// breaks this table even if parsing still works. Unknown extra keys are ignored, while a wrong
// type, an unknown word or a missing colour value refuses the whole message.
TEST(PageMessages, WhatThePageAsks) {
  using Kind = std::size_t;  // the variant's index
  const std::vector<std::pair<std::string, std::optional<Kind>>> cases = {
      {R"({"window":"minimize"})", 0},
      {R"({"window":"maximize","extra":1})", 1},
      {R"({"window":"close"})", 2},
      {R"({"window":"asking"})", 3},
      {R"({"window":"quit"})", 4},
      {R"({"window":"colour","value":"#1e1E1e"})", 5},
      {R"({"window":"colour","value":"#1e1"})", std::nullopt},      // three digits
      {R"({"window":"colour","value":"1e1e1e"})", std::nullopt},    // no hash
      {R"({"window":"colour","value":"#1e1e1e "})", std::nullopt},  // eight characters
      {R"({"window":"colour","value":"#1g1e1e"})", std::nullopt},
      {R"({"window":"colour","value":30})", std::nullopt},
      {R"({"window":"colour"})", std::nullopt},
      {R"({"window":"resize"})", std::nullopt},
      {R"({"window":1})", std::nullopt},
      {R"(["window","quit"])", std::nullopt},
      {R"("quit")", std::nullopt},
      {"{not json", std::nullopt},
  };
  for (const auto& [text, kind] : cases) {
    const std::optional<PageMessage> message = parse_page_message(text);
    // Stops the test on a mismatch, because the lines below read through both optionals.
    ASSERT_EQ(message.has_value(), kind.has_value()) << text;
    if (message) {
      EXPECT_EQ(message->index(), *kind) << text;
    }
  }
  // Hex digits count in either case and pairs go in the order red, green, blue: F0, a0, 11 become
  // 240, 160, 17.
  const auto colour = std::get<page_message::Colour>(
      *parse_page_message(R"({"window":"colour","value":"#F0a011"})"));
  EXPECT_EQ(colour.value, (Rgb{0xF0, 0xA0, 0x11}));
}

// The limit lies between grey 127, still dark, and grey 128. A plain average would fail the last
// two colours: pure green averages 85 but must count as light, and full red with full blue
// averages 170 but must count as dark.
TEST(PageMessages, TheDarkFrameFollowsThePageLuminance) {
  EXPECT_TRUE(is_dark_colour(Rgb{0x1E, 0x1E, 0x1E}));
  EXPECT_FALSE(is_dark_colour(Rgb{0xF0, 0xF0, 0xF0}));
  EXPECT_TRUE(is_dark_colour(kStartingPageColour));
  EXPECT_TRUE(is_dark_colour(Rgb{127, 127, 127}));
  EXPECT_FALSE(is_dark_colour(Rgb{128, 128, 128}));
  EXPECT_FALSE(is_dark_colour(Rgb{0, 255, 0}));  // green weighs most
  EXPECT_TRUE(is_dark_colour(Rgb{255, 0, 255}));
  // Compared as exact text, so key order and spacing are part of what is checked.
  EXPECT_EQ(closing_message(), R"({"window":"closing"})");
  EXPECT_EQ(state_message(true), R"({"window":"state","maximized":true})");
  EXPECT_EQ(state_message(false), R"({"window":"state","maximized":false})");
}

// The page is asked only after both the webview is ready and the page has reported a colour. Each
// half alone is tried here, and both quit at once, since waiting would be for an answer that may
// never come.
TEST(CloseProtocol, APageThatNeverSpokeQuitsAtOnce) {
  CloseProtocol protocol;
  protocol.webview_ready();
  EXPECT_EQ(protocol.close_requested(), CloseAction::Quit);
  CloseProtocol no_webview;
  no_webview.page_reported_colour();
  EXPECT_EQ(no_webview.close_requested(), CloseAction::Quit);
}

// The protocol holds no clock of its own: the caller starts a timer on TellPageAndWait and reports
// back through timer_fired.
TEST(CloseProtocol, ThePageIsAskedAndTheTimerQuitsWhenItHangs) {
  CloseProtocol protocol;
  protocol.webview_ready();
  protocol.page_reported_colour();
  EXPECT_EQ(protocol.close_requested(), CloseAction::TellPageAndWait);
  EXPECT_EQ(protocol.timer_fired(), CloseAction::Quit);
}

TEST(CloseProtocol, AskingKeepsTheWindowUntilQuitAndASecondCloseStartsOver) {
  CloseProtocol protocol;
  protocol.webview_ready();
  protocol.page_reported_colour();
  EXPECT_EQ(protocol.close_requested(), CloseAction::TellPageAndWait);
  // The page has answered that it is asking the user, so the wait ends and the time limit no
  // longer applies.
  EXPECT_EQ(protocol.page_asking(), CloseAction::StopWaiting);
  EXPECT_TRUE(protocol.asking());
  EXPECT_EQ(protocol.timer_fired(), CloseAction::StopWaiting);  // a late timer quits nothing
  // The user cancelled; a second close asks again from the start.
  EXPECT_EQ(protocol.close_requested(), CloseAction::TellPageAndWait);
  // The new request clears the asking state. Without that, the timer below would again be taken
  // for a late one and a hung page could keep the window open.
  EXPECT_FALSE(protocol.asking());
  EXPECT_EQ(protocol.timer_fired(), CloseAction::Quit);

  // The other way out of asking: the page itself says to quit.
  CloseProtocol confirmed;
  confirmed.webview_ready();
  confirmed.page_reported_colour();
  confirmed.close_requested();
  confirmed.page_asking();
  EXPECT_EQ(confirmed.page_quit(), CloseAction::Quit);
}

// The port is what follows the colon after the host, up to the next slash. Colons inside the
// brackets of an IPv6 address or later in the path do not count. The number must fit 16 bits, so
// 65536 is refused, while 0 and a leading plus are taken.
TEST(TrayRules, ThePortOfAUrl) {
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
      {"http://127.0.0.1:7373/?token=abc", 7373},
      {"http://[::1]:8080/x:9", 8080},
      {"http://host:+81", 81},
      {"http://host", std::nullopt},     // no port after the host
      {"127.0.0.1:7373", std::nullopt},  // no "://"
      {"http://host:65536/", std::nullopt},
      {"http://host:/", std::nullopt},
      {"http://host:-1/", std::nullopt},
      {"http://host:80a/", std::nullopt},
      {"http://host:0", 0},
  };
  for (const auto& [url, port] : cases) EXPECT_EQ(port_of_url(url), port) << url;
  EXPECT_EQ(tray_window_name(port_of_url("http://127.0.0.1:7373/?token=abc")), "Velmor 7373");
  // A URL without a port still gives a window name, with 0 in the port's place.
  EXPECT_EQ(tray_window_name(port_of_url("nowhere")), "Velmor 0");
}

// A title matches when it is the name alone, or the name followed by a spaced dash of some kind or
// by the word "and". Case matters, and the name has to stand at the start.
TEST(TrayRules, TheEditorsBrowserWindowByItsTitle) {
  for (const char* title :
       {"Velmor editor", "Velmor editor - Chromium", "Velmor editor \u2014 Mozilla Firefox",
        "Velmor editor \u2013 Edge", "Velmor editor and 2 more pages"}) {
    EXPECT_TRUE(is_editor_title(title)) << title;
    // The long dashes lie outside ASCII, so they must survive the trip through UTF-16 and back for
    // the match to hold.
    EXPECT_TRUE(is_editor_title(utf8_of(utf16_of(title)))) << title;
  }
  for (const char* title : {"Velmor editors", "Velmor editor-x", "Velmor editorand",
                            "velmor editor", "The Velmor editor", "Velmor edito", ""}) {
    EXPECT_FALSE(is_editor_title(title)) << title;
  }
}

TEST(TrayRules, TheTooltipIsCutTo127Units) {
  EXPECT_EQ(tooltip_units(std::string(200, 'a')), std::u16string(127, u'a'));
  EXPECT_EQ(tooltip_units("Velmor"), u"Velmor");
  // A character outside the basic plane at the cut: its first half goes too.
  const std::string long_text = std::string(126, 'a') + "\U0001F600" + "b";
  // 126 letters leave room for one more unit, but the emoji takes two. Cutting at 127 would keep a
  // lone high surrogate, so the text ends at 126.
  EXPECT_EQ(tooltip_units(long_text), std::u16string(126, u'a'));
  // The byte FF cannot occur in UTF-8 and becomes U+FFFD. The next line does the same for a lone
  // surrogate, whose replacement is EF BF BD in UTF-8.
  EXPECT_EQ(utf16_of("caf\xC3\xA9 \xFF"), u"caf\u00e9 \uFFFD");
  EXPECT_EQ(utf8_of(u"x\xD800y"), "x\xEF\xBF\xBDy");
}

TEST(TrayRules, FileNamesEdgeAndPageWindows) {
  EXPECT_EQ(instance_url_file_name(7373), "velmor-serve-7373.url");
  // Sets two of the variables, so the result shows that an unset folder is skipped and that
  // Program Files comes before the per-user folder.
  const auto environment = [](const char* name) -> std::optional<std::string> {
    const std::string key = name;
    if (key == "ProgramFiles(x86)") return "C:\\Program Files (x86)";
    if (key == "LOCALAPPDATA") return "C:\\Users\\a\\AppData\\Local";
    return std::nullopt;
  };
  EXPECT_EQ(edge_candidates(environment),
            (std::vector<std::string>{
                "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                "C:\\Users\\a\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe"}));
  // The editor's Edge keeps a profile of its own under the per-user folder, or in the temporary
  // folder without one.
  EXPECT_EQ(edge_user_data_folder(environment, "T"), "C:\\Users\\a\\AppData\\Local\\velmor\\edge");
  const auto bare = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(edge_user_data_folder(bare, std::filesystem::path("T")),
            (std::filesystem::path("T") / "velmor-edge").string());
  // Both the folder and the URL are quoted, so a space in either stays within one argument.
  EXPECT_EQ(edge_app_parameters("http://127.0.0.1:7373/?token=t", "C:\\U\\velmor\\edge"),
            "--user-data-dir=\"C:\\U\\velmor\\edge\" --no-first-run --no-default-browser-check "
            "--app=\"http://127.0.0.1:7373/?token=t\"");
  // The scheme is matched without regard to case, but both slashes are needed.
  EXPECT_TRUE(opens_in_page_window("HTTPS://example.com"));
  EXPECT_TRUE(opens_in_page_window("http://x"));
  EXPECT_FALSE(opens_in_page_window("mailto:someone@example.com"));
  EXPECT_FALSE(opens_in_page_window("file:///C:/x"));
  EXPECT_FALSE(opens_in_page_window("https:/x"));
  // Sizes scale against 96 dots per inch: 144 is 1.5 times that, so 960 by 600 becomes 1440 by
  // 900. Below 96 the minimum does not shrink.
  EXPECT_EQ(editor_minimum_size(144), (PixelSize{1440, 900}));
  EXPECT_EQ(editor_minimum_size(72), (PixelSize{960, 600}));
  // 120 is 1.25 times 96, so 1440 becomes 1800 and 900 becomes 1125.
  EXPECT_EQ(scaled_size(PixelSize{1440, 900}, 120), (PixelSize{1800, 1125}));
}

TEST(ProgramIcon, SevenPngSizesAndTheSmallestLargeEnoughIsTaken) {
  const std::string icon =
      test::read_test_file(test::source_file("src/platform/desktop/velmor.ico"));
  // Uses EXPECT because gtest's ASSERT cannot stand in a function that returns a value.
  const auto side_of = [](std::string_view png) {
    // The PNG header: signature, then the IHDR chunk whose first field is the width.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The width is big-endian in bytes 16 to 19, and the low two are enough for sides up to 256.
    // The casts keep a byte such as 0x80, for 128, from turning negative.
    return (std::uint32_t{static_cast<unsigned char>(png[18])} << 8) |
           static_cast<unsigned char>(png[19]);
  };
  // A size between two images takes the next larger, as 20 takes 24. Past the largest, 512 falls
  // back to 256.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
      {16, 16}, {20, 24},  {32, 32},   {40, 48},   {48, 48},
      {64, 64}, {96, 128}, {256, 256}, {512, 256}, {1, 16}};
  for (const auto& [wanted, side] : cases) {
    const std::optional<std::string_view> image = icon_image_for_size(icon, wanted);
    ASSERT_TRUE(image) << wanted;
    EXPECT_EQ(side_of(*image), side) << wanted;
  }
  // Seven images need a directory of 6 + 7 * 16 = 118 bytes, so 100 bytes end inside it.
  EXPECT_EQ(icon_image_for_size(icon.substr(0, 100), 16), std::nullopt);
  EXPECT_EQ(icon_image_for_size("", 16), std::nullopt);
}

}  // namespace
}  // namespace velmor::desktop

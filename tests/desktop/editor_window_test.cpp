// The editor window run for real on a desktop (under Wine, on the Xvfb display on_own_display.py
// started), with a stand-in for the embedded browser that records what the window asks of it and
// plays the web client. Each case runs on a thread of its own, since the window's state is its
// thread's.
#include <windows.h>

#include <dwmapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser_stand_in.hpp"
#include "editor_window_win32.hpp"
#include "os/build_target.hpp"
#include "platform/desktop/browser_control.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

using namespace std::chrono_literals;
using desktop::BrowserBounds;
using desktop::win32::editor_window;
using desktop::win32::editor_window_open;
using desktop::win32::save_window_placement;

constexpr char kAddress[] = "http://127.0.0.1:7373/?token=abc";
constexpr char kStateFalse[] = R"({"window":"state","maximized":false})";
constexpr char kStateTrue[] = R"({"window":"state","maximized":true})";
constexpr char kClosing[] = R"({"window":"closing"})";
constexpr char kDarkGrey[] = R"({"window":"colour","value":"#1e1e1e"})";

// Runs this thread's messages until `ready` holds or `limit` has passed: whether it held.
bool pump_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// Runs what is queued for this thread's windows now.
void pump() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// This thread's windows of a class.
std::vector<HWND> windows_of_class(const wchar_t* name) {
  struct Search {
    const wchar_t* name;
    std::vector<HWND> found;
  } search{name, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM into) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(into);
        wchar_t class_name[64] = {};
        GetClassNameW(window, class_name, 64);
        if (std::wstring(class_name) == wanted->name) wanted->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring window_text(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

RECT normal_rectangle(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(window, &placement);
  return placement.rcNormalPosition;
}

std::vector<std::string> state_posts(const StandInView& page) {
  std::vector<std::string> states;
  for (const std::string& post : page.posted()) {
    if (post.find(R"("state")") != std::string::npos) states.push_back(post);
  }
  return states;
}

int frame_thickness(HWND window) {
  return (std::max)(1, GetSystemMetricsForDpi(SM_CYFRAME, GetDpiForWindow(window)));
}

class EditorWindowOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (os::running_under_wine() && std::getenv("DISPLAY") == nullptr) {
      GTEST_SKIP() << "no X display: tests/desktop/on_own_display.py runs this with one";
    }
    env_.set("LOCALAPPDATA", folder_.path().string());
  }

  std::filesystem::path placement_file() const { return folder_.path() / "velmor" / "window.txt"; }

  void save_placement(const std::string& text) const {
    std::filesystem::create_directories(placement_file().parent_path());
    std::ofstream(placement_file(), std::ios::binary) << text;
  }

  // Runs `body` on a thread of its own with the editor window open over the stand-in, its
  // browser made, and `quits` counting the quit action's runs.
  void with_window(const std::function<void(HWND, StandInBrowser&, StandInController&)>& body,
                   const std::function<void()>& on_quit = {}) {
    std::thread([&] {
      StandInBrowser browser;
      ASSERT_TRUE(editor_window_open(
          kAddress,
          [&] {
            ++quits_;
            if (on_quit) on_quit();
          },
          browser));
      const HWND window = *editor_window();
      browser.finish_creations();
      ASSERT_FALSE(browser.controllers().empty());
      body(window, browser, *browser.controllers().front());
    }).join();
  }

  TempFolder folder_{"window"};
  ScopedEnv env_;
  int quits_ = 0;
};

TEST_F(EditorWindowOnADesktop, WithoutTheRuntimeNothingOpens) {
  std::thread([] {
    StandInBrowser absent(false);
    EXPECT_FALSE(editor_window_open(
        kAddress, [] {}, absent));
    EXPECT_FALSE(editor_window().has_value());
    EXPECT_TRUE(windows_of_class(L"VelmorEditor").empty());
    EXPECT_EQ(absent.calls(), CallRecord{"version"});
  }).join();
}

TEST_F(EditorWindowOnADesktop, OpensTheBrowserOnTheAddressBelowTheTopStrip) {
  with_window([&](HWND window, StandInBrowser& browser, StandInController& editor) {
    const std::string user_data = (folder_.path() / "velmor" / "webview").generic_string();
    const CallRecord expected{"version",
                              "create environment " + user_data,
                              "create controller",
                              "background 111211",
                              "setting status-bar off",
                              "setting zoom-control off",
                              "setting accelerator-keys off",
                              "setting non-client-regions on",
                              "on web message",
                              "on new window",
                              "on context menu"};
    ASSERT_GE(browser.calls().size(), expected.size());
    EXPECT_EQ(CallRecord(browser.calls().begin(), browser.calls().begin() + expected.size()),
              expected);
    EXPECT_EQ(editor.page().navigated(), std::optional<std::string>(kAddress));
    EXPECT_EQ(browser.calls().back(), "focus");
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(editor.bounds(),
              (BrowserBounds{0, frame_thickness(window), client.right, client.bottom}));
    // No caption and no top border: the client area begins at the window's top edge.
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.y, frame.top);
    // The browser's own menu only over fields that can be edited.
    EXPECT_EQ(editor.page().context_menu(false), std::optional<bool>(true));
    EXPECT_EQ(editor.page().context_menu(true), std::optional<bool>(false));
    // Minimised, the browser is hidden; shown again once restored.
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_FALSE(editor.visible());
    ShowWindow(window, SW_RESTORE);
    EXPECT_TRUE(editor.visible());
  });
}

TEST_F(EditorWindowOnADesktop, OpensAtTheSavedPlaceOrElseAtTheDefaultPlace) {
  const UINT dpi = GetDpiForSystem();
  const LONG default_width = static_cast<LONG>(1440 * dpi / 96);
  const LONG default_height = static_cast<LONG>(900 * dpi / 96);
  struct Case {
    const char* text;
    bool used;
    bool maximised;
  };
  const Case cases[] = {
      {"120 80 1320 980 0\n", true, false},
      {"100 60 1300 960 1\n", true, true},
      {"120 80 1320 980\n", false, false},         // four numbers
      {"120 80 1320 980 0 0\n", false, false},     // six
      {"120 80 wide 980 0\n", false, false},       // a word
      {"120 80 219 980 0\n", false, false},        // 99 pixels wide
      {"9000 9000 10200 9900 0\n", false, false},  // on no monitor
      {nullptr, false, false},                     // no file
  };
  for (const Case& place : cases) {
    SCOPED_TRACE(place.text ? place.text : "no file");
    std::filesystem::remove(placement_file());
    if (place.text) save_placement(place.text);
    with_window([&](HWND window, StandInBrowser&, StandInController&) {
      const RECT normal = normal_rectangle(window);
      if (place.used) {
        std::istringstream numbers(place.text);
        LONG left = 0, top = 0, right = 0, bottom = 0;
        numbers >> left >> top >> right >> bottom;
        EXPECT_EQ(normal.left, left);
        EXPECT_EQ(normal.top, top);
        EXPECT_EQ(normal.right, right);
        EXPECT_EQ(normal.bottom, bottom);
      } else {
        EXPECT_EQ(normal.right - normal.left, default_width);
        EXPECT_EQ(normal.bottom - normal.top, default_height);
      }
      EXPECT_EQ(IsZoomed(window) != FALSE, place.maximised);
      EXPECT_NE(IsWindowVisible(window), FALSE);
    });
  }
}

TEST_F(EditorWindowOnADesktop, QuittingWritesThePlace) {
  save_placement("120 80 1320 980 0\n");
  with_window(
      [&](HWND window, StandInBrowser&, StandInController&) {
        SetWindowPos(window, nullptr, 200, 150, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(quits_, 1);
        EXPECT_EQ(read_text(placement_file()), "200 150 1200 850 0\n");
        ShowWindow(window, SW_MAXIMIZE);
        SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(read_text(placement_file()), "200 150 1200 850 1\n");
      },
      [] { save_window_placement(); });
}

TEST_F(EditorWindowOnADesktop, ClosingBeforeThePageIsAliveQuitsAtOnce) {
  with_window([&](HWND window, StandInBrowser&, StandInController& editor) {
    // Colours that are not "#" and six hexadecimal digits do not make the page alive.
    for (const char* value : {"#fff", "1e1e1e", "#1e1e1g", "#1e1e1e0"}) {
      editor.page().page_says(std::string(R"({"window":"colour","value":")") + value + R"("})");
    }
    editor.page().page_says(R"({"window":"colour"})");
    editor.page().page_says(R"({"window":"colour","value":30})");
    EXPECT_TRUE(editor.page().posted().empty());
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(quits_, 1);
    EXPECT_TRUE(editor.page().posted().empty());
  });
}

TEST_F(EditorWindowOnADesktop, APageThatAsksKeepsTheWindowUntilItSaysQuit) {
  with_window([&](HWND window, StandInBrowser&, StandInController& editor) {
    StandInView& page = editor.page();
    page.page_says(kDarkGrey);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(page.posted().back(), kClosing);
    EXPECT_EQ(quits_, 0);
    page.page_says(R"({"window":"asking"})");
    // The close timer is gone, and a late tick of it quits nothing while the page asks.
    EXPECT_FALSE(KillTimer(window, 1));
    SendMessageW(window, WM_TIMER, 1, 0);
    EXPECT_EQ(quits_, 0);
    // The user cancelled; a second close starts over: the page is told again, and the timer runs.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(std::count(page.posted().begin(), page.posted().end(), kClosing), 2);
    page.page_says(R"({"window":"asking"})");
    page.page_says(R"({"window":"quit"})");
    EXPECT_EQ(quits_, 1);
  });
}

TEST_F(EditorWindowOnADesktop, APageThatHangsQuitsWhenTheTimerFires) {
  with_window([&](HWND window, StandInBrowser&, StandInController& editor) {
    editor.page().page_says(kDarkGrey);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(editor.page().posted().back(), kClosing);
    EXPECT_EQ(quits_, 0);
    EXPECT_TRUE(pump_until([&] { return quits_ == 1; })) << "the close timer never quit";
  });
}

TEST_F(EditorWindowOnADesktop, TheColourSetsTheFrameAndPostsTheState) {
  with_window([&](HWND window, StandInBrowser&, StandInController& editor) {
    struct Case {
      const char* value;
      BOOL dark;
    };
    for (const Case colour : {Case{"#1e1e1e", TRUE}, Case{"#F0F0F0", FALSE}}) {
      SCOPED_TRACE(colour.value);
      const std::size_t before = editor.page().posted().size();
      editor.page().page_says(std::string(R"({"window":"colour","value":")") + colour.value +
                              R"("})");
      ASSERT_EQ(editor.page().posted().size(), before + 1);
      EXPECT_EQ(editor.page().posted().back(), kStateFalse);
      // Windows answers with the frame attribute set; Wine keeps none (E_NOTIMPL).
      BOOL dark = 2;
      if (SUCCEEDED(DwmGetWindowAttribute(window, 20, &dark, sizeof dark))) {
        EXPECT_EQ(dark, colour.dark);
      }
      // The strip above the browser is painted in the page's colour (Wine reads no pixel back
      // from a window there).
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      const HDC dc = GetDC(window);
      const COLORREF strip = GetPixel(dc, 10, 0);
      ReleaseDC(window, dc);
      const BYTE grey = colour.dark ? 0x1e : 0xf0;
      if (strip != CLR_INVALID) {
        EXPECT_EQ(strip, RGB(grey, grey, grey));
      }
    }
  });
}

TEST_F(EditorWindowOnADesktop, MaximisingPostsTheStateOncePerChange) {
  with_window([&](HWND window, StandInBrowser&, StandInController& editor) {
    StandInView& page = editor.page();
    page.page_says(R"({"window":"maximize"})");
    EXPECT_NE(IsZoomed(window), FALSE);
    EXPECT_EQ(state_posts(page), std::vector<std::string>{kStateTrue});
    // Maximised, the browser takes the whole client area, which starts below the frame.
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(editor.bounds(), (BrowserBounds{0, 0, client.right, client.bottom}));
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const UINT dpi = GetDpiForWindow(window);
    EXPECT_EQ(origin.y - frame.top, GetSystemMetricsForDpi(SM_CYFRAME, dpi) +
                                        GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi));
    // Resizing while maximised posts nothing new; restoring by any means posts false once.
    SendMessageW(window, WM_SIZE, SIZE_MAXIMIZED, 0);
    page.page_says(R"({"window":"maximize"})");
    EXPECT_EQ(IsZoomed(window), FALSE);
    ShowWindow(window, SW_MAXIMIZE);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(state_posts(page),
              (std::vector<std::string>{kStateTrue, kStateFalse, kStateTrue, kStateFalse}));
    page.page_says(R"({"window":"minimize"})");
    EXPECT_NE(IsIconic(window), FALSE);
  });
}

TEST_F(EditorWindowOnADesktop, TheFrameAnswersTheSystemAsTheWindowHasNoCaption) {
  with_window([&](HWND window, StandInBrowser&, StandInController&) {
    // The minimum size at this desktop's DPI (the rule's other DPIs: desktop_rules_test.cpp).
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const UINT dpi = (std::max)(GetDpiForWindow(window), 96U);
    EXPECT_EQ(limits.ptMinTrackSize.x, static_cast<LONG>(960 * dpi / 96));
    EXPECT_EQ(limits.ptMinTrackSize.y, static_cast<LONG>(600 * dpi / 96));
    // The top strip resizes the window; below it is the page.
    RECT frame{};
    GetWindowRect(window, &frame);
    const LONG middle = (frame.left + frame.right) / 2;
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(middle, frame.top)), HTTOP);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0,
                           MAKELPARAM(middle, frame.top + frame_thickness(window) + 20)),
              HTCLIENT);
    // Moved to a monitor of another DPI, the window takes the rectangle the system suggests.
    RECT suggested{50, 40, 1250, 840};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, 50);
    EXPECT_EQ(frame.top, 40);
    EXPECT_EQ(frame.right, 1250);
    EXPECT_EQ(frame.bottom, 840);
  });
}

TEST_F(EditorWindowOnADesktop, WebAddressesOpenInPageWindowsOthersGoToTheSystem) {
  with_window([&](HWND, StandInBrowser& browser, StandInController& editor) {
    EXPECT_EQ(editor.page().page_opens("HTTPS://example.test/docs"), std::optional<bool>(true));
    const std::vector<HWND> pages = windows_of_class(L"VelmorPage");
    ASSERT_EQ(pages.size(), 1U);
    const HWND page_window = pages[0];
    EXPECT_NE(IsWindowVisible(page_window), FALSE);
    browser.finish_creations();
    const auto page = browser.controller_of(reinterpret_cast<desktop::WindowHandle>(page_window));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->page().navigated(), std::optional<std::string>("HTTPS://example.test/docs"));
    RECT client{};
    GetClientRect(page_window, &client);
    EXPECT_EQ(page->bounds(), (BrowserBounds{0, 0, client.right, client.bottom}));
    // The title follows the document's.
    page->page().title_becomes("Docs");
    EXPECT_EQ(window_text(page_window), L"Docs");
    page->page().title_becomes("");
    EXPECT_EQ(window_text(page_window), L"Velmor");
    // A page window's own links open page windows too.
    EXPECT_EQ(page->page().page_opens("http://example.test/next"), std::optional<bool>(true));
    EXPECT_EQ(windows_of_class(L"VelmorPage").size(), 2U);
    // Closing a page window closes its browser and leaves the other alone.
    DestroyWindow(page_window);
    EXPECT_TRUE(page->closed());
    ASSERT_EQ(windows_of_class(L"VelmorPage").size(), 1U);
    // One closed before its browser was made: the browser is closed as soon as it is.
    DestroyWindow(windows_of_class(L"VelmorPage")[0]);
    browser.finish_creations();
    ASSERT_EQ(browser.controllers().size(), 3U);
    EXPECT_TRUE(browser.controllers().back()->closed());
    EXPECT_FALSE(browser.controllers().back()->page().navigated().has_value());
    // Another scheme goes to the system's handler: no page window.
    EXPECT_EQ(editor.page().page_opens("velmor-nothing-handles-this:x"), std::optional<bool>(true));
    pump();
    EXPECT_TRUE(windows_of_class(L"VelmorPage").empty());
    EXPECT_EQ(browser.controllers().size(), 3U);
  });
}

}  // namespace
}  // namespace velmor::test

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/desktop_shell.hpp"
#include "platform/desktop/tray.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::desktop {
namespace {

// A desktop that answers as the test says and writes down every call, in order.
class StandInShell final : public DesktopShell {
 public:
  explicit StandInShell(std::filesystem::path temporary) : temporary_(std::move(temporary)) {}

  // The answers, set before the call under test. As they stand, the webview works, no other tray
  // runs, and no Edge can be found because variables and files are empty.
  bool tray_window_made = true;
  bool webview_present = true;
  bool editor_window_open = false;
  bool running_tray = false;
  MenuChoice menu = MenuChoice::None;
  std::vector<TopWindow> windows;
  std::map<std::string, std::string> variables;
  std::set<std::string> files;
  bool edge_starts = true;
  int taskbar_restarts = 0;  // task-bar-created messages the loop delivers

  // Tests clear this between steps so that a comparison covers one step alone.
  std::vector<std::string> calls;
  // Filled by create_tray_window, and quit_action by a successful open_editor_window. Calling
  // either before that throws std::bad_function_call.
  std::function<void(TrayEvent)> tray_events;
  std::function<void()> quit_action;
  std::u16string icon_tooltip;

  void use_per_monitor_dpi() override { calls.push_back("dpi"); }
  bool create_tray_window(const std::string& name,
                          std::function<void(TrayEvent)> on_event) override {
    calls.push_back("tray window " + name);
    tray_events = std::move(on_event);
    return tray_window_made;
  }
  void register_open_editor_message() override { calls.push_back("open-editor message"); }
  bool open_editor_window(const std::string& url, std::function<void()> quit) override {
    // Noted before the answer, so the list shows the attempt even when there is no webview and the
    // tray has to fall back.
    calls.push_back("editor window " + url);
    if (!webview_present) return false;
    editor_window_open = true;
    quit_action = std::move(quit);
    return true;
  }
  void add_icon(const std::u16string& tooltip) override {
    calls.push_back("add icon");
    icon_tooltip = tooltip;
  }
  void remove_icon() override { calls.push_back("remove icon"); }
  void register_taskbar_created() override { calls.push_back("taskbar message"); }
  void run_message_loop(const std::function<void()>& taskbar_created) override {
    calls.push_back("loop");
    // Returns once the restarts are delivered instead of waiting for messages, so run comes back
    // and the test can look at the result.
    for (int i = 0; i < taskbar_restarts; ++i) taskbar_created();
  }
  MenuChoice show_tray_menu() override {
    calls.push_back("menu");
    return menu;
  }
  bool bring_editor_window_forward() override {
    // Noted only when there is a window to bring forward, so a failed try leaves no trace in the
    // list.
    if (editor_window_open) calls.push_back("editor window forward");
    return editor_window_open;
  }
  std::vector<TopWindow> visible_top_windows() override { return windows; }
  void bring_window_forward(WindowHandle window) override {
    calls.push_back("forward " + std::to_string(window));
  }
  std::optional<std::string> environment(const char* name) override {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  bool file_exists(const std::string& path) override { return files.count(path) != 0; }
  bool shell_open(const std::string& target,
                  const std::optional<std::string>& parameters) override {
    calls.push_back("open " + target + (parameters ? " " + *parameters : ""));
    // edge_starts governs opens with parameters, which is how Edge is started. A plain open of the
    // URL succeeds regardless, as the last fallback.
    return parameters ? edge_starts : true;
  }
  void show_message_box(const std::string& text) override { calls.push_back("message " + text); }
  std::filesystem::path temporary_folder() override { return temporary_; }
  void save_window_placement() override { calls.push_back("save place"); }
  bool signal_running_tray(std::uint16_t port) override {
    calls.push_back("signal " + std::to_string(port));
    return running_tray;
  }
  void end_process_tree() override { calls.push_back("end tree"); }
  // Returns, unlike a real exit, so a test can read the calls afterwards and even quit a second
  // time.
  void exit_process(int code) override { calls.push_back("exit " + std::to_string(code)); }

 private:
  std::filesystem::path temporary_;
};

const std::string kUrl = "http://127.0.0.1:7373/?token=t0k";
// The path the Edge search builds when ProgramFiles is C:\PF; the tests that want Edge set both
// that variable and this file.
const std::string kEdge = "C:\\PF\\Microsoft\\Edge\\Application\\msedge.exe";

// What Edge is started with: a profile of its own in the temporary folder (no LOCALAPPDATA here).
std::string edge_open(const std::filesystem::path& temporary) {
  return "open " + kEdge + " --user-data-dir=\"" + (temporary / "velmor-edge").string() +
         "\" --no-first-run --no-default-browser-check --app=\"" + kUrl + "\"";
}

TEST(Tray, WithWebViewTheWindowIsTheFaceAndThereIsNoIcon) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  Tray tray(shell);
  tray.run(kUrl, "Velmor: the editor at 127.0.0.1:7373. Right-click to open or close it.");
  // The DPI call comes first because Windows wants it made before the process creates a window.
  // The name carries the port taken from the URL, and no "add icon" appears since the editor
  // window opened.
  EXPECT_EQ(shell.calls,
            (std::vector<std::string>{"dpi", "tray window Velmor 7373", "open-editor message",
                                      "editor window " + kUrl, "taskbar message", "loop"}));
  EXPECT_FALSE(tray.icon_shown());

  // A second start posts the open-editor message: the window comes forward.
  shell.calls.clear();
  // The webview window is open, so it alone is brought forward and no browser is searched for or
  // started.
  shell.tray_events(TrayEvent::OpenEditorMessage);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"editor window forward"}));
}

TEST(Tray, WithoutWebViewTheIconAndEdgeTakeOverAndTheIconComesBack) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  shell.webview_present = false;
  // Two folders are named but just one holds Edge, so the candidate under PF86 must be passed over
  // by the check that the file exists.
  shell.variables = {{"ProgramFiles", "C:\\PF"}, {"ProgramFiles(x86)", "C:\\PF86"}};
  shell.files = {kEdge};
  shell.taskbar_restarts = 1;
  Tray tray(shell);
  tray.run(kUrl, std::string(200, 't'));
  // The failed editor window leads to the icon and then Edge, both before the loop. The last "add
  // icon" comes from the one task bar restart: a new task bar has lost the icons of the old one.
  EXPECT_EQ(shell.calls,
            (std::vector<std::string>{"dpi", "tray window Velmor 7373", "open-editor message",
                                      "editor window " + kUrl, "add icon", edge_open(temp.path()),
                                      "taskbar message", "loop", "add icon"}));
  EXPECT_TRUE(tray.icon_shown());
  // The 200 letters given to run reach the icon already cut to 127.
  EXPECT_EQ(shell.icon_tooltip, std::u16string(127, u't'));
}

TEST(Tray, EdgeMissingOrFailingFallsBackToTheDefaultBrowser) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  Tray tray(shell);
  // No folder variable is set, so there is no Edge to try and the URL goes straight to the default
  // browser.
  tray.open_editor_app(kUrl);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"open " + kUrl}));

  shell.calls.clear();
  shell.variables = {{"ProgramFiles", "C:\\PF"}};
  shell.files = {kEdge};
  // Edge is found but does not start, so two opens are expected: the failed one, then the plain
  // URL.
  shell.edge_starts = false;
  tray.open_editor_app(kUrl);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{edge_open(temp.path()), "open " + kUrl}));
}

TEST(Tray, TheMenuOpensOrQuitsAndALeftClickDoesNothing) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  shell.webview_present = false;
  Tray tray(shell);
  tray.run(kUrl, "tip");
  // Window 12 only resembles the editor's title. Windows 13 and 14 both match, and the first in
  // the list is taken, so the order given here decides the result.
  shell.windows = {{11, u"Inbox - Mail"},
                   {12, u"Velmor editors"},
                   {13, u"Velmor editor and 2 more pages - Chromium"},
                   {14, u"Velmor editor"}};

  shell.calls.clear();
  // Any other mouse event on the icon must not even show the menu.
  shell.tray_events(TrayEvent::IconOtherEvent);
  EXPECT_TRUE(shell.calls.empty());

  shell.menu = MenuChoice::OpenEditor;
  shell.tray_events(TrayEvent::IconRightButtonUp);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"menu", "forward 13"}));

  // The browser window was closed: a new one is opened.
  shell.calls.clear();
  // With no matching window left, the same menu choice opens the URL again. It goes to the default
  // browser because this test sets up no Edge.
  shell.windows.clear();
  shell.tray_events(TrayEvent::IconRightButtonUp);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"menu", "open " + kUrl}));

  shell.calls.clear();
  // Dismissing the menu does nothing further.
  shell.menu = MenuChoice::None;
  shell.tray_events(TrayEvent::IconRightButtonUp);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"menu"}));
}

TEST(Tray, QuittingSavesThePlaceAndRemovesTheIconAndTheUrlFile) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  // Named for the port in kUrl, so it belongs to this editor. The second file is for port 7374 and
  // must outlive the quit.
  const std::filesystem::path url_file = temp.write("velmor-serve-7373.url", kUrl);
  const std::filesystem::path other = temp.write("velmor-serve-7374.url", "other");
  Tray tray(shell);
  tray.run(kUrl, "tip");
  shell.calls.clear();
  shell.quit_action();  // the editor window's close protocol ended in quitting
  // The placement is saved first, while the window still exists, and ending the processes comes
  // last because nothing can run after it. The icon is removed even though none was added here.
  EXPECT_EQ(shell.calls,
            (std::vector<std::string>{"save place", "remove icon", "end tree", "exit 0"}));
  EXPECT_FALSE(std::filesystem::exists(url_file));
  EXPECT_TRUE(std::filesystem::exists(other));

  shell.calls.clear();
  shell.menu = MenuChoice::CloseEditor;
  // Closing from the menu takes the same path as the window's own quit. The URL file is already
  // gone by now, and that must not stop the rest.
  shell.tray_events(TrayEvent::IconRightButtonUp);
  EXPECT_EQ(shell.calls,
            (std::vector<std::string>{"menu", "save place", "remove icon", "end tree", "exit 0"}));
}

// When the tray window cannot be made, run gives up at once: no editor, no icon and no message
// loop. The URL has no port, hence the 0 in the name.
TEST(Tray, NoTrayWindowMeansNoEditorAndNoIcon) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  shell.tray_window_made = false;
  Tray(shell).run("http://host/", "tip");
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"dpi", "tray window Velmor 0"}));
}

// A running tray that takes the signal settles the matter: the result is 0, and neither a URL file
// nor a message box is tried.
TEST(TrayHandOver, ARunningTrayComesForward) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  shell.running_tray = true;
  const Result<int> code = hand_over_to_running_editor(shell, "127.0.0.1", 7373, "in use");
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"signal 7373"}));
}

TEST(TrayHandOver, TheUrlFileOfARunningEditorIsOpened) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  // The spaces and line ending around the URL must be trimmed, or they would reach the shell as
  // part of the target.
  temp.write("velmor-serve-7373.url", "  " + kUrl + "\r\n");
  const Result<int> code = hand_over_to_running_editor(shell, "127.0.0.1", 7373, "in use");
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"signal 7373", "open " + kUrl}));
}

// Neither the signal nor a URL file finds an editor. The temporary folder is new and holds no file
// for the port, so the failure is both shown and returned, with the given reason placed in the
// middle of the text.
TEST(TrayHandOver, NothingAnswersSoTheMessageBoxAndTheFailureSayTheSame) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  const Result<int> code =
      hand_over_to_running_editor(shell, "127.0.0.1", 7373, "Address already in use");
  ASSERT_FALSE(code.ok());
  const std::string message =
      "Velmor could not start the editor on 127.0.0.1:7373: Address already in use. Something "
      "else is using that port; close it, or start Velmor with `velmor serve --tray --port "
      "<another>`.";
  EXPECT_EQ(code.error().root(), message);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"signal 7373", "message " + message}));
}

// The file goes to the shell's temporary folder under the name the hand-over looks for, and holds
// the URL alone with no line ending.
TEST(TrayHandOver, StartingWritesTheUrlFileOfThePort) {
  test::TempFolder temp;
  StandInShell shell(temp.path());
  write_instance_url_file(shell, 7373, kUrl);
  EXPECT_EQ(test::read_test_file(temp / "velmor-serve-7373.url"), kUrl);
  EXPECT_EQ(tray_tooltip("127.0.0.1:7373"),
            "Velmor: the editor at 127.0.0.1:7373. Right-click to open or close it.");
}

}  // namespace
}  // namespace velmor::desktop

// `velmor serve --tray` where the WebView2 runtime is missing, run for real: the program on a
// desktop of the test's own (under Wine, on the Xvfb display on_own_display.py started),
// Microsoft Edge played by edge_stand_in.exe under LOCALAPPDATA, the icon's menu driven as a
// right-click drives it. Started from the test's console, the program hands over to a copy of
// itself without one, which serves.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "os/build_target.hpp"
#include "platform/command_line.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

constexpr UINT kIconMessage = WM_APP + 1;

// Looks at `ready` every 50 ms until it holds or `limit` has passed: whether it held.
template <typename Ready>
bool wait_for(Ready ready, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    ::Sleep(50);
  }
  return true;
}

std::wstring wide(const std::string& text) {
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_starting(const std::filesystem::path& file,
                                        const std::string& word) {
  std::vector<std::string> found;
  std::istringstream text(read_text(file));
  for (std::string line; std::getline(text, line);) {
    if (line.rfind(word + " ", 0) == 0) found.push_back(line.substr(word.size() + 1));
  }
  return found;
}

// A `velmor.exe` run on the test's desktop, ended (if still running) with the test.
class Velmor {
 public:
  Velmor(const std::vector<std::string>& arguments, const std::wstring& desktop) {
    std::vector<std::string> words{VELMOR_BIN_DIR "/velmor.exe"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::wstring command = wide(platform::windows_command_line(words));
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&output_, &write_end, &inherited, 0)) return;
    ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherited, OPEN_EXISTING, 0, nullptr);
    std::wstring desktop_name = desktop;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop_name.data();
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &started)) {
      ::CloseHandle(started.hThread);
      process_ = started.hProcess;
    }
    ::CloseHandle(write_end);
    ::CloseHandle(nothing);
  }

  ~Velmor() {
    if (process_ != nullptr) {
      if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 1);
      ::CloseHandle(process_);
    }
    if (output_ != nullptr) ::CloseHandle(output_);
  }

  Velmor(const Velmor&) = delete;
  Velmor& operator=(const Velmor&) = delete;

  bool started() const { return process_ != nullptr; }
  HANDLE process() const { return process_; }

  // The first line it prints (the editor's address); empty when it ends before printing one.
  std::string first_line() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (::ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }

  // Its exit code once it has ended within `limit`; none while it still runs.
  std::optional<DWORD> ended(std::chrono::milliseconds limit) const {
    if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
};

// The program serving the editor, found by its tray window: ended (if still running) with the
// test.
class ServerProcess {
 public:
  explicit ServerProcess(DWORD id)
      : handle_(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_CREATE_PROCESS |
                                  PROCESS_QUERY_LIMITED_INFORMATION,
                              FALSE, id)) {}
  ~ServerProcess() {
    if (handle_ == nullptr) return;
    if (::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) ::TerminateProcess(handle_, 1);
    ::CloseHandle(handle_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool opened() const { return handle_ != nullptr; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

// Starts `program` as a child of `parent` but outside the job `parent` is in, as a program that
// hands its work to one already running leaves it to a process started elsewhere: one that
// ending the parent's tree would take with it, and ending its job would not. Its handle, or null.
HANDLE start_outside_the_job_of(const std::filesystem::path& program, HANDLE parent) {
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return nullptr;
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent,
                              sizeof parent, nullptr, nullptr);
  std::wstring command = L"\"" + program.wstring() + L"\"";
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  const BOOL made = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                     EXTENDED_STARTUPINFO_PRESENT | CREATE_BREAKAWAY_FROM_JOB,
                                     nullptr, nullptr, &startup.StartupInfo, &started);
  ::DeleteProcThreadAttributeList(attributes);
  if (!made) return nullptr;
  ::CloseHandle(started.hThread);
  return started.hProcess;
}

// The port in an address "http://host:port/…", 0 when it has none.
int port_of(const std::string& url) {
  const std::size_t host = url.find("://");
  if (host == std::string::npos) return 0;
  const std::size_t path = url.find('/', host + 3);
  const std::string authority = url.substr(host + 3, path - host - 3);
  const std::size_t colon = authority.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(authority.c_str() + colon + 1);
}

// The tray thread's icon menu while it is open (its owner is in menu mode).
bool menu_open(HWND tray) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = ::GetWindowThreadProcessId(tray, nullptr);
  return ::GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMENUMODE) != 0;
}

// Right-clicks the icon (its callback message, as the shell sends it) and picks the first or the
// last item of its menu with the keyboard, as a person would.
::testing::AssertionResult choose_from_icon_menu(HWND tray, WPARAM home_or_end) {
  ::PostMessageW(tray, kIconMessage, 1, WM_RBUTTONUP);
  if (!wait_for([&] { return menu_open(tray); })) {
    return ::testing::AssertionFailure() << "the icon's menu did not open";
  }
  ::PostMessageW(tray, WM_KEYDOWN, home_or_end, 0);
  // Windows' menus take Enter as a key, Wine's as the character it makes.
  ::PostMessageW(tray, WM_KEYDOWN, VK_RETURN, 0);
  ::PostMessageW(tray, WM_CHAR, '\r', 0);
  if (!wait_for([&] { return !menu_open(tray); })) {
    return ::testing::AssertionFailure() << "the icon's menu stayed open";
  }
  return ::testing::AssertionSuccess();
}

// Under Wine, with no notification area on the X display, the icons are shown as child windows
// of a window of Wine's own: how many are shown there.
int icons_shown() {
  const HWND tray = ::FindWindowW(L"__winex11_standalone_tray", nullptr);
  if (tray == nullptr || !::IsWindowVisible(tray)) return 0;
  int shown = 0;
  ::EnumChildWindows(
      tray,
      [](HWND icon, LPARAM count) -> BOOL {
        if (::IsWindowVisible(icon)) ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
  return shown;
}

class TrayOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine shows windows only on the X display the program was started with.
    if (os::running_under_wine() && std::getenv("DISPLAY") == nullptr) {
      GTEST_SKIP() << "no X display: tests/desktop/on_own_display.py runs this with one";
    }
    // Microsoft Edge is found under LOCALAPPDATA only; nothing is under the program folders.
    const std::filesystem::path edge =
        folder_ / "local" / "Microsoft" / "Edge" / "Application" / "msedge.exe";
    std::filesystem::create_directories(edge.parent_path());
    std::filesystem::copy_file(VELMOR_BIN_DIR "/edge_stand_in.exe", edge);
    std::filesystem::create_directories(folder_ / "programs");
    std::filesystem::create_directories(folder_ / "temp");
    std::filesystem::create_directories(folder_ / "inspection");
    env_.set("LOCALAPPDATA", (folder_ / "local").string());
    env_.set("ProgramFiles", (folder_ / "programs").string());
    env_.set("ProgramFiles(x86)", (folder_ / "programs").string());
    env_.set("TEMP", (folder_ / "temp").string());
    env_.set("TMP", (folder_ / "temp").string());
    env_.set("VELMOR_HOME", (folder_ / "home").string());
    env_.set("VELMOR_EDGE_RECORD", record().string());
    // A desktop of the test's own: the shell's process for it starts on this test's display
    // (that of the default desktop may have started with none), and the windows looked for are
    // only this test's.
    desktop_name_ = L"velmor-tray-" + std::to_wstring(::GetCurrentProcessId());
    desktop_ = ::CreateDesktopW(desktop_name_.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop_, nullptr) << "CreateDesktopW failed: " << ::GetLastError();
    ASSERT_TRUE(::SetThreadDesktop(desktop_)) << "SetThreadDesktop failed: " << ::GetLastError();
  }

  void TearDown() override {
    // A stand-in the program failed to end is ended here.
    for (const std::string& line : lines_starting(record(), "started")) {
      const DWORD pid = static_cast<DWORD>(std::stoul(line));
      if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
      }
    }
  }

  std::filesystem::path record() const { return folder_ / "edge.txt"; }

  TempFolder folder_{"tray"};
  ScopedEnv env_;
  std::wstring desktop_name_;
  HDESK desktop_ = nullptr;
};

// Gives this test a console of its own whose process list can be read (Wine's console for a
// program started from Linux has none), to start the server in; the test's output stays where
// it went.
bool have_a_console() {
  DWORD one = 0;
  if (::GetConsoleProcessList(&one, 1) != 0) return true;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  ::FreeConsole();
  const bool made = ::AllocConsole() != FALSE;
  ::SetStdHandle(STD_INPUT_HANDLE, input);
  ::SetStdHandle(STD_OUTPUT_HANDLE, output);
  ::SetStdHandle(STD_ERROR_HANDLE, errors);
  return made;
}

TEST_F(TrayOnADesktop, EdgeShowsTheEditorTheIconBringsItBackAndCloseEditorEndsEverything) {
  ASSERT_TRUE(have_a_console()) << "AllocConsole failed: " << ::GetLastError();
  Velmor first({"serve", "--tray", "--port", "0", "--dir", (folder_ / "inspection").string()},
               desktop_name_);
  ASSERT_TRUE(first.started());
  const std::string url = first.first_line();
  const int port = port_of(url);
  ASSERT_NE(port, 0) << "the first line was: " << url;

  // The running editor's address is kept for a second start.
  const std::filesystem::path url_file =
      folder_ / "temp" / ("velmor-serve-" + std::to_string(port) + ".url");
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(url_file); }));
  EXPECT_EQ(read_text(url_file), url);

  // The tray window a second start finds, named after the port.
  const std::wstring tray_name = L"Velmor " + std::to_wstring(port);
  HWND tray = nullptr;
  ASSERT_TRUE(wait_for([&] { return (tray = ::FindWindowW(L"VelmorTray", tray_name.c_str())); }))
      << "no tray window for port " << port;
  // Started from a console it shares, the program handed over to a copy of itself with no
  // console and ended, so the prompt of that console comes back at once; the copy serves.
  EXPECT_EQ(first.ended(30s), std::optional<DWORD>(0)) << "the program started still runs";
  DWORD server_id = 0;
  ::GetWindowThreadProcessId(tray, &server_id);
  ASSERT_NE(server_id, ::GetProcessId(first.process()));
  const ServerProcess server(server_id);
  ASSERT_TRUE(server.opened()) << "OpenProcess failed: " << ::GetLastError();
  std::vector<DWORD> attached(64);
  const DWORD attached_count =
      ::GetConsoleProcessList(attached.data(), static_cast<DWORD>(attached.size()));
  ASSERT_GT(attached_count, 0U) << "GetConsoleProcessList failed: " << ::GetLastError();
  attached.resize((std::min)(attached_count, static_cast<DWORD>(attached.size())));
  EXPECT_EQ(std::count(attached.begin(), attached.end(), server_id), 0)
      << "the server is attached to the console it was started from";

  // The icon is in the notification area.
  if (os::running_under_wine()) {
    EXPECT_TRUE(wait_for([] { return icons_shown() == 1; }));
  }

  // Edge in app mode was given the editor's address, asked the server for it and got the page.
  ASSERT_TRUE(wait_for([&] { return !lines_starting(record(), "window").empty(); }))
      << read_text(record());
  const std::vector<std::string> runs = lines_starting(record(), "started");
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_NE(runs[0].find("--app=\"" + url + "\""), std::string::npos) << runs[0];
  // A browser of its own, whatever Edge the user runs.
  EXPECT_NE(runs[0].find("--user-data-dir=\"" + (folder_ / "local").string() + "\\velmor\\edge\""),
            std::string::npos)
      << runs[0];
  const std::vector<std::string> pages = lines_starting(record(), "page");
  ASSERT_EQ(pages.size(), 1U);
  EXPECT_EQ(pages[0], "HTTP/1.1 200 OK (title)");
  const HWND editor = reinterpret_cast<HWND>(
      static_cast<UINT_PTR>(std::stoull(lines_starting(record(), "window")[0], nullptr, 16)));

  // "Open editor" restores the minimised browser window instead of opening another.
  ::ShowWindow(editor, SW_MINIMIZE);
  ASSERT_TRUE(wait_for([&] { return ::IsIconic(editor) != FALSE; }));
  ASSERT_TRUE(choose_from_icon_menu(tray, VK_HOME));
  EXPECT_TRUE(wait_for([&] { return ::IsIconic(editor) == FALSE; }))
      << "Open editor left the editor's window minimised";

  // A second start on the same port hands over to the first and ends at once.
  ::ShowWindow(editor, SW_MINIMIZE);
  ASSERT_TRUE(wait_for([&] { return ::IsIconic(editor) != FALSE; }));
  {
    Velmor second({"serve", "--tray", "--port", std::to_string(port)}, desktop_name_);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.ended(30s), std::optional<DWORD>(0));
  }
  EXPECT_TRUE(wait_for([&] { return ::IsIconic(editor) == FALSE; }))
      << "the second start did not bring the editor forward";
  EXPECT_EQ(lines_starting(record(), "started").size(), 1U);

  // With the editor's window closed, "Open editor" opens it again.
  const DWORD edge_pid = static_cast<DWORD>(std::stoul(runs[0]));
  const HANDLE edge_process = ::OpenProcess(SYNCHRONIZE, FALSE, edge_pid);
  ASSERT_NE(edge_process, nullptr);
  ::PostMessageW(editor, WM_CLOSE, 0, 0);
  EXPECT_EQ(::WaitForSingleObject(edge_process, 30000), WAIT_OBJECT_0);
  ::CloseHandle(edge_process);
  ASSERT_TRUE(choose_from_icon_menu(tray, VK_HOME));
  ASSERT_TRUE(wait_for([&] { return lines_starting(record(), "window").size() == 2; }))
      << read_text(record());
  const std::vector<std::string> reopened = lines_starting(record(), "started");
  ASSERT_EQ(reopened.size(), 2U);
  EXPECT_NE(reopened[1].find("--app=\"" + url + "\""), std::string::npos) << reopened[1];

  // A browser below the server but outside its job, as the Edge the user already had.
  const HANDLE users_browser = start_outside_the_job_of(
      folder_ / "local" / "Microsoft" / "Edge" / "Application" / "msedge.exe", server.handle());
  ASSERT_NE(users_browser, nullptr) << "CreateProcessW failed: " << ::GetLastError();
  ASSERT_TRUE(wait_for([&] { return lines_starting(record(), "started").size() == 3; }));

  // "Close editor" ends the server, the browser it started, the tray and the address file, and
  // leaves the user's browser running.
  ASSERT_TRUE(choose_from_icon_menu(tray, VK_END));
  EXPECT_EQ(::WaitForSingleObject(server.handle(), 30000), WAIT_OBJECT_0)
      << "the server still runs after Close editor";
  EXPECT_FALSE(std::filesystem::exists(url_file));
  EXPECT_EQ(::FindWindowW(L"VelmorTray", tray_name.c_str()), nullptr);
  if (os::running_under_wine()) {
    EXPECT_TRUE(wait_for([] { return icons_shown() == 0; }));
  }
  const DWORD browser_pid = static_cast<DWORD>(std::stoul(reopened[1]));
  if (const HANDLE browser = ::OpenProcess(SYNCHRONIZE, FALSE, browser_pid)) {
    EXPECT_EQ(::WaitForSingleObject(browser, 10000), WAIT_OBJECT_0)
        << "the browser the editor was opened in outlived the program";
    ::CloseHandle(browser);
  }
  EXPECT_EQ(::WaitForSingleObject(users_browser, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "Close editor ended a browser the program did not start";
  ::CloseHandle(users_browser);
}

}  // namespace
}  // namespace velmor::test

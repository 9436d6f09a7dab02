// What the tray test puts where Microsoft Edge would be installed: like Edge in app mode it takes
// `--app="URL"`, asks the server for that page, and shows a window titled as the editor's page
// ("Velmor editor - Microsoft Edge") until it is ended. Every step is appended, as one line, to
// the file VELMOR_EDGE_RECORD names:
//   started <process id> <command line>
//   page <HTTP status line> (title) or page (no title)   once the page has been read
//   window <window handle in hexadecimal>                 once the window is shown
// A plain program on purpose: it links none of the system's own libraries.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size) - 1);
  return out;
}

void record(const std::string& line) {
  wchar_t path[1024] = {};
  if (GetEnvironmentVariableW(L"VELMOR_EDGE_RECORD", path, 1024) == 0) return;
  const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// The address in `--app="..."`, or empty.
std::string app_url(const std::string& command_line) {
  const std::string mark = "--app=\"";
  const std::size_t start = command_line.find(mark);
  if (start == std::string::npos) return {};
  const std::size_t from = start + mark.size();
  const std::size_t end = command_line.find('"', from);
  return end == std::string::npos ? std::string() : command_line.substr(from, end - from);
}

// GETs an http://host:port/path address and records its status line and whether the answer
// carries the editor's page title.
void fetch(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) {
    record("page (not an http address)");
    return;
  }
  const std::string rest = url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  const std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::size_t colon = authority.rfind(':');
  const std::string host = authority.substr(0, colon);
  const std::string port = colon == std::string::npos ? "80" : authority.substr(colon + 1);

  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    record("page (no address)");
    return;
  }
  const SOCKET peer = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (peer == INVALID_SOCKET ||
      connect(peer, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
    freeaddrinfo(found);
    record("page (no connection)");
    return;
  }
  freeaddrinfo(found);
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
  send(peer, request.data(), static_cast<int>(request.size()), 0);
  std::string answer;
  char buffer[4096];
  for (int got; (got = recv(peer, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
  closesocket(peer);
  const std::string status = answer.substr(0, answer.find("\r\n"));
  const bool titled = answer.find("<title>Velmor editor</title>") != std::string::npos;
  record("page " + status + (titled ? " (title)" : " (no title)"));
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  const std::string command_line = utf8(GetCommandLineW());
  record("started " + std::to_string(GetCurrentProcessId()) + " " + command_line);
  fetch(app_url(command_line));

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"VelmorEdgeStandIn";
  RegisterClassW(&window_class);
  const HWND window = CreateWindowExW(0, L"VelmorEdgeStandIn", L"Velmor editor - Microsoft Edge",
                                      WS_OVERLAPPEDWINDOW, 320, 160, 640, 400, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    record("window (none)");
    return 1;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  char handle[32];
  std::snprintf(handle, sizeof handle, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  record(std::string("window ") + handle);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

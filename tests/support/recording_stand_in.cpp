// A stand-in for a program a test cannot run for real (winget, code, net, netsh, msedge …): a
// test copies it under that program's name into a folder first on PATH. Each run appends its
// whole command line and a line feed to the file VELMOR_STAND_IN_RECORD names, writes
// VELMOR_STAND_IN_OUTPUT (when set) to standard output and exits with VELMOR_STAND_IN_EXIT
// (0 when unset). On Windows the command line is the one the process was given, as UTF-8, so the
// quoting the caller chose can be checked; elsewhere it is the arguments joined by single spaces.
// A plain program on purpose: it links none of the system's own libraries.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string command_line([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
  const wchar_t* wide = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(size) - 1);
  return text;
#else
  std::string text;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) text += ' ';
    text += argv[i];
  }
  return text;
#endif
}

// The environment variable `name` as UTF-8, or nothing when unset.
bool variable(const char* name, std::string& value) {
#ifdef _WIN32
  std::wstring wide_name;
  for (const char* c = name; *c != '\0'; ++c) wide_name += static_cast<wchar_t>(*c);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::wstring wide(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), wide.data(), size);
  wide.resize(length);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  value.assign(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), value.data(), bytes,
                      nullptr, nullptr);
  return true;
#else
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
#endif
}

std::FILE* open_for_append(const std::string& path) {
#ifdef _WIN32
  const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
  return _wfopen(wide.c_str(), L"ab");
#else
  return std::fopen(path.c_str(), "ab");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  if (variable("VELMOR_STAND_IN_RECORD", record) && !record.empty()) {
    if (std::FILE* file = open_for_append(record)) {
      const std::string line = command_line(argc, argv) + "\n";
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  }
  std::string output;
  if (variable("VELMOR_STAND_IN_OUTPUT", output)) {
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
  }
  std::string exit_code;
  if (variable("VELMOR_STAND_IN_EXIT", exit_code) && !exit_code.empty()) {
    return std::atoi(exit_code.c_str());
  }
  return 0;
}

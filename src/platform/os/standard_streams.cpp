#include "os/standard_streams.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace velmor::os {

#ifdef _WIN32

void write_standard_streams_as_bytes() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

namespace {

// The console's code pages before the program changed them; 0 when there is no console.
UINT console_input_page = 0;
UINT console_output_page = 0;

void restore_console_pages() {
  if (console_input_page != 0) ::SetConsoleCP(console_input_page);
  if (console_output_page != 0) ::SetConsoleOutputCP(console_output_page);
}

}  // namespace

void use_utf8_console() {
  console_input_page = ::GetConsoleCP();
  console_output_page = ::GetConsoleOutputCP();
  if (console_input_page == 0 && console_output_page == 0) return;
  if (console_input_page != CP_UTF8) ::SetConsoleCP(CP_UTF8);
  if (console_output_page != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
  std::atexit(restore_console_pages);
}

#else

// POSIX streams never translate line ends.
void write_standard_streams_as_bytes() {}

void use_utf8_console() {}

#endif

}  // namespace velmor::os

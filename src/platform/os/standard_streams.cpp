#include "os/standard_streams.hpp"

#ifdef _WIN32
#include "os/console_text.hpp"
#include "os/windows_api.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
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

// The console `fd` writes to; none when it writes to a pipe or a file.
HANDLE console_of(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

// Makes what goes to `stream`, which writes to `console`, reach it in whole characters. The C
// library writes a console stream it buffers nothing for one byte at a time, each byte decoded
// alone: unbuffered, it hands each call's bytes to the console in one write. The C++ streams
// write a piece at a time whatever the C library does, so they write wide text to the console
// themselves.
void show_whole_characters(std::FILE* stream, HANDLE console,
                           std::initializer_list<std::ostream*> writers) {
  std::fflush(stream);
  std::setvbuf(stream, nullptr, _IONBF, 0);
  // Never freed: the C++ streams are flushed after every object of the program has gone.
  auto* const text = new ConsoleText(console);
  for (std::ostream* writer : writers) {
    writer->flush();
    writer->rdbuf(text);
  }
}

}  // namespace

void use_utf8_console() {
  console_input_page = ::GetConsoleCP();
  console_output_page = ::GetConsoleOutputCP();
  if (console_input_page == 0 && console_output_page == 0) return;
  if (console_input_page != CP_UTF8) ::SetConsoleCP(CP_UTF8);
  if (console_output_page != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
  std::atexit(restore_console_pages);
  if (HANDLE console = console_of(1)) show_whole_characters(stdout, console, {&std::cout});
  if (HANDLE console = console_of(2)) {
    show_whole_characters(stderr, console, {&std::cerr, &std::clog});
  }
}

#else

// POSIX streams never translate line ends.
void write_standard_streams_as_bytes() {}

void use_utf8_console() {}

#endif

}  // namespace velmor::os

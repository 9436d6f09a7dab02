// The lines two pipes of a child carry, handed to one thread: a reading thread per pipe sends
// each line over one channel, and the calling thread alone takes them in arrival order.
#pragma once

#include <functional>
#include <string_view>

namespace velmor::platform {

// Where a pipe stops being read, besides its end.
enum class LineEnd {
  at_pipe_end,      // every line is handed on
  at_invalid_utf8,  // a line that is not UTF-8 is not handed on, and nothing after it is read
};

// Reads `first` and `second` (taking them over: both are closed) and calls `line` on this thread
// for every line of either, in the order they arrive; the lines of one pipe keep their order. A
// line ends at a line feed, a carriage return just before it is dropped, and a last line without
// a line feed counts. Returns once both readers have ended.
void relay_lines(int first, int second, const std::function<void(std::string_view)>& line,
                 LineEnd end = LineEnd::at_pipe_end);

}  // namespace velmor::platform

// The lines two pipes of a child carry, handed to one thread: a reading thread per pipe sends
// each line over one channel, and the calling thread alone takes them in arrival order.
#pragma once

#include <functional>
#include <string_view>

namespace velmor::gym {

// Reads `first` and `second` to their ends (taking them over: both are closed) and calls `line`
// on this thread for every line of either, in the order they arrive; the lines of one pipe keep
// their order. A line ends at a line feed, a carriage return just before it is dropped, and a last
// line without a line feed counts.
void relay_lines(int first, int second, const std::function<void(std::string_view)>& line);

}  // namespace velmor::gym

// The descriptor of standard output for a program that writes bytes there itself (a protocol on
// standard output), rather than text through the C library's stdout.
#pragma once

namespace velmor::os {

// The descriptor of standard output, writing bytes as they are given (on Windows switched to
// binary, so that a line feed is not written as a carriage return and a line feed).
int standard_output();

}  // namespace velmor::os
